/*
 * Queues devices for copies of the recovery save and, in the other direction, fetches saves back
 * from connected devices in two stages: first the manifests, then the archive of the device whose
 * manifest has the newest timestamp. Transfer completions reach the fetching thread through a pump
 * object made for that fetch, and a stage and a request number then decide whether they still
 * count. A fetch that no newer one replaces ends in Finish, which hands the result to the caller.
 * The sending half works on its own queue and shares with the fetching half only what the
 * constructor sets.
 */
#include "SaveLoadCoordinator/devicesavecoordinator.h"

#include "filelimits.h"
#include "fsinternal.h"
#include "qtfilesysteminterface.h"
#include "safefile.h"

#include "modelcontract/interfaces/deviceguidcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <sstream>

namespace {

const QString FetchCompleted = QStringLiteral("fetch completed!!");

std::string ThreadText()
{
    std::ostringstream text;
    text << QThread::currentThreadId();
    return text.str();
}

// Holds the pump on any thread; the last holder has it deleted on its own thread.
std::shared_ptr<FetchQueuePump> MakePump(std::function<void()> manifests, std::function<void()> venue)
{
    // A transfer completion can be the last holder, and a plain delete on its thread could run
    // while the pump's own thread is delivering it an event.
    return std::shared_ptr<FetchQueuePump>(new FetchQueuePump(std::move(manifests), std::move(venue)),
                                           [](FetchQueuePump* pump) { pump->deleteLater(); });
}

void Post(const std::weak_ptr<FetchQueuePump>& weak, bool isVenue)
{
    // The queued call runs later, from the event loop of the pump's thread, even when the poster
    // is already on that thread. A completion invoked inside FetchManifests therefore cannot
    // re-enter it. Qt drops the call if the pump is deleted first.
    if (const std::shared_ptr<FetchQueuePump> pump = weak.lock())
        QMetaObject::invokeMethod(pump.get(), "FetchReady", Qt::QueuedConnection, Q_ARG(bool, isVenue));
    else
        FS_LOG(Warning, "DeviceSaveCoordinator", "OnManifestRXCallback triggered while fetchQueuePump Not Set");
}

} // namespace

FetchQueuePump::FetchQueuePump(std::function<void()> manifests, std::function<void()> venue)
    : manifestsReady(std::move(manifests)),
      venueReady(std::move(venue))
{}

// Needs no request number of its own: the two functions were bound to one when the fetch began.
void FetchQueuePump::FetchReady(bool isVenue)
{
    if (isVenue)
        venueReady();
    else
        manifestsReady();
}

DeviceSaveCoordinator::DeviceSaveCoordinator(const QString& dataFolderArg, const QString& cacheFolderArg,
                                             QtFileSystemInterface* fileSystemArg, IDeviceFileTransfers* transfersArg)
    : fileSystem(fileSystemArg),
      transfers(transfersArg),
      dataFolder(dataFolderArg),
      cacheFolder(cacheFolderArg)
{
    manifestTransfer = {QFile::encodeName(dataFolder + "/MalvManifest.json").toStdString(), RemoteManifestPath};
    venueTransfer = {QFile::encodeName(dataFolder + "/recovery.zip").toStdString(), RemoteVenuePath};
}

DeviceSaveCoordinator::~DeviceSaveCoordinator() = default;

// Works by subtraction: gone starts as the known devices and loses the current targets, idle
// starts the same and loses those already waiting. With A, B, C known, B waiting and targets A, B,
// D, gone ends as C and idle as A. D is queued at once as new, and a save adds A, giving B, D, A.
void DeviceSaveCoordinator::UpdateDeviceQueue(bool saved)
{
    const std::vector<std::string> targets = transfers ? transfers->SaveTargets() : std::vector<std::string>{};
    std::unordered_set<std::string> gone = knownDevices;
    std::unordered_set<std::string> idle = knownDevices;
    for (const std::string& guid : targets) {
        gone.erase(guid);
        // The insert succeeds only for a device not yet known, so a GUID listed twice among the
        // targets is queued once.
        if (knownDevices.insert(guid).second)
            pendingDevices.push_back(guid);
    }
    for (auto it = pendingDevices.begin(); it != pendingDevices.end();) {
        // Has to come before the erase below, which invalidates the iterator. It also keeps a
        // waiting device from being queued a second time after a save.
        idle.erase(*it);
        if (gone.count(*it))
            it = pendingDevices.erase(it);
        else
            ++it;
    }
    // A forgotten device counts as new when it returns and is then queued without waiting for a
    // save.
    for (const std::string& guid : gone) {
        knownDevices.erase(guid);
        idle.erase(guid);
    }
    if (saved)
        for (const std::string& guid : idle)
            pendingDevices.push_back(guid);
}

// Takes at most ten devices per call, so 23 waiting devices need three calls of 10, 10 and 3. They
// leave pendingDevices but stay in knownDevices, which is how UpdateDeviceQueue later sees them as
// idle.
void DeviceSaveCoordinator::TransmitDeviceUpdates()
{
    if (pendingDevices.empty() || !transfers)
        return;
    std::vector<std::string> batch;
    while (!pendingDevices.empty() && static_cast<int>(batch.size()) < MaxDevicesPerTransmit) {
        FS_LOG(Debug, "DeviceSaveCoordinator::TransmitDeviceUpdates", "Auto saving to: {}", pendingDevices.front());
        batch.push_back(pendingDevices.front());
        pendingDevices.pop_front();
    }
    // A refused send waits, as a failed one does, for the next recovery save to queue it again.
    transfers->PutFiles(batch, {venueTransfer, manifestTransfer}, &DeviceSaveCoordinator::OnTxCallback);
}

// Static and limited to logging, so it touches no member from the thread it is called on.
void DeviceSaveCoordinator::OnTxCallback(bool success, const std::string& status)
{
    FS_LOG(Debug, "DeviceSaveCoordinator::OnTxCallback", "Tx Complete: Success: {}, status: {}", success, status);
}

// Replaces separators, colons and control characters one for one, then each pair of dots: "../x"
// becomes ".._x" and then "__x". An empty name becomes "venue", and ".a" becomes "venue.a".
QString DeviceSaveCoordinator::CacheName(const QString& venueName)
{
    QString name;
    for (const QChar c : venueName) {
        const bool unsafe = c == '/' || c == '\\' || c == ':' || c.unicode() < 0x20 || c.unicode() == 0x7f;
        name.append(unsafe ? QChar('_') : c);
    }
    name.replace(QStringLiteral(".."), QStringLiteral("_"));
    // Trimming follows the cut, since the cut itself can leave a space at the end. The empty test
    // comes after both because a name of spaces is empty only now.
    name = name.left(CacheNameLength).trimmed();
    if (name.isEmpty() || name.startsWith('.'))
        name.prepend(QStringLiteral("venue"));
    return name;
}

// The callback holds the pump weakly and not the coordinator, so a late completion can do no more
// than log. Failure counts as an answer too: that device simply adds no manifest to the cache
// folder.
IDeviceFileTransfers::FileCallback DeviceSaveCoordinator::ManifestCompletion()
{
    std::weak_ptr<FetchQueuePump> weak = fetchQueuePump;
    return [weak](bool success, const std::string& status) {
        FS_LOG(Debug, "DeviceSaveCoordinator::OnManifestRxCallback",
               "Manifest Fetch results: Success: {}, Status: {}, Callback Thread: {}", success, status, ThreadText());
        const std::shared_ptr<FetchQueuePump> pump = weak.lock();
        if (!pump) {
            FS_LOG(Warning, "DeviceSaveCoordinator::OnManifestRxCallback",
                   "OnManifestRXCallback triggered while fetchQueuePump Not Set");
            return;
        }
        // fetch_sub returns the value before the subtraction. With three devices the callbacks see
        // 3, 2 and 1, and exactly one of them posts, whichever threads they run on.
        if (pump->outstandingFetches.fetch_sub(1) == 1) {
            FS_LOG(Debug, "DeviceSaveCoordinator::OnManifestRxCallback", "All Manifests Retrieved, queuing pump");
            Post(weak, false);
        }
    };
}

// One device is asked for the venue, so nothing is counted. A failed transfer is posted as well,
// and FetchVenueComplete judges by the file it finds.
IDeviceFileTransfers::FileCallback DeviceSaveCoordinator::VenueCompletion()
{
    std::weak_ptr<FetchQueuePump> weak = fetchQueuePump;
    return [weak](bool success, const std::string& status) {
        FS_LOG(Debug, "DeviceSaveCoordinator::OnVenueRxCallback",
               "Venue Rx Response from Quenta: Success: {}, Status: {}", success, status);
        Post(weak, true);
    };
}

void DeviceSaveCoordinator::FetchManifests(Completion completionArg)
{
    if (transfers)
        transfers->SetStorageRoot(QFile::encodeName(cacheFolder).toStdString());
    completion = std::move(completionArg);
    const std::uint64_t current = ++request;
    // The earlier fetch's pump goes: its late completions find nothing to post to.
    fetchQueuePump =
        MakePump([this, current] { FetchManifestComplete(current); }, [this, current] { FetchVenueComplete(current); });
    fetchResult = RemoteSaveResult();
    chosenCacheName.clear();
    stage = Stage::Manifests;

    // FetchManifestComplete reads all the JSON files in this folder, so one left by an earlier
    // fetch would pass for an answer to this one.
    QDir(cacheFolder).removeRecursively();
    QDir().mkpath(cacheFolder);

    std::vector<std::string> targets = transfers ? transfers->ConnectedDevices() : std::vector<std::string>{};
    std::vector<std::string> usable;
    for (const std::string& guid : targets) {
        // The GUID names its manifest's file in the cache: only a plain name is fetched.
        if (!IsSafeDeviceGuid(guid)) {
            FS_LOG(Warning, "DeviceSaveCoordinator::FetchManifests", "Device not fetched, its GUID is no file name");
            continue;
        }
        FS_LOG(Debug, "DeviceSaveCoordinator::FetchManifests", "Device to be fetched: {}", guid);
        usable.push_back(guid);
    }
    // Set in full before the first request goes out. Counting up inside the loop would let a quick
    // answer bring the count to zero while devices are still unasked.
    fetchQueuePump->outstandingFetches = static_cast<int>(usable.size());
    // Captures the current pump, so it has to be made after the pump is replaced.
    const IDeviceFileTransfers::FileCallback manifestDone = ManifestCompletion();
    for (const std::string& guid : usable) {
        const QString local = cacheFolder + "/" + QString::fromStdString(guid) + ".json";
        // A request not issued never completes: it counts as answered now.
        if (!transfers->GetFiles({guid}, {{QFile::encodeName(local).toStdString(), RemoteManifestPath}}, manifestDone))
            manifestDone(false, "the request was not issued");
    }
    FS_LOG(Debug, "DeviceSaveCoordinator::FetchManifests", "Number to be Fetched: {}, Rx Thread: {}", usable.size(),
           ThreadText());
    // With nothing asked, no completion would post, so the caller gets its empty result within
    // this call.
    if (usable.empty()) {
        Finish(RemoteSaveResult());
        return;
    }
    // Devices that never answer end the wait with what arrived.
    fetchTimer = std::make_unique<QTimer>();
    fetchTimer->setSingleShot(true);
    // The pump is the context object, so the connection ends with it and the handler runs on its
    // thread.
    QObject::connect(fetchTimer.get(), &QTimer::timeout, fetchQueuePump.get(), [this, current] {
        if (current != request)
            return;
        FS_LOG(Warning, "DeviceSaveCoordinator::FetchManifests", "Fetch timed out waiting for the devices");
        if (stage == Stage::Manifests)
            FetchManifestComplete(current);
        else if (stage == Stage::Venue)
            FetchVenueComplete(current);
    });
    fetchTimer->start(fetchTimeoutMs);
}

// Runs on the last answer or on the timeout, whichever comes first; leaving Stage::Manifests turns
// the other away.
void DeviceSaveCoordinator::FetchManifestComplete(std::uint64_t which)
{
    if (which != request || stage != Stage::Manifests)
        return; // an older fetch, or this one already went on
    std::vector<FileInfo> files;
    FileSystemError error;
    if (fileSystem)
        fileSystem->getFileList(cacheFolder, QStringLiteral("*.json"), files, error);
    FS_LOG(Debug, "DeviceSaveCoordinator::FetchManifestComplete", "Cached file count: {} Completion Thread: {}",
           files.size(), ThreadText());
    std::vector<RemoteManifestEntry> entries;
    std::size_t best = 0;
    std::int64_t bestTimestamp = 0;
    for (const FileInfo& file : files) {
        FS_LOG(Debug, "DeviceSaveCoordinator::FetchManifestComplete", "Retrieved manifest: {}, path: {}", file.name,
               file.path);
        // The file name becomes the GUID of the next request, so names found in the folder pass
        // the same check as the connected devices.
        if (!IsSafeDeviceGuid(file.name.toStdString()))
            continue;
        QByteArray bytes;
        if (SafeFile::ReadAll(file.path + "/" + file.name + ".json", ManifestBytes, bytes) !=
            SafeFile::ReadStatus::Read)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject())
            continue;
        const QJsonObject manifest = document.object();
        if (!manifest.contains("name") || !manifest.contains("timestamp") || !manifest.contains("fileversion"))
            continue;
        RemoteManifestEntry entry;
        entry.timestamp = static_cast<std::int64_t>(manifest.value("timestamp").toDouble());
        entry.name = manifest.value("name").toString();
        entry.fileVersion = manifest.value("fileversion").toString();
        entry.guid = file.name;
        // Parts compare as numbers, so 1.8 is accepted while 1.9 and 1.10 are excluded. Text
        // without a version parses as a null version, which sorts below 1.8 and is accepted.
        if (QVersionNumber::fromString(entry.fileVersion) > supportedVersion) {
            FS_LOG(Debug, "DeviceSaveCoordinator::FetchManifestComplete",
                   "Excluded unsupported venue file {} with format: {}", entry.name, entry.fileVersion);
            continue;
        }
        if (entry.timestamp > bestTimestamp) {
            bestTimestamp = entry.timestamp;
            // The entry is not stored yet, so the current size is the index it will get.
            // Timestamps 50, 90, 90 choose index 1: the strict comparison keeps the first of
            // equals.
            best = entries.size();
        }
        FS_LOG(Debug, "DeviceSaveCoordinator::FetchManifestComplete",
               "Manifest Data: Name: {}, GUID: {}, Timestamp: {}", entry.name, entry.guid, entry.timestamp);
        entries.push_back(std::move(entry));
    }
    if (entries.empty()) {
        Finish(RemoteSaveResult());
        return;
    }
    const RemoteManifestEntry& chosen = entries[best];
    fetchResult.timestamp = chosen.timestamp;
    fetchResult.name = chosen.name;
    fetchResult.fileVersion = chosen.fileVersion;
    fetchResult.guid = chosen.guid;
    // Copied and not moved, because chosen still refers into entries and is read below.
    fetchResult.manifests = entries;
    chosenCacheName = CacheName(chosen.name);
    // Both stages share one request number, so the stage is what tells a late manifest post from
    // one that still matters.
    stage = Stage::Venue;
    FS_LOG(Debug, "DeviceSaveCoordinator::FetchManifestComplete", "Attempting to retrieve cached venue file from: {}",
           chosen.guid);
    const IDeviceFileTransfers::FileCallback venueDone = VenueCompletion();
    const QString local = cacheFolder + "/" + chosenCacheName + ".zip";
    if (!transfers->GetFiles({chosen.guid.toStdString()}, {{QFile::encodeName(local).toStdString(), RemoteVenuePath}},
                             venueDone))
        venueDone(false, "the request was not issued");
    // Starting a running timer restarts it. At the default of 30000 ms a fetch can thus wait up to
    // 60 seconds over both stages.
    if (fetchTimer)
        fetchTimer->start(fetchTimeoutMs); // a fresh wait for the venue
}

void DeviceSaveCoordinator::FetchVenueComplete(std::uint64_t which)
{
    if (which != request || stage != Stage::Venue)
        return;
    FileInfo archive;
    archive.path = cacheFolder;
    archive.name = chosenCacheName;
    const QFileInfo fetched(cacheFolder + "/" + chosenCacheName + ".zip");
    // The archive is the device's: its size is checked before anything reads it.
    if (fetched.exists() && fetched.size() <= FileLimits::ProjectBytes && fileSystem &&
        fileSystem->unzipFile(archive, archive)) {
        // Set only once the archive is unpacked. Otherwise the caller still gets the manifest
        // data, without this path.
        fetchResult.venuePath = cacheFolder;
        FS_LOG(Debug, "DeviceSaveCoordinator::FetchVenueComplete", "Venue Cache Validated");
    }
    Finish(fetchResult);
}

// The stage goes to Idle before the caller hears, so a post or timeout still to come for this
// fetch is ignored. The text passed on is the same for each outcome, so success has to be read
// from the result.
void DeviceSaveCoordinator::Finish(const RemoteSaveResult& result)
{
    stage = Stage::Idle;
    if (fetchTimer)
        fetchTimer->stop();
    if (completion)
        completion(result, FetchCompleted);
}
