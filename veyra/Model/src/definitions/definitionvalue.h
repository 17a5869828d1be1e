#pragma once

#include "values/anyvalue.h"
#include "values/valuetypes.h"
#include "values/veyraexception.h"

#include <type_traits>

namespace Veyra {

// Stores a parsed value into a typed definition field. The value must hold T's own type
// (no conversion, not even between numbers): AnyValueTypeException otherwise. A null field
// only checks the type.
template <ModelValueType T>
void takeDefinitionValue(const AnyValue& value, T& field)
{
    if (value.getType() != valueTypeCode<T>)
        throw AnyValueTypeException();
    if constexpr (!std::is_same_v<T, MNull>)
        field = value.get<T>();
}

} // namespace Veyra
