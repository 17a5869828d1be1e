#pragma once

#include "log/quenta_log.h"
#include "transport/completion.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

class TransferFile;
struct FileEntry;
struct TransferItem;
struct TransferJob;

// The local file side of the file transfer service, owned by it: the storage root that peer
// paths resolve under, the checks and opening of the files a transfer reads or writes, and the
// file-system words done on the local disk. The root is guarded by its own mutex and the length
// limit is atomic, so any thread may call it; the disk work runs on the caller's thread.
class TransferStorage : public QuentaLoggable {
public:
    static constexpr uint64_t kDefaultMaxIncomingLength = 16ull * 1024 * 1024 * 1024;

    TransferStorage();

    // "" when taken; "Does Not Exist" or "Invalid" when refused (the root is then unchanged).
    std::string SetRootPath(std::string path);
    std::string RootPath();
    // The peer's path under the root; false (nothing resolved) when refused.
    bool Resolve(const char* peerPath, bool prefixRoot, std::string& resolved);

    void SetMaxIncomingLength(uint64_t length) { maxIncomingLength = length; }
    uint64_t MaxIncomingLength() const { return maxIncomingLength.load(); }
    // Whether a peer's announced length may be written at the destination: not above the limit,
    // nor above the free space there (logged when not).
    bool AnnouncedLengthFits(uint64_t length, const std::string& destination);

    // A fresh scratch name beside the destination; false when no random name could be made.
    static bool MakeScratchPath(const std::string& destination, std::string& scratch);
    // Opens a non-empty file to be sent; `size` is its length (set only when opened).
    static Completion::Code OpenSource(const std::string& path, std::unique_ptr<TransferFile>& input, uint64_t& size);
    // Whether a file may be fetched to `destination` (it is not a folder, its folder can be read).
    static Completion::Code CheckFetchDestination(const std::string& destination);
    // Opens a new scratch file beside `destination`; `scratch` is its path.
    static Completion::Code OpenScratch(const std::string& destination, std::string& scratch,
                                        std::unique_ptr<TransferFile>& output);
    // Serving a put: the announced length fits and a scratch file for `destination` is open.
    Completion::Code OpenIncoming(const std::string& destination, uint64_t length, std::string& scratch,
                                  std::unique_ptr<TransferFile>& output);

    // Closes the item's output and removes its scratch file, where the item has one (a fetch, a
    // served put); `logCode` starts the line that names it.
    void DiscardScratch(const TransferJob& job, TransferItem& item, const char* logCode);

    // The file-system words on the local disk, with peer paths. Each gives the error text the
    // peer is answered with; the strings are empty on success.
    bool List(const char* peerPath, std::vector<FileEntry>& entries, std::string& error);
    std::string DeleteFile(const char* peerPath);
    std::string FreeSpace(const char* peerPath, uint64_t& freeBytes);
    std::string MakeDirectory(const char* peerPath);
    std::string RemoveDirectory(const char* peerPath);

private:
    bool ListDirectory(const std::string& path, std::vector<FileEntry>& entries, std::string& error, bool expectFile);
    bool GetFileProperties(const std::string& path, FileEntry& entry);

    const std::vector<std::string> refusedRootPaths{"ftp://", "http://", "https://"};
    std::mutex rootMutex; // guards rootPath
    std::string rootPath;
    std::atomic<uint64_t> maxIncomingLength{kDefaultMaxIncomingLength};
};

} // namespace Quenta
