#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quenta {
class IDevice;
class IQuentaDriver;
} // namespace Quenta

namespace Veyra {

// The bridge's file requests: each is posted to the driver thread, and its completion is called
// exactly once, by the transfer it was handed to or with a failure when the driver stopped before
// the request ran. Owned by the bridge; it keeps no state of its own beyond the two functions its
// owner gives it.
// Threads: any thread. The posted work runs on the driver thread, where `post` runs it.
class BridgeFileRequests {
public:
    using FileCallback = std::function<void(bool, const std::string&)>;
    using FilePairs = std::vector<std::pair<std::string, std::string>>; // (local, remote)
    // Runs the work on the driver thread while the driver runs; false (nothing posted) otherwise.
    using Post = std::function<bool(std::function<void(Quenta::IQuentaDriver&)>)>;
    // The device of that GUID on the driver thread; null when unknown.
    using FindDevice = std::function<std::shared_ptr<Quenta::IDevice>(const std::string&)>;
    static constexpr std::uint64_t kBlockSize = 64000;

    BridgeFileRequests(Post post, FindDevice findDevice) : post(std::move(post)), findDevice(std::move(findDevice)) {}

    // False (and no call of the callback) when nothing was posted.
    bool FetchFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback callback);
    bool TransmitFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback callback);
    bool GetFile(const std::string& guid, const std::string& localPath, const std::string& remotePath,
                 FileCallback callback);
    bool SendFile(const std::string& guid, const std::string& localPath, const std::string& remotePath,
                  FileCallback callback);

private:
    struct Completion;
    bool postRequest(FileCallback callback, std::function<void(Quenta::IQuentaDriver&, Completion&)> work);

    const Post post;
    const FindDevice findDevice;
};

} // namespace Veyra
