#include "definitions/parameterdefinition.h"

#include "definitions/definitionvalue.h"
#include "definitions/memberinfo.h"
#include "definitions/modelconstants.h"
#include "laws/controllaw.h"
#include "laws/unitsformatter.h"
#include "objects/modelobject.h"
#include "parameters/attribute.h"
#include "values/typedstream.h"

#include <iostream>
#include <limits>
#include <type_traits>

namespace Veyra {

namespace {

// Text-like values have no digits to limit: the largest precision, trimmed, with units.
constexpr std::int32_t TextPrecision = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t TextFormatFlags = StringFormat::TrimZeros | ControlLawStringFormat::AppendUnits;

template <class T>
constexpr bool isTextLike =
    std::is_same_v<T, MBlock> || std::is_same_v<T, MString> || std::is_same_v<T, MDString> || std::is_same_v<T, MNull>;

// A bound is stored as the record an attribute holding only that value would write.
template <ModelValueType T>
void writeBoundRecord(ModelStream& stream, const T& bound)
{
    Attribute<T>(bound).writeToStream(stream);
}

// Only the record's value counts; its id, name, aux value, limits, texts and meta are dropped.
template <ModelValueType T>
T readBoundRecord(ModelStream& stream)
{
    Attribute<T> record;
    record.readFromStream(stream);
    return record.getTypedValue();
}

} // namespace

template <ModelValueType T>
ParameterDefinition<T>::ParameterDefinition(LibContext* context) : ParameterDefinitionBase(context)
{
    if constexpr (isTextLike<T>)
        stringFormat = ControlLawStringFormat(TextPrecision, TextFormatFlags, Auto, 0);
}

template <ModelValueType T>
AnyValue ParameterDefinition<T>::getVariable(const std::string& variable)
{
    if (variable == IdVariableName)
        return getIdValue();
    return StructureMember::getVariable(variable);
}

template <ModelValueType T>
bool ParameterDefinition<T>::hasVariable(const std::string& variable)
{
    return variable == IdVariableName;
}

template <ModelValueType T>
bool ParameterDefinition<T>::describeParameter(std::uint16_t parameterId, MemberInfo& info)
{
    if (parameterId != id)
        return false;
    info.setPrefix(MemberInfo::OwnName, name);
    info.setIndex(MemberInfo::OwnName, id, 1);
    return true;
}

template <ModelValueType T>
bool ParameterDefinition<T>::resolveParameterId(const std::string& fullName, std::int32_t& parameterId)
{
    if (fullName.find(name) == std::string::npos)
        return false;
    parameterId = id;
    return true;
}

template <ModelValueType T>
void ParameterDefinition<T>::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    writeDefinitionFields(stream);
    writeBoundRecord(stream, step);
    writeBoundRecord(stream, min);
    writeBoundRecord(stream, max);
    writeTypedValue(stream, defaultValue);
    stringFormat.writeToStream(stream);
}

template <ModelValueType T>
void ParameterDefinition<T>::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    readDefinitionFields(stream);
    step = readBoundRecord<T>(stream);
    min = readBoundRecord<T>(stream);
    max = readBoundRecord<T>(stream);
    readTypedValue(stream, defaultValue);
    if (stream.property(0) > 12)
        stringFormat.readFromStream(stream);
}

template <ModelValueType T>
void ParameterDefinition<T>::init(LibContext*, std::uint16_t newId, const std::string& newClassName,
                                  const std::string& newName, const std::string& newAlias, std::uint32_t newFlags,
                                  std::uint32_t newAccess, const AnyValue& newMinimum, const AnyValue& newMaximum,
                                  const AnyValue& newDefault, const AnyValue& newStep)
{
    id = newId;
    className = newClassName;
    name = newName;
    setOptionalText(newAlias);
    flags = newFlags;
    access = newAccess;
    takeDefinitionValue(newMinimum, min);
    takeDefinitionValue(newMaximum, max);
    takeDefinitionValue(newDefault, defaultValue);
    takeDefinitionValue(newStep, step);
}

template <ModelValueType T>
ControlLawBase* ParameterDefinition<T>::getControlLawBase() const
{
    return &getControlLaw();
}

template <ModelValueType T>
void ParameterDefinition<T>::setStep(const T& value)
{
    step = value;
}

template <ModelValueType T>
void ParameterDefinition<T>::setMin(const T& value)
{
    min = value;
}

template <ModelValueType T>
void ParameterDefinition<T>::setMax(const T& value)
{
    max = value;
}

template <ModelValueType T>
std::string ParameterDefinition<T>::getMemberName(std::uint16_t parameterId) const
{
    std::string memberName;
    if (ModelObject* object = getOwner())
        object->getParameterName(parameterId, memberName, internalCaller);
    return memberName;
}

template <ModelValueType T>
const std::list<std::string>& ParameterDefinition<T>::getValueTexts() const
{
    // A recorded but empty list names nothing: the law's labels stand in for it.
    if (hasValueTexts() && !getRecordedValueTexts().empty())
        return getRecordedValueTexts();
    const ControlLawBase& law = getControlLaw();
    return law.getValueLabels();
}

template <ModelValueType T>
ModelObject* ParameterDefinition<T>::getOwner() const
{
    if (!owner)
        std::cout << "OwnerNotSetException" << std::flush;
    return owner;
}

template <ModelValueType T>
ControlLaw<T>& ParameterDefinition<T>::getControlLaw() const
{
    if (controlLaw != checkedLaw) {
        checkedLaw = controlLaw;
        typedLaw = dynamic_cast<ControlLaw<T>*>(controlLaw);
    }
    return typedLaw ? *typedLaw : defaultControlLaw<T>();
}

#define VEYRA_INSTANTIATE_PARAMETER_DEFINITION(T) template class ParameterDefinition<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_PARAMETER_DEFINITION)
#undef VEYRA_INSTANTIATE_PARAMETER_DEFINITION

} // namespace Veyra
