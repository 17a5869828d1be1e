#include "driver/folder_navigator.h"

#include "driver/driver_services.h"
#include "storage/istorage.h"

#include <algorithm>

namespace Quenta {

namespace {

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

} // namespace

FolderNavigator::FolderNavigator()
{
    SetLogModuleName("QDRV");
}

void FolderNavigator::SetCurrentFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(lock);
    currentFolder = folder;
}

std::string FolderNavigator::GetCurrentFolder() const
{
    std::lock_guard<std::mutex> guard(lock);
    return currentFolder;
}

void FolderNavigator::MakeAbsolutePath(std::string& path) const
{
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.empty() && path.front() == '/')
        return;
    const std::string folder = GetCurrentFolder();
    path = path == "." ? folder : Join(folder, path);
}

void FolderNavigator::List(DriverDiscovery* service, const std::string& path, FolderListing& out,
                           unsigned recursive) const
{
    if (!service) {
        LogAtLevel(LogLevel::Error, "QN6400E no discovery service");
        return;
    }
    const auto storage = service->GetStorage();
    if (!storage) {
        LogAtLevel(LogLevel::Error, "QN6401E no storage");
        return;
    }
    for (const std::string& name : storage->GetDescriptorForPath(path.c_str(), recursive)) {
        std::string value;
        if (storage->GetValueForPath(name.c_str(), "variant", value) != IStorage::PathOk)
            value.clear();
        out.emplace_back(name, value);
    }
}

Json::Value FolderNavigator::ChangeFolder(std::string path, DriverDiscovery* service)
{
    Json::Value reply(Json::objectValue);
    const std::string folder = GetCurrentFolder();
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
        const auto storage = service ? service->GetStorage() : nullptr;
        if (!service || !storage) {
            LogAtLevel(LogLevel::Error, service ? "QN6401E no storage" : "QN6400E no discovery service");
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
    return reply;
}

Json::Value FolderNavigator::ListingReply(const FolderListing& listing)
{
    Json::Value reply(Json::arrayValue);
    for (const auto& [name, value] : listing) {
        Json::Value entry(Json::objectValue);
        entry["path"] = name;
        entry["value"] = value;
        reply.append(entry);
    }
    return reply;
}

} // namespace Quenta
