#pragma once

#include "fileinfo.h"
#include "filemanagementpartners.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QtFileSystemInterface;
class SaveSupervisor;

// What one autosave pass takes from the thread that owns the models: the flags, the venue's name
// and folder, and the project document when a save is pending. A plain value.
struct AutoSaveSnapshot {
    bool pending = false;           // the venue changed since the last recovery save
    bool writeRecoveryInfo = false; // dirty, and the recovery info is due
    QString venueName;
    QString lastSavedPath;
    QByteArray venue; // the project document, when pending
};

// Where a pass takes its snapshot from. Taking a snapshot clears the flags it took, on the models'
// thread in one step, so an edit made while the worker writes is not lost; a failed write hands
// the save back. Called on the autosave worker.
class IAutoSaveSource {
public:
    virtual ~IAutoSaveSource() = default;

    // False when the models' thread did not take the request in time: the pass is skipped.
    virtual bool TakeSnapshot(AutoSaveSnapshot& snapshot) = 0;
    // The archive or the manifest of a taken snapshot was not written: the save is pending again.
    virtual void SaveFailed() = 0;
    // The recovery info of a taken snapshot was not written: it is due again at the next pass.
    virtual void RecoveryInfoFailed() = 0;
};

// What a pass asks of the venue copies on the devices. Called on the autosave worker.
class IDeviceSaveQueue {
public:
    virtual ~IDeviceSaveQueue() = default;

    virtual void UpdateDeviceQueue(bool saved) = 0;
    virtual void TransmitDeviceUpdates() = 0;
};

// The save supervisor as a pass's source: the snapshot is taken on the message-processing thread
// with a time-out. Made by the application; any worker thread may call it.
class SupervisorAutoSaveSource : public IAutoSaveSource {
public:
    static constexpr int SnapshotTimeoutMs = 5000;

    explicit SupervisorAutoSaveSource(SaveSupervisor& supervisor) : supervisor(supervisor) {}
    bool TakeSnapshot(AutoSaveSnapshot& snapshot) override;
    void SaveFailed() override;
    void RecoveryInfoFailed() override;

private:
    SaveSupervisor& supervisor;
};

// Keeps a recovery copy of the open venue ("recovery.zip", "MalvManifest.json") and the
// recovery info ("RecoveryInfo.json") in the data folder, every 2 s while there are changes, and
// drives the venue copies on the devices. Made once by the application, kept for the program's
// life and moved to a worker thread of its own.
// Threads: the slots and every pass run on the worker; GetRecoveryFileInfo, UnzipRecoveryFile and
// DeleteRecoveryInfoFile may be called from the file management handler's thread (the mutex
// guards the recovery info; the archive and the manifest are only ever renamed into place).
class AutoSaveProcessor : public QObject, public IAutoSaveProcessor {
    Q_OBJECT
public:
    using Clock = std::function<std::int64_t()>; // milliseconds since the epoch
    using EventRaiser = std::function<void(int code)>;

    static constexpr int Interval = 2000;
    static constexpr int TransmitEveryTicks = 2;

    // `raiseEvent`: the catalogue's route for the failed saves' events (the server's event log).
    AutoSaveProcessor(std::unique_ptr<IAutoSaveSource> source, const QString& dataFolder,
                      QtFileSystemInterface* fileSystem, IDeviceSaveQueue* deviceSaveCoordinator,
                      EventRaiser raiseEvent, QObject* parent = nullptr);
    ~AutoSaveProcessor() override;

    // Seams for tests: the time of a save, the timer's interval.
    void SetClock(Clock clock) { now = std::move(clock); }
    void SetInterval(int milliseconds) { interval = milliseconds; }

    // IAutoSaveProcessor
    bool UnzipRecoveryFile(QString& folder, QString& baseName) override;
    bool GetRecoveryFileInfo(QString& venueName, QString& lastSavedPath, std::int64_t& timestamp) override;
    void DeleteRecoveryInfoFile() override;

    // One pass: the timer's, a flush's and a final stop's; tests drive it directly.
    void AutoSaveTick();

    bool IsRunning() const { return timer != nullptr; }

signals:
    void stopped();

public slots:
    void start();
    void stop(bool finalSave);
    void SaveToDevicesFlush(bool flush);
    void SetSaveToDevicesEnabled(bool enabled);
    // The venue before a load or new venue replaced it: the next final stop writes this.
    void SetFinalSnapshot(QByteArray venue, QString venueName, QString lastSavedPath);

public:
    // The last word at exit, on the worker's thread: the venue and the recovery info still due.
    void SetExitSnapshot(AutoSaveSnapshot snapshot);

private:
    void Pass(const std::optional<AutoSaveSnapshot>& given);
    bool WriteSnapshot(const AutoSaveSnapshot& snapshot);
    bool WriteManifest(const QString& venueName);
    // Fails, as a write that failed, when the pass's copy was not written (`copyWritten`).
    bool WriteRecoveryInfo(const QString& lastSavedPath, bool copyWritten);
    FileInfo DataFile(const QString& name) const;
    // What a killed write left of the recovery files (libzip's "recovery.zip.XXXXXX", a save
    // file's temporary): removed before the first pass.
    void RemoveStrayTemporaries();
    // A failure of this kind is logged, and its event raised, once until a write succeeds again:
    // a disk that stays full is retried every pass without filling the log.
    bool FirstFailure(const QString& what);
    void Succeeded(const QString& what);

    int interval = Interval;
    std::unique_ptr<IAutoSaveSource> source;
    IDeviceSaveQueue* devices;
    QtFileSystemInterface* fileSystem;
    QString dataFolder;
    FileInfo recoveryFileInfo;
    int tickCount = 0;
    std::int64_t timestamp = 0;
    bool flush = false;
    bool saveToDevicesEnabled = true;
    QTimer* timer = nullptr;
    std::optional<AutoSaveSnapshot> finalSnapshot;
    QStringList failing; // the kinds of write now failing, each reported once
    QMutex mutex;
    Clock now;
    EventRaiser raiseEvent;
};
