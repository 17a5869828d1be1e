#include "objects/deviceabstractioninterface.h"

#include "definitions/daparameterdefinition.h"
#include "objects/deviceabstraction.h"
#include "parameters/daparameterbase.h"
#include "values/modeltypefactory.h"
#include "values/veyraexception.h"

namespace Veyra {

namespace {

const char* const ChannelsKey = "channels";

} // namespace

DeviceAbstractionInterface::DeviceAbstractionInterface(std::string typeName) : typeName(std::move(typeName)) {}

DeviceAbstractionInterface::~DeviceAbstractionInterface() = default;

void DeviceAbstractionInterface::writeToStream(ModelStream& stream) const
{
    stream.writeUInt(static_cast<std::uint32_t>(definitions.size()));
    stream.writeString(typeName);
    for (const auto& [id, definition] : definitions) {
        stream.writeUChar(definition->getType());
        definition->writeToStream(stream);
    }
    stream.writeValueMap(defaultMeta);
}

void DeviceAbstractionInterface::readFromStream(ModelStream& stream)
{
    definitions.clear();
    const std::uint32_t count = stream.readUInt();
    stream.readString(typeName);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char type = stream.readUChar();
        std::unique_ptr<DAParameterDefinitionBase> definition(
            ModelTypeFactoryBase::forType(type).createDAParameterDefinition());
        definition->readFromStream(stream);
        addDefinition(std::move(definition));
    }
    stream.readValueMap(defaultMeta);
}

void DeviceAbstractionInterface::addDefinition(std::unique_ptr<DAParameterDefinitionBase> definition)
{
    const std::uint32_t id = definition->getControlId();
    if (definitions.count(id) != 0)
        throw DuplicateDAParameterException(id);
    definitions.emplace(id, std::move(definition));
}

void DeviceAbstractionInterface::addInPort(std::uint32_t controlId, const std::string& name, std::uint32_t flags,
                                           const std::string& sizeXMetaKey, const std::string& sizeYMetaKey)
{
    addDefinition(std::make_unique<DAInPortDefinition<MString>>(controlId, name, flags, sizeXMetaKey, sizeYMetaKey));
}

void DeviceAbstractionInterface::addOutPort(std::uint32_t controlId, const std::string& name, std::uint32_t flags,
                                            const std::string& sizeXMetaKey, const std::string& sizeYMetaKey)
{
    addDefinition(std::make_unique<DAOutPortDefinition<MString>>(controlId, name, flags, sizeXMetaKey, sizeYMetaKey));
}

const DAParameterDefinitionBase* DeviceAbstractionInterface::findDefinition(std::uint32_t controlId) const
{
    const auto found = definitions.find(controlId);
    return found == definitions.end() ? nullptr : found->second.get();
}

void DeviceAbstractionInterface::populate(DeviceAbstraction& block) const
{
    for (const auto& [id, definition] : definitions)
        block.addControl(std::unique_ptr<DAParameterBase>(definition->createParameter()));
}

DA_SystemSinksInterface::DA_SystemSinksInterface() : DeviceAbstractionInterface("SystemSinks")
{
    setDefaultMeta(ChannelsKey, AnyValue(1u));
    addInPort(1, "i_sinks", 0, ChannelsKey, std::string());
}

DA_SystemSourcesInterface::DA_SystemSourcesInterface() : DeviceAbstractionInterface("SystemSources")
{
    setDefaultMeta(ChannelsKey, AnyValue(1u));
    addOutPort(1, "o_sources", 0, ChannelsKey, std::string());
}

} // namespace Veyra
