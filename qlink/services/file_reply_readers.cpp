#include "services/file_reply_readers.h"

#include "util/json_text.h"

namespace Quenta {

void ReadFreeSpaceReply(const Message& reply, bool& ok, int64_t& freeBytes, std::string& error)
{
    ok = false;
    freeBytes = 0;
    error.clear();
    if (reply.GetIsError(error))
        return;
    int64_t value = 0;
    const char* size = reply.GetParameter(PARAM_SIZE);
    if (!size || !ParseWholeInt64(size, value)) {
        error = "Operation failed";
        return;
    }
    ok = true;
    freeBytes = value;
}

void ReadListFilesReply(const Message& reply, bool& ok, std::vector<FileEntry>& entries, std::string& error)
{
    entries.clear();
    error.clear();
    ok = !reply.GetIsError(error);
    if (!ok)
        return;
    if (const auto* listing = dynamic_cast<const ListFiles*>(&reply))
        listing->GetFileEntries(entries);
}

void ReadFileCommandReply(const Message& reply, bool& ok, std::string& error)
{
    error.clear();
    ok = !reply.GetIsError(error);
}

} // namespace Quenta
