#include "definitions/modelobjectstructure_standin.h"

#include "values/veyraexception.h"

namespace Veyra {

ModelObject& PlainObjectStructure::requireObject()
{
    throw ParentPoNotSetException();
}

void PlainObjectStructure::visitParameter(bool, std::uint16_t, const std::string&, const std::string&,
                                          ParameterDefinitionBase*, MemberInfo&)
{
    requireObject();
}

void PlainObjectStructure::visitDeviceAbstraction(bool, std::uint32_t, const std::string&, DeviceAbstractionDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitObject(bool, const std::string&, const std::string&, ModelObjectDefinition*,
                                       ExpandOffsets, MemberInfo&)
{
    requireObject();
}

void PlainObjectStructure::visitDAParameterValue(std::uint32_t, DAParameterIndex, DAParameterValueDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitBinding(std::uint16_t, std::uint32_t, DAParameterIndex, BindingDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitInput(bool, const std::string&, InputDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitOutput(bool, const std::string&, OutputDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitLayout(bool, LayoutDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitFromInput(const std::string&, FromInputDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitToOutput(const std::string&, ToOutputDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitLayoutDA(const std::string&, LayoutDADefinition*, DAParameterIndex)
{
    requireObject();
}

void PlainObjectStructure::visitToDA(const std::string&, ToDADefinition*, DAParameterIndex)
{
    requireObject();
}

void PlainObjectStructure::visitFromDA(const std::string&, FromDADefinition*, DAParameterIndex)
{
    requireObject();
}

void PlainObjectStructure::visitAttribute(bool, std::uint16_t, const std::string&, AttributeDefinitionBase*)
{
    requireObject();
}

void PlainObjectStructure::visitValueText(const std::string&, AttributeValueDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitValueNumber(double, AttributeValueDefinition*)
{
    requireObject();
}

void PlainObjectStructure::visitProperty(const std::string&, const AnyValue&)
{
    requireObject();
}

void PlainObjectStructure::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeBool(namelessParameters);
}

void PlainObjectStructure::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    namelessParameters = stream.readBool();
}

std::unique_ptr<ModelObjectStructure> createEmptyStructure(LibContext* context)
{
    return std::make_unique<PlainObjectStructure>(context);
}

} // namespace Veyra
