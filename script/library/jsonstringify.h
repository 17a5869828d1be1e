#pragma once

#include "values/scriptvar.h"

#include <string>

// The engine's source-like printing of a value, three blanks per nesting level, as
// JSON.stringify shows it. A value that reaches itself raises TypeError "cyclic object value"
// (thrown as a CScriptVarPtr, as natives raise errors).
std::string stringifyValue(const CScriptVarPtr& value);
