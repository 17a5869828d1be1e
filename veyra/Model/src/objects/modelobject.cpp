#include "objects/modelobject.h"

#include "definitions/modelobjectstructure.h"
#include "objects/device.h"
#include "objects/deviceabstraction.h"
#include "objects/execcommand.h"
#include "objects/users.h"
#include "parameters/attribute.h"
#include "parameters/attributebase.h"
#include "parameters/daparameterbase.h"
#include "parameters/parameterbase.h"
#include "values/scopedcontext.h"
#include "values/veyraexception.h"

#include <algorithm>

namespace Veyra {

// ---- name index ----

ModelObject* NameEntry::getObject() const
{
    if (kind != Object)
        throw VeyraException("Bad type");
    return static_cast<ModelObject*>(member);
}

ParameterBase* NameEntry::getParameter() const
{
    if (kind != Parameter)
        throw VeyraException("Bad type");
    return static_cast<ParameterBase*>(member);
}

AttributeBase* NameEntry::getAttribute() const
{
    return kind == Attribute ? static_cast<AttributeBase*>(member) : nullptr;
}

ExecCommand* NameEntry::getCommand() const
{
    return kind == Command ? static_cast<ExecCommand*>(member) : nullptr;
}

DeviceAbstractionEntry* NameEntry::getDeviceAbstractionEntry() const
{
    return kind == Abstraction ? static_cast<DeviceAbstractionEntry*>(member) : nullptr;
}

bool NameIndexOrder::operator()(const std::string& a, const std::string& b) const
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

// ---- construction ----

ModelObject::ModelObject(const std::string& className) : className(className), parameterCache(parameters.end()) {}

ModelObject::ModelObject(std::uint32_t id, const std::string& className, const std::string& instanceName,
                         const std::string& alias, ModelObjectStructureBase* source)
    : objectId(id),
      className(className),
      instanceName(instanceName),
      alias(alias),
      ownAddress(static_cast<std::int32_t>(id)),
      parameterCache(parameters.end())
{
    if (source) {
        ownedStructure.reset(source->clone());
        structure = dynamic_cast<ModelObjectStructure*>(ownedStructure.get());
    }
}

ModelObject::~ModelObject()
{
    for (auto& [id, parameter] : parameters)
        delete parameter;
    parameters.clear();
    for (auto& [id, child] : children)
        if (child != this)
            delete child;
    children.clear();
    for (auto& [id, attribute] : attributes)
        delete attribute;
    attributes.clear();
    deviceAbstractions.clear();
    ownedDeviceAbstractions.clear();
    ownedStructure.reset();
    structure = nullptr;
}

// ---- script variables ----

AnyValue ModelObject::getVariable(const std::string& name)
{
    const auto it = nameIndex.find(name);
    if (it != nameIndex.end() && it->second.getKind() == NameEntry::Attribute)
        return it->second.getAttribute()->getValue();
    if (hasParameter(name, internalCaller))
        return getParameter(getParameterId(name, internalCaller), internalCaller)
            ->getAnyValue(internalCaller, false, true);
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

ModelObject* ModelObject::getParent()
{
    if (!parent)
        throw ParentPoNotSetException();
    return parent;
}

// ---- identity, path, tree ----

void ModelObject::appendPath(std::string& path) const
{
    if (objectId == 1) {
        path += "/";
        return;
    }
    if (parent)
        parent->appendPath(path);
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
    if (path != "/")
        path += "/";
    path += getParameter(parameterId, internalCaller)->getName();
    return path;
}

LibContext* ModelObject::getDeviceContext() const
{
    return device ? device->getContext() : nullptr;
}

void ModelObject::setDevice(Device* newDevice)
{
    device = newDevice;
    for (auto& [id, child] : children)
        if (child != this)
            child->setDevice(newDevice);
}

void ModelObject::attachObject(ModelObject* parent, ModelObject* child, bool reattach)
{
    if (!reattach) {
        if (child != parent && parent->children.count(child->objectId) != 0)
            throw BadObjectException(static_cast<std::int32_t>(child->objectId));
        // Names are unique across kinds: a child may not take a parameter's or command's
        // name either, or one name would stand for two members.
        if (child != parent && parent->nameIndex.count(child->instanceName) != 0)
            throw BadObjectException(child->instanceName);
        if (child->parent && child->parent != parent)
            throw ParentPoAlreadySetException();
    }
    parent->children[child->objectId] = child;
    if (child == parent)
        return; // a root listing itself is never its own parent
    parent->nameIndex[child->instanceName] = NameEntry(child);
    child->parent = parent;
    child->setDevice(parent->device);
    parent->objectAdded(child);
    if (reattach) {
        const auto grandchildren = child->children;
        for (const auto& [id, grandchild] : grandchildren)
            if (grandchild != child)
                attachObject(child, grandchild, true);
        child->propagateRights(parent->effectiveRights);
    }
}

void ModelObject::detachTree(ModelObject* object)
{
    for (auto& [id, grandchild] : object->children) {
        if (grandchild == object)
            continue;
        detachTree(grandchild);
        object->objectRemoved(grandchild);
        delete grandchild;
    }
    object->children.clear();
    object->nameIndex.clear();
}

void ModelObject::removeObject(std::uint32_t id)
{
    const auto it = children.find(id);
    if (it == children.end() || it->second == this)
        throw BadObjectException(static_cast<std::int32_t>(id));
    ModelObject* child = it->second;
    detachTree(child);
    children.erase(it);
    const auto named = nameIndex.find(child->instanceName);
    if (named != nameIndex.end() && named->second.getKind() == NameEntry::Object && named->second.getObject() == child)
        nameIndex.erase(named);
    objectRemoved(child);
    delete child;
}

void ModelObject::changeObjectId(std::uint32_t oldId, std::uint32_t newId)
{
    ModelObject* child = getObject(oldId, internalCaller);
    if (children.count(newId) != 0)
        throw BadObjectException(static_cast<std::int32_t>(newId));
    children.erase(oldId);
    children[newId] = child;
    child->objectId = newId;
    // The address is what access checks compare with: the old one must no longer pass.
    child->ownAddress = LocalObjectAddress(static_cast<std::int32_t>(newId));
    objectIdChanged(oldId, newId);
}

void ModelObject::renameObject(const std::string& oldName, const std::string& newName)
{
    ModelObject* child = getObject(oldName, internalCaller);
    if (nameIndex.count(newName) != 0)
        throw BadObjectException(newName);
    nameIndex.erase(oldName);
    nameIndex[newName] = NameEntry(child);
    child->instanceName = newName;
    objectRenamed(oldName, newName);
}

bool ModelObject::mayReadChild(ModelObject* child, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && child->hasRights(caller, ReadRight);
}

ModelObject* ModelObject::getObject(const std::string& name, const GlobalAddress& caller)
{
    const auto it = nameIndex.find(name);
    if (it == nameIndex.end() || it->second.getKind() != NameEntry::Object ||
        !mayReadChild(it->second.getObject(), caller))
        throw BadObjectException(name);
    return it->second.getObject();
}

ModelObject* ModelObject::getObject(std::uint32_t id, const GlobalAddress& caller)
{
    const auto it = children.find(id);
    if (it == children.end() || !mayReadChild(it->second, caller))
        throw BadObjectException(static_cast<std::int32_t>(id));
    return it->second;
}

bool ModelObject::hasObject(const std::string& name, const GlobalAddress& caller)
{
    const auto it = nameIndex.find(name);
    return it != nameIndex.end() && it->second.getKind() == NameEntry::Object &&
           mayReadChild(it->second.getObject(), caller);
}

bool ModelObject::hasObject(std::uint32_t id, const GlobalAddress& caller)
{
    const auto it = children.find(id);
    return it != children.end() && mayReadChild(it->second, caller);
}

void ModelObject::listObjectIds(std::vector<std::uint32_t>& ids, const GlobalAddress& caller)
{
    ids.clear();
    if (!hasRights(caller, ReadRight))
        return;
    for (const auto& [id, child] : children)
        if (child->hasRights(caller, ReadRight))
            ids.push_back(id);
}

NameEntry ModelObject::lookupMember(const std::string& name, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return {};
    const auto it = nameIndex.find(name);
    if (it == nameIndex.end())
        return {};
    if (it->second.getKind() == NameEntry::Object && !it->second.getObject()->hasRights(caller, ReadRight))
        return {};
    return it->second;
}

// ---- rights ----

std::uint32_t ModelObject::getRights(const GlobalAddress& caller)
{
    if (caller.getUserId() == 1 || caller == ownAddress)
        return Rights::All;
    return effectiveRights.getRights(caller.getUserId(), 0xffffffffu);
}

bool ModelObject::hasRights(const GlobalAddress& caller, std::uint32_t wanted)
{
    if (caller.getUserId() == 1 || caller == ownAddress)
        return true;
    return effectiveRights.getRights(caller.getUserId(), wanted) == wanted;
}

void ModelObject::applyUserRights(const UserRightsMap& userRights)
{
    const UsersTable& users = device ? device->getUsers() : getDefaultUsers();
    for (const auto& [userName, entry] : userRights) {
        std::uint16_t userId = 0;
        try {
            userId = getUserId(users, userName);
        } catch (const UserNotFoundException&) {
            continue;
        }
        ownRights.setRightsEntry(userId, entry.rights, entry.grant, entry.deny);
    }
}

void ModelObject::propagateRights(const RightsTable& parentRights)
{
    effectiveRights = ownRights;
    effectiveRights.mergeRights(parentRights);
    for (auto& [id, child] : children)
        if (child != this)
            child->propagateRights(effectiveRights);
}

void ModelObject::setMarker(std::uint8_t value)
{
    marker = value;
    for (auto& [id, child] : children)
        if (child != this)
            child->setMarker(value);
}

// ---- parameters ----

ParameterBase* ModelObject::findParameter(std::uint16_t id)
{
    if (parameterCache != parameters.end() && parameterCache->first == id)
        return parameterCache->second;
    parameterCache = parameters.find(id);
    return parameterCache != parameters.end() ? parameterCache->second : nullptr;
}

void ModelObject::addParameter(ParameterBase* parameter)
{
    if (parameters.count(parameter->getId()) != 0)
        throw DuplicateParameterException(parameter->getId());
    parameters[parameter->getId()] = parameter;
    parameterCache = parameters.end();
}

void ModelObject::addParameter(ParameterBase* parameter, const std::string& name)
{
    if (parameters.count(parameter->getId()) != 0)
        throw DuplicateParameterException(parameter->getId());
    if (nameIndex.count(name) != 0)
        throw DuplicateParameterException(name);
    parameters[parameter->getId()] = parameter;
    nameIndex[name] = NameEntry(parameter);
    parameterCache = parameters.end();
}

ParameterBase* ModelObject::getParameter(std::uint16_t id, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        throw BadParameterException(id);
    ParameterBase* parameter = findParameter(id);
    if (!parameter)
        throw BadParameterException(id);
    return parameter;
}

bool ModelObject::hasParameter(std::uint16_t id, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && findParameter(id) != nullptr;
}

ParameterBase* ModelObject::getParameter(const std::string& name, bool quiet, const GlobalAddress& caller)
{
    if (hasRights(caller, ReadRight)) {
        const auto it = nameIndex.find(name);
        if (it != nameIndex.end() && it->second.getKind() == NameEntry::Parameter)
            return it->second.getParameter();
    }
    if (quiet)
        return nullptr;
    throw BadParameterException(name);
}

ParameterBase* ModelObject::getParameter(const std::string& name, const GlobalAddress& caller)
{
    return getParameter(name, false, caller);
}

std::uint16_t ModelObject::getParameterId(const std::string& name, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        throw BadParameterException(name);
    const auto it = nameIndex.find(name);
    if (it != nameIndex.end() && it->second.getKind() == NameEntry::Parameter)
        return it->second.getParameter()->getId();
    if (!ownedStructure)
        throw BadParameterException(name);
    return ownedStructure->findParameterId(name, caller);
}

bool ModelObject::hasParameter(const std::string& name, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return false;
    const auto it = nameIndex.find(name);
    if (it != nameIndex.end() && it->second.getKind() == NameEntry::Parameter)
        return true;
    return ownedStructure && ownedStructure->hasParameterName(name, caller);
}

void ModelObject::getParameterName(std::uint16_t id, std::string& name, const GlobalAddress& caller)
{
    if (ownedStructure)
        ownedStructure->getParameterName(id, name, caller);
}

void ModelObject::listParameterIds(std::vector<std::uint16_t>& ids, const GlobalAddress& caller)
{
    ids.clear();
    if (!hasRights(caller, ReadRight))
        return;
    for (const auto& [id, parameter] : parameters)
        ids.push_back(id);
}

void ModelObject::visitParameters(ParameterVisitor& visitor)
{
    for (auto& [id, parameter] : parameters)
        visitor.visit(parameter);
    for (auto& [id, child] : children)
        if (child != this)
            child->visitParameters(visitor);
}

void ModelObject::refreshParameters(bool recursive)
{
    for (auto& [id, parameter] : parameters)
        if (!parameter->isSensor() && !parameter->isNoInitialSet())
            parameterChanged(parameter, true, internalCaller);
    if (!recursive)
        return;
    for (auto& [id, child] : children)
        if (child != this)
            child->refreshParameters(true);
}

// ---- attributes ----

void ModelObject::addAttribute(AttributeBase* attribute)
{
    const std::int32_t id = attribute->getId();
    const std::uint16_t key = static_cast<std::uint16_t>(id);
    if (attributes.count(key) != 0)
        throw DuplicateAttributeException(id);
    const std::string name = attribute->getName();
    if (nameIndex.count(name) != 0)
        throw DuplicateParameterException(name);
    attributes[key] = attribute;
    nameIndex[name] = NameEntry(attribute);
}

AttributeBase* ModelObject::getAttribute(std::uint16_t id)
{
    const auto it = attributes.find(id);
    if (it == attributes.end())
        throw BadAttributeException(std::int64_t(id));
    return it->second;
}

std::uint16_t ModelObject::getAttributeId(const std::string& name)
{
    const auto it = nameIndex.find(name);
    if (it == nameIndex.end() || it->second.getKind() != NameEntry::Attribute)
        throw BadAttributeException(std::int64_t(0));
    return static_cast<std::uint16_t>(it->second.getAttribute()->getId());
}

bool ModelObject::hasAttribute(const std::string& name)
{
    const auto it = nameIndex.find(name);
    return it != nameIndex.end() && it->second.getKind() == NameEntry::Attribute;
}

bool ModelObject::hasAttribute(std::uint16_t id)
{
    return attributes.count(id) != 0;
}

void ModelObject::listAttributeIds(std::vector<std::uint16_t>& ids, const GlobalAddress& caller)
{
    ids.clear();
    if (!hasRights(caller, ReadRight))
        return;
    for (const auto& [id, attribute] : attributes)
        ids.push_back(id);
}

bool ModelObject::setAttribute(std::uint16_t id, const AnyValue& value, const GlobalAddress& caller)
{
    if (!hasRights(caller, WriteRight))
        throw SecurityException("User cannot change attribute");
    AttributeBase* attribute = getAttribute(id);
    attribute->setValue(value);
    return attributeChanged(id, attribute, caller);
}

// ---- device abstractions ----

void ModelObject::addDeviceAbstraction(std::uint32_t id, const std::string& name, DeviceAbstraction* abstraction,
                                       bool owned)
{
    if (deviceAbstractions.count(id) != 0)
        throw DuplicateDeviceAbstractionException(id);
    if (owned)
        ownedDeviceAbstractions.reserve(ownedDeviceAbstractions.size() + 1);
    DeviceAbstractionEntry& entry = deviceAbstractions[id];
    entry = DeviceAbstractionEntry{id, name, abstraction};
    nameIndex[name] = NameEntry(&entry);
    if (owned)
        ownedDeviceAbstractions.emplace_back(abstraction);
}

DeviceAbstraction* ModelObject::getDeviceAbstraction(std::uint32_t id)
{
    const auto it = deviceAbstractions.find(id);
    if (it == deviceAbstractions.end())
        throw BadDeviceAbstractionException(id, std::string(), std::string());
    return it->second.abstraction;
}

std::uint32_t ModelObject::getDeviceAbstractionIndex(const std::string& name)
{
    const auto it = nameIndex.find(name);
    if (it == nameIndex.end() || it->second.getKind() != NameEntry::Abstraction)
        throw BadDeviceAbstractionException(0, std::string(), std::string());
    return it->second.getDeviceAbstractionEntry()->id;
}

DeviceAbstraction* ModelObject::getDeviceAbstractionByName(const std::string& name)
{
    return getDeviceAbstraction(getDeviceAbstractionIndex(name));
}

bool ModelObject::hasDeviceAbstraction(std::uint32_t id)
{
    return deviceAbstractions.count(id) != 0;
}

bool ModelObject::hasDeviceAbstractionName(const std::string& name)
{
    const auto it = nameIndex.find(name);
    return it != nameIndex.end() && it->second.getKind() == NameEntry::Abstraction;
}

bool ModelObject::findDeviceAbstraction(const DeviceAbstraction* abstraction, std::uint32_t& id, std::string& name)
{
    for (const auto& [entryId, entry] : deviceAbstractions) {
        if (entry.abstraction == abstraction) {
            id = entryId;
            name = entry.name;
            return true;
        }
    }
    return false;
}

void ModelObject::listDeviceAbstractionIds(std::vector<std::uint32_t>& ids)
{
    ids.clear();
    for (const auto& [id, entry] : deviceAbstractions)
        ids.push_back(id);
}

AnyValue ModelObject::getDeviceAbstractionControl(const std::string& abstractionName, const std::string& controlName,
                                                  const DAParameterIndex& index)
{
    DeviceAbstraction* abstraction = getDeviceAbstraction(getDeviceAbstractionIndex(abstractionName));
    return abstraction->getControlAnyValue(abstraction->findControlId(controlName), index);
}

void ModelObject::refreshDeviceAbstractions(bool recursive)
{
    for (auto& [id, entry] : deviceAbstractions)
        if (entry.abstraction && entry.abstraction->isOwnedBy(this))
            entry.abstraction->refresh();
    if (!recursive)
        return;
    for (auto& [id, child] : children)
        if (child != this)
            child->refreshDeviceAbstractions(true);
}

void ModelObject::syncDeviceAbstractions(bool recursive)
{
    for (auto& [id, entry] : deviceAbstractions)
        if (entry.abstraction && entry.abstraction->isOwnedBy(this))
            entry.abstraction->sync();
    if (!recursive)
        return;
    for (auto& [id, child] : children)
        if (child != this)
            child->syncDeviceAbstractions(true);
}

// ---- commands and events ----

void ModelObject::addCommand(ExecCommand* command)
{
    commands[command->getName()] = command;
    nameIndex[command->getName()] = NameEntry(command);
}

ExecCommand* ModelObject::getCommand(const std::string& name, const GlobalAddress& caller)
{
    if (hasRights(caller, ReadRight)) {
        const auto it = commands.find(name);
        if (it != commands.end())
            return it->second;
    }
    throw VeyraException("Command not found : " + name);
}

bool ModelObject::hasCommand(const std::string& name, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && commands.count(name) != 0;
}

void ModelObject::getCommands(std::map<std::string, ExecCommand*>& out, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return;
    for (const auto& [name, command] : commands)
        out[name] = command;
}

ObjectEvent* ModelObject::getEvent(const std::string& name, const GlobalAddress& caller)
{
    if (hasRights(caller, ReadRight)) {
        const auto it = events.find(name);
        if (it != events.end())
            return it->second;
    }
    throw VeyraException("Event not found : " + name);
}

bool ModelObject::hasEvent(const std::string& name, const GlobalAddress& caller)
{
    return hasRights(caller, ReadRight) && events.count(name) != 0;
}

void ModelObject::getEvents(std::map<std::string, ObjectEvent*>& out, const GlobalAddress& caller)
{
    if (!hasRights(caller, ReadRight))
        return;
    for (const auto& [name, event] : events)
        out[name] = event;
}

bool ModelObject::executeCommand(ExecCommand* command, std::vector<AnyValue>& arguments, AnyValue& result,
                                 const GlobalAddress& caller)
{
    return getParent()->childExecuteCommand(this, command, arguments, result, caller);
}

bool ModelObject::childExecuteCommand(ModelObject* source, ExecCommand* command, std::vector<AnyValue>& arguments,
                                      AnyValue& result, const GlobalAddress& caller)
{
    return getParent()->childExecuteCommand(source, command, arguments, result, caller);
}

// ---- ports, wires, meta ----

std::size_t ModelObject::getInputIndex(const std::string& name) const
{
    ScopedContext context("ModelObject.cpp", __LINE__, "Veyra::ModelObject::getInputIndex");
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == name)
            return i;
    throw VeyraException("Input port not found: " + name);
}

std::size_t ModelObject::getOutputIndex(const std::string& name) const
{
    ScopedContext context("ModelObject.cpp", __LINE__, "Veyra::ModelObject::getOutputIndex");
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == name)
            return i;
    throw VeyraException("Output port not found " + name);
}

ModelObjectPort& ModelObject::getInputPort(const std::string& name)
{
    return inputs[getInputIndex(name)];
}

ModelObjectPort& ModelObject::getOutputPort(const std::string& name)
{
    return outputs[getOutputIndex(name)];
}

void ModelObject::addWires(const std::vector<Wire>& newWires)
{
    wires.insert(wires.end(), newWires.begin(), newWires.end());
}

AnyValue ModelObject::getMeta(const std::string& name, const AnyValue& defaultValue)
{
    const auto it = meta.find(name);
    if (it != meta.end())
        return it->second;
    if (structure)
        return structure->getMeta(name, defaultValue);
    return defaultValue;
}

void ModelObject::getMetaMap(ValueMap& map)
{
    map = structure ? structure->getMetaMap() : ValueMap();
    map.insert(meta.begin(), meta.end());
}

// ---- initialisation and passes ----

void ModelObject::initialise(ExpandOffsets, MemberInfo&, ModelObjectSettings*)
{
    ownAddress = LocalObjectAddress(static_cast<std::int32_t>(objectId));
    if (initialised)
        return;
    // Every built object answers its class and instance name as attributes 0 and 1.
    addAttribute(new Attribute<MString>(0, "Class_Name", MString(), MString(), MString(className), nullptr));
    addAttribute(new Attribute<MString>(1, "Instance_Name", MString(), MString(), MString(instanceName), nullptr));
    initialised = true;
}

bool ModelObject::applyFactoryReset(const std::string&, std::string&)
{
    return true;
}

bool ModelObject::initialisePass(std::uint32_t)
{
    return false;
}

void ModelObject::notifyChildren(std::uint32_t code)
{
    for (auto& [id, child] : children)
        if (child != this)
            child->notifyChildren(code);
}

// ---- events travelling up ----

void ModelObject::parameterChanged(ParameterBase* parameter, bool changed, const GlobalAddress& caller)
{
    if (parent && !parameter->isSensor())
        parent->childParameterChanged(this, parameter, changed, caller);
}

void ModelObject::childParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                        const GlobalAddress& caller)
{
    if (parent)
        parent->childParameterChanged(source, parameter, changed, caller);
}

void ModelObject::sendObjectEvent(std::uint32_t a, std::uint32_t b, void* c)
{
    if (parent)
        parent->childObjectEvent(this, a, b, c);
}

void ModelObject::childObjectEvent(ModelObject* source, std::uint32_t a, std::uint32_t b, void* c)
{
    if (parent)
        parent->childObjectEvent(source, a, b, c);
}

bool ModelObject::refreshSensor(ParameterBase* parameter)
{
    if (!parameter->isSensor())
        return false;
    // A bound sensor reads through its binding, which the bindings wire in when they land.
    if (parameter->sensorBinding)
        return false;
    return parent ? parent->childRefreshSensor(this, parameter) : false;
}

bool ModelObject::childRefreshSensor(ModelObject* source, ParameterBase* parameter)
{
    return parent ? parent->childRefreshSensor(source, parameter) : false;
}

bool ModelObject::attributeChanged(std::uint16_t id, AttributeBase* attribute, const GlobalAddress& caller)
{
    return parent ? parent->childAttributeChanged(this, id, attribute, caller) : false;
}

bool ModelObject::childAttributeChanged(ModelObject* source, std::uint16_t id, AttributeBase* attribute,
                                        const GlobalAddress& caller)
{
    return parent ? parent->childAttributeChanged(source, id, attribute, caller) : false;
}

void ModelObject::parameterStateChanged(ParameterBase* parameter, std::uint32_t code, const GlobalAddress& caller)
{
    if (code == 1) {
        for (auto it = nameIndex.begin(); it != nameIndex.end();) {
            if (it->second.getKind() == NameEntry::Parameter && it->second.getParameter() == parameter)
                it = nameIndex.erase(it);
            else
                ++it;
        }
        const std::string name = parameter->getName();
        // The new name must not take over another member's entry.
        if (nameIndex.count(name) == 0)
            nameIndex[name] = NameEntry(parameter);
    }
    if (parent)
        parent->childParameterStateChanged(this, parameter, code, caller);
}

void ModelObject::childParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                             const GlobalAddress& caller)
{
    if (parent)
        parent->childParameterStateChanged(source, parameter, code, caller);
}

void ModelObject::objectIdChanged(std::uint32_t oldId, std::uint32_t newId)
{
    if (parent)
        parent->objectIdChanged(oldId, newId);
}

void ModelObject::objectRenamed(const std::string& oldName, const std::string& newName)
{
    if (parent)
        parent->objectRenamed(oldName, newName);
}

void ModelObject::sendObjectNotice(std::uint32_t a, void* b)
{
    if (parent)
        parent->childObjectNotice(this, a, b);
}

void ModelObject::childObjectNotice(ModelObject* source, std::uint32_t a, void* b)
{
    if (parent)
        parent->childObjectNotice(source, a, b);
}

void ModelObject::callbackStateChanged(void* callback, bool enabled)
{
    if (parent)
        parent->childCallbackStateChanged(this, callback, enabled);
}

void ModelObject::childCallbackStateChanged(ModelObject* source, void* callback, bool enabled)
{
    if (parent)
        parent->childCallbackStateChanged(source, callback, enabled);
}

void ModelObject::objectAdded(ModelObject* child)
{
    if (parent)
        parent->objectAdded(child);
}

void ModelObject::objectRemoved(ModelObject* child)
{
    if (parent)
        parent->objectRemoved(child);
}

bool ModelObject::controlChanged(std::uint32_t abstractionId, std::uint32_t controlId, const DAParameterIndex& index,
                                 DAParameterBase* control)
{
    if (control->getFlags() & DAParameterBase::ReadControl)
        return false;
    return parent ? parent->childControlChanged(this, abstractionId, controlId, index, control) : false;
}

bool ModelObject::childControlChanged(ModelObject* source, std::uint32_t abstractionId, std::uint32_t controlId,
                                      const DAParameterIndex& index, DAParameterBase* control)
{
    return parent ? parent->childControlChanged(source, abstractionId, controlId, index, control) : false;
}

void ModelObject::sendRequest(std::uint32_t a, void* b)
{
    if (parent)
        parent->childRequest(this, a, b);
}

void ModelObject::childRequest(ModelObject* source, std::uint32_t a, void* b)
{
    if (parent)
        parent->childRequest(source, a, b);
}

bool ModelObject::askDevice(std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d)
{
    return parent ? parent->childAskDevice(this, a, b, c, d) : false;
}

bool ModelObject::childAskDevice(ModelObject*, std::uint32_t a, std::uint32_t b, std::uint32_t c, void* d)
{
    return parent ? parent->childAskDevice(this, a, b, c, d) : false;
}

bool ModelObject::askDeviceShort(std::uint32_t a, std::uint32_t b, void* c)
{
    return parent ? parent->childAskDeviceShort(this, a, b, c) : false;
}

bool ModelObject::childAskDeviceShort(ModelObject*, std::uint32_t a, std::uint32_t b, void* c)
{
    return parent ? parent->childAskDeviceShort(this, a, b, c) : false;
}

bool ModelObject::commandNotice(std::uint32_t a, std::uint32_t b, void* p)
{
    return getParent()->childCommandNotice(this, a, b, p);
}

bool ModelObject::childCommandNotice(ModelObject* source, std::uint32_t a, std::uint32_t b, void* p)
{
    return getParent()->childCommandNotice(source, a, b, p);
}

// ---- parameter hooks ----

void ModelObject::beforeParameterRead(std::uint16_t id, ParameterBase* parameter)
{
    if (parent)
        parent->beforeParameterRead(id, parameter);
}

bool ModelObject::onParameterRead(ParameterBase* parameter, AnyValue& value, const GlobalAddress& caller)
{
    return parent ? parent->onParameterRead(parameter, value, caller) : false;
}

void ModelObject::beforeParameterSet(ParameterBase* parameter, AnyValue& value, const GlobalAddress& caller)
{
    if (parent)
        parent->beforeParameterSet(parameter, value, caller);
}

bool ModelObject::interceptParameterStore(ParameterBase* parameter, AnyValue& value, bool& changed,
                                          const GlobalAddress& caller)
{
    return parent ? parent->interceptParameterStore(parameter, value, changed, caller) : false;
}

void ModelObject::adjustParameterFlags(ParameterBase* parameter, std::uint32_t& flags)
{
    if (parent)
        parent->adjustParameterFlags(parameter, flags);
}

} // namespace Veyra
