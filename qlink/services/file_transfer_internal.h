#pragma once
// Small helpers shared by the file transfer service's source files.

#include <cstdint>
#include <string>

class MD5Digest;

namespace Quenta {

// Now, in 100 ns ticks since 1970 (the unit of TransferItem::lastActivity).
int64_t TransferNowTicks();
// Removes the file; a missing file is no error.
void RemoveFileQuietly(const std::string& path);
// The digest's text, finishing the digest the first time; `text` keeps it.
std::string FinishDigest(MD5Digest& digest, std::string& text);

} // namespace Quenta
