/*
 * Lists one folder for the file dialogs and carries the user's choice back to the code that asked
 * for it. A dialog request stores a callback and emits a signal; the dialog then answers through
 * the open or save result slot, which runs that callback. Listing a folder rebuilds the rows
 * inside a model reset, hands the path to the breadcrumbs and then announces it. Save paths get
 * their extension from the filter in one shared helper, so the existence check and the saved path
 * agree.
 */
#include "FolderModel/filesystemlistmodel.h"

#include "filelimits.h"
#include "fsinternal.h"

#include <QDir>
#include <QDirIterator>
#include <QQuickImageProvider>
#include <QStandardPaths>

const QString FileSystemListModel::FolderIconId = QStringLiteral("folder");
const QString FileSystemListModel::FileIconId = QStringLiteral("file");

namespace {

// Appends the entries the iterator yields until the model holds limit rows; false when cut.
bool appendEntries(QDirIterator& entries, QList<QFileInfo>& rows, int limit)
{
    // The limit is tested only while another entry is waiting, so a folder that fits exactly is
    // not reported as cut. With a limit of 2, two entries return true and a third returns false.
    while (entries.hasNext()) {
        if (rows.size() >= limit)
            return false;
        entries.next();
        rows.append(entries.fileInfo());
    }
    return true;
}

} // namespace

FileSystemListModel::FileSystemListModel(QString configsFolder, QObject* parent)
    : QAbstractListModel(parent),
      m_configsFolder(std::move(configsFolder)),
      m_entryLimit(FileLimits::FolderListingEntries)
{}

int FileSystemListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant FileSystemListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid, foreign and out-of-range indexes, so the at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QFileInfo& entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return entry.fileName();
    case FilePathRole:
        return entry.filePath();
    case FileIconRole:
        return entry.isDir() ? FolderIconId : FileIconId;
    case IsDirRole:
        return entry.isDir();
    case IsFileRole:
        return entry.isFile();
    case PathRole:
        return entry.path();
    default:
        return {};
    }
}

QHash<int, QByteArray> FileSystemListModel::roleNames() const
{
    return {
        {FileNameRole, "fileName"}, {FilePathRole, "filePath"}, {FileIconRole, "fileIcon"},
        {IsDirRole, "isDir"},       {IsFileRole, "isFile"},     {PathRole, "path"},
    };
}

void FileSystemListModel::setRootPathProperty(const QString& path)
{
    if (path == m_rootPath)
        return;
    // The rows keep showing the folder listed before, and the breadcrumbs are not told; both
    // change only through setRootPath.
    m_rootPath = path;
    emit rootPathChanged(m_rootPath);
}

void FileSystemListModel::setFolderNavigator(FolderNavigator* navigator)
{
    if (navigator == m_folderNavigator)
        return;
    m_folderNavigator = navigator;
    emit folderNavigatorChanged(navigator);
}

void FileSystemListModel::setFileIconImageProvider(QQuickImageProvider* provider)
{
    m_iconProvider = provider;
}

void FileSystemListModel::setEntryLimit(int limit)
{
    // A negative limit becomes 0, which lists nothing. The rows already present stay until the
    // next listing.
    m_entryLimit = qMax(0, limit);
}

void FileSystemListModel::setRootPath(const QStringList& filters, const QString& path)
{
    FS_LOG(Debug, "FileSystemListModel::setRootPath", "{} {}", filters.join(QStringLiteral(", ")), path);
    // There is no check for an unchanged path, so calling this again with the same folder reads it
    // afresh from disk.
    m_rootPath = path;

    beginResetModel();
    // Views must not read the rows while they are replaced, so clearing and filling both happen
    // between the begin and end of the reset. An empty path leaves the model empty.
    m_entries.clear();
    bool complete = true;
    if (!path.isEmpty()) {
        QDirIterator folders(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
        complete = appendEntries(folders, m_entries, m_entryLimit);
        // Folders and files share one limit, with folders first. With a limit of 10 and 7 folders,
        // at most 3 files follow; if the folders alone are cut, the files are not read at all.
        if (complete) {
            // Name filters match without regard to case unless QDir::CaseSensitive is given.
            QDirIterator files(path, filters, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
            complete = appendEntries(files, m_entries, m_entryLimit);
        }
    }
    endResetModel();
    if (!complete)
        FS_LOG(Warning, "FileSystemListModel::setRootPath", "Listing of {} cut at {} entries", path, m_entryLimit);

    // Without breadcrumbs the folder is still listed.
    if (m_folderNavigator)
        m_folderNavigator->setRootPath(path);
    // Comes last, so a handler of the signal finds both the new rows and the new breadcrumbs in
    // place.
    emit rootPathChanged(path);
}

void FileSystemListModel::setRootPath(const QString& filter, const QString& path)
{
    // Only this overload records the filter; listing with a filter list leaves the recorded one as
    // it was.
    m_currentFilter = filter;
    setRootPath(QStringList{filter}, path);
}

QQuickImageProvider* FileSystemListModel::fileIconImageProvider() const
{
    // The QPointer turns null once the provider is destroyed, so callers have to expect null.
    return m_iconProvider.data();
}

QString FileSystemListModel::documentsLocation() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString FileSystemListModel::downloadsLocation() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString FileSystemListModel::genericDataLocation() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString FileSystemListModel::configsLocation() const
{
    return m_configsFolder;
}

void FileSystemListModel::openCallbackResult(const QString& filePath)
{
    FS_LOG(Debug, "FileSystemListModel::openCallbackResult", "{}", filePath);
    // The callback stays stored after the call, until the next dialog request replaces it. An
    // empty std::function would throw when called, hence the test.
    if (m_dialogCallback)
        m_dialogCallback(filePath);
}

QString FileSystemListModel::fileFullPath(const QString& filePath, const QString& filter) const
{
    FS_LOG(Debug, "FileSystemListModel::fileFullPath", "{}", filePath);
    // The filter "*.resn" becomes the extension ".resn", so "/a/show" gives "/a/show.resn" while
    // "/a/show.resn" stays as it is. The comparison is case-sensitive. An empty filter adds
    // nothing, since every string ends with the empty one.
    QString extension = filter;
    if (extension.startsWith(QLatin1Char('*')))
        extension.remove(QLatin1Char('*'));
    QString fullPath = filePath;
    if (!fullPath.endsWith(extension))
        fullPath += extension;
    FS_LOG(Debug, "FileSystemListModel::fileFullPath", "{}", fullPath);
    return fullPath;
}

QString FileSystemListModel::fileFullName(const QString& filePath, const QString& filter) const
{
    const QString fullPath = fileFullPath(filePath, filter);
    // Without a slash lastIndexOf gives -1, so mid(0) returns the whole text.
    return fullPath.mid(fullPath.lastIndexOf(QLatin1Char('/')) + 1);
}

void FileSystemListModel::saveCallbackResult(const QString& filePath, const QString& filter)
{
    if (m_dialogCallback)
        m_dialogCallback(fileFullPath(filePath, filter));
}

bool FileSystemListModel::fileExists(const QString& filePath, const QString& filter) const
{
    const QString fullPath = fileFullPath(filePath, filter);
    return !fullPath.isEmpty() && QFileInfo::exists(fullPath);
}

void FileSystemListModel::onOpenFileDialog(const QString& caption, const QString& dir, const QStringList& filters,
                                           DialogCallback callback)
{
    // Stored before the signal, because a directly connected handler may answer before emit
    // returns. A request made while another is pending replaces the earlier callback, which then
    // gets no answer.
    m_dialogCallback = std::move(callback);
    emit openFileDialog(caption, dir, filters);
}

void FileSystemListModel::onSaveFileDialog(const QString& caption, const QString& filePath, const QString& filter,
                                           DialogCallback callback)
{
    m_dialogCallback = std::move(callback);
    // Splits the suggested path at its last slash: "/a/b/show.resn" gives folder "/a/b" and name
    // "show.resn". One trailing slash is dropped first, since otherwise the name would come out
    // empty.
    QString path = filePath;
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? path : path.left(slash);
    const QString fileName = slash < 0 ? path : path.mid(slash + 1);
    emit saveFileDialog(caption, folder, fileName, QStringList{filter});
}
