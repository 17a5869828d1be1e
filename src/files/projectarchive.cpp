#include "projectarchive.h"

#include "filelimits.h"
#include "fsinternal.h"
#include "safefile.h"

#include <QFile>

#include <zip.h>

using namespace FileSystemInternal;

namespace {

// Closes the entry and discards the archive handle (nothing is written) on every path out.
struct ReadHandles {
    zip_t* archive = nullptr;
    zip_file_t* entry = nullptr;
    ~ReadHandles()
    {
        if (entry)
            zip_fclose(entry);
        if (archive)
            zip_discard(archive);
    }
};

} // namespace

// The log lines keep the file system interface's operation names, which the logs are read by.

bool ProjectArchive::zipFile(const FileInfo& info, const QByteArray& content) const
{
    const QString entryName = info.name + ExtensionOrProject(info.extension);
    if (!IsSafeFileName(info.name, info.extension)) {
        FS_LOG(Warning, "QtFileSystemInterface::zipFile", "Failed to create venue zip");
        return false;
    }
    const QByteArray archivePath = QFile::encodeName(info.path + "/" + info.name + ".zip");
    int openError = 0;
    zip_t* archive = zip_open(archivePath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        FS_LOG(Warning, "QtFileSystemInterface::zipFile", "Failed to create venue zip");
        return false;
    }
    // The bytes stay the caller's; they outlive the archive handle.
    zip_source_t* source =
        zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
    if (!source) {
        FS_LOG(Warning, "QtFileSystemInterface::zipFile", "Error creating zip source from file buffer");
        zip_discard(archive); // an archive already on disk stays as it was
        return false;
    }
    if (zip_file_add(archive, entryName.toUtf8().constData(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_GUESS) < 0) {
        FS_LOG(Warning, "QtFileSystemInterface::zipFile", "Error adding file to zip archive");
        zip_source_free(source);
        zip_discard(archive);
        return false;
    }
    // Closing compresses and writes the archive (to a temporary file renamed into place).
    if (zip_close(archive) != 0) {
        FS_LOG(Warning, "QtFileSystemInterface::zipFile", "Failed to create venue zip: {}", zip_strerror(archive));
        zip_discard(archive);
        return false;
    }
    FS_LOG(Debug, "QtFileSystemInterface::zipFile", "File successfully zipped");
    return true;
}

bool ProjectArchive::unzipFile(const FileInfo& source, const FileInfo& destination) const
{
    if (!IsSingleComponent(source.name) || !IsSingleComponent(destination.name)) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to open fetched zip");
        return false;
    }
    ReadHandles handles;
    int openError = 0;
    handles.archive =
        zip_open(QFile::encodeName(source.path + "/" + source.name + ".zip").constData(), ZIP_RDONLY, &openError);
    if (!handles.archive) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to open fetched zip");
        return false;
    }
    if (zip_get_num_entries(handles.archive, 0) <= 0) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Fetched zip is empty");
        return false;
    }
    handles.entry = zip_fopen_index(handles.archive, 0, ZIP_FL_UNCHANGED);
    if (!handles.entry) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to open the first file within the fetched zip");
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(handles.archive, 0, ZIP_FL_UNCHANGED, &stat) != 0) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to retrieve file info from fetched zip");
        return false;
    }
    // The declared size is the archive's claim, not a promise: it is checked, never allocated.
    if ((stat.valid & ZIP_STAT_SIZE) && stat.size > static_cast<zip_uint64_t>(FileLimits::ProjectBytes)) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to read file from fetched zip");
        return false;
    }

    SafeFile::Writer output(destination.path + "/" + destination.name + ProjectExtension);
    if (output.Open() != SafeFile::WriteStatus::Written) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to create output file for fetched content: {}",
               output.ErrorString());
        return false;
    }
    char chunk[FileLimits::UnzipChunkBytes];
    qint64 total = 0;
    for (;;) {
        const zip_int64_t count = zip_fread(handles.entry, chunk, sizeof chunk);
        if (count < 0 || total + count > FileLimits::ProjectBytes) {
            FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to read file from fetched zip");
            return false; // the writer goes without a rename
        }
        if (count == 0)
            break;
        total += count;
        if (!output.Write(chunk, count))
            break; // reported by the commit
    }
    // A full disk shows at the flush: the project file beside the archive stays as it was.
    if (output.Commit() != SafeFile::WriteStatus::Written) {
        FS_LOG(Warning, "QtFileSystemInterface::unzipFile", "Failed to create output file for fetched content: {}",
               output.ErrorString());
        return false;
    }
    return true;
}
