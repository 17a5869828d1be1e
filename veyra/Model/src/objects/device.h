#pragma once

#include "objects/deviceabstractionfactory.h"
#include "objects/modelroot.h"
#include "objects/users.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class AttributeBase;
class BumpExecCommand;
class DAParameterBase;
class Device;
class LibContext;
class ModelInterface;
class ObjectCallback;
class ParameterBase;
class SharedRecords;

// Hears every parameter change of a device's tree (sensors excepted), once each, with the
// object that owns the parameter. Registered with a device, which does not own it; called on
// the thread that changed the parameter.
class DeviceListener {
public:
    virtual ~DeviceListener() = default;
    virtual void parameterChanged(Device* device, ModelObject* source, ParameterBase* parameter, std::uint8_t flags,
                                  const GlobalAddress& caller) = 0;
    // Whether the listener needs to hear a parameter set to the value it holds already (flags 0).
    // While no one needs to, such a set may be left out (a preset recalled onto a tree that holds
    // its values).
    virtual bool hearsUnchanged() const { return true; }
};

// A device model: the root of its object tree with the library context, the device id, the
// device-abstraction factory the class structures create blocks with, the users table rights
// settings name, the parameter-change listeners, the "bump" command and the model interface the
// console works through. Built with a main object (id 1) of its class; a design replaces it.
// Owns its tree, factory, commands and model interface; the model's thread only.
class Device : public ModelRoot {
public:
    // Builds the root over an empty structure, the main object of the class through the
    // context's registry (BadProcessingObjectTypeException for an unknown class; a plain object
    // without a context), the model interface and the "bump" command of object 0.
    Device(LibContext* context, std::uint32_t deviceId, const std::string& className, const std::string& instanceName);
    ~Device() override;

    LibContext* getContext() const { return context; }
    std::uint32_t getDeviceId() const { return deviceId; }
    ModelInterface* getModelInterface() const { return modelInterface.get(); }
    BumpExecCommand* getBumpCommand() const { return bumpCommand.get(); }
    bool getForwardCallbackState() const { return forwardCallbackState; }
    // NoDAFactoryException ("Device has no device abstraction factory") when the device has
    // none.
    DeviceAbstractionFactory& getDeviceAbstractionFactory() const;
    // The device's own users table, else the process-wide default one.
    UsersTable& getUsers() { return users ? *users : getDefaultUsers(); }
    const UsersTable& getUsers() const { return users ? *users : getDefaultUsers(); }
    // Not owned; null returns the device to the default table.
    void setUsers(UsersTable* table) { users = table; }

    // Listeners are called in the order they were added; not owned.
    void addListener(DeviceListener* listener);
    void removeListener(DeviceListener* listener);
    // Whether anyone past the tree hears a parameter set to the value it holds: a listener that
    // needs to, or a derived device's own hook (a device that overrides parameterChanged answers
    // for its hook here). A set that no one hears may be left out.
    virtual bool hearsUnchangedValues() const;

    // Hooks the root hands its relays to. A parameter change of the tree: every listener, in
    // order.
    using ModelRoot::parameterChanged;
    virtual void parameterChanged(ModelObject* source, ParameterBase* parameter, std::uint8_t flags,
                                  const GlobalAddress& caller);
    virtual void onAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase* attribute,
                                    const GlobalAddress& caller);
    virtual void onParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                         const GlobalAddress& caller);
    virtual void onControlChanged(ModelObject* source, std::uint32_t abstractionId, std::uint32_t controlId,
                                  const DAParameterIndex& index, DAParameterBase* control);
    virtual void onObjectNotice(ModelObject* source, std::uint32_t a, void* b);
    // Only while the forward flag is set.
    virtual void onCallbackStateChanged(ModelObject* source, ObjectCallback* callback, bool enabled,
                                        std::uint32_t reserved);
    virtual bool onAskDevice(ModelObject* source, std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d);
    virtual bool onAskDeviceShort(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c);
    virtual void onObjectEvent(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c);
    // A new, unattached object of the class for the stream reader: a plain object when the
    // class has no creator; BadProcessingObjectTypeException when its entry has no creator.
    virtual std::unique_ptr<ModelObject> getClassObject(const std::string& className);

    // The attributes a model stream of the device's type holds for every device read from it;
    // while set, objects read from that stream share them instead of reading their own.
    void setSharedRecords(std::shared_ptr<SharedRecords> shared) { sharedRecords = std::move(shared); }
    const std::shared_ptr<SharedRecords>& getSharedRecords() const { return sharedRecords; }

protected:
    // The factory in use: the embedded one unless a derived device replaces or clears it.
    DeviceAbstractionFactory* factory = &embeddedFactory;
    // Whether callback state changes reach onCallbackStateChanged.
    bool forwardCallbackState = false;

private:
    LibContext* context;
    std::uint32_t deviceId;
    std::unique_ptr<ModelInterface> modelInterface;
    UsersTable* users = nullptr;
    DeviceAbstractionFactory embeddedFactory;
    std::vector<DeviceListener*> listeners;
    std::unique_ptr<BumpExecCommand> bumpCommand;
    std::shared_ptr<SharedRecords> sharedRecords;
};

} // namespace Veyra
