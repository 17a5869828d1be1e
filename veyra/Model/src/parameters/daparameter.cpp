#include "parameters/daparameter.h"

#include "values/typedstream.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

namespace Veyra {

template <ModelValueType T>
DAParameter<T>::DAParameter()
{
    if constexpr (storesValues)
        values.assign(elementCount, defaultValue);
}

template <ModelValueType T>
DAParameter<T>::DAParameter(std::uint32_t controlId, std::string name, std::uint32_t flags, std::uint32_t auxValue,
                            const T& minimum, const T& maximum, const T& defaultValue, std::uint32_t sizeX,
                            std::uint32_t sizeY, std::string sizeXMetaKey, std::string sizeYMetaKey)
    : DAParameterBase(controlId, std::move(name), flags, auxValue, sizeX, sizeY, std::move(sizeXMetaKey),
                      std::move(sizeYMetaKey)),
      minimum(minimum),
      maximum(maximum),
      defaultValue(defaultValue)
{
    if constexpr (storesValues)
        values.assign(elementCount, defaultValue);
}

template <ModelValueType T>
void DAParameter<T>::resize(std::uint32_t newSizeX, std::uint32_t newSizeY)
{
    if (!resizeBase(newSizeX, newSizeY))
        return;
    if constexpr (storesValues)
        values.resize(elementCount, defaultValue);
}

template <ModelValueType T>
bool DAParameter<T>::setTypedValue(const T& value, const DAParameterIndex& index)
{
    const std::size_t at = checkedIndex(index);
    bool changed = false;
    if constexpr (storesValues) {
        T limited = value;
        if constexpr (isNumericValueType<T>) {
            // The minimum is tested first; a NaN passes both tests and is stored as it is.
            if (limited < minimum)
                limited = minimum;
            else if (limited > maximum)
                limited = maximum;
        }
        changed = values[at] != limited; // for floats also true when either side is NaN
        values[at] = std::move(limited);
    }
    afterElementWrite(index, changed);
    return changed;
}

template <ModelValueType T>
T DAParameter<T>::getTypedValue(const DAParameterIndex& index) const
{
    const std::size_t at = checkedIndex(index);
    if constexpr (storesValues)
        return values[at];
    else
        return T();
}

template <ModelValueType T>
bool DAParameter<T>::setDouble(double value, const DAParameterIndex& index)
{
    return setTypedValue(DoubleToValue<T>(value), index);
}

template <ModelValueType T>
double DAParameter<T>::getDouble(const DAParameterIndex& index) const
{
    return ValueToDouble<T>(getTypedValue(index));
}

template <ModelValueType T>
bool DAParameter<T>::setText(const std::string& text, const DAParameterIndex& index)
{
    return setTypedValue(TextToValue<T>(text), index);
}

template <ModelValueType T>
std::string DAParameter<T>::getText(const DAParameterIndex& index) const
{
    return ValueToText<T>(getTypedValue(index), StringFormat());
}

template <ModelValueType T>
AnyValue DAParameter<T>::getValue(const DAParameterIndex& index) const
{
    return AnyValue(getTypedValue(index));
}

template <ModelValueType T>
bool DAParameter<T>::setValue(const AnyValue& value, const DAParameterIndex& index)
{
    if (value.getType() != valueTypeCode<T>)
        throw BadDAParameterTypeException(controlId);
    return setTypedValue(value.get<T>(), index);
}

template <ModelValueType T>
void DAParameter<T>::writeElement(ModelStream& stream, const DAParameterIndex& index) const
{
    getValue(index).writeToStream(stream);
}

template <ModelValueType T>
void DAParameter<T>::readElement(ModelStream& stream, const DAParameterIndex& index)
{
    AnyValue value;
    value.readFromStream(stream);
    if (value.getType() != valueTypeCode<T>)
        throw AnyValueTypeException();
    setTypedValue(value.get<T>(), index);
}

template <ModelValueType T>
void DAParameter<T>::write(ModelStream& stream) const
{
    writeToStream(stream);
    writeTypedValue(stream, minimum);
    writeTypedValue(stream, maximum);
    writeTypedValue(stream, defaultValue);
    stream.writeUInt(elementCount);
    if constexpr (storesValues) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const T element = values[i];
            writeTypedValue(stream, element);
        }
    }
}

template <ModelValueType T>
void DAParameter<T>::read(ModelStream& stream)
{
    // Everything is read and checked before the control changes, so that a short or
    // inconsistent record can never leave values and marks of another length than the count.
    BaseRecord base = readBaseRecord(stream);
    T newMinimum{};
    T newMaximum{};
    T newDefault{};
    readTypedValue(stream, newMinimum);
    readTypedValue(stream, newMaximum);
    readTypedValue(stream, newDefault);
    const std::uint32_t count = stream.readUInt();
    if (count != base.elementCount)
        throw ModelStreamReadException();
    std::vector<T> newValues;
    if constexpr (storesValues) {
        // Grows only as elements are really read: a corrupt count cannot claim memory up front.
        for (std::uint32_t i = 0; i < count; ++i) {
            T element{};
            readTypedValue(stream, element);
            newValues.push_back(std::move(element));
        }
    }
    assignBaseRecord(std::move(base));
    minimum = std::move(newMinimum);
    maximum = std::move(newMaximum);
    defaultValue = std::move(newDefault);
    values = std::move(newValues);
}

#define VEYRA_INSTANTIATE_DA_PARAMETER(T) template class DAParameter<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_DA_PARAMETER)
#undef VEYRA_INSTANTIATE_DA_PARAMETER

} // namespace Veyra
