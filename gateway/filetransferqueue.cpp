#include "filetransferqueue.h"

#include "abslog.h"
#include "configmanager.h"
#include "gatewayiocontext.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/iquenta_driver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cmath>

FileTransferQueue& FileTransferQueue::GetInstance()
{
    static FileTransferQueue queue;
    return queue;
}

void FileTransferQueue::SetDeviceLookup(DeviceLookup lookup)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _lookup = std::move(lookup);
}

std::size_t FileTransferQueue::Pending(const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _requests.count(deviceId);
}

bool FileTransferQueue::Transfer(const std::string& deviceId, const std::string& localPath,
                                 const std::string& remotePath, std::string& error, ResultFunction result,
                                 ProgressFunction progress)
{
    const uint64_t blockSize = ConfigManager::GetInstance()->GetBlockSize();
    return Enqueue(deviceId, localPath, remotePath, error, std::move(result), std::move(progress), blockSize);
}

bool FileTransferQueue::Enqueue(const std::string& deviceId, const std::string& localPath,
                                const std::string& remotePath, std::string& error, ResultFunction result,
                                ProgressFunction progress, uint64_t blockSize)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _requests.emplace(
        deviceId, TransferRequest{deviceId, localPath, remotePath, std::move(result), std::move(progress), blockSize});
    if (_requests.count(deviceId) != 1)
        return true;
    if (PutfileToDevice(deviceId, localPath, remotePath, error, blockSize))
        return true;
    // The only entry was this one: false tells the caller, no result follows.
    _dropped.clear();
    return false;
}

std::shared_ptr<Quenta::IDevice> FileTransferQueue::FindDevice(const std::string& deviceId)
{
    if (_lookup)
        return _lookup(deviceId);
    Quenta::IQuentaDriver* driver = Quenta::CreateDriver();
    const auto service = driver ? Quenta::DiscoveryServiceOf(*driver) : nullptr;
    Quenta::IDeviceList* list = service ? service->GetDeviceList() : nullptr;
    return list ? Quenta::DeviceOf(list->GetDeviceByGuid(deviceId)) : nullptr;
}

bool FileTransferQueue::PutfileToDevice(const std::string& deviceId, const std::string& localPath,
                                        const std::string& remotePath, std::string& error, uint64_t blockSize)
{
    const auto device = FindDevice(deviceId);
    if (!device || !device->IsConnected()) {
        ABSLoggable::GetInstance(WARNING) << "PutfileToDevice: device: " << deviceId << " not found"
                                          << "endabsl";
        error = "Online Device not found";
        DropDevice(deviceId);
        return false;
    }
    auto onResult = [deviceId, localPath](bool ok, const std::string& message) {
        boost::asio::io_context* context = GatewayIoContext();
        if (!context) {
            ABSLoggable::GetInstance(WARNING)
                << "PutfileToDevice: result for " << deviceId << " dropped: the gateway is stopped"
                << "endabsl";
            return;
        }
        boost::asio::post(*context, [deviceId, localPath, ok, message] {
            GetInstance().OnTransferResult(deviceId, localPath, ok, message);
        });
    };
    if (!device->PutFile(localPath, remotePath, blockSize, std::move(onResult))) {
        error = "Send file to device failed";
        DropDevice(deviceId);
        return false;
    }
    // The library keeps one progress function for all transfers: the last one installed.
    device->SetFileTransferProgressCallback(
        [deviceId](double& percent, const std::string& fileName, const std::string& deviceGuid) {
            GetInstance().OnTransferProgress(deviceId, percent, fileName, deviceGuid);
        });
    return true;
}

void FileTransferQueue::DropDevice(const std::string& deviceId)
{
    const auto range = _requests.equal_range(deviceId);
    for (auto entry = range.first; entry != range.second; ++entry)
        _dropped.push_back(std::move(entry->second));
    _requests.erase(range.first, range.second);
}

void FileTransferQueue::StartNext(const std::string& deviceId)
{
    const auto found = _requests.find(deviceId);
    if (found == _requests.end())
        return;
    const TransferRequest next = found->second;
    std::string error;
    if (!PutfileToDevice(deviceId, next.localPath, next.remotePath, error, next.blockSize)) {
        // The one that could not start and everything queued behind it are told; a queued
        // request's caller was promised its result.
        std::vector<TransferRequest> dropped;
        dropped.swap(_dropped);
        for (const TransferRequest& request : dropped)
            if (request.result)
                request.result(deviceId, request.localPath, false, error);
    }
}

void FileTransferQueue::OnTransferResult(const std::string& deviceId, const std::string& localPath, bool ok,
                                         const std::string& message)
{
    std::lock_guard<std::mutex> guard(_mutex);
    const auto found = _requests.find(deviceId);
    if (found != _requests.end()) {
        const ResultFunction result = std::move(found->second.result);
        _requests.erase(found);
        if (result)
            result(deviceId, localPath, ok, message);
    }
    StartNext(deviceId);
}

void FileTransferQueue::OnTransferProgress(const std::string& deviceId, double percent, const std::string& fileName,
                                           const std::string& deviceGuid)
{
    // A percentage outside 0..100 (or not a number) from a peer is clamped before it is shown.
    const double bounded = std::isnan(percent) ? 0.0 : std::clamp(percent, 0.0, 100.0);
    const int whole = static_cast<int>(std::floor(bounded));
    std::lock_guard<std::mutex> guard(_mutex);
    // The library keeps one progress function for all transfers: the reporting device's own
    // request hears it, the request the function was made for only when the device is not queued.
    auto found = _requests.find(deviceGuid);
    if (found == _requests.end())
        found = _requests.find(deviceId);
    if (found == _requests.end())
        return;
    ABSLoggable::GetInstance(INFO) << "GUID : " << deviceGuid << " File Name: " << fileName
                                   << " File transfer percentage : " << whole << "%"
                                   << "endabsl";
    if (found->second.progress)
        found->second.progress(deviceGuid, std::to_string(whole));
}
