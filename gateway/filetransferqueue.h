#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {
class IDevice;
}

// Sends package files to devices over the protocol library: one transfer at a time per device,
// the others queued behind it in the order they came; transfers to different devices run side
// by side. One per process. When a queued transfer cannot start, it and every transfer queued
// behind it for that device are told false with the reason. Result and progress functions are
// called with the queue's lock held and must not call back into the queue.
class FileTransferQueue {
public:
    // (device, local path, success, message); told once when the transfer has ended.
    using ResultFunction = std::function<bool(const std::string& deviceId, const std::string& localPath, bool ok,
                                              const std::string& message)>;
    // (reporting device's GUID, whole percent as decimal digits)
    using ProgressFunction = std::function<void(const std::string& deviceGuid, const std::string& percent)>;
    // The connected device known under a GUID, or null.
    using DeviceLookup = std::function<std::shared_ptr<Quenta::IDevice>(const std::string& deviceId)>;

    static FileTransferQueue& GetInstance();

    // True: started or queued, and result will be called. False: error says why; no result.
    bool Transfer(const std::string& deviceId, const std::string& localPath, const std::string& remotePath,
                  std::string& error, ResultFunction result, ProgressFunction progress);
    bool Enqueue(const std::string& deviceId, const std::string& localPath, const std::string& remotePath,
                 std::string& error, ResultFunction result, ProgressFunction progress, uint64_t blockSize);

    void OnTransferResult(const std::string& deviceId, const std::string& localPath, bool ok,
                          const std::string& message);
    void OnTransferProgress(const std::string& deviceId, double percent, const std::string& fileName,
                            const std::string& deviceGuid);

    // Where devices are looked up: the process's driver unless replaced (empty restores it).
    void SetDeviceLookup(DeviceLookup lookup);
    // Requests of a device still queued or running.
    std::size_t Pending(const std::string& deviceId);

private:
    struct TransferRequest {
        std::string deviceId;
        std::string localPath;
        std::string remotePath;
        ResultFunction result;
        ProgressFunction progress;
        uint64_t blockSize = 0;
    };

    bool PutfileToDevice(const std::string& deviceId, const std::string& localPath, const std::string& remotePath,
                         std::string& error, uint64_t blockSize);
    void StartNext(const std::string& deviceId);
    // Takes every request of the device out of the queue into _dropped.
    void DropDevice(const std::string& deviceId);
    std::shared_ptr<Quenta::IDevice> FindDevice(const std::string& deviceId);

    std::mutex _mutex;
    std::multimap<std::string, TransferRequest> _requests;
    std::vector<TransferRequest> _dropped; // taken out by a failed start, told by its caller
    DeviceLookup _lookup;
};
