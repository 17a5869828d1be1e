/*
 * Builds a model object's port and streams it in two halves that must stay in step: write stores
 * the fields in one fixed order, and read takes them back in that order. The definition travels as
 * an index and is looked up again in the class structure on reading.
 */
#include "objects/modelobjectport.h"

#include "definitions/definitionbase.h"
#include "definitions/structuremember.h"
#include "values/veyraexception.h"

#include <algorithm>

namespace Veyra {

ModelObjectPort::ModelObjectPort(const std::string& name, std::int32_t type, DefinitionBase* definition)
    : name(name),
      label(name),
      type(type),
      definition(definition)
{}

void ModelObjectPort::addParameter(std::uint16_t id, const std::string& parameterName)
{
    // Names alone are compared, so one id may be listed under two names.
    const bool listed = std::any_of(parameters.begin(), parameters.end(),
                                    [&](const ParameterEntry& entry) { return entry.second == parameterName; });
    if (listed)
        throw DuplicateParameterException(id);
    parameters.emplace_back(id, parameterName);
}

void ModelObjectPort::write(ModelStream& stream) const
{
    stream.writeString(name);
    stream.writeString(label);
    stream.writeInt(type);
    stream.writeBool(definition != nullptr);
    if (definition)
        stream.writeUInt(static_cast<std::uint32_t>(definition->getIndex()));
    stream.writeUInt(static_cast<std::uint32_t>(parameters.size()));
    for (const ParameterEntry& entry : parameters) {
        stream.writeUShort(entry.first);
        stream.writeString(entry.second);
    }
    stream.writeValueMap(properties);
}

void ModelObjectPort::read(ModelStream& stream, StructureMember* structure)
{
    // The version gates the later fields: at version 6 the label is read, but parameters and
    // properties are skipped and keep what the port already had.
    const std::uint32_t version = stream.property(0);
    stream.readString(name);
    if (version > 5)
        stream.readString(label);
    type = stream.readInt();
    // Cleared first, so a failed lookup leaves no pointer to the earlier definition. A null
    // structure counts as not found.
    definition = nullptr;
    if (stream.readUChar() == 1) {
        const std::uint32_t key = stream.readUInt();
        definition = structure ? structure->findDefinition(key) : nullptr;
        if (!definition)
            throw VeyraException("Serialization error : Port definition not found.");
    }
    if (version > 6) {
        const std::uint32_t count = stream.readUInt();
        for (std::uint32_t i = 0; i < count; ++i) {
            ParameterEntry entry;
            entry.first = stream.readUShort();
            stream.readString(entry.second);
            parameters.push_back(std::move(entry));
        }
    }
    if (version > 7)
        stream.readValueMap(properties);
}

} // namespace Veyra
