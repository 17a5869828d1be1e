/*
 * Implements a node of the model tree: it owns children, parameters, attributes, device
 * abstractions and bindings, and holds the rights and callbacks that go with them. One names table
 * covers the named members of these kinds, so a name stands for one member, while separate tables
 * find members by id. Most lookups take the caller's address and treat an unreadable member like a
 * missing one. Device, rights and marker changes run down through the children, while parameter,
 * attribute, notice and command events run up through the parent links with the originating object
 * kept as the source. An object is built, attached with attachObject() so that it has a parent and
 * device, and filled by initialise(), which expands its structure once.
 */
#include "objects/modelobject.h"

#include "definitions/dadefinition.h"
#include "definitions/freeid.h"
#include "definitions/modelobjectstructure.h"
#include "objects/device.h"
#include "objects/deviceabstraction.h"
#include "objects/execcommand.h"
#include "objects/objectcallback.h"
#include "objects/objectrecord.h"
#include "objects/parameterbinding.h"
#include "objects/users.h"
#include "parameters/attribute.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "parameters/parameterbase.h"
#include "values/scopedcontext.h"
#include "values/veyraexception.h"

#include <tuple>

namespace Veyra {

namespace {

// The value the settings hold under the attribute's name, when they hold one.
void applyAttributeSetting(AttributeBase& attribute, const ModelObjectSettings* settings)
{
    AnyValue value;
    // With null settings, or no entry under this name, the attribute keeps the value it was built
    // with.
    if (settings && settings->getAttributeSetting(attribute.getName(), value))
        attribute.setValue(value);
}

} // namespace

// ---- construction ----

ModelObject::ModelObject(const ClassName& className) : className(className), children(this) {}

// The source is cloned, so the object starts with a structure of its own and the caller keeps the
// source. If the clone is not a ModelObjectStructure the cast leaves structure null while
// ownedStructure still holds it, which is why some methods test one pointer and some the other.
ModelObject::ModelObject(std::uint32_t id, const ClassName& className, const std::string& instanceName,
                         const std::string& alias, ModelObjectStructureBase* source)
    : objectId(id),
      className(className),
      instanceName(instanceName),
      alias(alias),
      children(this),
      ownAddress(static_cast<std::int32_t>(id))
{
    if (source) {
        ownedStructure.reset(source->clone());
        structure = dynamic_cast<ModelObjectStructure*>(ownedStructure.get());
    }
}

// Swaps the structure for one that several objects may hold. The old one is told to forget this
// object only when someone else still holds it; otherwise the assignment at the end destroys it
// anyway. The raw pointer has to be read before the move, which empties the argument.
void ModelObject::shareStructure(std::shared_ptr<ModelObjectStructure> shared)
{
    if (structure && structure != shared.get() && ownedStructure.use_count() > 1)
        structure->forgetObject(this);
    structure = shared.get();
    ownedStructure = std::move(shared);
}

ModelObject::~ModelObject()
{
    // Bindings first: each leaves its control, which an owned abstraction still holds.
    bindings.clear();
    parameters.clear();
    children.clear();
    attributes.clear();
    abstractions.clear();
    // A structure the class's other objects go on using must not name this one.
    if (structure && ownedStructure.use_count() > 1)
        structure->forgetObject(this);
    // The raw pointer looks into ownedStructure, so it is cleared before the structure can go
    // away.
    structure = nullptr;
    ownedStructure.reset();
    releaseCallbacks();
}

// ---- script variables ----

AnyValue ModelObject::getVariable(const std::string& name)
{
    // Searches attributes, then parameters, then meta values, with the rights of the internal
    // caller. A name found nowhere gives a text value instead of an exception, so a caller that
    // must tell the two apart asks hasVariable() first.
    if (const AttributeBase* attribute = names.findAttribute(name))
        return attribute->getValue();
    // hasParameter() also accepts names that only the structure knows, so the value is fetched
    // through the id, which getParameterId() can resolve from the structure too. getParameter()
    // still throws if the object holds no parameter under that id.
    if (hasParameter(name, internalCaller))
        return getParameter(getParameterId(name, internalCaller), internalCaller)
            ->getAnyValue(internalCaller, false, true);
    // Null serves as the default, so a meta value that is itself Null counts as not found.
    AnyValue value = getMeta(name, AnyValue(MNull()));
    if (value.getValueType() == ValueType::Null)
        return AnyValue(MString("Variable Not Found!"));
    return value;
}

bool ModelObject::hasVariable(const std::string& name)
{
    if (hasAttribute(name) || hasParameter(name, internalCaller))
        return true;
    return getMeta(name, AnyValue(MNull())).getValueType() != ValueType::Null;
}

// Throws for an object without a parent. Code that must also work at the top of the tree tests the
// parent member directly instead.
ModelObject* ModelObject::getParent()
{
    if (!parent)
        throw ParentPoNotSetException();
    return parent;
}

// ---- identity, path, tree ----

void ModelObject::appendPath(std::string& path) const
{
    // Id 1 marks the root of a path: it gives "/" and ends the climb, whatever its instance name
    // or parent.
    if (objectId == 1) {
        path += "/";
        return;
    }
    // The ancestors write their part first. With a root of id 1, a child "a" and a grandchild "b",
    // the path grows as "/", "/a", "/a/b".
    if (parent)
        parent->appendPath(path);
    // Directly below the root the path already ends in a slash, so a second one is left out. A
    // parentless object with another id starts from an empty path and becomes "/name".
    if (path != "/")
        path += "/";
    path += instanceName;
}

std::string ModelObject::getPath() const
{
    std::string path;
    appendPath(path);
    return path;
}

std::string ModelObject::getParameterPath(std::uint16_t parameterId)
{
    std::string path = getPath();
    // A parameter "gain" of the root gives "/gain", and one of the object "/a" gives "/a/gain". An
    // unknown parameter id throws from getParameter().
    if (path != "/")
        path += "/";
    path += getParameter(parameterId, internalCaller)->getName();
    return path;
}

LibContext* ModelObject::getDeviceContext() const
{
    return device ? device->getContext() : nullptr;
}

// The device is copied into every object below, so a branch that moves must be updated as a whole.
// A null device clears it for the branch.
void ModelObject::setDevice(Device* newDevice)
{
    device = newDevice;
    children.forEach([&](ModelObject& child) { child.setDevice(newDevice); });
}

// Puts a child under a parent. With reattach set, the clash tests are skipped and the whole branch
// below the child is entered again, with rights passed down. On a refusal this call throws and the
// caller still owns the child.
void ModelObject::attachObject(ModelObject* parent, ModelObject* child, bool reattach)
{
    if (!reattach) {
        if (child != parent && parent->children.count(child->objectId) != 0)
            throw BadObjectException(static_cast<std::int32_t>(child->objectId));
        // Names are unique across kinds: a child may not take a parameter's or command's
        // name either, or one name would stand for two members.
        if (child != parent && parent->names.contains(child->instanceName))
            throw BadObjectException(child->instanceName);
        // A child whose parent pointer already names this parent is accepted, as long as its id
        // and name are not listed here yet.
        if (child->parent && child->parent != parent)
            throw ParentPoAlreadySetException();
    }
    // An entry of another object under the id (a reattach) lets that object go unowned rather
    // than deleting a member of the tree behind the caller's back.
    parent->children.enter(child->objectId, child);
    if (child == parent)
        return; // a root listing itself is never its own parent
    parent->names.enter(child->instanceName, NameEntry(child));
    // The old parent is kept for the undo below. Parent and device are set before objectAdded(),
    // so whoever handles that call sees the child in its new place.
    ModelObject* const previousParent = child->parent;
    child->parent = parent;
    child->setDevice(parent->device);
    try {
        parent->objectAdded(child);
    } catch (...) {
        // Refused further up (an id the device already knows): the caller keeps the child.
        parent->children.release(child->objectId);
        parent->names.erase(child->instanceName);
        child->parent = previousParent;
        child->setDevice(previousParent ? previousParent->device : nullptr);
        throw;
    }
    // Callbacks hear of the child only after objectAdded() has accepted it, so they are not told
    // about one that is then taken back.
    parent->announceObjectAdded(child);
    if (reattach) {
        // Each grandchild is attached again to the parent it already has, so that objectAdded()
        // and the announcement run for every object of the branch.
        for (ModelObject* grandchild : child->children.list())
            attachObject(child, grandchild, true);
        // Rights come last: the nested calls have handed on the child's own effective rights, and
        // this call works the new parent's rights into the child and everything below it.
        child->propagateRights(parent->rights.getEffective());
    }
}

// Takes a branch apart from the bottom up. The recursive call empties a grandchild first, and only
// then is its removal reported, while the object still exists. The names go last, as their entries
// point at the members just removed.
void ModelObject::detachTree(ModelObject* object)
{
    object->children.deleteEach([&](ModelObject& grandchild) {
        detachTree(&grandchild);
        object->objectRemoved(&grandchild);
    });
    object->names.clear();
}

void ModelObject::removeObject(std::uint32_t id)
{
    // take() moves the child out of the table into this pointer, which keeps it alive to the end
    // of the method, so objectRemoved() still gets a usable object.
    ChildTable::Pointer child = children.take(id);
    if (!child)
        throw BadObjectException(static_cast<std::int32_t>(id));
    detachTree(child.get());
    names.eraseObject(child->instanceName, child.get());
    objectRemoved(child.get());
}

// Gives a direct child another id. The object itself cannot be renumbered through its own listing,
// and a new id already in use is refused, which includes the old one: changing 5 to 5 throws.
void ModelObject::changeObjectId(std::uint32_t oldId, std::uint32_t newId)
{
    ModelObject* child = children.find(oldId);
    if (!child || child == this)
        throw BadObjectException(static_cast<std::int32_t>(oldId));
    if (children.count(newId) != 0)
        throw BadObjectException(static_cast<std::int32_t>(newId));
    // release() and enter() move the same object to a new key without deleting it. Nothing may go
    // between them that needs to find the child by id.
    children.release(oldId);
    child->objectId = newId;
    // The address is what access checks compare with: the old one must no longer pass.
    child->ownAddress = LocalObjectAddress(static_cast<std::int32_t>(newId));
    children.enter(newId, child);
    objectIdChanged(oldId, newId);
}

// Only the names table and the child's own name change, since children are stored by id. Any name
// in use is refused, whatever kind of member holds it, and so is renaming a child to the name it
// already has.
void ModelObject::renameObject(const std::string& oldName, const std::string& newName)
{
    ModelObject* child = getObject(oldName, internalCaller);
    if (names.contains(newName))
        throw BadObjectException(newName);
    names.erase(oldName);
    names.enter(newName, NameEntry(child));
    child->instanceName = newName;
    objectRenamed(oldName, newName);
}

// The caller needs the read right on both the container and the child, so a readable child stays
// hidden inside an unreadable parent.
bool ModelObject::mayReadChild(ModelObject* child, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && child->hasRights(caller, ReadRight);
}

ModelObject* ModelObject::getObject(const std::string& name, const GlobalAddress& caller)
{
    ModelObject* child = names.findObject(name);
    // A missing child and an unreadable one raise the same exception, so a caller cannot learn
    // from it that the child exists.
    if (!child || !mayReadChild(child, caller))
        throw BadObjectException(name);
    return child;
}

ModelObject* ModelObject::getObject(std::uint32_t id, const GlobalAddress& caller)
{
    ModelObject* child = children.find(id);
    if (!child || !mayReadChild(child, caller))
        throw BadObjectException(static_cast<std::int32_t>(id));
    return child;
}

bool ModelObject::hasObject(const std::string& name, const GlobalAddress& caller)
{
    ModelObject* child = names.findObject(name);
    return child && mayReadChild(child, caller);
}

// Works like getObject() by name, but answers null where that one throws.
ModelObject* ModelObject::findObject(const std::string& name, const GlobalAddress& caller)
{
    ModelObject* child = names.findObject(name);
    return child && mayReadChild(child, caller) ? child : nullptr;
}

bool ModelObject::hasObject(std::uint32_t id, const GlobalAddress& caller)
{
    ModelObject* child = children.find(id);
    return child && mayReadChild(child, caller);
}

void ModelObject::listObjectIds(std::vector<std::uint32_t>& ids, const GlobalAddress& caller)
{
    // The list is emptied before the rights test, so a caller without the read right gets an empty
    // list and not old contents. A root that lists itself has its own id in the result.
    ids.clear();
    if (!hasRights(caller, ReadRight))
        return;
    for (const auto& [id, child] : children.getAll())
        if (child->hasRights(caller, ReadRight))
            ids.push_back(id);
}

void ModelObject::appendReadableChildren(std::vector<ModelObject*>& out, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return;
    // A root may be in its own child table. It is skipped here, or a caller walking the tree with
    // this list would come back to the same object without end.
    for (const auto& [id, child] : children.getAll())
        if (child.get() != this && child->hasRights(caller, ReadRight))
            out.push_back(child.get());
}

void ModelObject::appendReadableParameters(std::vector<ParameterBase*>& out, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return;
    // Parameters have no rights test of their own here: the read right on the object opens all of
    // them.
    for (const auto& [id, parameter] : parameters.getAll())
        out.push_back(parameter.get());
}

// An empty entry stands for an unknown name and for a missing right alike. Only child objects get
// a second test, because they carry rights of their own; other members follow this object.
NameEntry ModelObject::lookupMember(const std::string& name, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return {};
    const NameEntry entry = names.find(name);
    if (entry.getKind() == NameEntry::Object && !entry.getObject()->hasRights(caller, ReadRight))
        return {};
    return entry;
}

// ---- rights ----

std::uint32_t ModelObject::getRights(const GlobalAddress& caller)
{
    // Besides the user id, the table is told whether the caller is this object itself. That
    // comparison uses ownAddress, so the address must follow each change of the object's id.
    return rights.getRights(caller.getUserId(), caller == ownAddress);
}

bool ModelObject::hasRights(const GlobalAddress& caller, std::uint32_t wanted)
{
    return rights.hasRights(caller.getUserId(), caller == ownAddress, wanted);
}

void ModelObject::applyUserRights(const UserRightsMap& userRights)
{
    if (userRights.empty())
        return; // nothing to look up: the users table is not even needed
    // Without a device the default users take the place of the device's table, so an object can
    // receive rights before it is attached.
    rights.applyUserRights(userRights, device ? device->getUsers() : getDefaultUsers());
}

void ModelObject::propagateRights(const RightsTable& parentRights)
{
    // The parent's rights must be taken in first, since the children are then given this object's
    // resulting rights and not those of the level above.
    rights.inherit(parentRights);
    children.forEach([&](ModelObject& child) { child.propagateRights(rights.getEffective()); });
}

void ModelObject::setMarker(std::uint8_t value)
{
    marker = value;
    children.forEach([&](ModelObject& child) { child.setMarker(value); });
}

// ---- parameters ----

void ModelObject::addParameter(ParameterBase* parameter)
{
    // Enters the parameter by id only. Without an entry in the names table, a lookup by name can
    // reach it only through the structure.
    parameters.add(parameter);
}

void ModelObject::addParameter(ParameterBase* parameter, const std::string& name)
{
    // Both tests run before either table changes, so a refused parameter leaves the object as it
    // was. When id and name both clash, the id is reported.
    if (parameters.contains(parameter->getId()))
        throw DuplicateParameterException(parameter->getId());
    if (names.contains(name))
        throw DuplicateParameterException(name);
    parameters.add(parameter);
    names.enter(name, NameEntry(parameter));
}

ParameterBase* ModelObject::getParameter(std::uint16_t id, const GlobalAddress& caller)
{
    // A missing right and an unknown id raise the same exception, so the caller cannot tell them
    // apart.
    if (!hasRights(caller, ReadRight))
        throw BadParameterException(id);
    ParameterBase* parameter = parameters.find(id);
    if (!parameter)
        throw BadParameterException(id);
    return parameter;
}

bool ModelObject::hasParameter(std::uint16_t id, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && parameters.find(id) != nullptr;
}

// Looks in the names table only and does not ask the structure. With quiet set, an unknown name or
// a missing read right gives null instead of an exception.
ParameterBase* ModelObject::getParameter(const std::string& name, bool quiet, const GlobalAddress& caller)
{
    if (ParameterBase* parameter = hasRights(caller, ReadRight) ? names.findParameter(name) : nullptr)
        return parameter;
    if (quiet)
        return nullptr;
    throw BadParameterException(name);
}

ParameterBase* ModelObject::getParameter(const std::string& name, const GlobalAddress& caller)
{
    return getParameter(name, false, caller);
}

// The object's own names go first and the structure is asked only when they do not know the name.
// This lets parameters that were added by id alone still be found by the name their structure
// gives them.
std::uint16_t ModelObject::getParameterId(const std::string& name, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        throw BadParameterException(name);
    if (ParameterBase* parameter = names.findParameter(name))
        return parameter->getId();
    if (!ownedStructure)
        throw BadParameterException(name);
    return ownedStructure->findParameterIdOf(*this, name, caller);
}

bool ModelObject::hasParameter(const std::string& name, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return false;
    if (names.findParameter(name))
        return true;
    return ownedStructure && ownedStructure->hasParameterNameOf(*this, name, caller);
}

void ModelObject::getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller)
{
    // Without a structure the output string keeps what the caller had in it.
    if (ownedStructure)
        ownedStructure->getParameterNameOf(*this, id, name, caller);
}

void ModelObject::listParameterIds(std::vector<std::uint16_t>& ids, const GlobalAddress& caller)
{
    ids.clear();
    if (!hasRights(caller, ReadRight))
        return;
    parameters.listIds(ids);
}

// Visits the object's own parameters before those of its children, so a parent's parameters are
// seen ahead of everything below it.
void ModelObject::visitParameters(ParameterVisitor& visitor)
{
    for (const auto& [id, parameter] : parameters.getAll())
        visitor.visit(parameter.get());
    children.forEach([&](ModelObject& child) { child.visitParameters(visitor); });
}

void ModelObject::refreshParameters(bool recursive)
{
    // Each value is reported as changed although it is the same, so that listeners act on it
    // again. Sensors are left out, as are parameters marked as having no initial set.
    for (const auto& [id, parameter] : parameters.getAll())
        if (!parameter->isSensor() && !parameter->isNoInitialSet())
            parameterChanged(parameter.get(), true, internalCaller);
    if (!recursive)
        return;
    children.forEach([&](ModelObject& child) { child.refreshParameters(true); });
}

void ModelObject::reportParameterValue(ParameterBase* parameter, const GlobalAddress& caller)
{
    // Tells this object's own callbacks only, with the changed flag off; unlike
    // parameterChanged(), it does not go on to the parent.
    deliverParameterChanged(this, parameter, false, caller);
}

// ---- attributes ----

void ModelObject::addAttribute(AttributeBase* attribute)
{
    const std::string name = attribute->getName();
    // A clash of ids is the one reported when both clash.
    if (!attributes.contains(static_cast<std::uint16_t>(attribute->getId())) && names.contains(name))
        throw DuplicateParameterException(name);
    // The attribute table comes before the name, so an id clash stops here and the name keeps
    // pointing at the member that holds it.
    attributes.add(attribute);
    names.enter(name, NameEntry(attribute));
}

void ModelObject::addAttributeFromSettings(AttributeBase* attribute, const ModelObjectSettings* settings)
{
    addAttribute(attribute);
    // The setting goes straight into the attribute, without attributeChanged(), so no listener
    // hears of this first value.
    applyAttributeSetting(*attribute, settings);
}

void ModelObject::shareAttribute(const AttributeBase* attribute, std::shared_ptr<const void> keeper)
{
    const std::string name = attribute->getName();
    if (!attributes.contains(static_cast<std::uint16_t>(attribute->getId())) && names.contains(name))
        throw DuplicateParameterException(name);
    // The keeper holds the shared attribute's storage alive while this object refers to it. The
    // attribute is const here; getAttribute() makes a private copy when one is needed for writing.
    attributes.share(attribute, std::move(keeper));
    names.enter(name, NameEntry(attribute));
}

// Gives write access, so a shared attribute is first replaced by the object's own copy; otherwise
// a change would show in every object sharing it. Callers that only read use peekAttribute(),
// which makes no copy.
AttributeBase* ModelObject::getAttribute(std::uint16_t id)
{
    // This pointer is only compared afterwards and not followed, because the shared attribute may
    // be gone once the copy has replaced it.
    const AttributeBase* before = attributes.get(id);
    bool copied = false;
    AttributeBase* attribute = attributes.own(id, copied);
    // The name follows the object's own copy, unless another member holds it by now.
    if (copied && names.find(attribute->getName()).getAttribute() == before)
        names.enter(attribute->getName(), NameEntry(attribute));
    return attribute;
}

const AttributeBase* ModelObject::peekAttribute(std::uint16_t id) const
{
    return attributes.get(id);
}

std::uint16_t ModelObject::getAttributeId(const std::string& name)
{
    const AttributeBase* attribute = names.findAttribute(name);
    // There is no id to report for an unknown name, so the exception carries 0.
    if (!attribute)
        throw BadAttributeException(std::int64_t(0));
    return static_cast<std::uint16_t>(attribute->getId());
}

bool ModelObject::hasAttribute(const std::string& name)
{
    return names.findAttribute(name) != nullptr;
}

bool ModelObject::hasAttribute(std::uint16_t id)
{
    return attributes.contains(id);
}

void ModelObject::listAttributeIds(std::vector<std::uint16_t>& ids, const GlobalAddress& caller)
{
    ids.clear();
    if (!hasRights(caller, ReadRight))
        return;
    attributes.listIds(ids);
}

bool ModelObject::setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& caller)
{
    if (!hasRights(caller, WriteRight))
        throw SecurityException("User cannot change attribute");
    // getAttribute() makes the attribute the object's own before the value is written. The result
    // is whatever the chain of parents answers, and false if the object has no parent.
    AttributeBase* attribute = getAttribute(id);
    attribute->setValue(value);
    return attributeChanged(id, attribute, caller);
}

// ---- device abstractions ----

void ModelObject::addDeviceAbstraction(std::uint32_t id, const std::string& name, DeviceAbstraction* abstraction,
                                       bool owned)
{
    // The names table keeps the address of the entry that add() returns, so an entry must stay at
    // its place in memory for as long as its name is known.
    names.enter(name, NameEntry(&abstractions.add(id, name, abstraction, owned)));
}

DeviceAbstraction* ModelObject::getDeviceAbstraction(std::uint32_t id)
{
    return abstractions.get(id);
}

std::uint32_t ModelObject::getDeviceAbstractionIndex(const std::string& name)
{
    const DeviceAbstractionEntry* entry = names.findAbstraction(name);
    if (!entry)
        throw BadDeviceAbstractionException(0, std::string(), std::string());
    return entry->id;
}

DeviceAbstraction* ModelObject::getDeviceAbstractionByName(const std::string& name)
{
    return getDeviceAbstraction(getDeviceAbstractionIndex(name));
}

bool ModelObject::hasDeviceAbstraction(std::uint32_t id)
{
    return abstractions.has(id);
}

bool ModelObject::hasDeviceAbstractionName(const std::string& name)
{
    return names.findAbstraction(name) != nullptr;
}

bool ModelObject::findDeviceAbstraction(const DeviceAbstraction* abstraction, std::uint32_t& id, std::string& name)
{
    return abstractions.find(abstraction, id, name);
}

void ModelObject::listDeviceAbstractionIds(std::vector<std::uint32_t>& ids)
{
    abstractions.listIds(ids);
}

AnyValue ModelObject::getDeviceAbstractionControl(const std::string& abstractionName, const std::string& controlName,
                                                  const DAParameterIndex& index)
{
    // Goes from abstraction name to id to object, and then from control name to control id. An
    // unknown abstraction name throws before any control is looked up.
    DeviceAbstraction* abstraction = getDeviceAbstraction(getDeviceAbstractionIndex(abstractionName));
    return abstraction->getControlAnyValue(abstraction->findControlId(controlName), index);
}

void ModelObject::refreshDeviceAbstractions(bool recursive)
{
    for (const auto& [id, entry] : abstractions.getEntries())
        if (entry.abstraction && entry.abstraction->isOwnedBy(this))
            entry.abstraction->refresh();
    if (!recursive)
        return;
    children.forEach([&](ModelObject& child) { child.refreshDeviceAbstractions(true); });
}

void ModelObject::syncDeviceAbstractions(bool recursive)
{
    for (const auto& [id, entry] : abstractions.getEntries())
        if (entry.abstraction && entry.abstraction->isOwnedBy(this))
            entry.abstraction->sync();
    if (!recursive)
        return;
    children.forEach([&](ModelObject& child) { child.syncDeviceAbstractions(true); });
}

std::uint32_t ModelObject::adoptDeviceAbstraction(DeviceAbstraction* abstraction, bool owned)
{
    std::uint32_t id = abstraction->getId();
    // FreeId asks for an id to be chosen: the search begins at FirstFreeId and passes over the ids
    // this object already uses. Any other id is taken as given.
    if (id == DeviceAbstractionDefinition::FreeId)
        id = findFreeId(
            DeviceAbstractionDefinition::FirstFreeId, 0xFFFFFFFF,
            [&](std::uint32_t n) { return hasDeviceAbstraction(n); }, "device abstraction");
    // Entering comes first: if the id or name is refused with an exception, the abstraction still
    // has its former id and parent.
    addDeviceAbstraction(id, abstraction->getName(), abstraction, owned);
    // The block reports its changes under the id it is known by here.
    abstraction->setId(id);
    abstraction->setParent(this);
    return id;
}

// ---- commands and events ----

void ModelObject::addCommand(ExecCommand* command)
{
    // The commands table serves lookups by name, while the entry in the names table makes the name
    // count as taken for other members.
    commands.add(command->getName(), command);
    names.enter(command->getName(), NameEntry(command));
}

ExecCommand* ModelObject::getCommand(const std::string& name, const GlobalAddress& caller)
{
    if (ExecCommand* command = hasRights(caller, ReadRight) ? commands.find(name) : nullptr)
        return command;
    throw VeyraException("Command not found : " + name);
}

bool ModelObject::hasCommand(const std::string& name, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && commands.contains(name);
}

void ModelObject::getCommands(std::map<std::string, ExecCommand*>& out, const GlobalAddress& caller)
{
    if (hasRights(caller, ReadRight))
        commands.copyTo(out);
}

ObjectEvent* ModelObject::getEvent(const std::string& name, const GlobalAddress& caller)
{
    if (ObjectEvent* event = hasRights(caller, ReadRight) ? events.find(name) : nullptr)
        return event;
    throw VeyraException("Event not found : " + name);
}

bool ModelObject::hasEvent(const std::string& name, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && events.contains(name);
}

void ModelObject::getEvents(std::map<std::string, ObjectEvent*>& out, const GlobalAddress& caller)
{
    if (hasRights(caller, ReadRight))
        events.copyTo(out);
}

bool ModelObject::executeCommand(ExecCommand* command, std::vector<AnyValue>& arguments, AnyValue& result,
                                 const GlobalAddress& caller)
{
    // The command is not run here but handed to the parent with this object as the source. An
    // object without a parent throws, so a command needs an attached object.
    return getParent()->childExecuteCommand(this, command, arguments, result, caller);
}

bool ModelObject::childExecuteCommand(ModelObject* source, ExecCommand* command, std::vector<AnyValue>& arguments,
                                      AnyValue& result, const GlobalAddress& caller)
{
    // The source is passed on unchanged, so whoever handles the command higher up knows which
    // object it was given to.
    return getParent()->childExecuteCommand(source, command, arguments, result, caller);
}

// ---- ports, wires, meta ----

std::size_t ModelObject::getInputIndex(const std::string& name) const
{
    ScopedContext context("ModelObject.cpp", __LINE__, "Veyra::ModelObject::getInputIndex");
    if (const auto index = ports.findInput(name))
        return *index;
    throw VeyraException("Input port not found: " + name);
}

std::size_t ModelObject::getOutputIndex(const std::string& name) const
{
    ScopedContext context("ModelObject.cpp", __LINE__, "Veyra::ModelObject::getOutputIndex");
    if (const auto index = ports.findOutput(name))
        return *index;
    throw VeyraException("Output port not found " + name);
}

ModelObjectPort& ModelObject::getInputPort(const std::string& name)
{
    // getInputIndex() throws for an unknown name, so the list is indexed only with a position that
    // was found.
    return ports.lists().inputs[getInputIndex(name)];
}

ModelObjectPort& ModelObject::getOutputPort(const std::string& name)
{
    return ports.lists().outputs[getOutputIndex(name)];
}

void ModelObject::setMeta(const std::string& name, const AnyValue& value)
{
    // The map is made at the first value, so objects without meta values carry only a null
    // pointer.
    if (!meta)
        meta = std::make_unique<ValueMap>();
    (*meta)[name] = value;
}

const ValueMap& ModelObject::getOwnMeta() const
{
    // One empty map is shared by all objects without meta values, so readers get a valid reference
    // and need no null test.
    static const ValueMap none;
    return meta ? *meta : none;
}

// The object's own value hides the structure's value of the same name, and the default is used
// only when neither has one.
AnyValue ModelObject::getMeta(const std::string& name, const AnyValue& defaultValue)
{
    const ValueMap& own = getOwnMeta();
    const auto it = own.find(name);
    if (it != own.end())
        return it->second;
    if (structure)
        return structure->getMeta(name, defaultValue);
    return defaultValue;
}

void ModelObject::getMetaMap(ValueMap& map)
{
    map = structure ? structure->getMetaMap() : ValueMap();
    const ValueMap& own = getOwnMeta();
    map.insert(own.begin(), own.end());
}

// ---- stream form ----

void ModelObject::write(ModelStream& stream)
{
    ObjectRecord(*this).write(stream);
}

void ModelObject::read(ModelStream& stream, Device* creator)
{
    ObjectRecord(*this).read(stream, creator);
}

void ModelObject::read(ModelStream& stream)
{
    // The object's own device acts as the creator, which is null while the object is not attached
    // to one.
    read(stream, device);
}

// ---- initialisation and passes ----

void ModelObject::initialise(ExpandOffsets offsets, MemberInfo& info, ModelObjectSettings* settings)
{
    // The address is set on every call, while the work below is done only until the first call has
    // run to its end.
    ownAddress = LocalObjectAddress(static_cast<std::int32_t>(objectId));
    if (!initialised) {
        // Every built object answers its class and instance name as attributes 0 and 1.
        for (const auto& [id, name, value] :
             {std::tuple{0, "Class_Name", className.str()}, std::tuple{1, "Instance_Name", instanceName}}) {
            auto attribute =
                std::make_unique<Attribute<MString>>(id, name, MString(), MString(), MString(value), nullptr);
            // The pointer is released only after addAttribute() has returned, so an attribute
            // refused with an exception is still freed here. After that the attribute table owns
            // it.
            addAttribute(attribute.get());
            applyAttributeSetting(*attribute.release(), settings);
        }
        if (settings && !settings->getMeta().empty()) {
            if (!meta)
                meta = std::make_unique<ValueMap>();
            // insert() keeps names that are already there, so a meta value set before
            // initialisation wins over the one from the settings.
            meta->insert(settings->getMeta().begin(), settings->getMeta().end());
        }
        if (ownedStructure)
            ownedStructure->expand(this, ownAddress, settings, offsets, info);
        if (settings)
            applyUserRights(settings->getUserRights());
    }
    initialised = true;
}

// Stores the values under names and not ids, so two members of a kind with one name would share a
// setting. Parameters are read as the internal caller, so user rights do not thin out the result.
// Children are not included.
void ModelObject::collectValues(ModelObjectSettings& settings)
{
    for (const auto& [id, parameter] : parameters.getAll())
        settings.setParameterSetting(parameter->getName(), parameter->getAnyValue(internalCaller, false, true));
    for (const auto& [id, attribute] : attributes.getAll())
        settings.set(attribute->getName(), attribute->getValue());
}

void ModelObject::notifyChildren(std::uint32_t code)
{
    // Nothing is done with the code at this level; it is only handed down through the tree.
    children.forEach([&](ModelObject& child) { child.notifyChildren(code); });
}

// ---- callbacks ----

void ModelObject::addCallback(ObjectCallback* callback)
{
    // A callback belongs to one object at a time, and adding it again is refused even when it
    // already belongs to this one.
    if (callback->owner)
        throw VeyraException("Callback already part of a OstraObject");
    // Owned before it goes live: the state change it causes may ask for its owner.
    callback->owner = this;
    if (!callbacks) {
        // Most objects never get a callback: the registry is made for the first.
        callbacks = std::make_unique<CallbackRegistry>(
            [this](ObjectCallback* registered, bool enabled) { callbackStateChanged(registered, enabled); });
    }
    callbacks->add(callback);
}

void ModelObject::removeCallback(ObjectCallback* callback)
{
    if (callbacks)
        callbacks->remove(callback);
}

void ModelObject::endNotification()
{
    if (callbacks)
        callbacks->endNotification();
}

void ModelObject::resetCallbackRanges()
{
    if (callbacks)
        callbacks->resetRanges();
}

std::size_t ModelObject::getCallbackCount() const
{
    return callbacks ? callbacks->liveCount() : 0;
}

void ModelObject::releaseCallbacks()
{
    if (!callbacks)
        return;
    // takeAll() hands the callbacks over before any of them is released, so the releases do not
    // work on a registry still being walked.
    for (ObjectCallback* callback : callbacks->takeAll()) {
        // The callback outlives this object: it must not leave it when it is destroyed.
        callback->owner = nullptr;
        if (ObjectCallbackOwner* owner = callback->getCallbackOwner())
            owner->releaseCallback(callback);
    }
}

void ModelObject::deliverParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                          const GlobalAddress& caller)
{
    if (!callbacks)
        return;
    // Parameter ids are unique only within one object, so the registry gets the id together with
    // whether the change comes from this object or from one below.
    callbacks->deliverParameterChange(source == this, parameter->getId(), [&](ObjectCallback* callback) {
        callback->onParameterChanged(source, parameter, changed, caller);
    });
}

void ModelObject::announceObjectAdded(ModelObject* child)
{
    if (callbacks)
        callbacks->deliverToAll([&](ObjectCallback* callback) { callback->onObjectAdded(this, child, 0); });
}

// Ties a parameter to a control of an abstraction. Both lookups throw before anything is built, so
// a failed call leaves no half-made binding. The returned pointer is owned by the object and stays
// valid until its bindings are cleared.
BindingCallback* ModelObject::bindParameter(std::uint16_t parameterId, std::uint32_t abstractionId,
                                            std::uint32_t controlId, const std::string& script, std::uint32_t flags,
                                            const DAParameterIndex& index)
{
    ParameterBase* parameter = getParameter(parameterId, internalCaller);
    DeviceAbstraction* abstraction = getDeviceAbstraction(abstractionId);
    const ParameterBindingInfo info(parameterId, abstractionId, controlId, script, flags, index);
    auto callback = std::make_unique<BindingCallback>(getDeviceContext(), this, parameter, abstraction, info);
    BindingCallback* raw = callback.get();
    bindings.push_back(std::move(callback));
    // A sensor is read on request, so the parameter remembers its binding for refreshSensor().
    // Other parameters push their changes out, so the binding listens as a callback. Binding a
    // sensor a second time makes the newer binding the one used, while the older one stays in the
    // list.
    if (parameter->isSensor())
        parameter->sensorBinding = &raw->getBinding();
    else
        addCallback(raw);
    return raw;
}

BindingCallback* ModelObject::bindParameterByName(std::uint16_t parameterId, std::uint32_t abstractionId,
                                                  const std::string& controlName, const std::string& script,
                                                  std::uint32_t flags, const DAParameterIndex& index)
{
    const std::uint32_t controlId = getDeviceAbstraction(abstractionId)->findControlId(controlName);
    return bindParameter(parameterId, abstractionId, controlId, script, flags, index);
}

// ---- events travelling up ----

void ModelObject::parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller)
{
    deliverParameterChanged(this, parameter, changed, caller);
    // A sensor's change is told to this object's callbacks only and is not passed to the parents.
    if (parent && !parameter->isSensor())
        parent->childParameterChanged(this, parameter, changed, caller);
}

void ModelObject::childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                        const GlobalAddress& caller)
{
    // No sensor test is needed here, as parameterChanged() sends none up. If "/a/b" changes, the
    // callbacks of "b", then "a", then the root all get "b" as the source.
    deliverParameterChanged(source, parameter, changed, caller);
    if (parent)
        parent->childParameterChanged(source, parameter, changed, caller);
}

bool ModelObject::refreshSensor(ParameterBase* parameter)
{
    if (!parameter->isSensor())
        return false;
    // A directly bound sensor asks its own control, and true then means that the request was made.
    // An unbound one is passed to the parent, and with no parent the answer is false.
    if (parameter->sensorBinding) {
        parameter->sensorBinding->requestControlValue();
        return true;
    }
    return parent ? parent->childRefreshSensor(this, parameter) : false;
}

bool ModelObject::attributeChanged(std::uint16_t id, AttributeBase* attribute, const GlobalAddress& caller)
{
    if (callbacks)
        callbacks->deliverToAll(
            [&](ObjectCallback* callback) { callback->onAttributeChanged(this, attribute, caller); });
    // The id travels up with the attribute, and the answer comes back down from the parents. The
    // chain ends with false at an object without a parent.
    return parent ? parent->childAttributeChanged(this, id, attribute, caller) : false;
}

bool ModelObject::childAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase* attribute,
                                        const GlobalAddress& caller)
{
    if (callbacks)
        callbacks->deliverToAll(
            [&](ObjectCallback* callback) { callback->onAttributeChanged(source, attribute, caller); });
    return parent ? parent->childAttributeChanged(source, id, attribute, caller) : false;
}

void ModelObject::parameterStateChanged(ParameterBase* parameter, std::uint32_t code, const GlobalAddress& caller)
{
    // Code 1 means the parameter already has a new name. The names table is brought up to date
    // before the callbacks run, so they can find the parameter under that name.
    if (code == 1)
        names.renameParameter(parameter, parameter->getName());
    if (callbacks)
        callbacks->deliverToAll(
            [&](ObjectCallback* callback) { callback->onParameterStateChanged(this, parameter, code, caller); });
    if (parent)
        parent->childParameterStateChanged(this, parameter, code, caller);
}

void ModelObject::childParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                             const GlobalAddress& caller)
{
    // The names table is left alone here: the parameter belongs to the source object, which has
    // already updated its own.
    if (callbacks)
        callbacks->deliverToAll(
            [&](ObjectCallback* callback) { callback->onParameterStateChanged(source, parameter, code, caller); });
    if (parent)
        parent->childParameterStateChanged(source, parameter, code, caller);
}

void ModelObject::sendObjectNotice(std::uint32_t a, void* b)
{
    // Own callbacks are told before the parent, so a notice is heard from the source outwards. An
    // object without a parent ends the chain quietly.
    if (callbacks)
        callbacks->deliverToAll([&](ObjectCallback* callback) { callback->onObjectNotice(this, a, b); });
    if (parent)
        parent->childObjectNotice(this, a, b);
}

void ModelObject::childObjectNotice(ModelObject* source, std::uint32_t a, void* b)
{
    if (callbacks)
        callbacks->deliverToAll([&](ObjectCallback* callback) { callback->onObjectNotice(source, a, b); });
    if (parent)
        parent->childObjectNotice(source, a, b);
}

bool ModelObject::controlChanged(std::uint32_t abstractionId, std::uint32_t controlId, const DAParameterIndex& index,
                                 DAParameterBase* control)
{
    // Controls flagged ReadControl are not reported upwards. For the others the parent decides the
    // result, and this object's own callbacks are not told.
    if (control->getFlags() & DAParameterBase::ReadControl)
        return false;
    return parent ? parent->childControlChanged(this, abstractionId, controlId, index, control) : false;
}

void ModelObject::deliverCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p)
{
    if (callbacks)
        callbacks->deliverToAll([&](ObjectCallback* callback) { callback->onCommandNotice(source, a, b, p); });
}

bool ModelObject::commandNotice(std::uint32_t a, std::uint32_t b, void* p)
{
    // The callbacks run before getParent(), so they have been told even when the object has no
    // parent and the next line throws.
    deliverCommandNotice(this, a, b, p);
    return getParent()->childCommandNotice(this, a, b, p);
}

bool ModelObject::childCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p)
{
    deliverCommandNotice(source, a, b, p);
    // Like commandNotice(), this needs a parent at each level it passes; only the source stays
    // that of the first call.
    return getParent()->childCommandNotice(source, a, b, p);
}

} // namespace Veyra
