#pragma once
// The file management handler over a real file system interface in a temporary folder. Its
// partners are recording doubles: the save supervisor loads and saves through the real interface
// (so codes and texts are the interface's own), autosave unpacks a real recovery archive, and every
// partner call lands in one ordered call log. Catalogue events and the end of the program are
// recorded too.

#include "filesystemfixture.h"

#include "filemanagementhandler.h"
#include "filemanagementpartners.h"
#include "power_request.h"
#include "utils/loadangularview.h"

#include "controlapi/controlapiserver.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace FileManagementTest {

using FileSystemTest::Q;

// Partner calls in the order they happened; any thread.
class CallLog {
public:
    void Add(const QString& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
    std::vector<QString> Calls() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
    }

private:
    mutable std::mutex lock;
    std::vector<QString> calls;
};

inline QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

// Saves and loads through the real file system interface, as the save supervisor does.
class RecordingSaveSupervisor : public ISaveSupervisor {
public:
    RecordingSaveSupervisor(QtFileSystemInterface& files, CallLog& log) : files(files), log(log) {}

    bool SaveVenue(FileInfo& info, FileSystemError& error, bool saveAs, bool archive) override
    {
        log.Add("SaveVenue " + info.name + " saveAs=" + Flag(saveAs) + " archive=" + Flag(archive));
        if (saveAs)
            return files.saveFileAs(info, Venue, error, !archive, "Save Configuration", "Malvent (*%1)");
        return files.saveFile(info, Venue, error, false, true);
    }
    void MarkVenueSaved(const FileInfo& info) override { log.Add("MarkVenueSaved " + info.path + "/" + info.name); }
    bool LoadVenue(FileInfo& info, FileSystemError& error, bool openDialog) override
    {
        log.Add("LoadVenue " + info.path + "/" + info.name + " dialog=" + Flag(openDialog));
        QString content;
        const bool loaded =
            openDialog ? files.openFile(info, content, error, true, false) : files.loadFile(info, content, error, true);
        return Refuse(loaded, error);
    }
    bool LoadVenueAsExample(FileInfo& info, FileSystemError& error) override
    {
        log.Add("LoadVenueAsExample " + info.path);
        QString content;
        return Refuse(files.openFile(info, content, error, true, false), error);
    }
    bool LoadChosenExample(FileInfo& info, FileSystemError& error) override
    {
        log.Add("LoadChosenExample " + info.path + "/" + info.name);
        QString content;
        return Refuse(files.loadFile(info, content, error, false), error);
    }
    bool LoadVenueFromNetwork(FileInfo& info, FileSystemError& error) override
    {
        log.Add("LoadVenueFromNetwork " + info.path + "/" + info.name);
        QString content;
        return Refuse(files.loadFile(info, content, error, false), error);
    }
    bool LoadVenueFromRecoveryFile(FileInfo& info, const QString& lastSavedPath, const QString& venueName,
                                   FileSystemError& error, bool& lastSavedFileExists) override
    {
        log.Add("LoadVenueFromRecoveryFile " + info.path + "/" + info.name + " as " + lastSavedPath + "/" + venueName);
        lastSavedFileExists = QFileInfo::exists(lastSavedPath + "/" + venueName + ".malv");
        QString content;
        return Refuse(files.loadFile(info, content, error, false), error);
    }
    void NewVenue(bool deleteRecoveryInfo) override
    {
        log.Add("NewVenue " + Flag(deleteRecoveryInfo));
        started = true;
    }
    void SetVenueFileInfo(const QString& name, const QString& folder, bool triggerAutoSave) override
    {
        log.Add("SetVenueFileInfo " + name + "|" + folder + "|" + Flag(triggerAutoSave));
        venueName = name;
        venueFolder = folder;
    }
    bool IsVenueFile(const QString& folder, const QString& name) const override
    {
        return !venueFolder.isEmpty() && folder == venueFolder && name == venueName;
    }
    bool StartedVenue(QString& name, QString& folder, bool& dirty) const override
    {
        name = venueName;
        folder = venueFolder;
        dirty = edited;
        return started || edited; // as the real one: an edited venue counts as started
    }
    void CancelExit() override { log.Add("CancelExit"); }
    void StopTrackingChanges() override { log.Add("StopTrackingChanges"); }
    void FlushSaveToDevices() override { log.Add("FlushSaveToDevices"); }
    void SetSaveToDevicesEnabled(bool enabled) override { log.Add("SetSaveToDevicesEnabled " + Flag(enabled)); }

    static inline const QString Venue = QStringLiteral(R"({"venueDataModel":{},"version":"1.8"})");
    // A load that read its file but fails afterwards (a venue the model refuses).
    std::atomic<bool> refuseLoads{false};
    // The venue's current file, as the last SetVenueFileInfo named it.
    QString venueName;
    QString venueFolder;
    bool started = false; // a new venue was made
    bool edited = false;  // a client changed the venue

private:
    bool Refuse(bool loaded, FileSystemError& error)
    {
        if (loaded && refuseLoads) {
            error.Set(500, "Venue refused by the test");
            return false;
        }
        return loaded;
    }

    QtFileSystemInterface& files;
    CallLog& log;
};

// The recovery copy is a real archive "recovery.zip" in its folder.
class RecordingAutoSaveProcessor : public IAutoSaveProcessor {
public:
    RecordingAutoSaveProcessor(QtFileSystemInterface& files, CallLog& log, QString recoveryFolder)
        : files(files),
          log(log),
          recoveryFolder(std::move(recoveryFolder))
    {}

    bool UnzipRecoveryFile(QString& path, QString& name) override
    {
        log.Add("UnzipRecoveryFile");
        FileInfo record;
        record.path = recoveryFolder;
        record.name = QStringLiteral("recovery");
        if (!files.unzipFile(record, record))
            return false;
        path = record.path;
        name = record.name;
        return true;
    }
    bool GetRecoveryFileInfo(QString& venueName, QString& lastSavedPath, std::int64_t& timestamp) override
    {
        log.Add("GetRecoveryFileInfo");
        if (!recoveryExists)
            return false;
        venueName = QStringLiteral("Arena");
        lastSavedPath = QStringLiteral("/shows");
        timestamp = 1714550400123;
        return true;
    }
    void DeleteRecoveryInfoFile() override { log.Add("DeleteRecoveryInfoFile"); }

    bool recoveryExists = false;

private:
    QtFileSystemInterface& files;
    CallLog& log;
    QString recoveryFolder;
};

class RecordingSyncService : public IVeyraSyncService {
public:
    explicit RecordingSyncService(CallLog& log) : log(log) {}
    void GoOfflineCleanupAll() override { log.Add("GoOfflineCleanupAll"); }

private:
    CallLog& log;
};

// The later answers' partners: each call recorded; the saver answers as a cancelled dialog, the
// fetcher finds nothing at once, the network and the downloads are never reached in these tests.
class RecordingEventLogSaver : public IEventLogSaver {
public:
    explicit RecordingEventLogSaver(CallLog& log) : log(log) {}
    void SaveEventLog(FileInfo& info, FileSystemError& error, bool all,
                      const std::vector<Veyra::LogRecordKey>& keys) override
    {
        log.Add("SaveEventLog " + info.name + " all=" + Flag(all) + " keys=" + QString::number(keys.size()));
        error.Set(304, "User canceled the operation.");
    }
    void WriteEventLog(FileInfo& info, FileSystemError& error, bool all,
                       const std::vector<Veyra::LogRecordKey>& keys) override
    {
        log.Add("WriteEventLog " + info.path + "/" + info.name + info.extension + " all=" + Flag(all) +
                " keys=" + QString::number(keys.size()));
        error.Set(200, "OK");
    }

private:
    CallLog& log;
};

class RecordingRemoteSaveFetcher : public IRemoteSaveFetcher {
public:
    explicit RecordingRemoteSaveFetcher(CallLog& log) : log(log) {}
    void FetchManifests(Completion completion) override
    {
        log.Add("FetchManifests");
        completion(RemoteSaveResult{}, QStringLiteral("fetch completed!!"));
    }

private:
    CallLog& log;
};

class UnreachedHeadNetwork : public IHeadRequestNetwork {
public:
    QMetaObject::Connection connectFinished(ReplyHandler) override
    {
        ADD_FAILURE() << "no HEAD request was expected";
        return {};
    }
    QMetaObject::Connection connectError(ReplyHandler) override { return {}; }
    void head(const QNetworkRequest&) override {}
    void abortAllAndClearCache() override { ++aborts; }
    int aborts = 0;
};

class UnreachedDownloads : public IDeviceLogDownloads {
public:
    bool GetNetDeviceInfo(const std::string&, Veyra::CNetDeviceInfo&) override { return false; }
    std::future<void> DownloadLogs(std::vector<DeviceLogDownloadItem>, int, std::shared_ptr<std::atomic<bool>>,
                                   std::int64_t, std::function<void(double)>) override
    {
        ADD_FAILURE() << "no download was expected";
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
};

class HandlerFixture : public FileSystemTest::FileSystemFixture {
protected:
    void TearDown() override
    {
        handler.reset(); // deletes the file system interface
        FileSystemFixture::TearDown();
    }

    // Builds the file system interface and the handler over it; the handler owns the interface.
    // Partners can be left out.
    FileManagementHandler& MakeHandler(bool withSaveSupervisor = true, bool withAutoSave = true, bool withSync = true)
    {
        handler.reset();
        files = &Make();
        files->setApplicationExit([this](int code) { exitCodes.push_back(code); });
        supervisor = std::make_unique<RecordingSaveSupervisor>(*files, calls);
        autoSave = std::make_unique<RecordingAutoSaveProcessor>(*files, calls, Q(RecoveryFolder()));
        sync = std::make_unique<RecordingSyncService>(calls);
        handler = std::make_unique<FileManagementHandler>(
            ControlApiServer::GetInstance(), Q(dataPath), Q(documentsPath), fs.release(), &view,
            withSaveSupervisor ? supervisor.get() : nullptr, withAutoSave ? autoSave.get() : nullptr,
            withSync ? sync.get() : nullptr);
        handler->setCatalogEventRaiser(events.Raiser());
        handler->SetPowerRequest(&power);
        handler->SetHeadRequestNetwork(&headNetwork);
        handler->SetRemoteSaveFetcher(&fetcher);
        handler->SetEventLogSaver(&saver);
        handler->SetDeviceLogDownloads(std::make_shared<UnreachedDownloads>());
        return *handler;
    }

    // One request through the dispatcher, as the control API hands it over.
    HandlerResponse Send(const QJsonObject& data, const std::string& connectionId = "page")
    {
        HandlerResponse response;
        response.status = -1;
        EXPECT_TRUE(handler->ProcessMessage(response, MessageInfo{connectionId, "FILE_MANAGEMENT"}, data));
        return response;
    }
    HandlerResponse Send(const QString& command, QJsonObject data = {})
    {
        data.insert("command", command);
        return Send(data);
    }

    std::filesystem::path RecoveryFolder() const { return dataPath / "recovery"; }
    std::size_t EventCount() { return events.Raised().size(); }

    static std::string Compact(const QJsonObject& object)
    {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    }

    CallLog calls;
    LoadAngularView view;
    PowerRequest power{false}; // the flags only: a test never inhibits the desktop's sleep
    QtFileSystemInterface* files = nullptr;
    std::vector<int> exitCodes;
    std::unique_ptr<RecordingSaveSupervisor> supervisor;
    std::unique_ptr<RecordingAutoSaveProcessor> autoSave;
    std::unique_ptr<RecordingSyncService> sync;
    UnreachedHeadNetwork headNetwork;
    RecordingRemoteSaveFetcher fetcher{calls};
    RecordingEventLogSaver saver{calls};
    std::unique_ptr<FileManagementHandler> handler;
};

} // namespace FileManagementTest
