#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// One venue copy a device holds, as its manifest describes it. A plain value.
struct RemoteManifestEntry {
    std::int64_t timestamp = 0;
    QString name;
    QString fileVersion;
    QString guid; // the device it came from
};

// What a fetch of the devices' venue copies found: the newest copy in a supported format (its
// folder in the save cache once unpacked, else empty) and every accepted manifest, in the order
// read. A plain value.
struct RemoteSaveResult {
    QString venuePath;
    std::int64_t timestamp = 0;
    QString name;
    QString fileVersion;
    QString guid;
    std::vector<RemoteManifestEntry> manifests;
};

// What the file management handler needs for "FETCH_REMOTE_SAVES": ask every connected device for
// its venue copy; the completion gets the result and its message once, on the caller's thread
// (the message-processing thread). Implemented by the device save coordinator; held without
// owning it.
class IRemoteSaveFetcher {
public:
    using Completion = std::function<void(RemoteSaveResult result, QString message)>;

    virtual ~IRemoteSaveFetcher() = default;

    virtual void FetchManifests(Completion completion) = 0;
};
