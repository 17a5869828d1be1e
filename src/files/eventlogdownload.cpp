#include "eventlogdownload.h"

#include "dialogreplies.h"
#include "fsinternal.h"
#include "qtfilesysteminterface.h"
#include "safefile.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/subject_info/filerequestpushes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <exception>

namespace EventLogDownload {

namespace {

// Copies are made in pieces of this many bytes.
constexpr qint64 ChunkBytes = 10000;

// Lowers the running count however the job ends.
struct RunningGuard {
    std::shared_ptr<std::atomic<int>> running;
    ~RunningGuard()
    {
        if (running)
            --*running;
    }
};

// Appends the rest of the open file to out; false when a read or a write fails.
bool CopyRest(QFile& in, SafeFile::Writer& out)
{
    QByteArray chunk(ChunkBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(chunk.data(), ChunkBytes);
        if (read <= 0)
            return read == 0;
        if (!out.Write(chunk.constData(), read))
            return false;
    }
}

void PostFinalPush(ControlApiServer& server, std::shared_ptr<LogDownloadInfo> publisher, bool failed, bool canceled,
                   const QString& message)
{
    // The last reference goes with the task, on the processing thread that owns the publisher.
    server.PostToProcessingThread([publisher = std::move(publisher), failed, canceled, message] {
        publisher->processPublish(failed, canceled, true, 1.0, message);
        publisher->RemoveAllObservers();
    });
}

} // namespace

QString SafeNamePart(const QString& text)
{
    QString safe = text;
    for (QChar& c : safe)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            c = QLatin1Char('_');
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    return safe;
}

QString TimeStampText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
}

bool CombineCsvFiles(const QStringList& sources, const QString& target)
{
    SafeFile::Writer out(target);
    if (out.Open() != SafeFile::WriteStatus::Written) {
        FS_LOG(Warning, "EventLogDownload::CombineCsvFiles", "Cannot write {}: {}", target, out.ErrorString());
        return false;
    }
    bool first = true;
    for (const QString& source : sources) {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        if (!first)
            in.readLine(); // the header line, written once
        first = false;
        if (!CopyRest(in, out)) {
            FS_LOG(Warning, "EventLogDownload::CombineCsvFiles", "Cannot write {}: {}", target, out.ErrorString());
            return false;
        }
    }
    if (out.Commit() != SafeFile::WriteStatus::Written) {
        FS_LOG(Warning, "EventLogDownload::CombineCsvFiles", "Cannot write {}: {}", target, out.ErrorString());
        return false;
    }
    return true;
}

bool ZipFiles(const QString& folder, const QStringList& names, const QString& archivePath)
{
    int openError = 0;
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        FS_LOG(Warning, "EventLogDownload::ZipFiles", "Failed to create zip archive for log download");
        return false;
    }
    for (const QString& name : names) {
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(folder + "/" + name).constData(), 0, -1);
        if (!source) {
            FS_LOG(Warning, "EventLogDownload::ZipFiles", "Error creating zip source for file: {}", name);
            continue;
        }
        if (zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            FS_LOG(Warning, "EventLogDownload::ZipFiles", "Error adding {} to zip archive", name);
            zip_source_free(source);
        }
    }
    if (zip_close(archive) != 0) {
        FS_LOG(Warning, "EventLogDownload::ZipFiles", "Failed to create zip archive for log download: {}",
               QString::fromUtf8(zip_strerror(archive)));
        zip_discard(archive);
        return false;
    }
    return true;
}

bool CopyIntoPlace(const QString& source, const QString& target, QString& error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = "Failed to save the log to " + target + ": " + in.errorString();
        return false;
    }
    SafeFile::Writer out(target);
    if (out.Open() != SafeFile::WriteStatus::Written || !CopyRest(in, out) ||
        out.Commit() != SafeFile::WriteStatus::Written) {
        error = "Failed to save the log to " + target + ": " + out.ErrorString();
        return false; // the writer goes without a rename: a file already there stays
    }
    return true;
}

void Run(Job job)
{
    RunningGuard guard{job.running};
    QString errorText;
    // Each report is posted to the processing thread; it reaches nobody once the download ended.
    std::weak_ptr<LogDownloadInfo> weakPublisher = job.publisher;
    ControlApiServer& server = *job.server;
    auto progress = [&server, weakPublisher](double value) {
        server.PostToProcessingThread([weakPublisher, value] {
            if (const auto publisher = weakPublisher.lock())
                publisher->processPublish(false, false, false, value, QString());
        });
    };
    try {
        std::future<void> done = job.downloads->DownloadLogs(job.items, job.rowCount, job.tokenSource->Token()->Flag(),
                                                             job.timeoutSeconds, progress);
        done.get();
    } catch (const std::exception& failure) {
        errorText = QString::fromUtf8(failure.what());
    }

    // The work folder goes however the download ends: cancelled while the logs still came, empty,
    // failed or saved.
    struct WorkFolderRemoval {
        QString path;
        ~WorkFolderRemoval() { QDir(path).removeRecursively(); }
    } removal{job.workFolder};
    const QDir work(job.workFolder);
    const QStringList files = work.entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Unsorted);
    if (job.tokenSource->Token()->IsCancelled())
        return PostFinalPush(server, std::move(job.publisher), true, true, errorText);
    if (files.isEmpty())
        return PostFinalPush(server, std::move(job.publisher), true, false, errorText);

    QString name;
    QString extension = QStringLiteral(".csv");
    QString filter = QStringLiteral("CSV (*.csv)");
    QString resultPath;
    if (!job.consolidated && files.size() >= 2) {
        name = "Device Logs - " + job.timeStamp;
        extension = QStringLiteral(".zip");
        filter = QStringLiteral("ZIP (*.zip)");
        resultPath = job.workFolder + "/" + name + extension;
        if (!ZipFiles(job.workFolder, files, resultPath))
            return PostFinalPush(server, std::move(job.publisher), true, false, errorText);
    } else if (files.size() == 1) {
        resultPath = job.workFolder + "/" + files.front();
        name = files.front().section(QLatin1Char('.'), 0, 0);
    } else {
        name = "Combined Device Logs - " + job.timeStamp;
        resultPath = job.workFolder + "/" + name + extension;
        QStringList sources;
        for (const QString& file : files)
            sources.push_back(job.workFolder + "/" + file);
        if (!CombineCsvFiles(sources, resultPath))
            return PostFinalPush(server, std::move(job.publisher), true, false,
                                 errorText + "The device logs could not be combined into " + name + extension);
    }

    QString target;
    if (QtFileSystemInterface* fileSystem = job.fileSystemInterface.data()) {
        QString startFolder = fileSystem->getPreferredDirectoryLocation();
        if (startFolder.isEmpty() || !QFileInfo(startFolder).isDir())
            startFolder = job.documentsPath;
        // One dialog at a time in the program: this worker waits for its turn, or for a cancel.
        const DialogReplies::Turn turn([&job] { return job.tokenSource->Token()->IsCancelled(); });
        if (turn.Taken())
            target = fileSystem->chooseSaveFile(QStringLiteral("Save Log"), startFolder + "/" + name, filter);
        else if (job.tokenSource->Token()->IsCancelled())
            // Cancelled while another dialog was open: nothing was saved, and the page hears so.
            return PostFinalPush(server, std::move(job.publisher), true, true, errorText);
    }
    bool failed = false;
    if (!target.isEmpty()) {
        if (!target.endsWith(extension))
            target += extension;
        QString copyError;
        if (!CopyIntoPlace(resultPath, target, copyError)) {
            FS_LOG(Warning, "EventLogDownload::Run", "{}", copyError);
            failed = true;
            errorText += copyError;
        }
    }
    QDir(job.workFolder).removeRecursively();
    PostFinalPush(server, std::move(job.publisher), failed, false, errorText);
}

} // namespace EventLogDownload
