#pragma once

#include "SaveLoadCoordinator/autosaveprocessor.h"
#include "remotepartners.h"

#include <QObject>
#include <QString>
#include <QVersionNumber>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class QTimer;
class QtFileSystemInterface;

// The devices and their file transfers as the device save coordinator uses them. In the program,
// the model client's facade; completions come on protocol threads. Any thread.
class IDeviceFileTransfers {
public:
    using FilePairs = std::vector<std::pair<std::string, std::string>>; // (local, remote)
    using FileCallback = std::function<void(bool success, const std::string& status)>;

    virtual ~IDeviceFileTransfers() = default;

    // The physical devices matched with the venue's online simulated devices.
    virtual std::vector<std::string> SaveTargets() = 0;
    // The connected network devices.
    virtual std::vector<std::string> ConnectedDevices() = 0;
    virtual void SetStorageRoot(const std::string& folder) = 0;
    // False when the request was not issued: its completion never runs.
    virtual bool GetFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion) = 0;
    virtual bool PutFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback completion) = 0;
};

// Brings a fetch's transfer completions from protocol threads to the thread that asked for the
// fetch. One per fetch, made by FetchManifests on that thread; held by a shared pointer, so a
// completion that outlives its fetch finds it gone (deleted on its own thread) or stale.
class FetchQueuePump : public QObject {
    Q_OBJECT
public:
    FetchQueuePump(std::function<void()> manifestsReady, std::function<void()> venueReady);

    std::atomic<int> outstandingFetches{0};

public slots:
    void FetchReady(bool isVenue);

private:
    std::function<void()> manifestsReady;
    std::function<void()> venueReady;
};

// Sends the recovery copy to the devices of the venue and fetches the copies the devices hold.
// Made once by the application, kept for the program's life.
// Threads: UpdateDeviceQueue and TransmitDeviceUpdates on the autosave worker only (the device
// queue is touched nowhere else); FetchManifests and everything of a fetch on the
// message-processing thread; transfer completions on protocol threads.
class DeviceSaveCoordinator : public IDeviceSaveQueue, public IRemoteSaveFetcher {
public:
    static constexpr const char* RemoteManifestPath = "/mnt/data/storage/MalvManifest.json";
    static constexpr const char* RemoteVenuePath = "/mnt/data/storage/MalvVenue.zip";
    static constexpr int MaxDevicesPerTransmit = 10;
    static constexpr int FetchTimeoutMs = 30000;
    // Fetched manifests hold four short fields; a real one is far below this.
    static constexpr std::int64_t ManifestBytes = 64 * 1024;
    // A file name in the cache made from a device's venue name is at most this long.
    static constexpr int CacheNameLength = 100;

    DeviceSaveCoordinator(const QString& dataFolder, const QString& cacheFolder, QtFileSystemInterface* fileSystem,
                          IDeviceFileTransfers* transfers);
    ~DeviceSaveCoordinator() override;

    // Seam for tests: how long a fetch waits for its devices.
    void SetFetchTimeout(int milliseconds) { fetchTimeoutMs = milliseconds; }

    // IDeviceSaveQueue
    void UpdateDeviceQueue(bool saved) override;
    void TransmitDeviceUpdates() override;

    // IRemoteSaveFetcher
    void FetchManifests(Completion completion) override;

    // The file name (without extension) the save cache gives a venue name: one plain name.
    static QString CacheName(const QString& venueName);

    // What waits for a transmission, front first; for tests.
    std::vector<std::string> PendingDevices() const { return {pendingDevices.begin(), pendingDevices.end()}; }

private:
    enum class Stage { Idle, Manifests, Venue };

    void FetchManifestComplete(std::uint64_t request);
    void FetchVenueComplete(std::uint64_t request);
    void Finish(const RemoteSaveResult& result);
    IDeviceFileTransfers::FileCallback ManifestCompletion();
    IDeviceFileTransfers::FileCallback VenueCompletion();
    static void OnTxCallback(bool success, const std::string& status);

    const QVersionNumber supportedVersion{1, 8};
    QtFileSystemInterface* fileSystem;
    IDeviceFileTransfers* transfers;
    QString dataFolder;
    QString cacheFolder;
    std::pair<std::string, std::string> manifestTransfer; // (local, remote)
    std::pair<std::string, std::string> venueTransfer;

    // The device queue: autosave worker only.
    std::unordered_set<std::string> knownDevices;
    std::deque<std::string> pendingDevices;

    // The current fetch: message-processing thread only.
    int fetchTimeoutMs = FetchTimeoutMs;
    Completion completion;
    std::shared_ptr<FetchQueuePump> fetchQueuePump;
    std::unique_ptr<QTimer> fetchTimer;
    std::uint64_t request = 0;
    Stage stage = Stage::Idle;
    RemoteSaveResult fetchResult;
    QString chosenCacheName;
};
