#pragma once

#include "fileinfo.h"

#include <QString>

class RecentFilesList;

// Deleting and renaming project files at the user's request, keeping the recent-files list in
// step. Owned by the file system interface, beside that list. Any thread may call it: it keeps
// no state of its own, and the recent-files list guards itself.
class ProjectFileActions {
public:
    explicit ProjectFileActions(RecentFilesList& recentFiles);

    bool deleteFile(const FileInfo& info, FileSystemError& error, bool updateRecentFiles);
    // Deletes the project file of every recent-files entry, first to last; stops at the first file
    // that cannot be removed, keeping it and the later entries.
    bool deleteAllFiles(FileSystemError& error);
    // Refuses a new name that is taken. The record takes the new name when the file is listed.
    bool renameFile(FileInfo& info, const QString& newName, FileSystemError& error);

private:
    RecentFilesList& m_recentFiles;
};
