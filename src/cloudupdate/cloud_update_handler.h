#pragma once

#include "fs_helper.h"

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"
#include "files/fileinfo.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class ClientManager;
class NetworkAccessManager;
class UrlOpener;

// What the handler hands to the firmware upgrade: the seven settings of one application.
struct FirmwareUpgradeSettings {
    std::string algorithm;
    std::string publicKey;
    std::string dataPath;
    std::string blockSize;
    std::string retryEnable;
    std::string maxRetry;
    std::string retryTimeout;
};

// The firmware upgrade of the model client, as the handler uses it. Start-up installs one over
// the model facade. Progress reports arrive on the upgrade's own threads.
class FirmwareUpgrader {
public:
    using Progress = std::function<void(const std::string& report)>;
    virtual ~FirmwareUpgrader() = default;
    virtual bool Configure(const FirmwareUpgradeSettings& settings) = 0;
    virtual bool Upgrade(const std::vector<std::string>& guids, const std::string& url, Progress progress) = 0;
};

// The handler of the topic "CLOUD_UPDATER": the firmware index, downloads into the cache,
// firmware applied to loudspeakers, the installer handed to the desktop, skipped versions.
// Process-wide (GetInstance). Threads: every field is confined to the control API's processing
// thread; network signals (main thread) and firmware reports (upgrade threads) post their
// results there. A download's file and digest are touched only on the network thread.
class CloudUpdateHandler : public QObject, public MessageHandler {
    Q_OBJECT
public:
    using SleepControl = std::function<void(int kind, bool disable)>;

    // What a request may carry before it is refused.
    static constexpr int MaxIdLength = 256;
    static constexpr int MaxUrlLength = 4096;
    static constexpr int MaxGuids = 1024;
    static constexpr int MaxReportBytes = 64 * 1024;
    // A download larger than this is stopped and reported failed.
    static constexpr qint64 MaxDownloadBytes = qint64(2) * 1024 * 1024 * 1024;
    // What a download's reply holds in memory at most before the file takes it.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;
    // The installer entries of the index that APPLY_SOFTWARE_UPDATE may run.
    static constexpr const char* InstallerClassName = "nimbrel.malvent.win";

    static CloudUpdateHandler& GetInstance();
    ~CloudUpdateHandler() override;

    // Before the control API server starts; may be called again (a test's fresh data folder):
    // everything in memory starts over.
    void Initialize(const QString& appDataPath, const QString& currentVersion, const QString& lastVersion,
                    SleepControl sleepControl, const QString& cloudInfoEndpoint, std::string firmwarePublicKey);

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
    int ActiveDownloads() const { return activeDownloads; }
    int PendingOperations() const { return static_cast<int>(pendingOperations.size()); }
    const QString& SoftwareFileName() const { return softwareFileName; }

    struct Download;
    struct IndexRequest;
    struct FirmwareApplication;

private:
    CloudUpdateHandler();

    void getCloudInfo(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    void getCachedFirmwareInfo(HandlerResponse& response);
    void download(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    void deleteFirmwareUpdate(HandlerResponse& response, const QJsonObject& data);
    void getFirmwareDownloadRecord(HandlerResponse& response);
    void applyFirmwareUpdate(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    void applySoftwareUpdate(HandlerResponse& response);
    void skipVersion(HandlerResponse& response, const QJsonObject& data);
    void getSkippedVersions(HandlerResponse& response);
    void deleteSkippedVersion(HandlerResponse& response, const QJsonObject& data);

    void registerRequester(class SubjectInfo& subject, const MessageInfo& info);
    void abortAll();
    NetworkAccessManager* network() const;

    // The ends of a download, on the processing thread.
    void endDownload(const std::shared_ptr<Download>& download);
    void downloadFinished(const std::shared_ptr<Download>& download, int outcome, const QString& message);
    void downloadStopped(const std::shared_ptr<Download>& download, bool cancelled);
    void indexFinished(const std::shared_ptr<IndexRequest>& request, bool failed, const QByteArray& body,
                       const QString& error);
    void firmwareReport(const std::shared_ptr<FirmwareApplication>& application, const QString& report);
    void finishFirmware(const std::shared_ptr<FirmwareApplication>& application);
    struct RecordFile;
    RecordFile firmwareRecord() const;
    RecordFile skippedRecord() const;
    bool loadRecord(const RecordFile& record, std::map<QString, QString>& into, FileSystemError& response);
    bool saveRecord(const RecordFile& record, const std::map<QString, QString>& from, FileSystemError& response);
    // Whether the cached index lists the pair under the installer class.
    bool indexListsInstaller(const QString& url, const QString& hash);

    std::map<QString, int> downloadTypes;
    std::unordered_map<std::string, int> commandCodes;
    QString cloudInfoEndpoint;
    ClientManager* clientManager = nullptr;
    std::map<QString, std::shared_ptr<std::function<void()>>> pendingOperations;
    std::unique_ptr<FsHelper> fsHelper;
    int activeDownloads = 0;
    std::map<QString, QString> firmwareDownloads;
    QString softwareFileHash;
    QString softwareFileName;
    QString softwareUrl;
    std::map<QString, QString> skippedVersions;
    QString currentVersion;
    QString lastVersion;
    SleepControl sleepControl;
    std::string firmwarePublicKey;

    NetworkAccessManager* networkAccess = nullptr;
    FirmwareUpgrader* firmwareUpgrader = nullptr;
    UrlOpener* installerOpener = nullptr;
    std::function<void()> quit;
    quint64 nextTag = 0;
};
