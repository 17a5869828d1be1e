#pragma once

// The device records are shared with the control API, whose model interface hands them out; the
// model client fills them.
#include "modelcontract/interfaces/deviceinfo.h"

namespace Veyra {

// Recomputes `matched` from `matchedGuid`, as every operation that consults a record does before
// it uses it; returns the new value.
inline bool RefreshMatched(CDeviceInfo& info)
{
    info.matched = !info.matchedGuid.empty();
    return info.matched;
}

} // namespace Veyra
