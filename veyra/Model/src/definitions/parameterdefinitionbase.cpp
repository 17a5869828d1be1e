#include "definitions/parameterdefinitionbase.h"

#include "definitions/freeid.h"
#include "definitions/memberinfo.h"
#include "definitions/modelobjectstructure.h"
#include "laws/controllawtable.h"
#include "objects/modelobject.h"
#include "runtime/libcontext.h"
#include "values/modeladdress.h"
#include "values/veyraexception.h"

#include <vector>

namespace Veyra {

ParameterDefinitionBase::ParameterDefinitionBase(LibContext* context)
    : DefinitionBase(context),
      stringFormat(
          6, StringFormat::TrimZeros | ControlLawStringFormat::UseLawFormat | ControlLawStringFormat::AppendUnits, 5, 0)
{}

void ParameterDefinitionBase::build(ModelObjectStructure* target, ExpandOffsets offsets, MemberInfo& info,
                                    bool recompute)
{
    if (!mayBuild(target, recompute))
        return;
    std::uint16_t builtId = 0;
    if (id == FreeId) {
        ModelObject& object = target->requireObject();
        builtId = static_cast<std::uint16_t>(findFreeId(
            0, 0xFFFF,
            [&](std::uint32_t n) { return object.hasParameter(static_cast<std::uint16_t>(n), internalCaller); },
            "parameter"));
    } else {
        builtId = static_cast<std::uint16_t>(id + offsets[ExpandOffsets::ParameterId]);
    }
    const std::string builtName = info.expandName(name);
    // An empty alias stays empty: expanding it inside groups would invent one.
    const std::string builtAlias = alias && !alias->empty() ? info.expandName(*alias) : std::string();
    target->visitParameter(true, builtId, builtName, builtAlias, this, info);
    MemberInfo inner(info);
    buildChildren(target, offsets, inner, false);
    target->visitParameter(false, builtId, builtName, builtAlias, this, info);
}

void ParameterDefinitionBase::setOptionalText(const std::string& text)
{
    if (text.empty())
        alias.reset();
    else
        alias = text;
}

void ParameterDefinitionBase::setValueTexts(const std::list<std::string>& texts)
{
    valueTexts = texts;
    valueTextsRecorded = true;
}

const std::list<std::string>& ParameterDefinitionBase::getRecordedValueTexts() const
{
    static const std::list<std::string> none;
    return valueTexts ? *valueTexts : none;
}

ControlLawBase* ParameterDefinitionBase::createControlLaw(LibContext* context, const std::string& lawName)
{
    ControlLawTable* table = context ? context->getControlLawTable() : nullptr;
    if (!table)
        throw BadParameterTypeException(name, lawName);
    return table->find(lawName);
}

void ParameterDefinitionBase::writeDefinitionFields(ModelStream& stream) const
{
    stream.writeUInt(static_cast<std::uint32_t>(index));
    stream.writeUShort(id);
    stream.writeString(className);
    stream.writeString(name);
    stream.writeString(getOptionalText());
    stream.writeUInt(flags);
    stream.writeUShort(static_cast<std::uint16_t>(access));
    stream.writeBool(valueTextsRecorded);
    const std::list<std::string>& texts = getRecordedValueTexts();
    stream.writeStringVector(std::vector<std::string>(texts.begin(), texts.end()));
}

void ParameterDefinitionBase::readDefinitionFields(ModelStream& stream)
{
    index = static_cast<std::int32_t>(stream.readUInt());
    id = stream.readUShort();
    stream.readString(className);
    stream.readString(name);
    std::string aliasText;
    stream.readString(aliasText);
    setOptionalText(aliasText);
    flags = stream.readUInt();
    if (stream.property(0) > 4)
        access = stream.readUShort();
    valueTextsRecorded = stream.readBool();
    std::vector<std::string> texts;
    stream.readStringVector(texts);
    if (texts.empty() && !valueTextsRecorded)
        valueTexts.reset();
    else
        valueTexts = std::list<std::string>(texts.begin(), texts.end());
    try {
        controlLaw = createControlLaw(getContext(), className);
    } catch (const VeyraException&) {
        controlLaw = nullptr; // an unknown class name is carried, not fatal
    }
}

} // namespace Veyra
