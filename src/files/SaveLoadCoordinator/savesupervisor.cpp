/*
 * Writes the whole venue out as one JSON document and replaces it from such a document, keeping
 * name, folder and change flags in step. A save collects the venue tree and the devices it names,
 * then hands the bytes to the file access. A load reads, parses and checks first, and only then
 * clears the model, restores devices and tree, and migrates by version. The load variants share
 * that path and afterwards correct what it recorded, such as name, folder or dirty state. Change
 * signals from the data model and the device coordinator meet in one slot, which raises the flags
 * that resets and saves lower again.
 */
#include "SaveLoadCoordinator/savesupervisor.h"
#include "SaveLoadCoordinator/devicesavecoordinator.h"

#include "SaveLoadCoordinator/loadolderversions.h"
#include "SaveLoadCoordinator/projectfilecheck.h"

#include "file_times.h"
#include "fsinternal.h"
#include "qtfilesysteminterface.h"

#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/handlers/handler_utils.h"
#include "devicelogstore/logstore/logcsv.h"
#include "devicelogstore/logstore/logstore.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QVersionNumber>

#include <exception>
#include <map>
#include <string>

namespace {

constexpr int32_t StringFormat = 4; // the venue data model's string format

const QString ParseFailedText = QStringLiteral("Failed to parse Venue JSON");
const QString NewerVersionText = QStringLiteral("Unable to read newer version. Please upgrade Malvent.");
const QString UnableToLoadText = QStringLiteral("Unable to load .malv file.");

// Success is code 200. The load path writes to the error object only on failure, so a load counts
// as good when the object still holds 200 after the file access had it.
bool Ok(const FileSystemError& error)
{
    return error.code == 200;
}

} // namespace

// The coordinators are built from the parameter `venue`, not from the member `executor`: members
// initialise in declaration order, and that reference is declared after them, so it is not bound
// yet.
SaveSupervisor::SaveSupervisor(ControlApiServer& server, Venue venue, QtFileSystemInterface* fileAccess)
    : server(server),
      vdmCoordinator(venue.executor),
      veyraCoordinator(server, venue.capabilities),
      executor(venue.executor),
      venueDataModel(venue.dataModel),
      structureCoordinator(venue.structure),
      fileAccess(fileAccess)
{
    // The server announces devices inside the request that made them; the coordinator subscribes
    // after that request, once the loaded values are in.
    const QPointer<VeyraSaveCoordinator> coordinator(&veyraCoordinator);
    // The lambdas carry the server pointer and a QPointer instead of `this`, because a posted task
    // may run after the supervisor is gone; the QPointer then reads null and the task does
    // nothing.
    ControlApiServer* const owner = &server;
    connect(
        owner, &ControlApiServer::DeviceCreated, this,
        [owner, coordinator](QString guid) {
            owner->PostToProcessingThread([coordinator, guid] {
                if (coordinator)
                    coordinator->DeviceCreated(guid);
            });
        },
        Qt::DirectConnection);
    // Deletions take the same posted route as creations. Calling the coordinator directly here
    // could let a deletion reach it before the posted creation of the same device.
    connect(
        owner, &ControlApiServer::DeviceDeleted, this,
        [owner, coordinator](QString guid) {
            owner->PostToProcessingThread([coordinator, guid] {
                if (coordinator)
                    coordinator->DeviceDeleted(guid);
            });
        },
        Qt::DirectConnection);
    // Both sources of change feed the same slot, directly: a queued notification could arrive
    // after a load has reset the flags and mark the fresh venue as changed.
    connect(&venueDataModel, &VenueDataModel::DirtyFlagUpdated, this, &SaveSupervisor::DirtyFlagNotification,
            Qt::DirectConnection);
    connect(&veyraCoordinator, &VeyraSaveCoordinator::DirtyFlagUpdated, this, &SaveSupervisor::DirtyFlagNotification,
            Qt::DirectConnection);
}

SaveSupervisor::~SaveSupervisor() = default;

QByteArray SaveSupervisor::SerializeVenue() const
{
    // The tree goes first because serializing it also yields the GUIDs that select which devices
    // are written.
    const auto [tree, guids] = vdmCoordinator.SerializeVenueModel();
    QJsonObject root;
    root.insert(QStringLiteral("venueDataModel"), tree);
    root.insert(QStringLiteral("audioSettings"), veyraCoordinator.SerializeDevices(guids));
    // Saving stamps the current version whatever version was loaded, since the migrations have
    // already run on the model by then.
    root.insert(QStringLiteral("version"), QString::fromLatin1(CurrentVersion));
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Leaves the flags, name and folder alone; MarkVenueSaved records a save that succeeded. With
// `showDialog` the dialog path is taken even when `zip` is set, and `zip` only alters the argument
// passed to it.
bool SaveSupervisor::SaveVenue(FileInfo& info, FileSystemError& error, bool showDialog, bool zip)
{
    if (!fileAccess) {
        error.Set(500, QStringLiteral("File access is not available"));
        return false;
    }
    // Taken before a dialog opens, so the file holds the venue as it was when the save was asked
    // for.
    const QByteArray bytes = SerializeVenue();
    if (showDialog)
        return fileAccess->saveFileAs(info, QString::fromUtf8(bytes), error, !zip, QStringLiteral("Save Configuration"),
                                      QStringLiteral("Malvent (*%1)"));
    if (zip)
        return fileAccess->zipFile(info, bytes);
    return fileAccess->saveFile(info, QString::fromUtf8(bytes), error, false, !zip);
}

// Must run before ClearVenue and before name or folder change, as the snapshot carries all three.
// Each call needs a matching ModelChangeEnd, which EndLoad or NewVenue emits.
void SaveSupervisor::BeginModelChange()
{
    // Autosave's final save must see the venue before it goes; a queued stop would come too late.
    static const QMetaMethod snapshot = QMetaMethod::fromSignal(&SaveSupervisor::FinalSnapshot);
    // The listener test avoids serializing the whole venue when nobody would receive it.
    if (autoSavePending && isSignalConnected(snapshot))
        emit FinalSnapshot(SerializeVenue(), venueName, lastSavedPath);
    emit ModelChangeStart(true);
}

// Works in two phases. Up to BeginModelChange a return leaves the open venue as it was; after it
// the old venue is gone, and each way out passes through EndLoad. `usePreferredFolder` matters
// only with `openModal`, since loadFile does not take it.
void SaveSupervisor::LoadVenueFromFile(FileInfo& info, FileSystemError& error, bool openModal, bool addToRecentFiles,
                                       bool usePreferredFolder)
{
    FS_LOG(Debug, "SaveSupervisor::LoadVenueFromFile", "Load Venue: Path: {}, Name: {}, OpenModal: {}", info.path,
           info.name, openModal);
    if (!fileAccess) {
        error.Set(500, QStringLiteral("File access is not available"));
        return;
    }
    QString text;
    if (openModal)
        fileAccess->openFile(info, text, error, addToRecentFiles, usePreferredFolder);
    else
        fileAccess->loadFile(info, text, error, addToRecentFiles);

    QJsonParseError parseError;
    // Empty text parses to a null document, so a file call that delivered nothing ends in the same
    // branch as malformed JSON.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (document.isNull() || !document.isObject()) {
        FS_LOG(Debug, "SaveSupervisor::LoadVenueFromFile", "Failed to parse Venue JSON: {}", parseError.errorString());
        // An error already set by the file access says more than a parse failure, so it is kept.
        if (Ok(error))
            error.Set(500, ParseFailedText);
        return;
    }
    const QJsonObject root = document.object();
    // Versions compare by number, segment by segment, so 1.10 is newer than 1.8. A missing or
    // non-text version gives a null version number, which sorts below 1.2 and takes the older-file
    // path.
    const QVersionNumber version = QVersionNumber::fromString(root.value(QStringLiteral("version")).toString());
    const QVersionNumber current = QVersionNumber::fromString(QString::fromLatin1(CurrentVersion));
    // Refused before the model change begins: the open venue keeps its flags and recovery info.
    if (version > current) {
        FS_LOG(Warning, "SaveSupervisor::LoadVenueFromFile", "Project version {} is newer than {}", version.toString(),
               current.toString());
        error.Set(405, NewerVersionText);
        return;
    }
    const bool older = version < QVersionNumber(1, 2);
    // What the venue tree will build, against the venue's own cap: checked here, since a tree cut
    // short at the cap would load as a venue the file does not hold.
    ProjectFileCheck::VenueCost cost;
    cost.emptyVenueNodes = executor.EmptyVenueNodeCount();
    cost.entryNodes = [this](const QString& schemaPath) { return executor.MapEntryNodeCount(schemaPath); };
    cost.maxNodes = VenueModelExecutor::MaxParameters;
    // Filled only by the check for current files; the older branch makes its devices through the
    // converter and does not read it.
    QSet<QString> linkedDevices;
    const QString refusal = older ? ProjectFileCheck::CheckOlderVersion(root)
                                  : ProjectFileCheck::CheckCurrentVersion(root, &cost, &linkedDevices);
    if (!refusal.isEmpty()) {
        FS_LOG(Warning, "SaveSupervisor::LoadVenueFromFile", "Failed to parse Venue JSON: {}", refusal);
        error.Set(500, ParseFailedText + ": " + refusal);
        return;
    }

    // From here on the open venue is being replaced; anything that can refuse the file belongs
    // above this line.
    BeginModelChange();
    try {
        ClearVenue();
        // ClearVenue releases the lock it took, so the load takes its own, held until EndLoad.
        venueDataModel.LockDirtyFlag();
        if (older) {
            // A standard exception from the converter becomes an error and leaves an empty venue,
            // not the previous one. Anything else thrown goes to the outer handler and on to the
            // caller.
            try {
                LoadOlderVersions(root, server.GetModelInterface().get(), executor, veyraCoordinator.GetCapabilities())
                    .Convert();
            } catch (const std::exception& failure) {
                FS_LOG(Warning, "SaveSupervisor::LoadVenueFromFile", "Converting an older project failed: {}",
                       failure.what());
                error.Set(405, UnableToLoadText);
                ClearVenue(); // what the conversion made so far goes
                EndLoad();
                return;
            }
        } else {
            // Only the devices the venue links to are made: the others have no speaker.
            veyraCoordinator.DeserializeDevices(root.value(QStringLiteral("audioSettings")).toObject(), &linkedDevices);
            // Restored second, once the devices its links name have been handed to their
            // coordinator.
            vdmCoordinator.DeserializeVenueModel(root.value(QStringLiteral("venueDataModel")).toObject());
        }
        // The migrations run in ascending order and build on each other. A 1.2 file gets all
        // three, a 1.5 file the last two, a 1.7 file only the EQ bands and a 1.8 file none. A
        // converted older file also passes through all three.
        if (version < QVersionNumber(1, 3))
            MigrateDistributedSubwooferToSubParameters();
        if (version < QVersionNumber(1, 7))
            LoadOlderVersions::MigrateDeviceGroups(server.GetModelInterface().get(), executor);
        if (version < QVersionNumber(1, 8))
            LoadOlderVersions::MigrateEQBands(server.GetModelInterface().get(), executor);
        // A changed name raises the autosave flag here, but ResetFlags inside EndLoad lowers it
        // again, so a plain load does not leave an autosave pending.
        SetVenueFileInfo(info.name, info.path, true);
    } catch (...) {
        // The handler reports the failure; the model change still ends and the flag unlocks.
        EndLoad();
        throw;
    }
    EndLoad();
}

// Reports what the last load could not restore, until ClearVenue empties the list. A device saved
// without "class_name" appears with an empty className.
QJsonArray SaveSupervisor::UnrestoredDevices() const
{
    QJsonArray devices;
    for (const auto& [guid, device] : veyraCoordinator.UnrestoredDevices())
        devices.append(
            QJsonObject{{QStringLiteral("guid"), guid},
                        {QStringLiteral("className"), device.value(QStringLiteral("class_name")).toString()}});
    return devices;
}

void SaveSupervisor::MigrateDistributedSubwooferToSubParameters()
{
    static const char* const caller = "SaveSupervisor::MigrateDistributedSubwooferToSubParameters";
    auto get = [this](const QString& path) {
        return QString::fromStdString(venueDataModel.GetParameter(path.toStdString(), StringFormat));
    };
    auto set = [this](const QString& path, const QString& value) {
        venueDataModel.SetParameter(path.toStdString(), StringFormat, value.toStdString());
    };
    const QString groups = get(QStringLiteral("venue/systemgroups"));
    // Splitting an empty string yields one empty entry, not none; without this test the loop would
    // run on the path "venue/systemgroups/".
    if (groups.isEmpty())
        return;
    for (const QString& sg : groups.split(QLatin1Char(','))) {
        const QString group = "venue/systemgroups/" + sg;
        const QString positions = get(group + "/positions");
        if (positions.isEmpty())
            continue;
        bool migrated = false;
        for (const QString& pos : positions.split(QLatin1Char(','))) {
            const QString base = group + "/positions/" + pos;
            const QString type = get(base + "/devicetypela");
            // A moved position has an empty main type and is skipped here, so running the
            // migration a second time changes nothing.
            if (type.isEmpty() || VDMUtils::GetSectionTypeFromSpeakerType(type) != SectionType::SUBS)
                continue;
            // Each value is copied before its source is cleared. A subwoofer position with a main
            // count of 6 ends with devicecountsub 6, devicecountla 0, its type under devicetypesub
            // and an empty devicetypela.
            migrated = true;
            set(base + "/devicetypesub", type);
            set(base + "/devicetypela", QString());
            set(base + "/devicecountsub", get(base + "/devicecountla"));
            set(base + "/devicecountla", QStringLiteral("0"));
        }
        // The group's device list moves once, after its positions. Done inside the loop, a second
        // subwoofer position would copy the already emptied list over the one just saved.
        if (!migrated)
            continue;
        FS_LOG(Debug, caller, "Migrated distributed subwoofer parameters for system group: {}", sg);
        set(group + "/subdeviceids", get(group + "/deviceids"));
        set(group + "/deviceids", QString());
    }
}

// Runs after failed loads too, so that listeners told of ModelChangeStart also hear the end. Flags
// are reset after the structure is set up, so changes made by the set-up do not leave the venue
// marked as unsaved, and ModelChangeEnd comes last, when the state is settled.
void SaveSupervisor::EndLoad()
{
    venueStarted = true;
    structureCoordinator.InitializeAfterVenueLoad();
    ResetFlags();
    venueDataModel.UnlockDirtyFlag();
    emit RecoveryInfoFileDeletionRequested();
    emit ModelChangeEnd();
}

bool SaveSupervisor::LoadVenue(FileInfo& info, FileSystemError& error, bool openModal)
{
    LoadVenueFromFile(info, error, openModal, true, true);
    return Ok(error);
}

// Lets the user pick the example in a dialog, but keeps it out of the recent files and does not
// ask for the preferred folder.
bool SaveSupervisor::LoadVenueAsExample(FileInfo& info, FileSystemError& error)
{
    LoadVenueFromFile(info, error, true, false, false);
    return ExampleLoaded(info, error);
}

// Here `info` already names the example, so no dialog opens.
bool SaveSupervisor::LoadChosenExample(FileInfo& info, FileSystemError& error)
{
    LoadVenueFromFile(info, error, false, false, false);
    return ExampleLoaded(info, error);
}

bool SaveSupervisor::ExampleLoaded(const FileInfo& info, const FileSystemError& error)
{
    if (!Ok(error))
        return false;
    // The load recorded the example's own folder. Emptying it makes IsVenueFile answer false for
    // the example file.
    SetVenueFileInfo(info.name, QString(), false);
    recoveryInfoPending = false;
    return true;
}

// Acts only on the change from clean to dirty, so DirtyFlagUpdated is emitted once however many
// edits follow. Recovery info falls due at that same moment. DirtyFlagNotification uses it as
// well.
void SaveSupervisor::MarkDirtyAfterLoad()
{
    if (isDirty)
        return;
    isDirty = true;
    recoveryInfoPending = true;
    emit DirtyFlagUpdated(true);
}

bool SaveSupervisor::LoadVenueFromNetwork(FileInfo& info, FileSystemError& error)
{
    // The save cache holds the copy under a plain form of its venue name; the venue keeps its name.
    const QString venue = info.name;
    info.name = DeviceSaveCoordinator::CacheName(venue);
    LoadVenueFromFile(info, error, false, false, true);
    // Put back before the error test, so the caller gets its own name back after a failed load
    // too.
    info.name = venue;
    if (!Ok(error))
        return false;
    // Replaces the cache name and cache folder the load recorded. The flags are raised after the
    // load because EndLoad has just cleared them.
    SetVenueFileInfo(info.name, QString(), false);
    autoSavePending = true;
    MarkDirtyAfterLoad();
    return true;
}

// The result tells whether the recovery copy loaded; `lastSavedFileExists` tells separately
// whether the project file it came from is still there. A missing original therefore still returns
// true.
bool SaveSupervisor::LoadVenueFromRecoveryFile(FileInfo& info, const QString& lastSavedFolder,
                                               const QString& recoveredName, FileSystemError& error,
                                               bool& lastSavedFileExists)
{
    LoadVenueFromFile(info, error, false, false, true);
    lastSavedFileExists = false;
    if (!Ok(error))
        return false;
    // The load recorded where the recovery copy lies; the venue takes back the name and folder of
    // its project. It is marked dirty since its content may differ from that file.
    SetVenueFileInfo(recoveredName, lastSavedFolder, false);
    MarkDirtyAfterLoad();
    if (lastSavedFolder.isEmpty())
        return true;
    const QString fullPath = lastSavedFolder + "/" + recoveredName + FileSystemInternal::ProjectExtension;
    if (!QFileInfo::exists(fullPath)) {
        FS_LOG(Error, "SaveSupervisor::LoadVenueFromRecoveryFile", "File recovery info created from no longer exists.");
        return true;
    }
    // Set on existence alone: a file that is there but cannot be opened still counts, and is
    // merely not added to the recent files.
    lastSavedFileExists = true;
    QFile file(fullPath);
    if (file.open(QIODevice::ReadOnly)) {
        if (!FileTimesReader::TouchAccessTime(fullPath)) {
            char byte = 0;
            file.read(&byte, 1); // a read moves the access time where setting it is refused
        }
        FileInfo recent;
        recent.path = lastSavedFolder;
        recent.name = recoveredName;
        if (fileAccess)
            fileAccess->addToRecentFiles(recent, file);
        file.close();
    }
    return true;
}

// ClearVenue has already reset the flags, so EndLoad is not needed. Name and folder stay until
// SetVenueFileInfo is called. With `deleteRecoveryInfo` false the recovery file is left for a
// later decision.
void SaveSupervisor::NewVenue(bool deleteRecoveryInfo)
{
    BeginModelChange();
    ClearVenue();
    venueStarted = true;
    if (deleteRecoveryInfo)
        emit RecoveryInfoFileDeletionRequested();
    structureCoordinator.InitializeAfterVenueLoad();
    emit ModelChangeEnd();
}

void SaveSupervisor::MarkVenueSaved(const FileInfo& info)
{
    // Comes before the flags are lowered: a new folder on a dirty venue raises the recovery flag,
    // which is cleared again below.
    SetVenueFileInfo(info.name, info.path, true);
    if (isDirty) {
        isDirty = false;
        emit DirtyFlagUpdated(false);
    }
    veyraCoordinator.ResetDirtyFlag();
    venueDataModel.ResetDirtyFlag();
    recoveryInfoPending = false;
    emit RecoveryInfoFileDeletionRequested();
}

// A new name asks for an autosave only when the caller wants one. A new folder makes the recovery
// info due again while there are unsaved changes, as recovery needs the folder to find the project
// file.
void SaveSupervisor::SetVenueFileInfo(const QString& name, const QString& lastSavedFolder, bool triggerAutoSave)
{
    FS_LOG(Debug, "SaveSupervisor::SetVenueFileInfo", "VENUE NAME SET: {}", name);
    if (name != venueName) {
        venueName = name;
        if (triggerAutoSave)
            autoSavePending = true;
    }
    if (lastSavedFolder != lastSavedPath) {
        lastSavedPath = lastSavedFolder;
        if (isDirty)
            recoveryInfoPending = true;
    }
}

// A venue without a folder matches nothing, even when the caller passes an empty folder and the
// same name. The comparison is exact, including case.
bool SaveSupervisor::IsVenueFile(const QString& folder, const QString& name) const
{
    return !lastSavedPath.isEmpty() && lastSavedPath == folder && venueName == name;
}

bool SaveSupervisor::StartedVenue(QString& name, QString& folder, bool& dirty) const
{
    // A venue a client has edited or built counts as started even without a new venue or load
    // before it: a page finding it shows it instead of starting another over that work. Before the
    // first new venue or load the model keeps no dirty flag, so a built one is told by its groups.
    const bool built = !venueStarted && (!executor.GetParameterString(QStringLiteral("venue/systemgroups")).isEmpty() ||
                                         !executor.GetParameterString(QStringLiteral("venue/usergroups")).isEmpty());
    // The outputs are written only when the answer is true. With no venue started and no dirty
    // flag, a single system group is enough: `built` is true and the venue is reported as dirty.
    if (!venueStarted && !isDirty && !built)
        return false;
    name = venueName;
    folder = lastSavedPath;
    dirty = isDirty || built;
    return true;
}

// The lock spans the whole reset, and the flags are lowered before it is released, so emptying the
// venue does not count as an edit.
void SaveSupervisor::ClearVenue()
{
    venueDataModel.LockDirtyFlag();
    // Otherwise UnrestoredDevices would go on reporting devices of the previous project.
    veyraCoordinator.ClearUnrestoredDevices();
    ClearSimulatedDevices();
    executor.ResetToDefaults();
    ResetFlags();
    venueDataModel.UnlockDirtyFlag();
}

void SaveSupervisor::ClearSimulatedDevices()
{
    // Without a model there are no devices to delete, and clearing goes on with the venue tree.
    IModelInterface* model = server.GetModelInterface().get();
    if (!model)
        return;
    std::map<std::string, std::string> devices;
    model->GetSimulatedDeviceMap(devices);
    std::vector<std::string> guids;
    guids.reserve(devices.size());
    for (const auto& entry : devices) {
        FS_LOG(Information, "SaveSupervisor::ClearSimulatedDevices", "deleting simulated: {}", entry.first);
        guids.push_back(entry.first);
    }
    handler_utils::DeleteSimulatedDevices(model, guids);
}

// Lowers the supervisor's three flags and those of both sources. It does not ask for the recovery
// file to be deleted; callers that want that emit the signal themselves.
void SaveSupervisor::ResetFlags()
{
    AutoSaveCompleted();
    if (isDirty) {
        isDirty = false;
        emit DirtyFlagUpdated(false);
    }
    recoveryInfoPending = false;
}

// Leaves isDirty set: an autosave does not write the user's project file, so the venue still
// counts as unsaved.
void SaveSupervisor::AutoSaveCompleted()
{
    autoSavePending = false;
    veyraCoordinator.ResetDirtyFlag();
    venueDataModel.ResetDirtyFlag();
}

void SaveSupervisor::DirtyFlagNotification(bool dirty)
{
    // A false is ignored because one source turning clean says nothing about the other; isDirty
    // falls only in MarkVenueSaved and ResetFlags.
    if (!dirty || !trackingChanges)
        return;
    // Raised on each change, unlike the dirty flag, so an edit made after a completed autosave
    // calls for another.
    autoSavePending = true;
    MarkDirtyAfterLoad();
}

void SaveSupervisor::CancelExit()
{
    emit SaveToDevicesFlush(false);
}

void SaveSupervisor::FlushSaveToDevices()
{
    emit SaveToDevicesFlush(true);
}

void SaveSupervisor::SetSaveToDevicesEnabled(bool enabled)
{
    emit SaveToDevicesEnabledChanged(enabled);
}

bool SaveSupervisor::EventLogCsv(FileSystemError& error, bool all, const std::vector<Veyra::LogRecordKey>& keys,
                                 QString& text) const
{
    const std::shared_ptr<Veyra::LogStore> store = server.GetLogStore();
    // The file access is tested here as well, so both callers may use it without a test of their
    // own once this returns true.
    if (!store || !fileAccess) {
        FS_LOG(Error, "SaveSupervisor::SaveEventLog", "The event log is not open: nothing exported");
        error.Set(500, QStringLiteral("The event log is not available"));
        return false;
    }
    std::string csv(Veyra::LogCsvHeader);
    csv += '\n';
    // With `all` the keys are ignored. When no row is found the text is the header line alone, and
    // that still counts as success.
    for (const Veyra::StoredLogItem& item : all ? store->GetAll() : store->Get(keys)) {
        csv += item.ToCsvRow();
        csv += '\n';
    }
    text = QString::fromStdString(csv);
    return true;
}

void SaveSupervisor::SaveEventLog(FileInfo& info, FileSystemError& error, bool all,
                                  const std::vector<Veyra::LogRecordKey>& keys)
{
    QString text;
    if (EventLogCsv(error, all, keys, text))
        fileAccess->saveFileAs(info, text, error, false, QStringLiteral("Save Event Log"), QStringLiteral("CSV (*%1)"));
}

// Writes to the place `info` already names, without a dialog; a log that is unavailable leaves the
// error set and no file is written.
void SaveSupervisor::WriteEventLog(FileInfo& info, FileSystemError& error, bool all,
                                   const std::vector<Veyra::LogRecordKey>& keys)
{
    QString text;
    if (EventLogCsv(error, all, keys, text))
        fileAccess->saveFile(info, text, error, false, false);
}
