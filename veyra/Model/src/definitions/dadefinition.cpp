#include "definitions/dadefinition.h"

#include "definitions/freeid.h"
#include "definitions/memberinfo.h"
#include "definitions/memberscripts.h"
#include "definitions/modelobjectstructure.h"
#include "objects/deviceabstraction.h"
#include "objects/modelobject.h"
#include "values/modeladdress.h"
#include "values/veyraexception.h"

namespace Veyra {

AnyValue DeviceAbstractionDefinition::getVariable(const std::string& variable)
{
    if (variable == "id")
        return AnyValue(id);
    return DefinitionBase::getVariable(variable);
}

bool DeviceAbstractionDefinition::hasVariable(const std::string& variable)
{
    return variable == "id";
}

void DeviceAbstractionDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info,
                                        bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    std::uint32_t builtId = 0;
    if (id == FreeId) {
        ModelObject& object = target->requireObject();
        builtId = findFreeId(
            FirstFreeId, 0xFFFFFFFF, [&](std::uint32_t n) { return object.hasDeviceAbstraction(n); },
            "device abstraction");
    } else {
        builtId = id + offsets[ExpandOffsets::DeviceAbstractionId];
    }
    const std::string builtName = info.expandName(name);
    target->visitDeviceAbstraction(true, builtId, builtName, this);
    MemberInfo inner(info);
    buildChildren(target, offsets, inner, false);
    target->visitDeviceAbstraction(false, builtId, builtName, this);
}

void DeviceAbstractionDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeUInt(id);
    stream.writeString(name);
    stream.writeString(typeName);
}

void DeviceAbstractionDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    id = stream.readUInt();
    stream.readString(name);
    stream.readString(typeName);
}

void DAParameterValueDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info,
                                       bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    const std::string builtName = info.expandName(deviceAbstractionName);
    try {
        const std::uint32_t abstractionId = target->requireObject().getDeviceAbstractionIndex(builtName);
        target->visitDAParameterValue(
            abstractionId,
            DAParameterIndex(index.x + offsets[ExpandOffsets::IndexX], index.y + offsets[ExpandOffsets::IndexY]), this);
    } catch (const VeyraException&) {
        // A value for an abstraction this object does not have is left out.
    }
}

void DAParameterValueDefinition::applyValue(LibContext* context, DeviceAbstraction* abstraction,
                                            std::uint32_t controlId, DAParameterIndex element)
{
    if (!scripted) {
        abstraction->setControlText(controlId, value, element);
        return;
    }
    std::string text;
    double number = 0.0;
    ScriptInterpreter* interpreter = memberScriptInterpreter(context);
    if (interpreter && interpreter->evaluateNumber(value, this, text, number))
        abstraction->setControlValue(controlId, number, element);
    else
        abstraction->setControlText(controlId, text, element);
}

void DAParameterValueDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(deviceAbstractionName);
    stream.writeString(parameterName);
    stream.writeUInt(index.x);
    stream.writeUInt(index.y);
    stream.writeString(value);
    stream.writeBool(scripted);
}

void DAParameterValueDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(deviceAbstractionName);
    stream.readString(parameterName);
    index.x = stream.readUInt();
    index.y = stream.readUInt();
    stream.readString(value);
    scripted = stream.readBool();
}

void BindingDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    ModelObject& object = target->requireObject();
    const std::uint16_t parameterId = object.getParameterId(info.expandName(parameterName), internalCaller);
    const std::uint32_t abstractionId = object.getDeviceAbstractionIndex(info.expandName(deviceAbstractionName));
    target->visitBinding(
        parameterId, abstractionId,
        DAParameterIndex(index.x + offsets[ExpandOffsets::IndexX], index.y + offsets[ExpandOffsets::IndexY]), this);
}

void BindingDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(parameterName);
    stream.writeString(deviceAbstractionName);
    stream.writeString(daParameterName);
    stream.writeUInt(flags);
    stream.writeUInt(index.x);
    stream.writeUInt(index.y);
    stream.writeString(script);
}

void BindingDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(parameterName);
    stream.readString(deviceAbstractionName);
    stream.readString(daParameterName);
    flags = stream.readUInt();
    index.x = stream.readUInt();
    index.y = stream.readUInt();
    stream.readString(script);
}

} // namespace Veyra
