#pragma once
// The driver's own folder navigator over the storage tree: the current folder of "cd", the
// listings of "ls" and "rls", and the paths made absolute against the current folder. Owned by
// value by QuentaDriver. Any thread: the current folder is under one mutex, never held while
// the storage is read.

#include "driver/iquenta_driver.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <json/value.h>

#include <mutex>
#include <string>

namespace Quenta {

class DriverDiscovery;

class QLINK_API FolderNavigator : public QuentaLoggable {
public:
    FolderNavigator();

    void SetCurrentFolder(const std::string& folder);
    std::string GetCurrentFolder() const;
    // Backslashes become slashes; a relative path is joined to the current folder.
    void MakeAbsolutePath(std::string& path) const;
    // The descriptors under the path (and their values) from the service's storage.
    void List(DriverDiscovery* service, const std::string& path, FolderListing& out, unsigned recursive) const;
    // A "cd" request: the reply object ("path", or "error"); the current folder follows it.
    Json::Value ChangeFolder(std::string path, DriverDiscovery* service);
    // The reply body of "ls" and "rls": an array of {"path", "value"}.
    static Json::Value ListingReply(const FolderListing& listing);

private:
    mutable std::mutex lock; // guards the current folder
    std::string currentFolder{"/"};
};

} // namespace Quenta
