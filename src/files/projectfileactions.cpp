/*
 * Removes and renames project files on disk and then brings the shared recent-files list in line.
 * deleteFile and renameFile check the names first, then that the file exists, then change the
 * disk; the list comes last, so a failure leaves its entry as it was. deleteAllFiles leaves the
 * walk over the entries to the list and only turns its answer into a reply. The result is given
 * twice, as the return value and as a code with text in the FileSystemError.
 */
#include "projectfileactions.h"

#include "file_removal.h"
#include "fsinternal.h"
#include "recentfileslist.h"

#include <QFile>
#include <QFileInfo>

using namespace FileSystemInternal;

namespace {

const QString DeleteGoneText =
    QStringLiteral("The file you are trying to delete is no longer available and cannot be opened.");
const QString DeleteFailedText =
    QStringLiteral("Failed to delete the file. An internal error occurred while trying to delete.");
const QString RenameGoneText =
    QStringLiteral("The file you are trying to rename is no longer available and cannot be opened.");
const QString RenameFailedText =
    QStringLiteral("Failed to rename the file. An internal error occurred while trying to rename.");

} // namespace

// The log lines keep the file system interface's operation names, which the logs are read by.

ProjectFileActions::ProjectFileActions(RecentFilesList& recentFiles) : m_recentFiles(recentFiles) {}

bool ProjectFileActions::deleteFile(const FileInfo& info, FileSystemError& error, bool updateRecentFiles)
{
    const QString fullPath = info.path + "/" + info.name + ExtensionOrProject(info.extension);
    if (!IsSafeFileName(info.name, info.extension) || !IsFullFolderPath(info.path)) {
        FS_LOG(Warning, "QtFileSystemInterface::deleteFile", "Refused file name: {}", fullPath);
        error.Set(500, DeleteFailedText);
        return false;
    }
    if (!QFileInfo::exists(fullPath)) {
        error.Set(404, DeleteGoneText);
        return false;
    }
    // A file without write permission cannot be removed on Windows, so the permission is added
    // before the removal is tried.
    if (!FileRemoval::AddOwnerWrite(fullPath)) {
        FS_LOG(Warning, "QtFileSystemInterface::deleteFile", "Failed to set permissions for the file: {}", fullPath);
        error.Set(500, DeleteFailedText);
        return false;
    }
    if (!QFile::remove(fullPath)) {
        error.Set(500, DeleteFailedText);
        return false;
    }
    // Reached only once the file is gone from the disk; with the flag off the list is not touched.
    if (updateRecentFiles)
        m_recentFiles.removeAndWrite(info); // written whether or not the file was listed
    error.Set(200, OkText);
    return true;
}

bool ProjectFileActions::deleteAllFiles(FileSystemError& error)
{
    // The list answers with a single bool, so the reply does not say which file stopped the run.
    if (!m_recentFiles.deleteListedFiles()) {
        error.Set(500, DeleteFailedText);
        return false;
    }
    error.Set(200, OkText);
    return true;
}

bool ProjectFileActions::renameFile(FileInfo& info, const QString& newName, FileSystemError& error)
{
    // The default goes into the caller's record and stays there even when the rename is refused
    // below.
    if (info.extension.isEmpty())
        info.extension = ProjectExtension;
    const QString oldPath = info.path + "/" + info.name + info.extension;
    const QString newPath = info.path + "/" + newName + info.extension;
    // An empty new name would make a hidden dot-file that no list shows again.
    if (!IsSafeFileName(info.name, info.extension) || !IsSingleComponent(newName) || newName.isEmpty() ||
        !IsFullFolderPath(info.path)) {
        FS_LOG(Warning, "QtFileSystemInterface::renameFile", "Refused file name: {} -> {}", info.name, newName);
        error.Set(500, RenameFailedText);
        return false;
    }
    if (!QFileInfo::exists(oldPath)) {
        error.Set(404, RenameGoneText);
        return false;
    }
    // Another file of that name stays as it is. QFile::rename refuses a taken name as well; the
    // check here gives the log line.
    if (FileRemoval::IsTaken(newPath)) {
        FS_LOG(Warning, "QtFileSystemInterface::renameFile", "Rename target already exists: {}", newPath);
        error.Set(500, RenameFailedText);
        return false;
    }
    if (!QFile::rename(oldPath, newPath)) {
        error.Set(500, RenameFailedText);
        return false;
    }
    // The record must still carry the old name during this call, since the list gets the old and
    // the new name as a pair. Assigning info.name earlier would pass the new name twice.
    if (m_recentFiles.rename(info, newName))
        info.name = newName;
    error.Set(200, OkText);
    return true;
}
