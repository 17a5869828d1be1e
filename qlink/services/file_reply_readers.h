#pragma once

#include "messages/file_messages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quenta {

// How a device object turns the replies of the file-system words into the results its callbacks
// hand to the program. Stateless; any thread.

// "freespace": (false, 0, error) with "error"; (true, bytes, "") for a "size" that is a signed
// 64-bit decimal number; otherwise (false, 0, "Operation failed").
void ReadFreeSpaceReply(const Message& reply, bool& ok, int64_t& freeBytes, std::string& error);

// "listfiles": (false, no entries, error) with "error", else (true, its entries, "").
void ReadListFilesReply(const Message& reply, bool& ok, std::vector<FileEntry>& entries, std::string& error);

// "deletefile", "mkdir", "rmdir" (and "fwupdate"): (false, error) with "error", else (true, "").
void ReadFileCommandReply(const Message& reply, bool& ok, std::string& error);

} // namespace Quenta
