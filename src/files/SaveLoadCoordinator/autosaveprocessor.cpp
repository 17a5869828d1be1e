/*
 * Writes the recovery copy of the open venue on a timer and, after a restart, reads it back. Each
 * pass takes a snapshot from the thread that owns the models, writes the archive, then the
 * manifest, then the recovery info, and last drives the device copies. Taking a snapshot clears
 * the pending flags, so a write that fails has to hand them back or the change would go unsaved
 * until the next edit. A snapshot left beforehand for a final stop goes through the same pass
 * without asking the source. On the way back, GetRecoveryFileInfo decides whether there is a
 * usable copy and UnzipRecoveryFile unpacks it.
 */
#include "SaveLoadCoordinator/autosaveprocessor.h"

#include "SaveLoadCoordinator/savesupervisor.h"
#include "fsinternal.h"
#include "qtfilesysteminterface.h"

#include "controlapi/controlapiserver.h"
#include "utils/threadhandoff.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QVersionNumber>

#include <sstream>

namespace {

// The archive is both written and unpacked under this base name, and RemoveStrayTemporaries spells
// the resulting file names out in its pattern. A change here has to be made there too.
const QString RecoveryBaseName = QStringLiteral("recovery");
const QString ManifestName = QStringLiteral("MalvManifest.json");
const QString RecoveryInfoName = QStringLiteral("RecoveryInfo.json");
// Used in both directions: it is written into each manifest, and it is the highest version
// GetRecoveryFileInfo accepts.
const QString FileVersion = QStringLiteral("1.8");

constexpr int RecoveryLoadFailed = 3008; // "Failed to Load Recovery File - FILE 3008"
constexpr int RecoverySaveFailed = 4011; // "Recovery Save Failed - APP 4011"

std::string ThreadText()
{
    // The thread id is an opaque handle; a stream turns it into text for the log.
    std::ostringstream text;
    text << QThread::currentThreadId();
    return text.str();
}

} // namespace

bool SupervisorAutoSaveSource::TakeSnapshot(AutoSaveSnapshot& snapshot)
{
    SaveSupervisor* const target = &supervisor;
    // Shared with the task, not a local captured by reference: the wait can end at the time-out,
    // and the memory has to stay valid for as long as the task may use it.
    auto taken = std::make_shared<AutoSaveSnapshot>();
    // Read and cleared in one task on the processing thread: an edit after it marks the venue
    // pending again, whatever the worker then does.
    const bool ran = supervisor.Server().RunOnProcessingThreadAndWait(
        [target, taken] {
            // Name and folder are taken even when no save is pending, because the recovery info
            // can be due by itself and needs the folder.
            taken->venueName = target->GetVenueName();
            taken->lastSavedPath = target->GetLastSavedPath();
            if (target->IsAutoSavePending()) {
                taken->pending = true;
                taken->venue = target->SerializeVenue();
                target->AutoSaveCompleted();
            }
            // Both conditions are needed. For a venue that is not dirty the request stays set and
            // is taken by a later pass.
            if (target->IsDirty() && target->IsRecoveryInfoPending()) {
                taken->writeRecoveryInfo = true;
                target->ClearRecoveryInfoPending();
            }
        },
        SnapshotTimeoutMs);
    // After a time-out the caller's snapshot is left as it was.
    if (ran)
        snapshot = *taken;
    return ran;
}

void SupervisorAutoSaveSource::SaveFailed()
{
    SaveSupervisor* const target = &supervisor;
    // Posted without waiting, so the worker is not held up. Only the flag goes back, not the
    // bytes: the next pass serializes the venue as it is by then. The task captures the supervisor
    // and not this source, so the supervisor is what has to outlive it.
    supervisor.Server().PostToProcessingThread([target] { target->RestoreAutoSavePending(); });
}

void SupervisorAutoSaveSource::RecoveryInfoFailed()
{
    SaveSupervisor* const target = &supervisor;
    supervisor.Server().PostToProcessingThread([target] { target->RestoreRecoveryInfoPending(); });
}

// An empty event raiser is replaced by one that does nothing, so the other methods call it without
// a test. The clock is wall time until SetClock replaces it.
AutoSaveProcessor::AutoSaveProcessor(std::unique_ptr<IAutoSaveSource> sourceArg, const QString& dataFolderArg,
                                     QtFileSystemInterface* fileSystemArg, IDeviceSaveQueue* deviceSaveCoordinator,
                                     EventRaiser raiseEventArg, QObject* parent)
    : QObject(parent),
      source(std::move(sourceArg)),
      devices(deviceSaveCoordinator),
      fileSystem(fileSystemArg),
      dataFolder(dataFolderArg),
      now([] { return QDateTime::currentMSecsSinceEpoch(); }),
      raiseEvent(raiseEventArg ? std::move(raiseEventArg) : EventRaiser([](int) {}))
{
    recoveryFileInfo.path = dataFolder;
    recoveryFileInfo.name = RecoveryBaseName;
}

AutoSaveProcessor::~AutoSaveProcessor()
{
    // The timer has no parent, so it is deleted here if stop did not run. After a stop the pointer
    // is null and this does nothing.
    delete timer;
}

FileInfo AutoSaveProcessor::DataFile(const QString& name) const
{
    FileInfo info;
    info.path = dataFolder;
    info.name = name;
    return info;
}

void AutoSaveProcessor::start()
{
    if (timer)
        return; // start and stop alternate; a second start keeps the running timer
    // Before the timer exists no pass of this object can be writing, so a temporary found now is
    // left over and not one in use.
    RemoveStrayTemporaries();
    // Made here and not in the constructor because a QTimer belongs to the thread that creates it,
    // and the object is moved to its worker after construction. The interval is read once, so a
    // later SetInterval counts from the next start.
    timer = new QTimer();
    connect(timer, &QTimer::timeout, this, &AutoSaveProcessor::AutoSaveTick);
    timer->start(interval);
    FS_LOG(Debug, "AutoSaveProcessor::start", "AutoSaveProcessor started on thread: {}", ThreadText());
}

// Ends the timer, and with `finalSave` runs one last pass on the calling thread. Without it, a
// stored final snapshot stays for a later final stop.
void AutoSaveProcessor::stop(bool finalSave)
{
    if (timer) {
        timer->stop();
        timer->disconnect();
        // Deleted through the event loop, while the null pointer at once makes IsRunning false and
        // lets start create a new timer.
        timer->deleteLater();
        timer = nullptr;
    }
    if (finalSave) {
        // The venue as it was before the change, when one was pending; else a pass without a save.
        std::optional<AutoSaveSnapshot> last = std::move(finalSnapshot);
        // Moving out of an optional leaves it holding a moved-from value. Without the reset the
        // next final stop would write that as a venue.
        finalSnapshot.reset();
        Pass(last ? last : std::optional<AutoSaveSnapshot>(AutoSaveSnapshot{}));
    }
    FS_LOG(Debug, "AutoSaveProcessor::stop", "AutoSaveProcessor Stopped");
    emit stopped();
    // Whoever waits for the thread next reads what this left.
    releaseHandoff(this);
}

// `writeRecoveryInfo` stays false, so the final pass writes the archive and manifest but leaves
// the recovery info alone. A second call before the stop replaces the first snapshot.
void AutoSaveProcessor::SetFinalSnapshot(QByteArray venue, QString venueName, QString lastSavedPath)
{
    AutoSaveSnapshot snapshot;
    snapshot.pending = true;
    snapshot.venue = std::move(venue);
    snapshot.venueName = std::move(venueName);
    snapshot.lastSavedPath = std::move(lastSavedPath);
    finalSnapshot = std::move(snapshot);
}

void AutoSaveProcessor::SetExitSnapshot(AutoSaveSnapshot snapshot)
{
    // Uses the same slot as SetFinalSnapshot, so whichever came last is written. Here the caller
    // decides both flags.
    finalSnapshot = std::move(snapshot);
}

void AutoSaveProcessor::SaveToDevicesFlush(bool flushArg)
{
    if (flushArg == flush)
        return;
    FS_LOG(Debug, "AutoSaveProcessor::SaveToDevicesFlush", "SaveToDevicesFlush: {}", flushArg);
    flush = flushArg;
    // Switching the flush on runs a pass at once, without waiting for the timer. While it stays
    // on, each completed pass transmits, not only every second one.
    if (flush)
        AutoSaveTick();
}

void AutoSaveProcessor::SetSaveToDevicesEnabled(bool enabled)
{
    if (enabled == saveToDevicesEnabled)
        return;
    FS_LOG(Debug, "AutoSaveProcessor::SetSaveToDevicesEnabled", "SaveToDevicesEnabled: {}", enabled);
    saveToDevicesEnabled = enabled;
}

void AutoSaveProcessor::AutoSaveTick()
{
    Pass(std::nullopt);
}

// `given` is a snapshot handed over by a final stop. Its flags were not taken from the source in
// this pass, so its failures are not reported back there.
void AutoSaveProcessor::Pass(const std::optional<AutoSaveSnapshot>& given)
{
    AutoSaveSnapshot snapshot;
    if (given) {
        snapshot = *given;
    } else if (!source || !source->TakeSnapshot(snapshot)) {
        // The models' thread was busy: nothing was taken, the next pass tries again.
        FS_LOG(Debug, "AutoSaveProcessor::AutoSaveTick", "Autosave pass skipped: the venue was busy");
        return;
    }
    bool saved = false;
    if (snapshot.pending) {
        saved = WriteSnapshot(snapshot);
        if (!saved && !given && source)
            source->SaveFailed();
    }
    // Retried while it fails: without it a crash would not offer the recovery copy. The info makes
    // the copy on disk the one a restart offers, so after a copy that failed (an older venue's, or
    // one from before the last save) it waits for a copy that is written.
    if (snapshot.writeRecoveryInfo && !WriteRecoveryInfo(snapshot.lastSavedPath, !snapshot.pending || saved) &&
        !given && source)
        source->RecoveryInfoFailed();
    // Told on each completed pass, also when nothing was pending; `saved` is true only when both
    // archive and manifest were written.
    if (devices)
        devices->UpdateDeviceQueue(saved);
    // Skipped passes returned above and are not counted. At two ticks of 2000 ms each, devices are
    // sent to about every 4 s. The count restarts even when sending is switched off, so it cannot
    // run past the value it is compared with.
    ++tickCount;
    if (tickCount == TransmitEveryTicks || flush) {
        tickCount = 0;
        if (saveToDevicesEnabled && devices)
            devices->TransmitDeviceUpdates();
    }
}

bool AutoSaveProcessor::WriteSnapshot(const AutoSaveSnapshot& snapshot)
{
    if (!fileSystem)
        return false;
    // The time is set before the write because the manifest carries it. If the archive fails, the
    // old value comes back, so the member keeps the time of the archive on disk.
    const std::int64_t previous = timestamp;
    timestamp = now();
    // The manifest follows the archive only: it never names a copy that was not written.
    if (!fileSystem->zipFile(recoveryFileInfo, snapshot.venue)) {
        timestamp = previous;
        if (FirstFailure(QStringLiteral("archive")))
            FS_LOG(Warning, "AutoSaveProcessor::AutoSaveTick",
                   "The recovery copy could not be written to {}; it is tried again every pass", dataFolder);
        return false;
    }
    Succeeded(QStringLiteral("archive"));
    if (!WriteManifest(snapshot.venueName)) {
        if (FirstFailure(QStringLiteral("manifest")))
            FS_LOG(Warning, "AutoSaveProcessor::AutoSaveTick",
                   "The recovery manifest could not be written to {}; it is tried again every pass", dataFolder);
        // The archive is new but its manifest is not, so the pass counts as unsaved and the next
        // one writes both again.
        return false;
    }
    Succeeded(QStringLiteral("manifest"));
    return true;
}

// Each kind of write is tracked by its own name, so a failing manifest is still reported while the
// archive is already failing.
bool AutoSaveProcessor::FirstFailure(const QString& what)
{
    if (failing.contains(what))
        return false;
    failing.append(what);
    return true;
}

void AutoSaveProcessor::Succeeded(const QString& what)
{
    failing.removeAll(what);
}

void AutoSaveProcessor::RemoveStrayTemporaries()
{
    // A temporary is the target's name and six characters of its writer's choosing.
    static const QRegularExpression stray(
        QStringLiteral("^(recovery\\.zip|recovery\\.malv|MalvManifest\\.json|RecoveryInfo\\.json)\\.[A-Za-z0-9]{6}$"));
    QDir folder(dataFolder);
    // The empty name is tested separately because QDir takes it as the current directory, which
    // would then be searched.
    if (dataFolder.isEmpty() || !folder.exists())
        return;
    // The wildcards only narrow the listing; the pattern above decides. "recovery.zip" is listed
    // by "recovery.*" but lacks the six-character ending, so it stays, while "recovery.zip.a1B2c3"
    // is removed.
    const QStringList names = folder.entryList(
        {QStringLiteral("recovery.*"), QStringLiteral("MalvManifest.json.*"), QStringLiteral("RecoveryInfo.json.*")},
        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!stray.match(name).hasMatch())
            continue;
        const bool removed = folder.remove(name);
        FS_LOG(Information, "AutoSaveProcessor::start", "Stray temporary {} of an interrupted save {}", name,
               removed ? "removed" : "could not be removed");
    }
}

// Called only from WriteSnapshot, which has tested the file system and set the time it records.
bool AutoSaveProcessor::WriteManifest(const QString& venueName)
{
    const QJsonObject manifest{{"name", venueName},
                               {"fileversion", FileVersion},
                               {"timestamp", static_cast<qint64>(timestamp)},
                               {"format", FileSystemInternal::ProjectExtension}};
    FileSystemError error;
    return fileSystem->saveTempFile(DataFile(ManifestName),
                                    QString::fromUtf8(QJsonDocument(manifest).toJson(QJsonDocument::Compact)), error,
                                    false);
}

bool AutoSaveProcessor::WriteRecoveryInfo(const QString& lastSavedPath, bool copyWritten)
{
    const QJsonObject info{{"lastSavedPath", lastSavedPath}};
    FileSystemError error;
    if (!copyWritten) {
        // Nothing is written in this case. Setting an error takes the call down the same path as a
        // failed write, with its log line, event and retry.
        error.Set(507, QStringLiteral("the recovery copy it names could not be written"));
    } else {
        // The lock covers the write alone and is released before the event is raised, so a raiser
        // that calls back into the locking methods does not block itself.
        QMutexLocker hold(&mutex);
        if (fileSystem)
            fileSystem->saveTempFile(DataFile(RecoveryInfoName),
                                     QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)), error,
                                     true);
        else
            error.code = 500;
    }
    if (error.code == 200) {
        Succeeded(RecoveryInfoName);
        return true;
    }
    if (FirstFailure(RecoveryInfoName)) {
        FS_LOG(Warning, "AutoSaveProcessor::WriteRecoveryInfo",
               "The recovery info could not be written to {}: {}; it is tried again every pass", dataFolder,
               error.message);
        raiseEvent(RecoverySaveFailed);
    }
    return false;
}

// Without the recovery info GetRecoveryFileInfo offers no copy, so the archive and manifest can
// stay on disk. The lock keeps the removal apart from a write on the worker.
void AutoSaveProcessor::DeleteRecoveryInfoFile()
{
    QMutexLocker hold(&mutex);
    if (fileSystem)
        fileSystem->deleteFileIfExists(DataFile(RecoveryInfoName));
}

// The outputs count only when this returns true: folder, name and time are filled in along the
// way, and a later check can still fail.
bool AutoSaveProcessor::GetRecoveryFileInfo(QString& venueName, QString& lastSavedPath, std::int64_t& timestampOut)
{
    QMutexLocker hold(&mutex);
    if (!fileSystem)
        return false;
    FileSystemError status;
    const QString infoText = fileSystem->readFile(DataFile(RecoveryInfoName), status);
    // Only a failed read raises the event; an empty text with status 200 means no copy to offer
    // and returns quietly. The mutex is held and not recursive, so the raiser must not call a
    // method that takes it.
    if (status.code != 200)
        raiseEvent(RecoveryLoadFailed);
    if (infoText.isEmpty() || status.code != 200)
        return false;
    lastSavedPath = QJsonDocument::fromJson(infoText.toUtf8()).object().value("lastSavedPath").toString();

    const QString manifestText = fileSystem->readFile(DataFile(ManifestName), status);
    if (manifestText.isEmpty() || status.code != 200)
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(manifestText.toUtf8());
    if (!document.isObject())
        return false;
    const QJsonObject manifest = document.object();
    // All three have to be there, since a missing value would otherwise read as an empty text or a
    // time of 0.
    if (!manifest.contains("name") || !manifest.contains("timestamp") || !manifest.contains("fileversion"))
        return false;
    venueName = manifest.value("name").toString();
    if (venueName.isEmpty())
        return false;
    // A project file that has gone still leaves its copy usable, under no folder.
    if (!lastSavedPath.isEmpty() && !QFileInfo::exists(lastSavedPath + "/" + venueName + ".malv"))
        lastSavedPath.clear();
    // JSON numbers are read as doubles, which hold whole numbers exactly up to 2^53, far above a
    // present-day time in milliseconds.
    timestampOut = static_cast<std::int64_t>(manifest.value("timestamp").toDouble());
    const QString fileVersion = manifest.value("fileversion").toString();
    // Compared part by part as numbers, so 1.10 is higher than 1.8, which a text comparison would
    // get wrong. An equal or lower version is accepted.
    if (QVersionNumber::fromString(fileVersion) > QVersionNumber::fromString(FileVersion)) {
        FS_LOG(Debug, "AutoSaveProcessor::GetRecoveryFileInfo",
               "Ignoring recovery file with higher venue format version: {}", fileVersion);
        return false;
    }
    return true;
}

bool AutoSaveProcessor::UnzipRecoveryFile(QString& folder, QString& baseName)
{
    // Source and target are the same FileInfo, so the copy is unpacked beside its archive under
    // the same base name. On failure the outputs are not touched.
    if (!fileSystem || !fileSystem->unzipFile(recoveryFileInfo, recoveryFileInfo)) {
        raiseEvent(RecoveryLoadFailed);
        return false;
    }
    folder = dataFolder;
    baseName = RecoveryBaseName;
    return true;
}
