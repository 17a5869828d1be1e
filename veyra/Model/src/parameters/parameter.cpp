/*
 * Keeps one typed value together with its limits, flags, names and texts, and puts reads and
 * writes of it through the owning object. Sets by number, normalised position, text or tagged
 * value are converted by the control law and end in setValue, which asks the owner for rights,
 * lets its hooks change the value, applies the limits, stores and then tells the owner. Reads end
 * in getValue in the same way. Limits, step, default, flags and value texts come from the override
 * record when there is one, otherwise from the definition shared by parameters of that type.
 * Streaming and copying whole records touch the members directly and leave the owner out.
 */
#include "parameters/parameter.h"

#include "objects/modelobject.h"
#include "values/typedstream.h"
#include "values/veyraexception.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace Veyra {

namespace {

// Value texts name the values of the fixed-size types only.
template <class T>
inline constexpr bool usesValueTexts = std::is_arithmetic_v<T>;

const char* const cannotRead = "user cannot read parameter";
const char* const cannotSet = "user cannot set sv";

// NaN is no value: a set that would store it is refused and the value stays as it was, as for
// any text that reads as nothing. Its comparisons are all false, so it would pass every limit.
template <class T>
bool isNotANumber(const T& value)
{
    // The test has to be if constexpr: std::isnan would not compile for value types that are not
    // numbers, such as strings. The other branch uses the argument only to keep the compiler from
    // warning.
    if constexpr (std::is_floating_point_v<T>)
        return std::isnan(value);
    else
        return (void)value, false;
}

// The text at the index, when there is one.
const std::string* valueTextAt(const std::list<std::string>& texts, std::uint32_t index)
{
    // The index is unsigned, so this one test covers every bad index. On null the callers fall
    // back to the control law's text for the value.
    if (index >= texts.size())
        return nullptr;
    // A list has no access by index, so this walks from the front. The pointer refers into the
    // list itself and lasts only as long as the entry does.
    return &*std::next(texts.begin(), static_cast<std::ptrdiff_t>(index));
}

} // namespace

// Turns a parameter's number into a position in its value texts. The fraction is dropped towards
// zero, so 2.9 gives 2 and -0.5 gives 0. NaN fails both comparisons and gives 0, as do numbers
// outside the range.
std::uint32_t valueTextIndex(double number)
{
    // [-2^63, 2^63): the doubles that truncate to a signed 64-bit integer.
    if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0))
        return 0;
    // Converting a negative double straight to an unsigned type is undefined, hence the step
    // through the signed type. The low 32 bits are kept: -1.0 becomes 4294967295, which lies past
    // the end of any ordinary list.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(number)));
}

// A new parameter starts at the definition's default. No override record is set up here, so limits
// and flags are read from the definition until a setter makes one. Only the low 16 bits of the
// definition's state flags are taken.
template <ModelValueType T>
Parameter<T>::Parameter(IParameterDefinition<T>& definition, std::uint16_t id)
    : ParameterBase(id, static_cast<std::uint16_t>(definition.getStateFlags())),
      value(definition.getDefault()),
      definition(&definition)
{}

// Plain equality: -0 and 0 count as the same, while NaN differs even from itself. MNull has
// nothing to compare, so two of them are always the same.
template <ModelValueType T>
bool Parameter<T>::sameValue(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, MNull>) {
        (void)a, (void)b;
        return true;
    } else {
        return a == b;
    }
}

// A name of its own wins. Without one, a parameter with no owner takes the member name from the
// definition, and an owned one lets the owner decide what the id is called.
template <ModelValueType T>
std::string Parameter<T>::getName() const
{
    if (name)
        return ParameterBase::getName();
    if (!owner)
        return definition->getMemberName(id);
    std::string memberName;
    owner->getParameterName(id, memberName, internalCaller);
    return memberName;
}

// With resolved set, the owner may adjust the flags for this answer. It works on a local copy, so
// neither the record nor the definition changes.
template <ModelValueType T>
std::uint32_t Parameter<T>::getFlags(bool resolved)
{
    std::uint32_t flags = overrideRecord ? overrideRecord->flags : definition->getFlags();
    if (resolved) {
        if (ModelObject* owner = getOwner())
            owner->adjustParameterFlags(this, flags);
    }
    return flags;
}

template <ModelValueType T>
void Parameter<T>::setFlags(std::uint32_t flags, bool resolved)
{
    if (resolved) {
        if (ModelObject* owner = getOwner())
            owner->adjustParameterFlags(this, flags);
    }
    // The flags held already (a copy's start-up marks them as its type's first device did): a copy
    // goes on holding its type's override.
    if (overrideRecord && overrideRecord->flags == flags)
        return;
    // Writes go through ensureOverride rather than the record pointer, because copyRecord lets two
    // parameters hold the same record and a direct write would change both.
    ensureOverride().flags = flags;
}

// Compares what the owner reports on a read, not the stored member, with the default in force,
// which may come from the override record.
template <ModelValueType T>
bool Parameter<T>::isDefault()
{
    return sameValue(getValue(internalCaller, true, false), getDefault());
}

// The order of the steps matters: rights, state, owner's hook, NaN, limits, comparison, store,
// notice. Missing rights throw, while a disabled, read-only or const parameter ignores the set
// silently. Force skips only that state test; rights and limits still apply.
template <ModelValueType T>
void Parameter<T>::setValue(const T& newValue, const GlobalAddress& caller, bool notify, bool force)
{
    ModelObject* owner = getOwner();
    if (!owner) {
        // Nobody to ask or tell: the library may still set its own defaults, nobody else may.
        if (!isLibraryCaller(caller))
            throw SecurityException(cannotSet);
        // checkValue edits its argument in place, so it needs a copy of the caller's constant.
        T candidate = newValue;
        if (isNotANumber(candidate))
            return;
        checkValue(candidate);
        if constexpr (!std::is_same_v<T, MNull>)
            value = std::move(candidate);
        return;
    }
    if (!owner->hasRights(caller, ModelObject::WriteRight))
        throw SecurityException(cannotSet);
    const bool enforcing = owner->getMarker() != 0;
    // The state test applies only while the owner's marker is non-zero; with a zero marker,
    // read-only and disabled parameters can be set too.
    if (!force && enforcing && (!isEnabled() || isReadOnly() || isConst()))
        return;

    // The hook gets a tagged copy, so it can replace the value before anything is stored. That is
    // why the NaN test and the limits come after it: they must judge what the hook left.
    FastAnyValue<T> tagged(newValue);
    if (notify && enforcing && !isSensor())
        owner->beforeParameterSet(this, tagged, caller);
    if (isNotANumber(tagged.template get<T>()))
        return;
    checkValue(tagged.template get<T>());
    // Has to be worked out before the store, which would make the two equal. If the value is 10
    // and a set of 12 is clamped to 10, changed is false, yet with notify on parameterChanged is
    // still called and told so.
    bool changed = !sameValue(tagged.template get<T>(), value);
    if constexpr (std::is_same_v<T, MNull>)
        changed = false;
    // When the owner returns true it has dealt with the store itself, and the member here keeps
    // its old value.
    if (!owner->interceptParameterStore(this, tagged, changed, caller)) {
        if constexpr (!std::is_same_v<T, MNull>)
            value = tagged.template get<T>();
    }
    if (notify)
        owner->parameterChanged(this, changed, caller);
}

// Works out in place what a set would make of the candidate, without storing it or reporting a
// change. Where the caller has no rights or the state forbids a set, the candidate comes back
// untouched instead of an exception being thrown.
template <ModelValueType T>
void Parameter<T>::prepareValue(T& candidate, const GlobalAddress& caller)
{
    ModelObject* owner = getOwner();
    if (!owner) {
        if (isLibraryCaller(caller))
            checkValue(candidate);
        // Falls back to the present value, matching setValue, which would refuse NaN and leave
        // that value in place.
        if (isNotANumber(candidate))
            candidate = value;
        return;
    }
    if (!owner->hasRights(caller, ModelObject::ReadRight))
        return;
    const bool enforcing = owner->getMarker() != 0;
    if (enforcing && (!isEnabled() || isReadOnly() || isConst()))
        return;
    FastAnyValue<T> tagged(candidate);
    checkValue(tagged.template get<T>());
    if (enforcing)
        owner->beforeParameterSet(this, tagged, caller);
    candidate = tagged.template get<T>();
    // A set would refuse it and keep the value it has.
    if (isNotANumber(candidate))
        candidate = value;
}

template <ModelValueType T>
T Parameter<T>::getValue(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly)
{
    // This test comes before the one for the caller, so even internalCaller is refused a
    // write-only parameter unless ignoreWriteOnly is set.
    if (!ignoreWriteOnly && isWriteOnly())
        throw SecurityException(cannotRead);
    ModelObject* owner = getOwner();
    if (!owner) {
        if (!isLibraryCaller(caller))
            throw SecurityException(cannotRead);
        return value;
    }
    if (!owner->hasRights(caller, ModelObject::ReadRight))
        throw SecurityException(cannotRead);
    // Comes before the value is copied below, so that an owner which updates the parameter in this
    // hook has the new value returned.
    if (notify)
        owner->beforeParameterRead(id, this);
    // The owner may alter this copy to suit the caller; the stored value is not affected. Unlike
    // the hook above, onParameterRead also runs when notify is off.
    FastAnyValue<T> tagged(value);
    owner->onParameterRead(this, tagged, caller);
    return tagged.template get<T>();
}

// Brings the candidate within the limits and onto the step grid in place, and returns true when
// either correction was made. It reads the limits in force, so a setter must store a new limit
// before calling it.
template <ModelValueType T>
bool Parameter<T>::checkValue(T& candidate)
{
    const ControlLaw<T>& law = getControlLaw();
    const bool useMinOut = usesMinOut();
    const bool useMaxOut = usesMaxOut();
    const bool clamped = law.clamp(getMin(), getMax(), useMinOut, useMaxOut, candidate);
    // Kept as a separate statement: inside the || below, a clamped candidate would skip this call
    // and might stay off the grid.
    const bool snapped = law.constrain(getMin(), getMax(), getStepSize(), useMinOut, useMaxOut, candidate,
                                       definition->getStringFormat());
    return clamped || snapped;
}

// Called after a limit or the step has changed. The value is set again only if it no longer fits,
// so an owner hears nothing about a change that leaves the value alone. The set is not forced, so
// the state test in setValue applies.
template <ModelValueType T>
void Parameter<T>::revalidate(const GlobalAddress& caller)
{
    T current = getValue(internalCaller, true, false);
    if (checkValue(current))
        setValue(current, caller, true, false);
}

template <ModelValueType T>
void Parameter<T>::setNumeric(double x, const GlobalAddress& caller, bool notify, bool force)
{
    setValue(getControlLaw().fromLinear(x), caller, notify, force);
}

// The sum is made on the law's linear scale: a reading of 3 and a delta of 2 store fromLinear(5).
// Reading and writing both go under the caller's name, so it needs both rights.
template <ModelValueType T>
void Parameter<T>::offsetNumeric(double delta, const GlobalAddress& caller, bool notify, bool force)
{
    const ControlLaw<T>& law = getControlLaw();
    const double x = getNumeric(caller, notify, false);
    setValue(law.fromLinear(x + delta), caller, notify, force);
}

template <ModelValueType T>
double Parameter<T>::getNumeric(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly)
{
    const ControlLaw<T>& law = getControlLaw();
    return law.toLinear(getValue(caller, notify, ignoreWriteOnly));
}

// The law is also given the stored value here; fromNormalised, which is not tied to the present
// value, passes the default instead.
template <ModelValueType T>
void Parameter<T>::setNormalised(double x, const GlobalAddress& caller, bool notify, bool force)
{
    const ControlLaw<T>& law = getControlLaw();
    setValue(law.denormalise(x, getMin(), getMax(), value), caller, notify, force);
}

// The delta is a share of the range, not an amount of the value: at 0.25, a delta of 0.5 asks the
// law for position 0.75.
template <ModelValueType T>
void Parameter<T>::offsetNormalised(double delta, const GlobalAddress& caller, bool notify, bool force)
{
    const ControlLaw<T>& law = getControlLaw();
    const double x = getNormalised(caller, notify, false);
    setValue(law.denormalise(x + delta, getMin(), getMax(), value), caller, notify, force);
}

template <ModelValueType T>
double Parameter<T>::getNormalised(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly)
{
    const ControlLaw<T>& law = getControlLaw();
    const T maximum = getMax();
    const T minimum = getMin();
    return law.normalise(getValue(caller, notify, ignoreWriteOnly), minimum, maximum);
}

template <ModelValueType T>
void Parameter<T>::setAnyValue(const AnyValue& newValue, const GlobalAddress& caller, bool notify, bool force)
{
    // A pre-set hook that hands back another type fails the set; callers of the tagged form
    // hear of it as a value that does not fit this parameter.
    try {
        // A matching type avoids the way through text and so loses no digits. On that way value
        // texts are tried first: with texts "5" and "7", an int 7 given to a float parameter
        // selects index 1.
        if (newValue.getType() == valueTypeCode<T>) {
            setValue(newValue.get<T>(), caller, notify, force);
            return;
        }
        // Another type goes through its text: "7" for an int given to a float, and so on.
        setText(newValue.toString(StringFormat(6, StringFormat::TrimZeros, 0)), caller, notify, force);
    } catch (const AnyValueTypeException&) {
        throw BadParameterTypeException(getName());
    }
}

// Compares with the stored member, without rights or hooks. The type must match exactly, so an int
// 1 is not held by a float parameter at 1.0, and NaN is never held.
template <ModelValueType T>
bool Parameter<T>::holdsValue(const AnyValue& candidate) const
{
    // Read in place: a copy of the value (an AnyValue's own block) for every entry of a recall was
    // most of what finding the ones held cost.
    if (candidate.getType() != valueTypeCode<T>)
        return false;
    const T& other = candidate.get<T>();
    // A set of -0 over 0 stores the sign, though the two compare equal.
    if constexpr (std::is_floating_point_v<T>)
        return other == value && std::signbit(other) == std::signbit(value);
    else
        return sameValue(other, value);
}

// The starting point is read as internalCaller and only the set uses the caller, so stepping needs
// the write right but not the read right.
template <ModelValueType T>
void Parameter<T>::step(std::int32_t steps, const GlobalAddress& caller, bool notify, bool force)
{
    const ControlLaw<T>& law = getControlLaw();
    T current = getValue(internalCaller, true, false);
    law.step(steps, getStepSize(), getMin(), getMax(), usesMinOut(), usesMaxOut(), current);
    setValue(current, caller, notify, force);
}

// Unlike setAnyValue, this does not convert another type through its text; a mismatch ends in
// BadParameterTypeException. The candidate is edited in its own storage.
template <ModelValueType T>
void Parameter<T>::prepareAnyValue(AnyValue& candidate, const GlobalAddress& caller)
{
    try {
        prepareValue(candidate.get<T>(), caller);
    } catch (const AnyValueTypeException&) {
        throw BadParameterTypeException(getName());
    }
}

template <ModelValueType T>
double Parameter<T>::toPreparedNormalised(const AnyValue& candidate, const GlobalAddress& caller)
{
    const ControlLaw<T>& law = getControlLaw();
    try {
        // Preparing edits its argument, so the caller's constant value is copied first. The result
        // is where a set would land: a candidate of 12 that is clamped to a maximum of 10 gives
        // the position of 10.
        AnyValue copy(candidate);
        prepareAnyValue(copy, caller);
        const T maximum = getMax();
        const T minimum = getMin();
        return law.normalise(copy.get<T>(), minimum, maximum);
    } catch (const AnyValueTypeException&) {
        throw BadParameterTypeException(getName());
    }
}

template <ModelValueType T>
AnyValue Parameter<T>::getMeta(const std::string& key, const AnyValue& defaultValue) const
{
    return definition->getMeta(key, defaultValue);
}

template <ModelValueType T>
ValueMap Parameter<T>::getMetaMap() const
{
    return definition->getMetaMap();
}

// The record is the base part, the value, one byte telling whether an override follows, then the
// override. readFromStream takes them in this order, so the two must change together. The stored
// value is written as it is, without the owner's read hooks.
template <ModelValueType T>
void Parameter<T>::writeToStream(ModelStream& stream)
{
    writeBaseToStream(stream);
    writeTypedValue(stream, value);
    stream.writeUChar(overrideRecord ? 1 : 0);
    if (overrideRecord)
        overrideRecord->writeToStream(stream);
}

template <ModelValueType T>
void Parameter<T>::readFromStream(ModelStream& stream)
{
    // Stored as read: a record is a snapshot, not a request, so nobody is asked or told.
    readBaseFromStream(stream);
    readTypedValue(stream, value);
    // In such a stream the record ends with the value. Reading the override byte anyway would eat
    // into whatever comes next.
    if (stream.property(0) < 10)
        return;
    if (stream.readChar() != 0)
        ensureOverride().readFromStream(stream);
}

// Makes a second parameter with the same definition, id and contents. The owner is not carried
// over, so until it is given one the copy follows the rules for parameters without an owner.
template <ModelValueType T>
std::unique_ptr<ParameterBase> Parameter<T>::copyRecord() const
{
    std::unique_ptr<Parameter<T>> copy(new Parameter<T>(*definition, id));
    copy->stateFlags = stateFlags;
    copy->memberIndices = memberIndices;
    if (name)
        copy->name.assign(name.get(), std::strlen(name.get()));
    if (alias)
        copy->alias.assign(alias.get(), std::strlen(alias.get()));
    copy->value = value;
    // The same own limits and flags, held alike until either changes them.
    copy->overrideRecord = overrideRecord;
    return copy;
}

// Writes what a read reports, including what the owner's hooks make of it, where writeToStream
// writes the stored member. The type code goes first because readValue reads the pair back as an
// AnyValue.
template <ModelValueType T>
void Parameter<T>::writeValue(ModelStream& stream)
{
    const T current = getValue(internalCaller, true, false);
    stream.writeUChar(static_cast<unsigned char>(valueTypeCode<T>));
    writeTypedValue(stream, current);
}

template <ModelValueType T>
void Parameter<T>::readValue(ModelStream& stream, const GlobalAddress& caller)
{
    AnyValue stored;
    // The whole value is taken from the stream before its type is tested, so the stream stands
    // after it even when the exception is thrown.
    stored.readFromStream(stream);
    if (stored.getType() != valueTypeCode<T>)
        throw AnyValueTypeException();
    setValue(stored.get<T>(), caller, true, false);
}

template <ModelValueType T>
AnyValue Parameter<T>::getAnyValue(const GlobalAddress& caller, bool notify, bool ignoreWriteOnly)
{
    return AnyValue(getValue(caller, notify, ignoreWriteOnly));
}

template <ModelValueType T>
AnyValue Parameter<T>::getAttribute(std::uint16_t kind)
{
    switch (kind) {
    case ParameterAttribute::Type:
        return AnyValue(static_cast<unsigned char>(valueTypeCode<T>));
    case ParameterAttribute::Name:
        return AnyValue(MString(getName()));
    case ParameterAttribute::StepSize:
        return AnyValue(getStepSize());
    case ParameterAttribute::Min:
        return AnyValue(getMin());
    case ParameterAttribute::Max:
        return AnyValue(getMax());
    case ParameterAttribute::ClassName:
        return AnyValue(MString(getClassName()));
    case ParameterAttribute::Flags:
        // The unresolved flags, cut to their low 16 bits to fit the attribute's type: 0x12345 is
        // reported as 0x2345.
        return AnyValue(static_cast<unsigned short>(getFlags(false) & 0xFFFF));
    case ParameterAttribute::Default:
        return AnyValue(getDefault());
    case ParameterAttribute::StateFlags:
        return AnyValue(static_cast<unsigned short>(stateFlags));
    default:
        throw BadAttributeException(static_cast<std::int64_t>(kind));
    }
}

// An attribute of the wrong type is ignored without an error. Those cases leave by return, since
// break leads to the notice at the end. Type has no case here, so setting it throws like an
// unknown kind.
template <ModelValueType T>
void Parameter<T>::setAttribute(std::uint16_t kind, const AnyValue& attribute, const GlobalAddress& caller)
{
    const bool typed = attribute.getType() == valueTypeCode<T>;
    switch (kind) {
    case ParameterAttribute::Name:
        if (attribute.getType() != valueTypeCode<MString>)
            return;
        setName(attribute.get<MString>());
        break;
    case ParameterAttribute::StepSize:
        if (!typed)
            return;
        setStepSize(attribute.get<T>());
        break;
    case ParameterAttribute::Min:
        if (!typed)
            return;
        setMin(attribute.get<T>());
        break;
    case ParameterAttribute::Max:
        if (!typed)
            return;
        setMax(attribute.get<T>());
        break;
    case ParameterAttribute::Default:
        if (!typed)
            return;
        setDefault(attribute.get<T>());
        break;
    case ParameterAttribute::StateFlags:
        if (attribute.getType() != valueTypeCode<unsigned short>)
            return;
        stateFlags = attribute.get<unsigned short>();
        break;
    case ParameterAttribute::ClassName:
    case ParameterAttribute::Flags:
        return; // read only; a set is accepted and changes nothing
    default:
        throw BadAttributeException(static_cast<std::int64_t>(kind));
    }
    tellStateChanged(kind, caller);
}

// Value texts come before the law's own parsing. The match is exact and the first of two equal
// entries wins: with "Off" and "On", the text "On" sets the number 1. Other texts are left to the
// law.
template <ModelValueType T>
void Parameter<T>::setText(const std::string& text, const GlobalAddress& caller, bool notify, bool force)
{
    if constexpr (usesValueTexts<T>) {
        std::uint32_t index = 0;
        for (const std::string& entry : getValueTexts()) {
            if (entry == text) {
                setNumeric(static_cast<double>(index), caller, notify, force);
                return;
            }
            ++index;
        }
    }
    setValue(getControlLaw().fromString(text), caller, notify, force);
}

template <ModelValueType T>
void Parameter<T>::offsetByText(const std::string& text, const GlobalAddress& caller, bool notify, bool force)
{
    const ControlLaw<T>& law = getControlLaw();
    // The text is read by the law alone, so a value text is not looked up here. Both terms are on
    // the linear scale before they are added.
    const double delta = law.toLinear(law.fromString(text));
    const double x = getNumeric(caller, notify, false);
    setNumeric(x + delta, caller, notify, force);
}

template <ModelValueType T>
std::string Parameter<T>::getText(const GlobalAddress& caller, const ControlLawStringFormat& format, bool notify,
                                  bool ignoreWriteOnly)
{
    const ControlLaw<T>& law = getControlLaw();
    const T current = getValue(caller, notify, ignoreWriteOnly);
    if constexpr (usesValueTexts<T>) {
        const std::list<std::string>& texts = getValueTexts();
        if (!texts.empty() && !(format.flags & ControlLawStringFormat::NoValueLabels)) {
            // The linear number selects the text, so 1.7 shows the entry at index 1. With three
            // texts, a number of 5 finds none and the law formats the value below.
            const std::uint32_t index = valueTextIndex(getNumeric(caller, notify, ignoreWriteOnly));
            if (const std::string* text = valueTextAt(texts, index))
                return *text;
        }
    }
    const StringFormat& used =
        (format.flags & ControlLawStringFormat::UseDefinitionFormat) ? definition->getStringFormat() : format;
    return law.toString(current, getMin(), getMax(), usesMinOut(), usesMaxOut(), used);
}

// False whatever the value when the law has no such value in use. Otherwise the reported value
// must equal it exactly; being at the ordinary minimum does not count.
template <ModelValueType T>
bool Parameter<T>::isAtMinOut()
{
    const ControlLaw<T>& law = getControlLaw();
    if (!law.minOut.inUse())
        return false;
    return sameValue(getValue(internalCaller, true, false), law.minOut.value);
}

template <ModelValueType T>
bool Parameter<T>::isAtMaxOut()
{
    const ControlLaw<T>& law = getControlLaw();
    if (!law.maxOut.inUse())
        return false;
    return sameValue(getValue(internalCaller, true, false), law.maxOut.value);
}

// Once there is a record its list counts, even when empty. The reference points at the list in
// use, so setValueTexts may change what a caller still holds.
template <ModelValueType T>
const std::list<std::string>& Parameter<T>::getValueTexts() const
{
    return overrideRecord ? overrideRecord->valueTexts : definition->getValueTexts();
}

template <ModelValueType T>
void Parameter<T>::setValueTexts(const std::list<std::string>& texts)
{
    // Texts equal to the definition's need no record of their own. Once a record exists it must be
    // written even then, since it hides the definition.
    if (!overrideRecord && texts == definition->getValueTexts())
        return;
    ensureOverride().valueTexts = texts;
}

// Converts a given value by this parameter's law and limits, without reading or changing the
// parameter. A value of another type gives 0.0, not an exception, so 0.0 alone does not prove a
// value at the minimum.
template <ModelValueType T>
double Parameter<T>::toNormalised(const AnyValue& given)
{
    const ControlLaw<T>& law = getControlLaw();
    if (law.getType() != given.getType())
        return 0.0;
    return law.normalise(given.get<T>(), getMin(), getMax());
}

template <ModelValueType T>
std::string Parameter<T>::toText(const AnyValue& given, const ControlLawStringFormat& format)
{
    const ControlLaw<T>& law = getControlLaw();
    // A type the law does not handle gives an empty text.
    if (law.getType() != given.getType())
        return std::string();
    if constexpr (usesValueTexts<T>) {
        const std::list<std::string>& texts = getValueTexts();
        if (!texts.empty() && !(format.flags & ControlLawStringFormat::NoValueLabels)) {
            if (const std::string* text = valueTextAt(texts, valueTextIndex(given.toDouble())))
                return *text;
        }
    }
    const StringFormat& used =
        (format.flags & ControlLawStringFormat::UseDefinitionFormat) ? definition->getStringFormat() : format;
    return law.valueToString(given, getMin(), getMax(), usesMinOut(), usesMaxOut(), used);
}

template <ModelValueType T>
double Parameter<T>::toNumeric(const AnyValue& given)
{
    const ControlLaw<T>& law = getControlLaw();
    if (law.getType() != given.getType())
        return 0.0;
    return law.valueToLinear(given);
}

template <ModelValueType T>
AnyValue Parameter<T>::fromNormalised(double x)
{
    const ControlLaw<T>& law = getControlLaw();
    return AnyValue(law.denormalise(x, getMin(), getMax(), getDefault()));
}

template <ModelValueType T>
AnyValue Parameter<T>::fromNumeric(double x)
{
    return AnyValue(getControlLaw().fromLinear(x));
}

// Looks texts up as setText does but returns the value instead of setting it. The limits are not
// applied here; that happens when the value is set.
template <ModelValueType T>
AnyValue Parameter<T>::fromText(const std::string& text)
{
    const ControlLaw<T>& law = getControlLaw();
    if constexpr (usesValueTexts<T>) {
        std::uint32_t index = 0;
        for (const std::string& entry : getValueTexts()) {
            if (entry == text)
                return AnyValue(law.fromLinear(static_cast<double>(index)));
            ++index;
        }
    }
    return AnyValue(law.fromString(text));
}

// The override record counts in full for each parameter that holds it, even when copies share it.
// What its strings and lists allocate is not added.
template <ModelValueType T>
std::uint32_t Parameter<T>::getMemoryUsage() const
{
    std::uint32_t bytes = sizeof(Parameter<T>) + nameMemory();
    if (overrideRecord)
        bytes += sizeof(ParameterOverride<T>);
    return bytes;
}

// As for the other limits, a record replaces the definition as a whole. ensureOverride must
// therefore hand out a record already filled in, or setting one limit would lose the rest.
template <ModelValueType T>
T Parameter<T>::getStepSize() const
{
    return overrideRecord ? overrideRecord->step : definition->getStep();
}

template <ModelValueType T>
T Parameter<T>::getMin() const
{
    return overrideRecord ? overrideRecord->min : definition->getMin();
}

template <ModelValueType T>
T Parameter<T>::getMax() const
{
    return overrideRecord ? overrideRecord->max : definition->getMax();
}

template <ModelValueType T>
T Parameter<T>::getDefault() const
{
    return overrideRecord ? overrideRecord->defaultValue : definition->getDefault();
}

template <ModelValueType T>
void Parameter<T>::setStepSize(const T& stepSize)
{
    // A NaN limit would make every comparison with it false and so stop limiting, hence the old
    // one stays.
    if (isNotANumber(stepSize))
        return;
    ensureOverride().step = stepSize;
    revalidate(internalCaller);
}

template <ModelValueType T>
void Parameter<T>::setMin(const T& minimum)
{
    if (isNotANumber(minimum))
        return;
    ensureOverride().min = minimum;
    revalidate(internalCaller);
}

template <ModelValueType T>
void Parameter<T>::setMax(const T& maximum)
{
    if (isNotANumber(maximum))
        return;
    // Stored first, because revalidate checks against the limit in force. Lowering the maximum to
    // 5 with the value at 8 makes the law clamp to 5, and that is set as internalCaller.
    ensureOverride().max = maximum;
    revalidate(internalCaller);
}

// No revalidation here: the default does not limit the value. The present value stays, though
// isDefault may now answer differently.
template <ModelValueType T>
void Parameter<T>::setDefault(const T& defaultValue)
{
    if (isNotANumber(defaultValue))
        return;
    ensureOverride().defaultValue = defaultValue;
}

// The law's minOut value, when in use, stands in for the minimum as the lowest value the parameter
// can take.
template <ModelValueType T>
T Parameter<T>::getLowestValue() const
{
    const ControlLaw<T>& law = getControlLaw();
    return law.minOut.inUse() ? law.minOut.value : getMin();
}

template <ModelValueType T>
T Parameter<T>::getHighestValue() const
{
    const ControlLaw<T>& law = getControlLaw();
    return law.maxOut.inUse() ? law.maxOut.value : getMax();
}

// Instantiates the whole class, since its member bodies are visible only in this source file. The
// assertion stops the build if a value type needs stricter alignment than ParameterBlocks
// provides.
#define VEYRA_INSTANTIATE_PARAMETER(T)                                                                                 \
    template class Parameter<T>;                                                                                       \
    static_assert(alignof(Parameter<T>) <= ParameterBlocks::Alignment);
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_PARAMETER)
#undef VEYRA_INSTANTIATE_PARAMETER

} // namespace Veyra
