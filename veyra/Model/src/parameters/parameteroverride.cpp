/*
 * Streams an override as four typed values followed by the flags, and instantiates the template
 * for each listed value type.
 */
#include "parameters/parameteroverride.h"

#include "values/typedstream.h"

namespace Veyra {

template <ModelValueType T>
void ParameterOverride<T>::writeToStream(ModelStream& stream) const
{
    writeTypedValue(stream, step);
    writeTypedValue(stream, min);
    writeTypedValue(stream, max);
    writeTypedValue(stream, defaultValue);
    stream.writeUInt(flags);
}

template <ModelValueType T>
void ParameterOverride<T>::readFromStream(ModelStream& stream)
{
    // Must take the fields in the order writeToStream puts them, or later fields get wrong values.
    readTypedValue(stream, step);
    readTypedValue(stream, min);
    readTypedValue(stream, max);
    readTypedValue(stream, defaultValue);
    flags = stream.readUInt();
}

#define VEYRA_INSTANTIATE_OVERRIDE(T) template class ParameterOverride<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_INSTANTIATE_OVERRIDE)
#undef VEYRA_INSTANTIATE_OVERRIDE

} // namespace Veyra
