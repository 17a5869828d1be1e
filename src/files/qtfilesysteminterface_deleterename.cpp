// Deleting and renaming project files; bringing the main window back; ending the program.

#include "qtfilesysteminterface.h"

#include "file_removal.h"
#include "fsinternal.h"
#include "recentfileslist.h"
#include "utils/threadhandoff.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QWindow>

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

bool QtFileSystemInterface::deleteFile(const FileInfo& info, FileSystemError& error, bool updateRecentFiles)
{
    const QString fullPath = info.path + "/" + info.name + ExtensionOrProject(info.extension);
    if (!IsSafeFileName(info.name, info.extension)) {
        FS_LOG(Warning, "QtFileSystemInterface::deleteFile", "Refused file name: {}", info.name + info.extension);
        error.Set(500, DeleteFailedText);
        return false;
    }
    if (!QFileInfo::exists(fullPath)) {
        error.Set(404, DeleteGoneText);
        return false;
    }
    if (!FileRemoval::AddOwnerWrite(fullPath)) {
        FS_LOG(Warning, "QtFileSystemInterface::deleteFile", "Failed to set permissions for the file: {}", fullPath);
        error.Set(500, DeleteFailedText);
        return false;
    }
    if (!QFile::remove(fullPath)) {
        error.Set(500, DeleteFailedText);
        return false;
    }
    if (updateRecentFiles)
        m_recentFiles->removeAndWrite(info); // written whether or not the file was listed
    error.Set(200, OkText);
    return true;
}

bool QtFileSystemInterface::deleteAllFiles(FileSystemError& error)
{
    if (!m_recentFiles->deleteListedFiles()) {
        error.Set(500, DeleteFailedText);
        return false;
    }
    error.Set(200, OkText);
    return true;
}

bool QtFileSystemInterface::renameFile(FileInfo& info, const QString& newName, FileSystemError& error)
{
    if (info.extension.isEmpty())
        info.extension = ProjectExtension;
    const QString oldPath = info.path + "/" + info.name + info.extension;
    const QString newPath = info.path + "/" + newName + info.extension;
    // An empty new name would make a hidden dot-file that no list shows again.
    if (!IsSafeFileName(info.name, info.extension) || !IsSingleComponent(newName) || newName.isEmpty()) {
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
    if (m_recentFiles->rename(info, newName))
        info.name = newName;
    error.Set(200, OkText);
    return true;
}

void QtFileSystemInterface::activateWindow()
{
    // Windows and the splash card belong to the main thread.
    Utils::runOnMainThreadAndWait([this] {
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            return;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        if (windows.isEmpty())
            return;
        FS_LOG(Debug, "QtFileSystemInterface::activateWindow", "Active window list size: {}", windows.size());
        QWindow* window = windows.first();
        if (!window || !(window->windowStates() & Qt::WindowMinimized))
            return;
        // Until the splash reports 100 the start-up has not finished.
        if (m_splashItem && m_splashItem->property("loadProgress").toInt() == 100)
            window->show();
    });
}

void QtFileSystemInterface::close()
{
    // The event loop and the window lists are the main thread's; this object lives there.
    postToThreadOf(this, [this] {
        qsizetype all = 0;
        qsizetype topLevel = 0;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            all = QGuiApplication::allWindows().size();
            topLevel = QGuiApplication::topLevelWindows().size();
        }
        FS_LOG(Debug, "QtFileSystemInterface::close", "From close func: {} {}", all, topLevel);
        m_applicationExit(0);
    });
}
