#pragma once

#include "fileinfo.h"

#include <QJsonArray>
#include <QString>

#include <cstdint>

// What the file management handler needs of save and load: the save supervisor's operations on
// the venue as a whole. The save supervisor implements it; the handler holds it without owning it.
// Message-processing thread.
class ISaveSupervisor {
public:
    virtual ~ISaveSupervisor() = default;

    // Writes the venue: through the save dialog with saveAs (304 when cancelled), as a recovery
    // archive with archive, else to the record's file. The record describes the written file.
    virtual bool SaveVenue(FileInfo& info, FileSystemError& error, bool saveAs, bool archive) = 0;
    // The written file becomes the venue's file; the venue is clean and the recovery info goes.
    virtual void MarkVenueSaved(const FileInfo& info) = 0;
    // Loads the record's file, or the one chosen in the open dialog (406 when cancelled).
    virtual bool LoadVenue(FileInfo& info, FileSystemError& error, bool openDialog) = 0;
    // Loads an example through the open dialog in the record's folder, as an unsaved copy.
    virtual bool LoadVenueAsExample(FileInfo& info, FileSystemError& error) = 0;
    // The same once the record names the example chosen in that dialog.
    virtual bool LoadChosenExample(FileInfo& info, FileSystemError& error) = 0;
    // Loads a venue fetched from a device: named after the record, without a path, dirty.
    virtual bool LoadVenueFromNetwork(FileInfo& info, FileSystemError& error) = 0;
    // Loads the unpacked recovery copy under the given name and path, dirty; lastSavedFileExists
    // tells whether that file is still on disk.
    virtual bool LoadVenueFromRecoveryFile(FileInfo& info, const QString& lastSavedPath, const QString& venueName,
                                           FileSystemError& error, bool& lastSavedFileExists) = 0;
    // Empties the venue; drops the recovery info with deleteRecoveryInfo.
    virtual void NewVenue(bool deleteRecoveryInfo) = 0;
    // The venue's current file; triggerAutoSave marks it as a saved file's name.
    virtual void SetVenueFileInfo(const QString& name, const QString& lastSavedFolder, bool triggerAutoSave) = 0;
    // Whether the venue's current file is this one (a rename of another file leaves the venue's
    // name alone, so that its next save cannot land in the renamed file).
    virtual bool IsVenueFile(const QString& folder, const QString& name) const = 0;
    // The venue once a new venue or a load has started it in this run (false before): its name,
    // its file's folder (empty while it has none) and whether it has unsaved changes. A second page
    // learns here that it must not start another.
    virtual bool StartedVenue(QString& name, QString& folder, bool& dirty) const
    {
        (void)name;
        (void)folder;
        (void)dirty;
        return false;
    }
    // The user cancelled quitting.
    virtual void CancelExit() = 0;
    // The autosave processor pushes the pending saves to the devices now.
    virtual void FlushSaveToDevices() = 0;
    // Whether saves also go to the devices.
    virtual void SetSaveToDevicesEnabled(bool enabled) = 0;
    // The devices the last load could not restore ({"guid", "className"} each), kept as read and
    // saved back as read; a load reports them to the page.
    virtual QJsonArray UnrestoredDevices() const { return {}; }
    // The program closes on the user's word: no recovery info is due any more.
    virtual void DropPendingRecoveryInfo() {}
    // The program is ending: what changes from now on (its devices handed off, going offline) is
    // not the user's, and leaves the venue as saved or as unsaved as it is.
    virtual void StopTrackingChanges() {}
};

// What the handler needs of autosave: the recovery copy and its info file. Implemented by the
// autosave processor; held without owning it. Message-processing thread.
class IAutoSaveProcessor {
public:
    virtual ~IAutoSaveProcessor() = default;

    // Unpacks the recovery archive; on success path and name name the unpacked project.
    virtual bool UnzipRecoveryFile(QString& path, QString& name) = 0;
    // Whether a usable recovery copy exists, with its venue's name, last saved folder and time.
    virtual bool GetRecoveryFileInfo(QString& venueName, QString& lastSavedPath, std::int64_t& timestamp) = 0;
    virtual void DeleteRecoveryInfoFile() = 0;
};

// What the handler needs of the sync service before the program ends. Implemented by the sync
// service; held without owning it. Message-processing thread.
class IVeyraSyncService {
public:
    virtual ~IVeyraSyncService() = default;

    virtual void GoOfflineCleanupAll() = 0;
};
