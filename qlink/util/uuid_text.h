#pragma once

#include <boost/uuid/uuid.hpp>

#include <string>
#include <string_view>

// GUID texts as devices and rules write them. Stateless; any thread.
namespace Quenta {

// Reads a GUID written as 36 characters with hyphens in 8-4-4-4-12 groups, or as the 32 digits
// without hyphens, either form optionally in braces; digits in either case. Anything else
// (partial hyphens, other lengths, stray characters) is refused and leaves `out` unchanged.
bool ParseUuidText(std::string_view text, boost::uuids::uuid& out);

// The GUID as 36 lower-case hexadecimal characters in 8-4-4-4-12 groups joined by "-".
std::string UuidText(const boost::uuids::uuid& id);

} // namespace Quenta
