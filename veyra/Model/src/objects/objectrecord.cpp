#include "objects/objectrecord.h"

#include "definitions/dadefinition.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "objects/device.h"
#include "objects/deviceabstraction.h"
#include "objects/deviceabstractionfactory.h"
#include "objects/modelobject.h"
#include "objects/parameterbinding.h"
#include "objects/sharedrecords.h"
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

ObjectRecord::ObjectRecord(ModelObject& object) : object(object) {}

void ObjectRecord::write(ModelStream& stream)
{
    stream.writeString(object.className);
    stream.writeUInt(object.objectId);
    stream.writeString(object.instanceName);

    // An object without a structure of its own writes (and is read back with) an empty one.
    std::unique_ptr<ModelObjectStructure> empty;
    ModelObjectStructure* records = object.structure;
    if (!records) {
        empty = std::make_unique<ModelObjectStructure>(object.getDeviceContext());
        records = empty.get();
    }
    if (object.ownedStructure)
        object.ownedStructure->write(stream);
    else
        records->write(stream);

    stream.writeUInt(static_cast<std::uint32_t>(object.attributes.size()));
    for (const auto& [id, attribute] : object.attributes.getAll())
        records->writeAttribute(stream, *attribute);
    stream.writeUInt(static_cast<std::uint32_t>(object.parameters.size()));
    for (const auto& [id, parameter] : object.parameters.getAll())
        records->writeParameter(stream, parameter.get());

    stream.writeUInt(static_cast<std::uint32_t>(object.abstractions.size()));
    for (const auto& [id, entry] : object.abstractions.getEntries()) {
        stream.writeUInt(id);
        stream.writeString(entry.name);
        const bool owned = entry.abstraction->isOwnedBy(&object);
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

    stream.writeUInt(static_cast<std::uint32_t>(object.bindings.size()));
    for (const auto& binding : object.bindings)
        binding->getBinding().getInfo().writeToStream(stream);

    stream.writeUInt(static_cast<std::uint32_t>(object.children.childCount()));
    object.children.forEach([&](ModelObject& child) {
        stream.writeString(child.className);
        child.write(stream);
    });

    stream.writeUInt(static_cast<std::uint32_t>(object.ports.inputs().size()));
    for (const ModelObjectPort& port : object.ports.inputs())
        port.write(stream);
    stream.writeUInt(static_cast<std::uint32_t>(object.ports.outputs().size()));
    for (const ModelObjectPort& port : object.ports.outputs())
        port.write(stream);
    stream.writeValueMap(object.getOwnMeta());
    stream.writeUInt(static_cast<std::uint32_t>(object.ports.wires().size()));
    for (const Wire& wire : object.ports.wires())
        wire.write(stream);
    object.rights.getOwn().writeRights(stream);
    stream.writeUInt(static_cast<std::uint32_t>(object.ownAddress.objectId));
    stream.writeUInt(static_cast<std::uint32_t>(object.ports.layouts().size()));
    for (const DALayout& layout : object.ports.layouts())
        layout.write(stream);
}

void ObjectRecord::read(ModelStream& stream, Device* creator)
{
    // A device read from its type's model shares the attributes and names the type's other
    // devices read.
    const std::shared_ptr<SharedRecords> shared = creator ? creator->getSharedRecords() : nullptr;
    const unsigned char* record = shared ? shared->recordAt(stream) : nullptr;
    // The names the record's object had before: its members take their entries in place.
    const bool filling = record && object.names.startFilling(shared->findNames(record));
    const std::uint32_t version = stream.property(0);
    LibContext* context = creator ? creator->getContext() : object.getDeviceContext();
    ObjectClassRegistry* registry = context ? context->getClassRegistry() : nullptr;
    // The parent's record named the class the object was made of already: the same text keeps the
    // name the object holds (its registry's, shared with the class's other objects).
    if (!stream.skipStringIf(object.className.str())) {
        std::string name;
        stream.readString(name);
        object.className = registry ? registry->sharedClassName(name) : ClassName(name);
    }
    object.objectId = stream.readUInt();
    stream.readString(object.instanceName);

    // Only a class the registry knows can say what the record's definition keys mean.
    if (!registry || (!registry->hasStructure(object.className) && !registry->getCreator(object.className)))
        throw BadProcessingObjectTypeException("Unknown processing object type = " + object.className.str());
    const auto readOwn = [&] { return registry->readStructure(object.className, stream, &object); };
    // Handed on through one reference: the three the read needs would not fit in the reader's own
    // room, and every object read would make and free a heap block for it.
    const auto readStructure = [&readOwn] { return readOwn(); };
    object.shareStructure(shared && shared->recordAt(stream) ? shared->takeStructure(stream, &object, readStructure)
                                                             : readStructure());

    ModelObjectStructure& records = *object.structure;
    const std::uint32_t attributeCount = stream.readUInt();
    // The table the record's object had on the type's last device read: while the record gives the
    // same shared attributes in the same order, the object holds that table instead of its own.
    std::shared_ptr<const AttributeTable::Map> kept =
        record && object.attributes.size() == 0 ? shared->findAttributeTable(record) : nullptr;
    if (kept && kept->size() != attributeCount)
        kept.reset();
    std::size_t matched = 0;
    // The record went another way: what matched so far is entered as the object's own table.
    const auto leaveKept = [&] {
        if (!kept)
            return;
        object.attributes.reserveMore(attributeCount);
        for (std::size_t i = 0; i < matched; ++i)
            object.attributes.share((kept->begin() + static_cast<std::ptrdiff_t>(i))->second.get(), shared);
        kept.reset();
    };
    if (!kept)
        object.attributes.reserveMore(attributeCount);
    for (std::uint32_t count = attributeCount; count > 0; --count) {
        if (shared) {
            if (const AttributeBase* attribute =
                    shared->take(stream, [&records, &stream] { return records.readAttribute(stream); })) {
                if (kept && (kept->begin() + static_cast<std::ptrdiff_t>(matched))->second.get() == attribute) {
                    const std::string name = attribute->getName();
                    if (object.names.contains(name))
                        throw DuplicateParameterException(name);
                    object.names.enter(name, NameEntry(attribute));
                    ++matched;
                    continue;
                }
                leaveKept();
                object.shareAttribute(attribute, shared);
                continue;
            }
        }
        leaveKept();
        std::unique_ptr<AttributeBase> attribute = records.readAttribute(stream);
        object.addAttribute(attribute.get());
        attribute.release();
    }
    if (kept)
        object.attributes.shareTable(std::move(kept), shared);
    else if (record)
        shared->keepAttributeTable(record, object.attributes.shareableTable());

    const std::uint32_t parameterCount = stream.readUInt();
    // One table of the right size instead of one grown record by record.
    object.parameters.reserveMore(parameterCount);
    const SharedRecords::ParameterReader readParameter = [this, &stream] {
        return object.structure->readParameter(stream);
    };
    for (std::uint32_t count = parameterCount; count > 0; --count) {
        // A later device of the type copies what the first read there instead of reading it again.
        std::unique_ptr<ParameterBase> parameter;
        std::size_t* namePosition = nullptr;
        if (shared)
            parameter = shared->takeParameter(stream, object.ownedStructure, readParameter, namePosition);
        if (!parameter)
            parameter = readParameter();
        parameter->setOwner(&object);
        const std::string name = parameter->getName();
        // An entry of the same id or name gives way.
        if (ParameterBase* old = object.parameters.find(parameter->getId()))
            object.names.forgetParameter(old);
        ParameterBase* raw = parameter.get();
        object.parameters.replace(std::move(parameter));
        // Where the name went for the last device read from the record is where it goes now.
        if (namePosition)
            *namePosition = object.names.enterNear(*namePosition, name, NameEntry(raw));
        else
            object.names.enter(name, NameEntry(raw));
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
                definition =
                    dynamic_cast<DeviceAbstractionDefinition*>(object.structure->findDefinition(stream.readUInt()));
                if (!definition)
                    throw VeyraException("Serialization error : DA definition not found.");
            }
            if (!object.device)
                throw NoDAFactoryException();
            std::unique_ptr<DeviceAbstraction> abstraction = object.device->getDeviceAbstractionFactory().create(
                typeName, id, std::string(), definition, &object, {});
            abstraction->readFromStream(stream);
            object.addDeviceAbstraction(id, name, abstraction.get(), true);
            abstraction.release()->setParent(&object);
        } else {
            std::string deviceName;
            stream.readString(deviceName);
            if (object.device && object.device->hasDeviceAbstractionName(deviceName))
                object.addDeviceAbstraction(id, name, object.device->getDeviceAbstractionByName(deviceName), false);
        }
    }

    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        ParameterBindingInfo info;
        info.readFromStream(stream);
        if (object.hasDeviceAbstraction(info.daId))
            object.bindParameter(info.parameterId, info.daId, info.controlId, info.script, info.flags, info.index);
    }

    // One text for the children's class names, most of them too long for a string's own room.
    std::string childClass;
    const std::uint32_t childCount = stream.readUInt();
    object.children.reserveMore(childCount);
    for (std::uint32_t count = childCount; count > 0; --count) {
        stream.readString(childClass);
        if (!creator)
            throw BadProcessingObjectTypeException("Unknown processing object type = " + childClass);
        std::unique_ptr<ModelObject> child = creator->getClassObject(childClass);
        if (child->parent)
            throw ParentPoAlreadySetException();
        child->parent = &object;
        child->setDevice(object.device);
        try {
            child->read(stream);
        } catch (...) {
            // Whatever of its subtree the root already knows must leave the table with it.
            object.detachTree(child.get());
            throw;
        }
        const std::uint32_t childId = child->objectId;
        if (object.children.count(childId) != 0)
            object.removeObject(childId);
        if (ModelObject* named = object.names.findObject(child->instanceName))
            object.removeObject(named->objectId);
        ModelObject* raw = child.get();
        object.children.enter(childId, child.release());
        object.names.enter(raw->instanceName, NameEntry(raw));
        try {
            object.objectAdded(raw);
        } catch (...) {
            // Refused above (an id the device knows): the child and its subtree go again.
            object.removeObject(childId);
            throw;
        }
    }

    object.refreshDeviceAbstractions(false);

    object.ports.clearPorts();
    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        ModelObjectPort port;
        port.read(stream, object.structure);
        object.ports.lists().inputs.push_back(std::move(port));
    }
    for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
        ModelObjectPort port;
        port.read(stream, object.structure);
        object.ports.lists().outputs.push_back(std::move(port));
    }
    if (version >= MetaSince) {
        ValueMap meta;
        stream.readValueMap(meta);
        object.meta = meta.empty() ? nullptr : std::make_unique<ValueMap>(std::move(meta));
    }
    if (version >= WiresSince) {
        for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
            Wire wire;
            wire.read(stream);
            object.ports.lists().wires.push_back(wire);
        }
    }
    if (version >= RightsSince) {
        object.rights.getOwn().readRights(stream);
        object.ownAddress = LocalObjectAddress(static_cast<std::int32_t>(stream.readUInt()));
    }
    if (version >= TypeNameAndLayoutsSince) {
        for (std::uint32_t count = stream.readUInt(); count > 0; --count) {
            DALayout layout;
            layout.read(stream, object.structure);
            object.ports.lists().layouts.push_back(std::move(layout));
        }
    }

    object.initialised = true;
    MemberInfo info;
    object.initialise({}, info, nullptr);
    // A read object is mostly looked into from here on; a device holds some hundred of them.
    if (filling)
        object.names.finishFilling();
    if (record) {
        std::shared_ptr<const SharedRecords::Names> names = shared->findNames(record);
        // Names that are not this object's (shareNames refuses them) stay the first reader's.
        if (!names)
            names = shared->keepNames(record, object.names.listNames());
        object.names.shareNames(std::move(names));
    }
    object.names.shrink();
    object.parameters.shrink();
    object.attributes.shrink();
    object.children.shrink();
}

} // namespace Veyra
