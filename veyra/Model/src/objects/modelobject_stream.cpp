// The object stream form: one record per object, children nested in their parent's record.

#include "definitions/dadefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "objects/device.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractionfactory.h"
#include "objects/modelobject.h"
#include "objects/parameterbinding.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "runtime/libcontext.h"
#include "values/modelstream.h"
#include "values/veyraexception.h"

#include <memory>

namespace Veyra {

namespace {

// Stream versions from which the optional fields are present.
constexpr std::uint32_t MetaSince = 4;
constexpr std::uint32_t WiresSince = 6;
constexpr std::uint32_t RightsSince = 8;
constexpr std::uint32_t TypeNameAndLayoutsSince = 12;

} // namespace

void ModelObject::write(ModelStream& stream)
{
    stream.writeString(className);
    stream.writeUInt(objectId);
    stream.writeString(instanceName);

    // An object without a structure of its own writes (and is read back with) an empty one.
    std::unique_ptr<ModelObjectStructure> empty;
    ModelObjectStructure* records = structure;
    if (!records) {
        empty = std::make_unique<ModelObjectStructure>(getDeviceContext());
        records = empty.get();
    }
    if (ownedStructure)
        ownedStructure->write(stream);
    else
        records->write(stream);

    stream.writeUInt(static_cast<std::uint32_t>(attributes.size()));
    for (const auto& [id, attribute] : attributes)
        records->writeAttribute(stream, *attribute);
    stream.writeUInt(static_cast<std::uint32_t>(parameters.size()));
    for (const auto& [id, parameter] : parameters)
        records->writeParameter(stream, parameter.get());

    stream.writeUInt(static_cast<std::uint32_t>(deviceAbstractions.size()));
    for (const auto& [id, entry] : deviceAbstractions) {
        stream.writeUInt(id);
        stream.writeString(entry.name);
        const bool owned = entry.abstraction->isOwnedBy(this);
        stream.writeBool(owned);
        if (!owned) {
            stream.writeString(entry.abstraction->getName());
            continue;
        }
        stream.writeString(entry.abstraction->getTypeName());
        DeviceAbstractionDefinition* definition = entry.abstraction->getMember();
        stream.writeBool(definition != nullptr);
        if (definition)
            stream.writeUInt(static_cast<std::uint32_t>(definition->getIndex()));
        entry.abstraction->writeToStream(stream);
    }

    stream.writeUInt(static_cast<std::uint32_t>(bindings.size()));
    for (const auto& binding : bindings)
        binding->getBinding().getInfo().writeToStream(stream);

    std::uint32_t childCount = static_cast<std::uint32_t>(children.size());
    if (!children.empty() && children.begin()->first == 0 && children.begin()->second.get() == this)
        --childCount;
    stream.writeUInt(childCount);
    for (const auto& [id, child] : children) {
        if (child.get() == this)
            continue;
        stream.writeString(child->className);
        child->write(stream);
    }

    stream.writeUInt(static_cast<std::uint32_t>(inputs.size()));
    for (const ModelObjectPort& port : inputs)
        port.write(stream);
    stream.writeUInt(static_cast<std::uint32_t>(outputs.size()));
    for (const ModelObjectPort& port : outputs)
        port.write(stream);
    stream.writeValueMap(meta);
    stream.writeUInt(static_cast<std::uint32_t>(wires.size()));
    for (const Wire& wire : wires)
        wire.write(stream);
    ownRights.writeRights(stream);
    stream.writeUInt(static_cast<std::uint32_t>(ownAddress.objectId));
    stream.writeUInt(static_cast<std::uint32_t>(layouts.size()));
    for (const DALayout& layout : layouts)
        layout.write(stream);
}

void ModelObject::read(ModelStream& stream)
{
    read(stream, device);
}

void ModelObject::read(ModelStream& stream, Device* creator)
{
    const std::uint32_t version = stream.property(0);
    stream.readString(className);
    objectId = stream.readUInt();
    stream.readString(instanceName);

    LibContext* context = creator ? creator->getContext() : getDeviceContext();
    ObjectClassRegistry* registry = context ? context->getClassRegistry() : nullptr;
    // Only a class the registry knows can say what the record's definition keys mean.
    if (!registry || (!registry->hasStructure(className) && !registry->getCreator(className)))
        throw BadProcessingObjectTypeException("Unknown processing object type = " + className);
    std::unique_ptr<ModelObjectStructure> readStructure = registry->createStructure(className);
    structure = readStructure.get();
    ownedStructure = std::move(readStructure);
    structure->read(stream, this);

    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        std::unique_ptr<AttributeBase> attribute = structure->readAttribute(stream);
        addAttribute(attribute.get());
        attribute.release();
    }

    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        std::unique_ptr<ParameterBase> parameter = structure->readParameter(stream);
        const std::uint16_t id = parameter->getId();
        const std::string name = parameter->getName();
        // An entry of the same id or name gives way.
        if (parameters.count(id) != 0) {
            ParameterBase* old = parameters[id].get();
            for (auto it = nameIndex.begin(); it != nameIndex.end();)
                it = it->second.getKind() == NameEntry::Parameter && it->second.getParameter() == old
                         ? nameIndex.erase(it)
                         : std::next(it);
        }
        ParameterBase* raw = parameter.get();
        parameters[id] = std::move(parameter);
        nameIndex[name] = NameEntry(raw);
        parameterCache = parameters.end();
    }

    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        const std::uint32_t id = stream.readUInt();
        std::string name;
        stream.readString(name);
        if (stream.readBool()) {
            std::string typeName;
            if (version >= TypeNameAndLayoutsSince)
                stream.readString(typeName);
            DeviceAbstractionDefinition* definition = nullptr;
            if (stream.readBool()) {
                definition = dynamic_cast<DeviceAbstractionDefinition*>(structure->findDefinition(stream.readUInt()));
                if (!definition)
                    throw VeyraException("Serialization error : DA definition not found.");
            }
            if (!device)
                throw NoDAFactoryException();
            std::unique_ptr<DeviceAbstraction> abstraction =
                device->getDeviceAbstractionFactory().create(typeName, id, std::string(), definition, this, {});
            abstraction->readFromStream(stream);
            addDeviceAbstraction(id, name, abstraction.get(), true);
            abstraction.release()->setParent(this);
        } else {
            std::string deviceName;
            stream.readString(deviceName);
            if (device && device->hasDeviceAbstractionName(deviceName))
                addDeviceAbstraction(id, name, device->getDeviceAbstractionByName(deviceName), false);
        }
    }

    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        ParameterBindingInfo info;
        info.readFromStream(stream);
        if (hasDeviceAbstraction(info.daId))
            bindParameter(info.parameterId, info.daId, info.controlId, info.script, info.flags, info.index);
    }

    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        std::string childClass;
        stream.readString(childClass);
        if (!creator)
            throw BadProcessingObjectTypeException("Unknown processing object type = " + childClass);
        std::unique_ptr<ModelObject> child = creator->getClassObject(childClass);
        if (child->parent)
            throw ParentPoAlreadySetException();
        child->parent = this;
        child->setDevice(device);
        try {
            child->read(stream);
        } catch (...) {
            // Whatever of its subtree the root already knows must leave the table with it.
            detachTree(child.get());
            throw;
        }
        const std::uint32_t childId = child->objectId;
        if (children.count(childId) != 0)
            removeObject(childId);
        const auto named = nameIndex.find(child->instanceName);
        if (named != nameIndex.end() && named->second.getKind() == NameEntry::Object)
            removeObject(named->second.getObject()->objectId);
        ModelObject* raw = child.get();
        children[childId] = ChildPointer(child.release(), ChildDeleter{true});
        nameIndex[raw->instanceName] = NameEntry(raw);
        try {
            objectAdded(raw);
        } catch (...) {
            // Refused above (an id the device knows): the child and its subtree go again.
            removeObject(childId);
            throw;
        }
    }

    refreshDeviceAbstractions(false);

    inputs.clear();
    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        ModelObjectPort port;
        port.read(stream, structure);
        inputs.push_back(std::move(port));
    }
    outputs.clear();
    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        ModelObjectPort port;
        port.read(stream, structure);
        outputs.push_back(std::move(port));
    }
    if (version >= MetaSince)
        stream.readValueMap(meta);
    if (version >= WiresSince) {
        for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
            Wire wire;
            wire.read(stream);
            wires.push_back(wire);
        }
    }
    if (version >= RightsSince) {
        ownRights.readRights(stream);
        ownAddress = LocalObjectAddress(static_cast<std::int32_t>(stream.readUInt()));
    }
    if (version >= TypeNameAndLayoutsSince) {
        for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
            DALayout layout;
            layout.read(stream, structure);
            layouts.push_back(std::move(layout));
        }
    }

    initialised = true;
    MemberInfo info;
    initialise({}, info, nullptr);
}

} // namespace Veyra
