#pragma once

#include <QString>

class FirmwareIndex;
struct CloudUpdateContext;
struct HandlerResponse;

// The program's own installer: remembers the one downloaded and validated in this run and, on
// APPLY_SOFTWARE_UPDATE, opens it with the desktop's handler and lets the program quit, only when
// the cached index offers it for this program and its MD5 still matches. Owned by the cloud
// update handler. Threads: the control API's processing thread only.
class InstallerLauncher {
public:
    InstallerLauncher(CloudUpdateContext& context, FirmwareIndex& index);

    // A validated installer download (memory only: installers are purged at every start).
    void Remember(const QString& hash, const QString& fileName, const QString& url);
    void Forget();
    void ApplySoftwareUpdate(HandlerResponse& response);

    const QString& FileName() const { return fileName; }

private:
    CloudUpdateContext& context;
    FirmwareIndex& index;
    QString fileHash;
    QString fileName;
    QString url;
};
