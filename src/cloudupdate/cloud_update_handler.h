#pragma once

#include "cloudupdatecontext.h"
#include "firmwareapplier.h"
#include "firmwaredownloads.h"
#include "firmwareindex.h"
#include "firmwareupgrader.h"
#include "installerlauncher.h"
#include "updaterecords.h"

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"
#include "files/fileinfo.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <unordered_map>

class NetworkAccessManager;
class UrlOpener;

// The handler of the topic "CLOUD_UPDATER": reads each request's command and hands it to the
// part it belongs to: the firmware index (FirmwareIndex), downloads into the cache
// (FirmwareDownloads), firmware applied to loudspeakers (FirmwareApplier), the installer handed
// to the desktop (InstallerLauncher) and the download and skipped-version records
// (UpdateRecords); answers the versions and the system itself, and aborts every running operation
// on a reset or any client's disconnection. Process-wide (GetInstance); owns its parts and the
// context they share. Threads: the commands, Reset and ClientDisconnected on the control API's
// processing thread, where every part keeps its fields; network signals (main thread) and
// firmware reports (upgrade threads) post their results there.
class CloudUpdateHandler : public QObject, public MessageHandler {
    Q_OBJECT
public:
    using SleepControl = CloudUpdateContext::SleepControl;

    // What a request may carry before it is refused, and what the parts hold at most.
    static constexpr int MaxIdLength = CloudUpdateContext::MaxIdLength;
    static constexpr int MaxUrlLength = FirmwareDownloads::MaxUrlLength;
    static constexpr int MaxGuids = FirmwareApplier::MaxGuids;
    static constexpr int MaxReportBytes = FirmwareApplier::MaxReportBytes;
    static constexpr qint64 MaxDownloadBytes = FirmwareDownloads::MaxDownloadBytes;
    static constexpr qint64 ReadBufferBytes = FirmwareDownloads::ReadBufferBytes;
    static constexpr std::size_t MaxSkippedVersions = UpdateRecords::DefaultMaxSkipped;
    static constexpr const char* InstallerClassName = FirmwareIndex::InstallerClassName;

    static CloudUpdateHandler& GetInstance();
    ~CloudUpdateHandler() override;

    // Before the control API server starts: registers with it, whose processing thread and clients
    // the commands then use. May be called again (a test's fresh data folder): everything in
    // memory starts over.
    void Initialize(ControlApiServer& server, const QString& appDataPath, const QString& currentVersion,
                    const QString& lastVersion, SleepControl sleepControl, const QString& cloudInfoEndpoint,
                    std::string firmwarePublicKey);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commandCodes); }
    void Reset() override;

    // Collaborators start-up or a test installs before the server starts (not owned).
    void SetNetworkAccessManager(NetworkAccessManager* manager);
    void SetFirmwareUpgrader(FirmwareUpgrader* upgrader);
    void SetInstallerOpener(UrlOpener* opener);
    // Run after a launched installer; by default the application quits 100 ms later.
    void SetQuit(std::function<void()> quit);

    bool loadFirmwareDownloads(FileSystemError& response);
    bool saveFirmwareDownloads(FileSystemError& response);
    bool loadSkippedVersions(FileSystemError& response);
    bool saveSkippedVersions(FileSystemError& response);
    void removePendingOperation(const QString& id);

    // For tests and diagnostics; processing thread.
    int ActiveDownloads() const { return downloads.Active(); }
    int PendingOperations() const { return context.running.Count(); }
    const QString& SoftwareFileName() const { return installer.FileName(); }

private:
    CloudUpdateHandler();

    CloudUpdateContext context;
    UpdateRecords records;
    FirmwareIndex index;
    InstallerLauncher installer;
    FirmwareDownloads downloads;
    FirmwareApplier applier;
    const std::unordered_map<std::string, int> commandCodes;
    QString currentVersion;
    QString lastVersion;
};
