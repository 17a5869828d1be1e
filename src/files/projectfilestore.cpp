/*
 * Lists, reads and writes project files and small text files, and works out free file names. The
 * project operations check name and folder before they touch the disk, fill in the project
 * extension when none is given, and update the recent-files list as their last step. The
 * plain-text operations (saveTempFile, readFile, deleteFileIfExists) take the whole file name from
 * info.name, ignore info.extension and never touch that list. Reads carry a size limit, and write
 * failures are turned into reply codes from SafeFile's status and cause.
 */
#include "projectfilestore.h"

#include "file_access.h"
#include "file_times.h"
#include "filelimits.h"
#include "fsinternal.h"
#include "recentfileslist.h"
#include "safefile.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

using namespace FileSystemInternal;

namespace {

const QString SaveOpenErrorText = QStringLiteral(
    "Please save your file in the Malvent documents folder and use the Files app to move them elsewhere.");
const QString SaveInternalErrorText = QStringLiteral("An internal error occurred while trying to save the file.");
const QString SaveWriteErrorText =
    QStringLiteral("Failed to save the file. An internal error occurred while writing content.");
const QString TempWriteErrorText =
    QStringLiteral("Failed to save temp file. An internal error occurred while writing content.");
const QString DiskFullText = QStringLiteral("Failed to save the file. The disk is full.");
const QString ReadOnlyText = QStringLiteral("Failed to save the file. The folder is on a read-only disk.");

// The reply to a write that failed: each cause its own code and text, so the user learns what to
// change. The codes keep their meaning: 403 a folder that may not be written, 507 a full disk.
void SetWriteFailure(FileSystemError& error, SafeFile::WriteStatus status, SafeFile::FailureCause cause,
                     const QString& writeText)
{
    using SafeFile::FailureCause;
    // The cause is looked at before the status because it says more: a file that could not be
    // opened on a full disk answers 507, not the 403 its status alone would give. Only an unknown
    // cause falls through to the status.
    switch (cause) {
    case FailureCause::NoSpace:
        error.Set(507, DiskFullText);
        return;
    case FailureCause::ReadOnly:
        error.Set(403, ReadOnlyText);
        return;
    case FailureCause::NoPermission:
        error.Set(403, SaveOpenErrorText);
        return;
    case FailureCause::None:
    case FailureCause::Other:
        break;
    }
    switch (status) {
    case SafeFile::WriteStatus::OpenError:
        error.Set(403, SaveOpenErrorText);
        return;
    case SafeFile::WriteStatus::OpenFailedOther:
        error.Set(500, SaveInternalErrorText);
        return;
    case SafeFile::WriteStatus::Written:
    case SafeFile::WriteStatus::WriteFailed:
        break;
    }
    error.Set(500, writeText);
}

// The folder of a listed file: its path's pieces without empty ones and without the file name,
// joined with "/". An absolute path keeps its leading "/".
QString FolderOf(const QString& filePath)
{
    // "/docs/shows/Act.malv" splits into docs, shows and Act.malv; dropping the last and joining
    // gives "docs/shows", and the leading "/" is put back below. A file directly under the root
    // gives "/".
    QStringList pieces = filePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!pieces.isEmpty())
        pieces.removeLast();
    const QString joined = pieces.join(QLatin1Char('/'));
    return filePath.startsWith(QLatin1Char('/')) ? QLatin1Char('/') + joined : joined;
}

QString NameWithoutExtension(const QString& fileName)
{
    // The last dot counts, so "Act 1.2.malv" becomes "Act 1.2".
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

void FillTimes(FileInfo& info, const FileTimes& times)
{
    info.size = DecimalText(times.size);
    info.dateCreated = DecimalText(times.created);
    info.dateModified = DecimalText(times.modified);
}

} // namespace

// The log lines keep the file system interface's operation names, which the logs are read by.

ProjectFileStore::ProjectFileStore(RecentFilesList& recentFiles)
    : m_recentFiles(recentFiles),
      m_isReadable(&FileAccess::IsReadable)
{}

void ProjectFileStore::setReadabilityCheck(ReadabilityCheck check)
{
    // An empty function is ignored, which keeps m_isReadable callable at all times: the
    // constructor fills it and readExistingFile calls it without a check.
    if (check)
        m_isReadable = std::move(check);
}

void ProjectFileStore::setCatalogEventRaiser(CatalogEventRaiser raiser)
{
    // An empty raiser leaves the present one in place. Before the first call the member is empty,
    // which is why saveTempFile tests it.
    if (raiser)
        m_raiseCatalogEvent = std::move(raiser);
}

// Appends to `files` without clearing it. A folder that does not exist gives no entries and still
// returns true, and `error` is left as the caller set it.
bool ProjectFileStore::getFileList(const QString& folder, const QString& filter, std::vector<FileInfo>& files,
                                   FileSystemError& /*error*/) const
{
    if (folder.isEmpty()) // names no folder; never the working folder
        return true;
    // Dot-files are the hidden files: neither listed nor entered. Links to folders are not followed.
    QDirIterator it(folder, QStringList{filter}, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString filePath = it.next();
        const FileTimes times = FileTimesReader::Read(filePath);
        FileInfo info;
        info.path = FolderOf(filePath);
        info.name = NameWithoutExtension(it.fileName());
        info.extension = ProjectExtension;
        FillTimes(info, times);
        info.dateOpened = DecimalText(times.accessed);
        FS_LOG(Debug, "QtFileSystemInterface::getFileList", "Found file: {}, {}, {}, {}", info.name, info.path,
               info.size, info.dateModified);
        files.push_back(std::move(info));
    }
    return true;
}

bool ProjectFileStore::loadFile(FileInfo& info, QString& content, FileSystemError& error, bool addToRecent)
{
    FS_LOG(Debug, "QtFileSystemInterface::loadFile", "loadFile - Path: {} Name: {} Extension: {}", info.path, info.name,
           info.extension);
    // Written into the caller's record, so the recent-files entry carries the full extension as
    // well.
    if (info.extension.isEmpty())
        info.extension = ProjectExtension;
    const QString fullPath = info.path + "/" + info.name + info.extension;
    FS_LOG(Debug, "QtFileSystemInterface::loadFile", "File Full Path: {}", fullPath);

    if (!IsSafeFileName(info.name, info.extension) || !IsFullFolderPath(info.path)) {
        FS_LOG(Warning, "QtFileSystemInterface::loadFile", "Refused file name: {}", fullPath);
        error.Set(500, OpenInternalErrorText);
        return false;
    }
    if (!QFileInfo::exists(fullPath)) {
        error.Set(404,
                  "Please move files into the Malvent documents folder before attempting to open them in Malvent.");
        FS_LOG(Debug, "QtFileSystemInterface::loadFile", "{} doesn't exist in the path", fullPath);
        // Only a file that is gone loses its recent entry. One that exists but cannot be read, or
        // is too large, keeps it.
        m_recentFiles.remove(info);
        return false;
    }

    QByteArray bytes;
    if (!readExistingFile(fullPath, FileLimits::ProjectBytes, bytes, error))
        return false;

    // The text ends at the first NUL byte, if there is one: for 10 bytes with a NUL at index 7,
    // the first 7 are decoded. Without a NUL, indexOf gives -1 and all bytes are used.
    const qsizetype end = bytes.indexOf('\0');
    content = QString::fromUtf8(bytes.constData(), end < 0 ? bytes.size() : end);
    // getFileList reports the access time as dateOpened, and many file systems do not update it on
    // a plain read, so it is set here.
    FileTimesReader::TouchAccessTime(fullPath);
    FS_LOG(Debug, "QtFileSystemInterface::loadFile", "lastAccessed(): {}", info.dateOpened);
    if (addToRecent) {
        m_recentFiles.add(info, fullPath);
    }
    error.Set(200, OkText);
    return true;
}

bool ProjectFileStore::readExistingFile(const QString& fullPath, qint64 limit, QByteArray& bytes,
                                        FileSystemError& error) const
{
    switch (SafeFile::ReadAll(fullPath, limit, bytes)) {
    case SafeFile::ReadStatus::Read:
        return true;
    case SafeFile::ReadStatus::OpenFailed:
        if (m_isReadable(fullPath))
            error.Set(500, OpenInternalErrorText);
        else
            error.Set(403, OpenPermissionText);
        return false;
    case SafeFile::ReadStatus::TooLarge:
        FS_LOG(Warning, "QtFileSystemInterface::readExistingFile", "{} is larger than {} bytes", fullPath, limit);
        // The division is in whole numbers, so a limit that is not a multiple of a MiB is shown
        // rounded down.
        error.Set(413,
                  QStringLiteral("Failed to open the file. It is larger than the %1 MiB a file of this kind may be.")
                      .arg(limit / FileLimits::MiB));
        return false;
    case SafeFile::ReadStatus::ReadFailed:
        break;
    }
    error.Set(500, OpenInternalErrorText);
    return false;
}

bool ProjectFileStore::saveFile(FileInfo& info, const QString& content, FileSystemError& error, bool renameIfExisting,
                                bool updateRecentFiles)
{
    if (!IsSafeFileName(info.name, info.extension) || !IsFullFolderPath(info.path)) {
        FS_LOG(Warning, "QtFileSystemInterface::saveFile", "Refused file name: {}/{}", info.path,
               info.name + info.extension);
        error.Set(500, SaveInternalErrorText);
        return false;
    }
    // Comes after the name check, so a refused request creates no folders. mkpath also succeeds
    // when the folder is already there.
    if (!QDir().mkpath(info.path)) {
        error.Set(500, "Failed to save the file. An internal error occurred while trying to make file path.");
        return false;
    }
    if (info.extension.isEmpty())
        info.extension = ProjectExtension;
    QString target = info.path + "/" + info.name + info.extension;
    bool isNew = !QFileInfo::exists(target);

    // A taken name gets the next free one, also when the file is a recent one: that is the user's
    // own project, which an import must never overwrite.
    if (!isNew && renameIfExisting) {
        FS_LOG(Debug, "QtFileSystemInterface::saveFile", "Import requires rename: {}", info.path);
        // The target must be built again from the new name; the old path belongs to the file that
        // is to be kept.
        info.name = getNextName(info.name, info.path);
        target = info.path + "/" + info.name + info.extension;
        isNew = true;
        FS_LOG(Debug, "QtFileSystemInterface::saveFile", "Next Available Name: {}", info.name);
    }

    SafeFile::FailureCause cause = SafeFile::FailureCause::None;
    const SafeFile::WriteStatus written = SafeFile::WriteAtomically(target, content.toUtf8(), &cause);
    if (written != SafeFile::WriteStatus::Written) {
        SetWriteFailure(error, written, cause, SaveWriteErrorText);
        FS_LOG(Warning, "QtFileSystemInterface::saveFile", "{} not written: {}", target, SafeFile::CauseText(cause));
        return false;
    }
    FS_LOG(Debug, "QtFileSystemInterface::saveFile", "File written, closing");

    // Runs only after the write has succeeded, so the list never records a save that failed.
    // `isNew` is true for a free name and for a name just made free by the rename above.
    m_recentFiles.recordSaved(info, target, isNew, updateRecentFiles);
    error.Set(200, OkText);
    return true;
}

bool ProjectFileStore::saveTempFile(const FileInfo& info, const QString& content, FileSystemError& error,
                                    bool reportMissingFolder)
{
    if (!QDir().mkpath(info.path)) {
        error.Set(500, "Failed to save temp file. An internal error occurred while trying to make file path.");
        // mkpath can also fail for other reasons, so the event is raised only if no folder is
        // there afterwards. It carries the last piece of the path: "/media/shows/" is reported as
        // "shows".
        if (reportMissingFolder && !QFileInfo(info.path).isDir()) {
            const QStringList pieces = info.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            const QString folderName = pieces.isEmpty() ? info.path : pieces.last();
            if (m_raiseCatalogEvent)
                m_raiseCatalogEvent(CatalogEvents::NonExistentDirectory, {{"[NAME]", folderName.toStdString()}});
        }
        return false;
    }
    if (!IsSingleComponent(info.name)) {
        FS_LOG(Warning, "QtFileSystemInterface::saveTempFile", "Refused file name: {}", info.name);
        error.code = 500;
        return false;
    }
    SafeFile::FailureCause cause = SafeFile::FailureCause::None;
    const SafeFile::WriteStatus written =
        SafeFile::WriteAtomically(info.path + "/" + info.name, content.toUtf8(), &cause);
    // The two open failures set only the code and keep whatever message the caller put in; a
    // failed write sets both, with 507 kept for a full disk.
    switch (written) {
    case SafeFile::WriteStatus::Written:
        break;
    case SafeFile::WriteStatus::OpenError: // the message stays the caller's
        error.code = 403;
        return false;
    case SafeFile::WriteStatus::OpenFailedOther:
        error.code = 500;
        return false;
    case SafeFile::WriteStatus::WriteFailed:
        error.Set(cause == SafeFile::FailureCause::NoSpace ? 507 : 500, TempWriteErrorText);
        return false;
    }
    error.Set(200, OkText);
    return true;
}

// On failure the result is an empty string and `error` stays untouched. An empty file reads as an
// empty string too, so only the 200 tells the two apart, and the caller must not pass in an error
// that already holds 200.
QString ProjectFileStore::readFile(const FileInfo& info, FileSystemError& error) const
{
    if (!IsSingleComponent(info.name))
        return QString();
    QByteArray bytes;
    if (SafeFile::ReadAll(info.path + "/" + info.name, FileLimits::AuxiliaryTextBytes, bytes) !=
        SafeFile::ReadStatus::Read)
        return QString();
    error.Set(200, OkText);
    return QString::fromUtf8(bytes);
}

// False covers a refused name, a missing file and a failed removal alike; true means that this
// call removed the file.
bool ProjectFileStore::deleteFileIfExists(const FileInfo& info)
{
    if (!IsSingleComponent(info.name))
        return false;
    const QString fullPath = info.path + "/" + info.name;
    if (!QFileInfo::exists(fullPath))
        return false;
    return QFile::remove(fullPath);
}

bool ProjectFileStore::fileExists(const FileInfo& info, FileSystemError& error) const
{
    // The check itself counts as done whatever it finds, so the code is 200 even for a refused
    // name, which is reported as not existing.
    error.Set(200, OkText);
    if (!IsSafeFileName(info.name, info.extension) || !IsFullFolderPath(info.path))
        return false;
    return QFileInfo::exists(info.path + "/" + info.name + ExtensionOrProject(info.extension));
}

QString ProjectFileStore::getNextDefaultName(const QString& folder) const
{
    std::vector<FileInfo> files;
    FileSystemError ignored;
    // The listing goes through subfolders too, so a number used anywhere below the folder counts
    // as taken.
    getFileList(folder, QStringLiteral("*.malv"), files, ignored);

    static const QRegularExpression untitled(QStringLiteral("^Untitled ([0-9]+)$"));
    std::vector<std::pair<int, QString>> numbered;
    for (const FileInfo& file : files) {
        if (!untitled.match(file.name).hasMatch())
            continue;
        const QString digits = file.name.mid(file.name.lastIndexOf(QLatin1Char(' ')) + 1);
        numbered.emplace_back(digits.toInt(), file.name); // not a valid 32-bit number: 0
    }
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const auto& left, const auto& right) { return left.first < right.first; });

    // Finds the lowest gap in the sorted numbers. With 1, 2 and 4 taken, `next` moves to 2, then
    // 3, and the 4 ends the search, giving "Untitled 3". Numbers below `next`, such as 0 or a
    // second 1, are passed over. Without the sort an early 4 would end the search too soon.
    qint64 next = 1;
    for (const auto& [number, name] : numbered) {
        FS_LOG(Debug, "QtFileSystemInterface::getNextDefaultName", "Comparing {} with {}", name, next);
        if (number == next)
            ++next;
        else if (number > next)
            break;
    }
    const QString result = QStringLiteral("Untitled ") + QString::number(next);
    FS_LOG(Debug, "QtFileSystemInterface::getNextDefaultName", "Available Name Identified: {}", result);
    return result;
}

QString ProjectFileStore::getNextName(const QString& name, const QString& folder) const
{
    const QString first = folder + "/" + name + ProjectExtension;
    if (!IsSingleComponent(name) || !QFileInfo(folder).exists() || !QFileInfo(first).isFile()) {
        FS_LOG(Debug, "QtFileSystemInterface::getNextName", "File {} does not yet exist in {} no iteration required",
               name, folder);
        return name;
    }

    // A name that already ends in " (N)" continues that number.
    static const QRegularExpression numbered(QStringLiteral(" \\((\\d+)\\).malv"));
    // For "Show (3)" the match starts at the space, so the stem keeps two characters from there
    // and becomes "Show (", and counting starts at 4. A plain "Show" does not match and starts
    // with "Show (1)".
    const QRegularExpressionMatch match = numbered.match(name + ProjectExtension);
    qint64 next = 1;
    QString stem = name + " (";
    if (match.hasMatch()) {
        next = static_cast<qint64>(match.captured(1).toInt()) + 1;
        stem = name.left(match.capturedStart() + 2);
    }
    // Both lambdas read `next` by reference, so each call gives the name for the current number.
    // If "Show (1)" and "Show (2)" exist, the loop stops at 3.
    auto candidate = [&] { return stem + QString::number(next) + ")"; };
    auto pathOf = [&] { return folder + "/" + candidate() + ProjectExtension; };

    FS_LOG(Debug, "QtFileSystemInterface::getNextName", "First check: {}", pathOf());
    while (QFileInfo(pathOf()).isFile()) {
        ++next;
        FS_LOG(Debug, "QtFileSystemInterface::getNextName", "Checking: {}", pathOf());
    }
    FS_LOG(Debug, "QtFileSystemInterface::getNextName", "Index: {}", next);
    return candidate();
}
