/*
 * Turns a tree of configured instances into live objects of a device. The root instance replaces
 * the main object, then applyChild works down the tree, depth first, and for each instance either
 * updates an object already there or creates and attaches one. Parents come before their children,
 * because the objects a class structure makes during initialise are the ones child instances look
 * for. Errors pass up through every level, each adding its context to the same exception.
 */
#include "objects/designapplication.h"

#include "definitions/memberinfo.h"
#include "definitions/objectclassregistry.h"
#include "objects/configobjectinstance.h"
#include "objects/device.h"
#include "objects/deviceabstraction.h"
#include "objects/modelobject.h"
#include "parameters/parameterbase.h"
#include "parsers/designparser.h"
#include "runtime/libcontext.h"
#include "values/veyraexception.h"

#include <algorithm>
#include <memory>

namespace Veyra {

namespace {

ObjectClassRegistry& registryOf(Device& device)
{
    LibContext* context = device.getContext();
    if (!context || !context->getClassRegistry())
        throw VeyraException("Device has no class registry");
    return *context->getClassRegistry();
}

// The instance's settings as this application builds with them: the design's number as mask.
ModelObjectSettings settingsFor(const ConfigObjectInstance& instance, std::uint32_t number)
{
    // Works on a copy, so the mask can be set without touching the design's record.
    ModelObjectSettings settings = instance.getSettings();
    settings.setNumber(number);
    return settings;
}

// Every parameter value the settings give, in name order.
void applyParameterValues(ModelObject& object, const ModelObjectSettings& settings)
{
    for (const auto& [name, values] : settings.getParameterSettings()) {
        AnyValue value;
        if (settings.getParameterSetting(name, value))
            object.getParameter(name, internalCaller)->setAnyValue(value, internalCaller, true, false);
    }
}

// Whether the object is the other one or one of its ancestors (the root included).
bool containsObject(ModelObject* object, ModelObject* other)
{
    // The walk starts at other itself, so an object contains itself. For main object 1 holding 5
    // holding 9, containsObject(5, 9) is true and containsObject(9, 5) is false.
    for (ModelObject* current = other; current; current = current->hasParent() ? current->getParent() : nullptr)
        if (current == object)
            return true;
    return false;
}

bool isNumber(const std::string& text)
{
    // Ten digits suffice for any 32-bit id (up to 4294967295) and keep std::stoull from
    // overflowing. An empty text, a sign or a longer run of digits makes the key a name.
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void applyAbstractionSettings(ModelObject& object, const ModelObjectSettings& settings)
{
    for (const auto& [key, values] : settings.getAllDeviceAbstractionSettings()) {
        // A key "12" is looked up as id 12, a key "12a" by name.
        DeviceAbstraction* abstraction = isNumber(key)
                                             ? object.getDeviceAbstraction(static_cast<std::uint32_t>(std::stoull(key)))
                                             : object.getDeviceAbstractionByName(key);
        abstraction->setMetaMap(values);
    }
}

} // namespace

void applyDesignRoot(const DesignDevice& design, Device& device, std::optional<std::uint32_t> number)
{
    const ConfigObjectInstance& root = design.instance;
    // A number given as 0 still counts as given and overrides the design's own mask.
    const std::uint32_t mask = number.value_or(design.exclusionMask);
    try {
        ModelObject* main = device.setMainObject(
            registryOf(device).createObject(1, root.getClassName(), "Node", std::string(), "QuentaRoot", false));
        ModelObjectSettings settings = settingsFor(root, mask);
        MemberInfo info;
        main->initialise({}, info, &settings);
        main->addWires(root.getWires());
        main->applyUserRights(settings.getUserRights());
        applyParameterValues(*main, settings);
        for (const ConfigObjectInstance& child : root.getChildren())
            applyChild(design, *main, child, device, mask);
        // Runs after all child instances, so that the objects they added are already in the tree
        // the rights are propagated through.
        main->propagateRights(RightsTable());
    } catch (VeyraException& error) {
        // The bare throw passes on the same exception object, so the contexts pile up from the
        // inside out. A failure in B under A adds B's location and name, then A's, then the root's
        // location.
        error.addContext(root.getSourceLocation());
        throw;
    }
}

void applyChild(const DesignDevice& design, ModelObject& parent, const ConfigObjectInstance& instance, Device& device,
                std::uint32_t number)
{
    try {
        const std::string& name = instance.getInstanceName();
        std::uint32_t wanted = static_cast<std::uint32_t>(instance.getObjectId());
        // AnyId is -1 and would turn into 4294967295 as an unsigned id, so it is replaced here.
        // The search starts just above the parent: under object 5 it begins at 6.
        if (instance.getObjectId() == ConfigObjectInstance::AnyId)
            wanted = device.nextFreeObjectId(parent.getObjectId() + 1);
        const bool known = device.hasObject(wanted, internalCaller);
        std::uint32_t target = wanted;
        // A child of that name wins over the configured id. If the parent has "Gain" as object 7
        // and the instance asks for a free id 20, target becomes 7 and object 7 is updated.
        if (parent.hasObject(name, internalCaller))
            target = parent.getObject(name, internalCaller)->getObjectId();

        ModelObjectSettings settings = settingsFor(instance, number);
        ModelObject* object = nullptr;
        bool update = false;
        if (known) {
            ModelObject* existing = device.getObject(target, internalCaller);
            if (existing->getClassName() == instance.getClassName()) {
                update = true;
            } else {
                // Checked before anything is removed, so a design that may not create leaves the
                // existing object in place.
                if (!design.allowCreate)
                    throw VeyraException("Cannot create object in config");
                // The object being configured, or one above it, cannot make way for a child.
                if (containsObject(existing, &parent))
                    throw BadObjectException(static_cast<std::int32_t>(existing->getObjectId()));
                // Found by id, the object may stand elsewhere in the tree, so it is removed
                // through its own parent and not through the one being configured.
                existing->getParent()->removeObject(existing->getObjectId());
            }
        }
        // Catches the object that has the right name while the configured id is still free.
        if (!update && parent.hasObject(name, internalCaller))
            update = true;
        if (update) {
            object = device.getObject(target, internalCaller);
            // An existing object has been initialised before, so its settings are applied one kind
            // at a time; a new one gets them through initialise.
            object->applyUserRights(settings.getUserRights());
            applyParameterValues(*object, settings);
            applyAbstractionSettings(*object, settings);
        } else {
            if (!design.allowCreate)
                throw VeyraException("Cannot create object in config");
            std::unique_ptr<ModelObject> created = registryOf(device).createObject(
                wanted, instance.getClassName(), name, instance.getAlias(), std::string(), true);
            // Until this returns, created still owns the object and frees it if the call throws.
            // Only then does release leave it to the parent.
            ModelObject::attachObject(&parent, created.get(), false);
            object = created.release();
            MemberInfo info;
            object->initialise({}, info, &settings);
        }
        object->addWires(instance.getWires());
        // Comes after the object is attached and initialised, so the child instances can find what
        // its class structure made and ids already taken are seen.
        for (const ConfigObjectInstance& child : instance.getChildren())
            applyChild(design, *object, child, device, number);
    } catch (VeyraException& error) {
        error.addContext(instance.getSourceLocation());
        error.addContext(" Failed on child: " + instance.getInstanceName());
        throw;
    }
}

} // namespace Veyra
