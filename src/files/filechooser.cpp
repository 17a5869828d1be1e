#include "filechooser.h"

#include "file_dialogs.h"
#include "filelimits.h"
#include "fsinternal.h"
#include "safefile.h"
#include "utils/utils.h"

#include <QDir>
#include <QFileInfo>

using namespace FileSystemInternal;

namespace {

const QString PreferredDirectoryName = QStringLiteral("preferredDirectory.txt");
const QString CancelledText = QStringLiteral("User canceled the operation.");

// The text before the last "/", or empty text when there is none.
QString FolderPart(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString FileNamePart(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool IsExistingFolder(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// "Compatible files (" + the requested patterns in slot order + ")"; the spaces after the first two
// slots are always written.
QString OpenFilter(const QStringList& typeIdentifiers)
{
    auto wanted = [&](const char* identifier) { return typeIdentifiers.contains(QLatin1String(identifier)); };
    const bool resn = wanted("com.tavrin.orvex.malvent.resn");
    const bool krt3 = wanted("com.tavrin.orvex.malvent.krt3");
    const bool malv = wanted("com.tavrin.orvex.malvent.malv");
    const bool json = wanted("com.tavrin.orvex.malvent.json");
    QString filter = QStringLiteral("Compatible files (");
    filter += resn ? QStringLiteral("*.resn") : QString();
    filter += QLatin1Char(' ');
    filter += krt3 ? QStringLiteral("*.krt3") : QString();
    filter += QLatin1Char(' ');
    filter += malv ? QStringLiteral("*.malv") : QString();
    if (json)
        filter += malv ? QStringLiteral(" *.json") : QStringLiteral("*.json");
    filter += QLatin1Char(')');
    return filter;
}

} // namespace

// The log lines keep the file system interface's operation names, which the logs are read by.

FileChooser::FileChooser(QString settingsFolder)
    : m_settingsFolder(std::move(settingsFolder)),
      m_dialogs(MakeProgramFileDialogs())
{}

FileChooser::~FileChooser() = default;

void FileChooser::setFileDialogs(std::unique_ptr<FileDialogs> dialogs)
{
    if (dialogs)
        m_dialogs = std::move(dialogs);
}

FileDialogAsk FileChooser::openAsk(const FileInfo& info, const QString& extension, const QStringList& typeIdentifiers,
                                   bool usePreferredFolder, bool forceRemembered) const
{
    FileDialogAsk ask;
    ask.kind = FileDialogAsk::Kind::Open;
    ask.caption = QStringLiteral("Open Configuration");
    ask.extension = extension;
    ask.usePreferredFolder = usePreferredFolder;
    ask.projectOpen = extension == ProjectExtension && !forceRemembered;
    if (ask.projectOpen) {
        const QString preferred = usePreferredFolder ? getPreferredDirectoryLocation() : QString();
        ask.startFolder = IsExistingFolder(preferred) ? preferred : info.path;
    } else {
        // An empty remembered folder is passed on: the dialog opens in its own default folder.
        {
            std::lock_guard<std::mutex> guard(m_lock);
            ask.startFolder = m_lastOpenedFolder;
        }
        if (!ask.startFolder.isEmpty() && !QFileInfo::exists(ask.startFolder))
            ask.startFolder = QDir::homePath();
    }
    ask.folder = ask.startFolder;
    FS_LOG(Debug, "QtFileSystemInterface::openFileOnExtensionType", "Last Opened Path: {}", ask.startFolder);
    FS_LOG(Debug, "QtFileSystemInterface::openFileOnExtensionType", "File Path: {}", info.path);
    FS_LOG(Debug, "QtFileSystemInterface::openFileOnExtensionType", "File Name: {}", info.name);
    ask.filter = OpenFilter(typeIdentifiers);
    FS_LOG(Debug, "QtFileSystemInterface::openFileOnExtensionType", "Filter String: {}", ask.filter);
    return ask;
}

QString FileChooser::show(const FileDialogAsk& ask)
{
    if (ask.kind == FileDialogAsk::Kind::Open)
        return m_dialogs->getOpenFileName(ask.caption, ask.folder, ask.filter);
    return m_dialogs->getSaveFileName(ask.caption, ask.folder, ask.filter);
}

bool FileChooser::answer(FileInfo& info, const FileDialogAsk& ask, const QString& chosen, FileSystemError& error)
{
    if (ask.kind == FileDialogAsk::Kind::Save) {
        if (chosen.isEmpty()) {
            error.Set(304, CancelledText);
            return false;
        }
        QString path = chosen;
        if (!path.endsWith(info.extension))
            path += info.extension;
        info.path = FolderPart(path);
        if (!info.path.isEmpty() && info.path != ask.startFolder)
            createPreferredDirectoryLocationFile(info.path);
        const QString fileName = FileNamePart(path);
        const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
        info.name = dot < 0 ? fileName : fileName.left(dot);
        return true;
    }
    FS_LOG(Debug, "QtFileSystemInterface::openFileOnExtensionType", "Chosen file name with path: {}", chosen);
    const QString chosenFolder = FolderPart(chosen);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_lastOpenedFolder = chosenFolder;
    }
    if (ask.projectOpen && ask.usePreferredFolder && !chosenFolder.isEmpty() && chosenFolder != ask.startFolder)
        createPreferredDirectoryLocationFile(chosenFolder);
    return processOpenedFile(info, chosen, ask.extension, error);
}

bool FileChooser::openFileOnExtensionType(FileInfo& info, const QString& extension, FileSystemError& error,
                                          const QStringList& typeIdentifiers, bool usePreferredFolder,
                                          bool forceRemembered)
{
    const FileDialogAsk ask = openAsk(info, extension, typeIdentifiers, usePreferredFolder, forceRemembered);
    QString chosen;
    Utils::runOnMainThreadAndWait([this, &ask, &chosen] { chosen = show(ask); });
    return answer(info, ask, chosen, error);
}

bool FileChooser::processOpenedFile(FileInfo& info, const QString& chosenPath, const QString& extension,
                                    FileSystemError& error) const
{
    if (chosenPath.isEmpty()) {
        error.Set(406, CancelledText);
        return false;
    }
    info.path = FolderPart(chosenPath);
    const QString fileName = FileNamePart(chosenPath);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 1) {
        info.name = fileName.left(dot);
        info.extension = fileName.mid(dot);
    } else { // no dot, or only a leading one
        info.name = fileName;
        info.extension = extension;
    }
    FS_LOG(Debug, "QtFileSystemInterface::processOpenedFile", "File selected - Path: {} Name: {} Extension: {}",
           info.path, info.name, info.extension);
    return true;
}

bool FileChooser::saveAsAsk(FileInfo& info, FileSystemError& error, const QString& caption, const QString& filter,
                            FileDialogAsk& ask) const
{
    if (!info.path.isEmpty() && !QDir().mkpath(info.path)) {
        error.Set(500, "Failed to save the file. An internal error occurred while trying to make file path.");
        return false;
    }
    if (info.extension.isEmpty())
        info.extension = ProjectExtension;
    const QString preferred = getPreferredDirectoryLocation();
    ask.kind = FileDialogAsk::Kind::Save;
    ask.caption = caption;
    ask.startFolder = IsExistingFolder(preferred) ? preferred : info.path;
    ask.folder = ask.startFolder + "/" + info.name;
    ask.filter = QString(filter).replace(QStringLiteral("%1"), info.extension);
    ask.extension = info.extension;
    FS_LOG(Debug, "QtFileSystemInterface::saveFileAs", "path: {}", info.path);
    return true;
}

bool FileChooser::chooseSaveAsTarget(FileInfo& info, FileSystemError& error, const QString& caption,
                                     const QString& filter)
{
    FileDialogAsk ask;
    if (!saveAsAsk(info, error, caption, filter, ask))
        return false;
    QString chosen;
    Utils::runOnMainThreadAndWait([this, &ask, &chosen] { chosen = show(ask); });
    return answer(info, ask, chosen, error);
}

QString FileChooser::preferredDirectoryFilePath() const
{
    return m_settingsFolder + "/" + PreferredDirectoryName;
}

QString FileChooser::chooseSaveFile(const QString& caption, const QString& proposedFile, const QString& filter)
{
    QString chosen;
    FileDialogs* const dialogs = m_dialogs.get();
    Utils::runOnMainThreadAndWait([dialogs, caption, proposedFile, filter, &chosen] {
        chosen = dialogs->getSaveFileName(caption, proposedFile, filter);
    });
    return chosen;
}

QString FileChooser::getPreferredDirectoryLocation() const
{
    const QString path = preferredDirectoryFilePath();
    if (!QFileInfo::exists(path))
        return QString();
    QByteArray bytes;
    if (SafeFile::ReadAll(path, FileLimits::SmallTextBytes, bytes) != SafeFile::ReadStatus::Read) {
        FS_LOG(Warning, "QtFileSystemInterface::getPreferredDirectoryLocation", "Unable to open file: {}/{}",
               m_settingsFolder, PreferredDirectoryName);
        return QString();
    }
    return QString::fromUtf8(bytes);
}

void FileChooser::createPreferredDirectoryLocationFile(const QString& folder) const
{
    if (SafeFile::WriteAtomically(preferredDirectoryFilePath(), folder.toUtf8()) != SafeFile::WriteStatus::Written)
        FS_LOG(Warning, "QtFileSystemInterface::createPreferredDirectoryLocationFile", "Unable to write to file: {}/{}",
               m_settingsFolder, PreferredDirectoryName);
}
