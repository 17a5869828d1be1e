// What the driver itself reads and writes in the storage tree: the folder navigator ("cd", "ls",
// "rls" for peers and the same listings for the host), the device name, and two rules.

#include "driver/quentadriver.h"

#include "storage/istorage.h"
#include "transport/networkinterface.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

#include <algorithm>
#include <sstream>

namespace Quenta {

namespace {

constexpr const char* kDeviceNameKey = "/configuration/device/name";
constexpr const char* kLazyConnectKey = "/configuration/network/rules/connect/lazy";
constexpr const char* kParentPathsKey = "/configuration/network/rules/security/allowparentpaths";

// The folder joined with a relative path: one '/' between them, none added after a folder that
// ends with one, and the folder alone for an empty path.
std::string Join(const std::string& folder, const std::string& path)
{
    if (path.empty())
        return folder;
    if (!folder.empty() && folder.back() == '/')
        return folder + path;
    return folder + "/" + path;
}

// "<prefix><key> returned": the status text follows as the logged value.
std::string StatusMessage(const char* prefix)
{
    std::string text(prefix);
    text.append(kDeviceNameKey);
    text.append(" returned");
    return text;
}

} // namespace

bool QuentaDriver::ReadConfigFlag()
{
    const auto storage = GetStorage();
    if (!storage)
        return false;
    Json::Value value;
    if (storage->GetValueForPath(kLazyConnectKey, "variant", value) != IStorage::PathOk)
        return false;
    return value.isBool() && value.asBool();
}

bool QuentaDriver::ParentPathsAllowed()
{
    const auto service = GetDiscovery();
    if (!service)
        return false;
    const auto storage = service->GetStorage();
    if (!storage) {
        Log(LogLevel::Warning, "QN7885W ParentPathsAllowed: Storage not found");
        return false;
    }
    Json::Value value;
    if (storage->GetValueForPath(kParentPathsKey, "variant", value) != IStorage::PathOk) {
        Log(LogLevel::Detail, "QN7884W ParentPathsAllowed: Parameter not found");
        return false;
    }
    if (!value.isBool()) {
        Log(LogLevel::Error, "QN7883E ParentPathsAllowed: Parameter is not boolean");
        return false;
    }
    return value.asBool();
}

void QuentaDriver::SetCurrentFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(folderLock);
    currentFolder = folder;
}

std::string QuentaDriver::GetCurrentFolder()
{
    std::lock_guard<std::mutex> lock(folderLock);
    return currentFolder;
}

void QuentaDriver::MakeAbsolutePath(std::string& path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.front() == '/')
        return;
    const std::string folder = GetCurrentFolder();
    path = path == "." ? folder : Join(folder, path);
}

void QuentaDriver::ListFolder(const std::string& path, FolderListing& out, unsigned recursive)
{
    const auto service = GetDiscovery();
    if (!service) {
        Log(LogLevel::Error, "QN6400E no discovery service");
        return;
    }
    const auto storage = service->GetStorage();
    if (!storage) {
        Log(LogLevel::Error, "QN6401E no storage");
        return;
    }
    for (const std::string& name : storage->GetDescriptorForPath(path.c_str(), recursive)) {
        std::string value;
        if (storage->GetValueForPath(name.c_str(), "variant", value) != IStorage::PathOk)
            value.clear();
        out.emplace_back(name, value);
    }
}

void QuentaDriver::ListStorageFolder(const std::string& path, FolderListing& out)
{
    ListFolder(path, out, 0);
}

void QuentaDriver::ListStorageFolderRecursive(const std::string& path, FolderListing& out)
{
    ListFolder(path, out, 1);
}

void QuentaDriver::SendFolderReply(MessageSignalData& data, const char* word, const std::string& json)
{
    const Message* request = data.Command();
    MessageForwardInfo header = request->GetMessageForwardInfo();
    std::ostringstream out;
    header.PutMessageForwardHeader(out);
    out << '@' << word << ' ' << json << '\n';
    const std::string line = out.str();
    auto* source = static_cast<Socket*>(data.Source());
    if (data.IsReliableTransport() && data.ConnHandle())
        data.ConnHandle()->SendData(line, false);
    RecordReply(source, header.GetIdHash(), line);
}

void QuentaDriver::HandleChangeFolder(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        if (const auto callback = CopyCallback(changeFolderReplyCallback))
            callback(data);
        return;
    }
    std::string path = message->GetParamValue(PARAM_PATH);
    Json::Value reply(Json::objectValue);
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(folderLock);
        folder = currentFolder;
    }
    if (path.empty() || path == ".") {
        reply["path"] = folder;
    } else if (path == "/" || path == "~") {
        SetCurrentFolder("/");
        reply["path"] = "/";
    } else if (path == "..") {
        const std::size_t slash = folder.rfind('/');
        std::string parent = (slash == std::string::npos || slash == 0) ? "/" : folder.substr(0, slash);
        SetCurrentFolder(parent);
        reply["path"] = parent;
    } else {
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path.front() != '/')
            path = Join(folder, path);
        const auto service = GetDiscovery();
        const auto storage = service ? service->GetStorage() : nullptr;
        if (!service || !storage) {
            Log(LogLevel::Error, service ? "QN6401E no storage" : "QN6400E no discovery service");
            reply["error"] = "Storage Error";
        } else {
            Json::Value value;
            if (storage->GetValueForPath(path.c_str(), "variant", value) != IStorage::PathOk) {
                reply["error"] = "Path not found";
            } else {
                SetCurrentFolder(path);
                reply["path"] = path;
            }
        }
    }
    SendFolderReply(data, "cd", CompactJson(reply));
}

void QuentaDriver::HandleList(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        if (const auto callback = CopyCallback(listReplyCallback))
            callback(data);
        return;
    }
    std::string path = message->GetParamValue(PARAM_PATH);
    MakeAbsolutePath(path);
    FolderListing listing;
    ListStorageFolder(path, listing);
    Json::Value reply(Json::arrayValue);
    for (const auto& [name, value] : listing) {
        Json::Value entry(Json::objectValue);
        entry["path"] = name;
        entry["value"] = value;
        reply.append(entry);
    }
    SendFolderReply(data, "ls", CompactJson(reply));
}

void QuentaDriver::HandleRecursiveList(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        if (const auto callback = CopyCallback(recursiveListReplyCallback))
            callback(data);
        return;
    }
    std::string path = message->GetParamValue(PARAM_PATH);
    MakeAbsolutePath(path);
    FolderListing listing;
    ListStorageFolderRecursive(path, listing);
    Json::Value reply(Json::arrayValue);
    for (const auto& [name, value] : listing) {
        Json::Value entry(Json::objectValue);
        entry["path"] = name;
        entry["value"] = value;
        reply.append(entry);
    }
    SendFolderReply(data, "rls", CompactJson(reply));
}

bool QuentaDriver::UpdateDeviceName()
{
    const auto storage = GetStorage();
    if (!storage)
        return true;
    std::string name;
    const IStorage::STATUS status = storage->GetValueForPath(kDeviceNameKey, "variant", name);
    if (status != IStorage::PathOk) {
        LogWith(LogLevel::Error, StatusMessage("QN7856E GetValueForPath on "), storage->GetStatusString(status));
        return false;
    }
    if (!name.empty()) {
        LogWith(LogLevel::Info, "QN7860I Device Name", name);
        return true;
    }
    std::string host;
    try {
        host = QuentaHost().Name();
    } catch (const std::exception&) {
        host.clear();
    }
    if (host.empty()) {
        Log(LogLevel::Error, "QN7857E host_name returned empty");
        return false;
    }
    const IStorage::STATUS written = storage->SetValueForPath(kDeviceNameKey, "variant", Json::Value(host), false);
    if (written != IStorage::PathOk) {
        LogWith(LogLevel::Error, StatusMessage("QN7858E SetValueForPath on "), storage->GetStatusString(written));
        return false;
    }
    LogWith(LogLevel::Info, "QN7859I Device name changed to", host);
    return true;
}

} // namespace Quenta
