#pragma once

#include "remotepartners.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <vector>

class ControlApiServer;
class LogDownloadInfo;
class QtFileSystemInterface;

// The device-log download's file work: names, the combined CSV and the zip archive of several
// device files, and the worker that downloads, offers the result in the "Save Log" dialog and
// pushes the outcome. Free functions; any thread.
namespace EventLogDownload {

// A device's model or name as part of a file or zip-entry name: "/", "\", ":", control characters
// and a leading "." become "_".
QString SafeNamePart(const QString& text);
// The local time now as "%F %H-%M-%S" (2024-03-05 14-07-09), for file names.
QString TimeStampText();

// Writes the files one after the other into target, the header line only from the first file that
// opens; files that do not open are left out. False when the target cannot be written.
bool CombineCsvFiles(const QStringList& sources, const QString& target);
// One archive holding the folder's named files under their names; files that cannot be added are
// logged and left out. False when the archive cannot be made.
bool ZipFiles(const QString& folder, const QStringList& names, const QString& archivePath);
// Copies source over target through a temporary file beside it: a failure leaves the old target.
bool CopyIntoPlace(const QString& source, const QString& target, QString& error);

// One download, from the worker's start to its final push.
struct Job {
    std::vector<DeviceLogDownloadItem> items;
    std::shared_ptr<LogDownloadInfo> publisher;
    QPointer<QtFileSystemInterface> fileSystemInterface;
    QString workFolder;
    QString documentsPath;
    QString timeStamp;
    bool consolidated = false;
    int rowCount = 0;       // rows asked of each device
    int timeoutSeconds = 0; // per device
    std::shared_ptr<CancellationTokenSource> tokenSource;
    std::shared_ptr<IDeviceLogDownloads> downloads;
    // Lowered by one when the job has ended.
    std::shared_ptr<std::atomic<int>> running;
    // Whose processing thread owns the publisher; outlives the job.
    ControlApiServer* server = nullptr;
};

// The worker's body, on a pool thread: blocks while the devices download and while the dialog is
// open on the main thread. Progress and the final push are posted to the processing thread.
void Run(Job job);

} // namespace EventLogDownload
