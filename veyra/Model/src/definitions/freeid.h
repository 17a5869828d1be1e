#pragma once

#include "values/veyraexception.h"

#include <cstdint>
#include <string>

namespace Veyra {

// The first id from first to last (both included) that isUsed rejects. When every id of
// the range is taken the search ends with a model error rather than wrapping round for ever.
template <class IsUsed>
std::uint32_t findFreeId(std::uint32_t first, std::uint32_t last, IsUsed&& isUsed, const char* what)
{
    for (std::uint64_t id = first; id <= last; ++id)
        if (!isUsed(static_cast<std::uint32_t>(id)))
            return static_cast<std::uint32_t>(id);
    throw VeyraException(std::string("No free ") + what + " id left");
}

} // namespace Veyra
