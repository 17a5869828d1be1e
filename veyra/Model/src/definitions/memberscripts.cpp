/*
 * Finds the script evaluator that definition members use and turns script numbers into unsigned
 * ids.
 */
#include "definitions/memberscripts.h"

#include "runtime/libcontext.h"

#include <cmath>
#include <limits>

namespace Veyra {

ScriptInterpreter* memberScriptInterpreter(LibContext* context)
{
    if (!context)
        return nullptr;
    return context->getScriptManager();
}

std::uint32_t scriptNumberToUInt32(double number)
{
    if (std::isnan(number))
        return 0;
    const double truncated = std::trunc(number);
    if (truncated <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return 0;
    if (truncated >= 9223372036854775807.0)
        return std::numeric_limits<std::uint32_t>::max();
    // Going through 64 bits wraps instead of clamping: -1 gives 0xFFFFFFFF and 4294967297 gives 1.
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(truncated));
}

} // namespace Veyra
