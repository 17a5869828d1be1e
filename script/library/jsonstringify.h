#pragma once

#include "values/scriptvar.h"

#include <string>

// The engine's source-like printing of a value, three blanks per nesting level, as
// JSON.stringify shows it, as a new string value. A value that reaches itself raises TypeError
// "cyclic object value" (thrown as a CScriptVarPtr, as natives raise errors).
CScriptVarPtr stringifyToValue(const CScriptVarPtr& value);
// The same text as a standard string.
std::string stringifyValue(const CScriptVarPtr& value);
