#pragma once

#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <map>
#include <memory>

class InstallerLauncher;
class UpdateRecords;
struct CloudUpdateContext;
struct HandlerResponse;
struct MessageInfo;

// DOWNLOAD and CANCEL_DOWNLOAD: a firmware file or the installer streamed over HTTPS into a
// temporary file of the cache with its MD5 taken on the way, put in place only when complete and
// matching, then recorded (firmware) or remembered (installer); DOWNLOAD_STATUS pushes all the
// way. Keeps the machine awake while any download runs. Owned by the cloud update handler.
// Threads: the commands and every field on the control API's processing thread; a download's
// network handlers on the network thread, touching only that download's file and digest and
// posting its end back.
class FirmwareDownloads {
public:
    // A download larger than this is stopped and reported failed.
    static constexpr qint64 MaxDownloadBytes = qint64(2) * 1024 * 1024 * 1024;
    // What a download's reply holds in memory at most before the file takes it.
    static constexpr qint64 ReadBufferBytes = 1024 * 1024;
    static constexpr int MaxUrlLength = 4096;

    FirmwareDownloads(CloudUpdateContext& context, UpdateRecords& records, InstallerLauncher& installer);

    void StartDownload(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    // Every running download reports itself cancelled; the transfers go too.
    void CancelDownload();

    int Active() const { return activeDownloads; }
    void Clear() { activeDownloads = 0; }

    struct Download;

private:
    // The ends of a download, on the processing thread.
    void End(const std::shared_ptr<Download>& download);
    void Finished(const std::shared_ptr<Download>& download, int outcome, const QString& message);
    void Stopped(const std::shared_ptr<Download>& download, bool cancelled);

    CloudUpdateContext& context;
    UpdateRecords& records;
    InstallerLauncher& installer;
    const std::map<QString, int> downloadTypes{{"FIRMWARE", 0}, {"SOFTWARE", 1}};
    int activeDownloads = 0;
};
