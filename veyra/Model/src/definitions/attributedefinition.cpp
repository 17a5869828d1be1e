#include "definitions/attributedefinition.h"

#include "definitions/definitionvalue.h"
#include "parameters/attribute.h"
#include "values/typedstream.h"

namespace Veyra {

template <ModelValueType T>
void AttributeDefinition<T>::writeToStream(ModelStream& stream) const
{
    writeMemberRecord(stream);
    stream.writeUInt(static_cast<std::uint32_t>(index));
    stream.writeUShort(id);
    stream.writeString(name);
    writeTypedValue(stream, minimum);
    writeTypedValue(stream, maximum);
    writeTypedValue(stream, defaultValue);
}

template <ModelValueType T>
void AttributeDefinition<T>::readFromStream(ModelStream& stream)
{
    readMemberRecord(stream);
    index = static_cast<std::int32_t>(stream.readUInt());
    id = stream.readUShort();
    stream.readString(name);
    readTypedValue(stream, minimum);
    readTypedValue(stream, maximum);
    readTypedValue(stream, defaultValue);
}

template <ModelValueType T>
void AttributeDefinition<T>::init(LibContext*, std::uint16_t newId, const std::string& newName,
                                  const AnyValue& newMinimum, const AnyValue& newMaximum, const AnyValue& newDefault)
{
    id = newId;
    name = newName;
    takeDefinitionValue(newMinimum, minimum);
    takeDefinitionValue(newMaximum, maximum);
    takeDefinitionValue(newDefault, defaultValue);
}

template <ModelValueType T>
AttributeBase* AttributeDefinition<T>::createAttribute(std::int32_t newId, const std::string& newName)
{
    return new Attribute<T>(newId, newName, minimum, maximum, defaultValue, this);
}

#define VEYRA_INSTANTIATE_ATTRIBUTE_DEFINITION(T) template class AttributeDefinition<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_ATTRIBUTE_DEFINITION)
#undef VEYRA_INSTANTIATE_ATTRIBUTE_DEFINITION

} // namespace Veyra
