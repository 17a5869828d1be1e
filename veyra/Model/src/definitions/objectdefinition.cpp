#include "definitions/objectdefinition.h"

#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"

namespace Veyra {

void ModelObjectDefinition::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    const std::string builtName = info.expandName(name);
    // Expanding an empty template inside groups would invent an alias.
    const std::string builtAlias = objectAlias.empty() ? std::string() : info.expandName(objectAlias);
    target->visitObject(true, builtName, builtAlias, this, offsets, info);
    MemberInfo inner(info);
    buildChildren(target, offsets, inner, false);
    target->visitObject(false, builtName, builtAlias, this, offsets, info);
}

void ModelObjectDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(className);
    stream.writeString(name);
    stream.writeString(objectAlias);
}

void ModelObjectDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(className);
    stream.readString(name);
    stream.readString(objectAlias);
}

void AttributeValueDefinition::build(ModelObjectStructure* target, ExpandOffsets, MemberInfo&, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    std::string text;
    double number = 0.0;
    if (evaluateNumber(expression, text, number))
        target->visitValueNumber(number, this);
    else
        target->visitValueText(text, this);
}

void AttributeValueDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(name);
    stream.writeString(expression);
}

void AttributeValueDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(name);
    stream.readString(expression);
}

void EnumDefinition::build(ModelObjectStructure* target, ExpandOffsets, MemberInfo&, bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    if (!scripted) {
        target->visitEnumText(text);
        return;
    }
    std::string result;
    evaluateString(text, result);
    target->visitEnumText(result);
}

void EnumDefinition::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeString(text);
    stream.writeBool(scripted);
}

void EnumDefinition::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    stream.readString(text);
    scripted = stream.readBool();
}

} // namespace Veyra
