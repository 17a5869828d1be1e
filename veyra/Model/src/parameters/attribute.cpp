#include "parameters/attribute.h"

#include "definitions/iattributedefinition.h"
#include "values/typedstream.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <type_traits>
#include <vector>

namespace Veyra {

namespace {

template <class T>
inline constexpr bool isTextLike =
    std::is_same_v<T, MBlock> || std::is_same_v<T, MString> || std::is_same_v<T, MDString>;

} // namespace

template <ModelValueType T>
Attribute<T>::Attribute() = default;

template <ModelValueType T>
Attribute<T>::Attribute(const T& v) : minimum(v),
                                      maximum(v),
                                      value(v)
{}

template <ModelValueType T>
Attribute<T>::Attribute(std::int32_t id, std::string name, const T& minimum, const T& maximum, const T& value,
                        const IAttributeDefinition* definition)
    : AttributeBase(id, std::move(name)),
      minimum(minimum),
      maximum(maximum),
      value(value),
      definition(definition)
{}

template <ModelValueType T>
double Attribute<T>::getValueDouble() const
{
    return ValueToDouble(value);
}

template <ModelValueType T>
std::string Attribute<T>::getValueText() const
{
    return ValueToText(value);
}

template <ModelValueType T>
double Attribute<T>::getMinimumDouble() const
{
    return ValueToDouble(minimum);
}

template <ModelValueType T>
double Attribute<T>::getMaximumDouble() const
{
    return ValueToDouble(maximum);
}

template <ModelValueType T>
std::string Attribute<T>::getMinimumText() const
{
    return ValueToText(minimum);
}

template <ModelValueType T>
std::string Attribute<T>::getMaximumText() const
{
    return ValueToText(maximum);
}

template <ModelValueType T>
double Attribute<T>::getAuxValueDouble() const
{
    return ValueToDouble(auxValue);
}

template <ModelValueType T>
std::string Attribute<T>::getAuxValueText() const
{
    return ValueToText(auxValue);
}

template <ModelValueType T>
void Attribute<T>::writeToStream(ModelStream& stream) const
{
    stream.writeUShort(static_cast<std::uint16_t>(id));
    stream.writeString(name);
    writeTypedValue(stream, auxValue);
    writeTypedValue(stream, minimum);
    writeTypedValue(stream, maximum);
    writeTypedValue(stream, value);
    stream.writeStringVector(std::vector<std::string>(texts.begin(), texts.end()));
    stream.writeValueMap(meta);
}

template <ModelValueType T>
void Attribute<T>::readFromStream(ModelStream& stream)
{
    id = stream.readUShort();
    stream.readString(name);
    readTypedValue(stream, auxValue);
    readTypedValue(stream, minimum);
    readTypedValue(stream, maximum);
    readTypedValue(stream, value);
    std::vector<std::string> read;
    stream.readStringVector(read);
    texts.assign(read.begin(), read.end());
    if (stream.property(0) > 8)
        stream.readValueMap(meta);
}

template <ModelValueType T>
void Attribute<T>::writeValue(ModelStream& stream) const
{
    AnyValue(value).writeToStream(stream);
}

template <ModelValueType T>
void Attribute<T>::readValue(ModelStream& stream)
{
    AnyValue read;
    read.readFromStream(stream);
    try {
        setValue(read);
    } catch (const AnyValueTypeException&) {
        throw BadAttributeTypeException(id);
    }
}

template <ModelValueType T>
AnyValue Attribute<T>::getMetaValue(const std::string& key, const AnyValue& defaultValue) const
{
    const auto found = meta.find(key);
    if (found != meta.end())
        return found->second;
    if (definition)
        return definition->getMeta(key, defaultValue);
    return defaultValue;
}

template <ModelValueType T>
ValueMap Attribute<T>::getMetaValues() const
{
    if (!definition)
        return meta;
    ValueMap merged = definition->getMetaMap();
    merged.insert(meta.begin(), meta.end()); // keeps the definition's entry for shared keys
    return merged;
}

template <ModelValueType T>
void Attribute<T>::setMetaValue(const std::string& key, const AnyValue& newValue)
{
    meta[key] = newValue;
}

template <ModelValueType T>
void Attribute<T>::setTypedValue(const T& v)
{
    if constexpr (isNumericValueType<T>) {
        if (v < minimum)
            value = minimum;
        else if (v > maximum)
            value = maximum;
        else
            value = v;
    } else if constexpr (isTextLike<T>) {
        value = v;
    } else {
        (void)v;
    }
}

template <ModelValueType T>
void Attribute<T>::setValue(const AnyValue& newValue)
{
    if (newValue.getType() == valueTypeCode<T>)
        setTypedValue(newValue.get<T>());
    else
        setValueText(newValue.toString(StringFormat()));
}

template <ModelValueType T>
void Attribute<T>::setValueDouble(double number)
{
    if constexpr (isNumericValueType<T>)
        setTypedValue(DoubleToValue<T>(number));
    else if constexpr (isTextLike<T>)
        value = T{};
    else
        (void)number;
}

template <ModelValueType T>
void Attribute<T>::setValueText(const std::string& text)
{
    if constexpr (isNumericValueType<T>) {
        double position = 0.0;
        for (const std::string& candidate : texts) {
            if (candidate == text) {
                setValueDouble(position);
                return;
            }
            position += 1.0;
        }
        setTypedValue(TextToValue<T>(text));
    } else if constexpr (isTextLike<T>) {
        setTypedValue(TextToValue<T>(text));
    } else {
        (void)text;
    }
}

template <ModelValueType T>
void Attribute<T>::setMinimumDouble(double number)
{
    if constexpr (isNumericValueType<T>) {
        minimum = DoubleToValue<T>(number);
        setTypedValue(value);
    } else {
        (void)number;
    }
}

template <ModelValueType T>
void Attribute<T>::setMaximumDouble(double number)
{
    if constexpr (isNumericValueType<T>) {
        maximum = DoubleToValue<T>(number);
        setTypedValue(value);
    } else {
        (void)number;
    }
}

template <ModelValueType T>
void Attribute<T>::setMinimumText(const std::string& text)
{
    if constexpr (isNumericValueType<T> || isTextLike<T>) {
        minimum = TextToValue<T>(text);
        setTypedValue(T(value));
    } else {
        (void)text;
    }
}

template <ModelValueType T>
void Attribute<T>::setMaximumText(const std::string& text)
{
    if constexpr (isNumericValueType<T> || isTextLike<T>) {
        maximum = TextToValue<T>(text);
        setTypedValue(T(value));
    } else {
        (void)text;
    }
}

#define VEYRA_INSTANTIATE_ATTRIBUTE(T) template class Attribute<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_ATTRIBUTE)
#undef VEYRA_INSTANTIATE_ATTRIBUTE

} // namespace Veyra
