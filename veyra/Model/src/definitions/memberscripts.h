#pragma once

#include "runtime/scriptmanager.h"

#include <cstdint>
#include <string>

namespace Veyra {

class LibContext;
class ScriptVariableContext;

// The evaluator that the members of a class definition use for their conditions and
// scripts: the context's script manager, or none (every evaluation then gives its fallback).
ScriptInterpreter* memberScriptInterpreter(LibContext* context);

// A script number as an unsigned id or index: truncated toward zero, NaN as 0, and values
// outside the 64-bit range saturated before the low 32 bits are kept.
std::uint32_t scriptNumberToUInt32(double number);

} // namespace Veyra
