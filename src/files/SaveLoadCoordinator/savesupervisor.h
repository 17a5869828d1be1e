#pragma once

#include "SaveLoadCoordinator/vdmsavecoordinator.h"
#include "SaveLoadCoordinator/veyrasavecoordinator.h"

#include "filemanagementpartners.h"
#include "remotepartners.h"

#include "devicelogstore/logstore/qnlogdb.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <vector>

class Capabilities;
class ControlApiServer;
class QtFileSystemInterface;
class VenueDataModel;
class VenueModelExecutor;
class VenueStructureCoordinator;

// Owns the project file ("*.malv") at its top level and every operation that writes or replaces
// the whole venue: save, load (file, dialog, example, device copy, recovery copy), new venue, the
// event-log export; keeps the venue's name and folder and the three change flags, and brackets
// every replacement of the model for autosave. Made once on the main thread at start-up with the
// file access (not owned), alive until exit.
// Threads: every operation and slot runs on the message-processing thread (the model signals
// reach DirtyFlagNotification directly there; device creations are posted there). The flags are
// atomic for the autosave worker's reads; name and folder are read there only inside a task run
// on the processing thread.
class SaveSupervisor : public QObject, public ISaveSupervisor, public IEventLogSaver {
    Q_OBJECT
public:
    // The project format this build writes; older ones are converted or migrated on load.
    static constexpr const char* CurrentVersion = "1.8";

    // The venue the supervisor saves and replaces: the executor its tree is read and written
    // through, the data model that keeps the dirty flag, the structure coordinator that sets the
    // layer up again after a load, and the device tables the devices' saved parameters and a
    // load's devices are read from. All outlive the supervisor.
    struct Venue {
        VenueModelExecutor& executor;
        VenueDataModel& dataModel;
        VenueStructureCoordinator& structure;
        const Capabilities& capabilities;
    };

    // `server`: whose model slot holds the devices, whose device signals and processing thread the
    // supervisor follows, and whose event log it exports. Outlives the supervisor.
    SaveSupervisor(ControlApiServer& server, Venue venue, QtFileSystemInterface* fileAccess);
    ~SaveSupervisor() override;

    ControlApiServer& Server() const { return server; }

    QByteArray SerializeVenue() const;

    // ISaveSupervisor
    bool SaveVenue(FileInfo& info, FileSystemError& error, bool showDialog, bool zip) override;
    void MarkVenueSaved(const FileInfo& info) override;
    bool LoadVenue(FileInfo& info, FileSystemError& error, bool openModal) override;
    bool LoadVenueAsExample(FileInfo& info, FileSystemError& error) override;
    bool LoadChosenExample(FileInfo& info, FileSystemError& error) override;
    bool LoadVenueFromNetwork(FileInfo& info, FileSystemError& error) override;
    bool LoadVenueFromRecoveryFile(FileInfo& info, const QString& lastSavedPath, const QString& venueName,
                                   FileSystemError& error, bool& lastSavedFileExists) override;
    void NewVenue(bool deleteRecoveryInfo) override;
    void SetVenueFileInfo(const QString& name, const QString& lastSavedFolder, bool triggerAutoSave) override;
    bool IsVenueFile(const QString& folder, const QString& name) const override;
    bool StartedVenue(QString& name, QString& folder, bool& dirty) const override;
    void CancelExit() override;
    void FlushSaveToDevices() override;
    void SetSaveToDevicesEnabled(bool enabled) override;
    QJsonArray UnrestoredDevices() const override;

    void LoadVenueFromFile(FileInfo& info, FileSystemError& error, bool openModal, bool addToRecentFiles,
                           bool usePreferredFolder);
    // The chosen rows of the event log (all of them with `all`) as CSV, through the save dialog.
    void SaveEventLog(FileInfo& info, FileSystemError& error, bool all,
                      const std::vector<Veyra::LogRecordKey>& keys) override;
    void WriteEventLog(FileInfo& info, FileSystemError& error, bool all,
                       const std::vector<Veyra::LogRecordKey>& keys) override;

    QString GetVenueName() const { return venueName; }
    QString GetLastSavedPath() const { return lastSavedPath; }
    bool IsAutoSavePending() const { return autoSavePending; }
    bool IsDirty() const { return isDirty; }
    bool IsRecoveryInfoPending() const { return recoveryInfoPending; }
    void AutoSaveCompleted();
    void ClearRecoveryInfoPending() { recoveryInfoPending = false; }
    void DropPendingRecoveryInfo() override { ClearRecoveryInfoPending(); }
    void StopTrackingChanges() override { trackingChanges = false; }
    // Autosave could not write what it took: the venue is pending again.
    void RestoreAutoSavePending() { autoSavePending = true; }
    // Autosave could not write the recovery info: it is due again while the venue stays dirty.
    void RestoreRecoveryInfoPending()
    {
        if (isDirty)
            recoveryInfoPending = true;
    }

    VeyraSaveCoordinator& GetVeyraSaveCoordinator() { return veyraCoordinator; }

    // Files below 1.3: a position whose main type is a subwoofer moves type and count to the
    // subwoofer fields, and its group's device list to the subwoofer list.
    void MigrateDistributedSubwooferToSubParameters();

signals:
    void DirtyFlagUpdated(bool isDirty);
    void ModelChangeStart(bool forceSave);
    void ModelChangeEnd();
    void SaveToDevicesFlush(bool flush);
    void SaveToDevicesEnabledChanged(bool enabled);
    void RecoveryInfoFileDeletionRequested();
    // The venue as it stood before a load or new venue replaces it, emitted ahead of
    // ModelChangeStart only while an autosave is pending and someone listens: the final save
    // writes this, since the model is already being replaced when a queued stop arrives.
    void FinalSnapshot(QByteArray venue, QString venueName, QString lastSavedPath);

public slots:
    void DirtyFlagNotification(bool dirty);

private:
    void ClearVenue();
    void ClearSimulatedDevices();
    void ResetFlags();
    void BeginModelChange();
    // InitializeAfterVenueLoad, flags, unlock, recovery info, ModelChangeEnd: every parsed load.
    void EndLoad();
    void MarkDirtyAfterLoad();
    // The chosen rows of the event log as CSV text; false, with the error set, without a log.
    bool EventLogCsv(FileSystemError& error, bool all, const std::vector<Veyra::LogRecordKey>& keys,
                     QString& text) const;
    // An example became the venue: named, without a folder, nothing to recover.
    bool ExampleLoaded(const FileInfo& info, const FileSystemError& error);

    ControlApiServer& server;
    VDMSaveCoordinator vdmCoordinator;
    VeyraSaveCoordinator veyraCoordinator;
    VenueModelExecutor& executor;
    VenueDataModel& venueDataModel;
    VenueStructureCoordinator& structureCoordinator;
    QPointer<QtFileSystemInterface> fileAccess;

    QString venueName = QStringLiteral("Untitled");
    QString lastSavedPath;
    std::atomic<bool> autoSavePending{false};
    std::atomic<bool> isDirty{false};
    std::atomic<bool> recoveryInfoPending{false};
    // Cleared as the program ends: a saved venue must not come back as unsaved at the next start.
    std::atomic<bool> trackingChanges{true};
    bool venueStarted = false; // a new venue or a load has run; message-processing thread
};
