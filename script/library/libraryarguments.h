#pragma once

#include "interpreter/tinyjs.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Argument rules shared by the library's natives.
namespace scriptlibrary {

// Bytes one array element is counted at against the memory cap (its value and its link).
constexpr std::size_t kElementCost = 128;

// An int32 as it is, a double truncated toward zero (clamped to the int32 range), everything
// else (NaN, infinities, negative zero, an absent argument) 0.
inline int32_t integerOf(const CScriptNumber& number)
{
    if (number.isInt())
        return number.intPart();
    if (!number.isDouble())
        return 0;
    const double value = number.toDouble();
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

inline int32_t integerArgument(CScriptVarScopeFnc& scope, const char* name)
{
    return integerOf(scope.findChildValue(name)->valueAsNumber());
}

inline std::string textArgument(CScriptVarScopeFnc& scope, const char* name)
{
    return scope.findChildValue(name)->valueAsString(0);
}

// Before a result is built: inside a run, Error "out of memory" (which no try catches) when the
// run's values would pass the cap with it; outside one, Error "string exceeds the memory cap"
// when the result alone would.
inline void checkMemoryCap(CScriptVarScopeFnc& scope, std::size_t bytes)
{
    scope.getContext()->chargeMemory(bytes);
    if (bytes > scope.getContext()->limits.memoryCap)
        scope.throwError(CScriptException::Error, "string exceeds the memory cap");
}

} // namespace scriptlibrary
