/*
 * Implements the behaviour of a typed payload once as a template and instantiates it for each type
 * in VEYRA_FOR_EACH_VALUE_TYPE. Comparisons and assign look at the type code first and reach the
 * other payload through valueOf only when the codes match. Conversions and stream access are
 * passed on to free functions chosen by T.
 */
#include "values/anyvalueentry.h"

#include "values/modelstream.h"
#include "values/typedstream.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <new>

namespace Veyra {

namespace {

// The cast is unchecked: callers compare getType() first, as a different payload type here would
// be undefined behaviour.
template <class T>
const T& valueOf(const AnyValueEntryBase& other)
{
    return static_cast<const AnyValueEntry<T>&>(other).value;
}

} // namespace

template <ModelValueType T>
AnyValueEntry<T>* AnyValueEntry<T>::clone() const
{
    return new AnyValueEntry<T>(*this);
}

template <ModelValueType T>
AnyValueEntryBase* AnyValueEntry<T>::cloneInto(void* storage) const
{
    // The storage must also be aligned for this entry type, and whoever supplies it has to run the
    // destructor.
    return ::new (storage) AnyValueEntry<T>(*this);
}

template <ModelValueType T>
bool AnyValueEntry<T>::equals(const AnyValueEntryBase& other) const
{
    if (other.getType() != getType())
        return false;
    if constexpr (std::is_same_v<T, MNull>)
        return true;
    else
        return value == valueOf<T>(other); // IEEE for float/double: NaN equals nothing, 0 == -0
}

template <ModelValueType T>
bool AnyValueEntry<T>::less(const AnyValueEntryBase& other) const
{
    const int otherType = other.getType();
    // Between types the values play no part: code 3 sorts before code 5 whatever they hold.
    if (otherType != getType())
        return getType() < otherType;
    if constexpr (std::is_same_v<T, MNull>)
        return false;
    else
        return value < valueOf<T>(other); // strings and blocks: unsigned byte-wise, prefix first
}

template <ModelValueType T>
bool AnyValueEntry<T>::greater(const AnyValueEntryBase& other) const
{
    const int otherType = other.getType();
    if (otherType != getType())
        return getType() > otherType;
    // Swaps the operands of < instead of negating less, so equal values and NaN give false both
    // ways.
    if constexpr (std::is_same_v<T, MNull>)
        return false;
    else
        return valueOf<T>(other) < value;
}

template <ModelValueType T>
void AnyValueEntry<T>::assign(const AnyValueEntryBase& other)
{
    if (other.getType() != getType())
        throw AnyValueTypeException();
    if (&other != this)
        value = valueOf<T>(other);
}

template <ModelValueType T>
double AnyValueEntry<T>::toDouble() const
{
    return ValueToDouble<T>(value);
}

template <ModelValueType T>
void AnyValueEntry<T>::fromDouble(double number)
{
    if constexpr (isNumericValueType<T>)
        DoubleToValue<T>(number, value);
    else
        (void)number; // block, string, list and null ignore numbers
}

template <ModelValueType T>
std::string AnyValueEntry<T>::toString(const StringFormat& format) const
{
    return ValueToText<T>(value, format);
}

template <ModelValueType T>
void AnyValueEntry<T>::fromString(const std::string& text)
{
    TextToValue<T>(value, text);
}

template <ModelValueType T>
void AnyValueEntry<T>::write(ModelStream& stream) const
{
    writeTypedValue(stream, value);
}

template <ModelValueType T>
void AnyValueEntry<T>::read(ModelStream& stream)
{
    readTypedValue(stream, value);
}

// The header's extern declarations keep other sources from instantiating these classes, so their
// members are emitted here.
#define VEYRA_INSTANTIATE_ENTRY(T) template class AnyValueEntry<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_ENTRY)
#undef VEYRA_INSTANTIATE_ENTRY

} // namespace Veyra
