#include "bridge/bridgefilerequests.h"

#include "clientlog/clientlog.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"
#include "qlink/services/ifile_transfer_service.h"

namespace Veyra {

// A file request's completion that is called once in any case: by the transfer it was handed to,
// or with a failure when the request is dropped unrun (the driver stopped before it ran).
struct BridgeFileRequests::Completion {
    explicit Completion(FileCallback callback) : callback(std::move(callback)) {}
    ~Completion()
    {
        if (!handed && callback)
            callback(false, "The driver stopped before the file request ran");
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    // Hands the callback on; it is called by its new holder, or not at all.
    FileCallback Take()
    {
        handed = true;
        return callback;
    }

    FileCallback callback;
    bool handed = false;
};

bool BridgeFileRequests::postRequest(FileCallback callback,
                                     std::function<void(Quenta::IQuentaDriver&, Completion&)> work)
{
    auto completion = std::make_shared<Completion>(std::move(callback));
    const bool posted =
        post([completion, work = std::move(work)](Quenta::IQuentaDriver& driver) { work(driver, *completion); });
    if (!posted)
        completion->Take(); // the caller hears it from the result
    return posted;
}

bool BridgeFileRequests::FetchFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                    FileCallback callback)
{
    return postRequest(std::move(callback), [guids, files](Quenta::IQuentaDriver& driver, Completion& done) {
        auto callback = done.Take(); // a driver without a file service drops the request, as before
        if (Quenta::IFileTransferService* transfers = driver.GetFileTransferService())
            transfers->QueueGetFile(guids, files, kBlockSize, callback);
    });
}

bool BridgeFileRequests::TransmitFiles(const std::vector<std::string>& guids, const FilePairs& files,
                                       FileCallback callback)
{
    return postRequest(std::move(callback), [guids, files](Quenta::IQuentaDriver& driver, Completion& done) {
        auto callback = done.Take(); // a driver without a file service drops the request, as before
        if (Quenta::IFileTransferService* transfers = driver.GetFileTransferService())
            transfers->QueuePutFile(guids, files, kBlockSize, callback);
    });
}

bool BridgeFileRequests::GetFile(const std::string& guid, const std::string& localPath, const std::string& remotePath,
                                 FileCallback callback)
{
    return postRequest(std::move(callback),
                       [this, guid, localPath, remotePath](Quenta::IQuentaDriver&, Completion& done) {
                           VCLIENT_INFO("GUID=" + guid + " LocalPath=" + localPath + " RemotePath=" + remotePath);
                           const auto device = findDevice(guid);
                           auto callback = done.Take(); // a device that is not connected drops the request
                           if (device && device->IsConnected())
                               device->GetFile(localPath, remotePath, kBlockSize, callback);
                       });
}

bool BridgeFileRequests::SendFile(const std::string& guid, const std::string& localPath, const std::string& remotePath,
                                  FileCallback callback)
{
    return postRequest(std::move(callback),
                       [this, guid, localPath, remotePath](Quenta::IQuentaDriver&, Completion& done) {
                           VCLIENT_INFO("GUID=" + guid + " LocalPath=" + localPath + " RemotePath=" + remotePath);
                           const auto device = findDevice(guid);
                           auto callback = done.Take();
                           if (device && device->IsConnected())
                               device->PutFile(localPath, remotePath, kBlockSize, callback);
                       });
}

} // namespace Veyra
