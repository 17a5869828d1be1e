// The recent-files list: in memory, newest first, and in "recentFiles.json".

#include "qtfilesysteminterface.h"

#include "fsinternal.h"
#include "recentfileslist.h"

#include <QFileDevice>

using namespace FileSystemInternal;

// These methods forward to the same list object that deleteFile, deleteAllFiles and renameFile
// change, so both routes work on one set of entries.
void QtFileSystemInterface::loadRecentFiles()
{
    m_recentFiles->load();
}

void QtFileSystemInterface::saveRecentFiles()
{
    m_recentFiles->save();
}

void QtFileSystemInterface::sortRecentFiles()
{
    m_recentFiles->sort();
}

void QtFileSystemInterface::addToRecentFiles(const FileInfo& info, QFileDevice& file)
{
    // Only the device's file name is used here; nothing is read from it.
    m_recentFiles->add(info, file.fileName());
}

std::vector<FileInfo> QtFileSystemInterface::getRecentFiles(FileSystemError& error, int count)
{
    std::vector<FileInfo> entries = m_recentFiles->first(count);
    // Set whatever the list returned, so an empty result also reports 200.
    error.Set(200, OkText);
    return entries;
}

bool QtFileSystemInterface::removeFromRecentFiles(const FileInfo& info)
{
    // deleteFile calls removeAndWrite instead, which also writes the list file.
    return m_recentFiles->remove(info);
}
