#pragma once

#include "interpreter/executestate.h"
#include "interpreter/tinyjs.h"
#include "values/scriptvar.h"

#include <cstdint>
#include <string>

// Argument conversions shared by the built-in natives. A script throw inside a conversion
// (a valueOf or toString that throws) leaves the native as the thrown value.
namespace builtinargs {

inline int modeOf(void* userData)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(userData));
}

// The text of a value converted with string preference.
inline std::string textOf(const CScriptVarPtr& value)
{
    CScriptExecuteState state;
    std::string text = value->valueAsString(state);
    if (state.isThrow())
        throw state.value;
    return text;
}

inline CScriptNumber numberOf(const CScriptVarPtr& value)
{
    CScriptExecuteState state;
    const CScriptNumber number = value->valueAsNumber(state);
    if (state.isThrow())
        throw state.value;
    return number;
}

// A whole number: an int32 as is, a double truncated, anything else 0.
inline int32_t integerOf(const CScriptVarPtr& value)
{
    return numberOf(value).toInt32();
}

// Holds a text's bytes against the memory cap while it is run (eval, require, JSON.parse and
// the Function constructor); nested runs add up.
class TextCharge {
public:
    TextCharge(CTinyJS& js, std::size_t bytes) : interpreter(js), size(bytes) { interpreter.chargeText(size); }
    ~TextCharge() { interpreter.releaseText(size); }
    TextCharge(const TextCharge&) = delete;
    TextCharge& operator=(const TextCharge&) = delete;

private:
    CTinyJS& interpreter;
    std::size_t size;
};

} // namespace builtinargs
