/*
 * Sets up a device around its object tree and passes the tree's parameter changes on to registered
 * listeners. Construction puts the main object in place before the model interface and the bump
 * command, which both work on the finished device. The other hooks do nothing or answer false
 * until a derived device overrides them. Objects come from the context's class registry, or are
 * plain ones when there is none.
 */
#include "objects/device.h"

#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "objects/bumpexeccommand.h"
#include "objects/modelinterface.h"
#include "presets/presetexeccommands.h"
#include "runtime/libcontext.h"
#include "values/veyraexception.h"

#include <algorithm>

namespace Veyra {

Device::Device(LibContext* context, std::uint32_t deviceId, const std::string& className,
               const std::string& instanceName)
    : ModelRoot(className, instanceName, instanceName, createEmptyStructure(context).get()),
      context(context),
      deviceId(deviceId)
{
    // Every device answers "reset" on its main object.
    setRootCommand(std::make_unique<FactoryResetExecCommand>(this));
    // Virtual calls made during construction reach Device's own hooks, not those of a derived
    // device, whose part does not exist yet.
    std::unique_ptr<ModelObject> main;
    if (context && context->getClassRegistry())
        main = context->getClassRegistry()->createObject(1, className, instanceName, instanceName, std::string(), true);
    else
        main = std::make_unique<ModelObject>(1, className, instanceName, instanceName,
                                             createEmptyStructure(context).get());
    setDevice(this);
    setMainObject(std::move(main));
    modelInterface = std::make_unique<ModelInterface>(this);
    bumpCommand = std::make_unique<BumpExecCommand>(this);
}

Device::~Device()
{
    // Left to member order, the interface would go after the command and the listeners; resetting
    // it here puts it first. The base class is destroyed only after this body.
    modelInterface.reset();
    bumpCommand.reset();
    listeners.clear();
}

DeviceAbstractionFactory& Device::getDeviceAbstractionFactory() const
{
    // A derived device may have cleared the pointer, so it is checked on each call.
    if (!factory)
        throw NoDAFactoryException();
    return *factory;
}

void Device::addListener(DeviceListener* listener)
{
    // Duplicates are kept: a listener added twice is called twice per change.
    listeners.push_back(listener);
}

void Device::removeListener(DeviceListener* listener)
{
    // Takes out every entry of the listener, and changes nothing if it was not added.
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}

bool Device::hearsUnchangedValues() const
{
    // One such listener is enough; with no listeners the answer is false.
    return std::any_of(listeners.begin(), listeners.end(),
                       [](const DeviceListener* listener) { return listener->hearsUnchanged(); });
}

void Device::parameterChanged(ModelObject* source, ParameterBase* parameter, std::uint8_t flags,
                              const GlobalAddress& caller)
{
    // A copy: a listener may add or remove listeners.
    const std::vector<DeviceListener*> current = listeners;
    // A listener removed during this round is still called in it, so it must live until the round
    // ends. One added meanwhile first hears the next change.
    for (DeviceListener* listener : current)
        listener->parameterChanged(this, source, parameter, flags, caller);
}

void Device::onAttributeChanged(ModelObject*, std::uint16_t, AttributeBase*, const GlobalAddress&) {}

void Device::onParameterStateChanged(ModelObject*, ParameterBase*, std::uint32_t, const GlobalAddress&) {}

void Device::onControlChanged(ModelObject*, std::uint32_t, std::uint32_t, const DAParameterIndex&, DAParameterBase*) {}

void Device::onObjectNotice(ModelObject*, std::uint32_t, void*) {}

void Device::onCallbackStateChanged(ModelObject*, ObjectCallback*, bool, std::uint32_t) {}

bool Device::onAskDevice(ModelObject*, std::uint32_t, std::uint32_t, std::uint32_t, void*)
{
    return false;
}

bool Device::onAskDeviceShort(ModelObject*, std::uint32_t, std::uint32_t, void*)
{
    return false;
}

void Device::onObjectEvent(ModelObject*, std::uint32_t, std::uint32_t, void*) {}

std::unique_ptr<ModelObject> Device::getClassObject(const std::string& className)
{
    // The plain object carries just the class name; either way the caller owns the result.
    if (!context || !context->getClassRegistry())
        return std::make_unique<ModelObject>(className);
    return context->getClassRegistry()->createObjectOfClass(className);
}

} // namespace Veyra
