#pragma once

#include "fileinfo.h"

#include <QString>

#include <mutex>
#include <vector>

// The recent-files list, newest first, with its file "recentFiles.json" in the folder it is given.
// Owned by the file system interface. Any thread may call it: the main thread (on deactivation)
// and the file operations' threads reach it, so one mutex guards the list and its file. It never
// calls out while holding that mutex.
class RecentFilesList {
public:
    explicit RecentFilesList(QString folder);

    // Replaces the list with the file's entries, sorted; a missing file is an empty list.
    void load();
    // Writes the list; an empty list removes the file.
    void save();
    // Newest first, only the most recent entry of each file; written afterwards.
    void sort();
    // Lists the file, or gives its entry a new opening time; written afterwards.
    void add(const FileInfo& info, const QString& fullPath);
    // The first `count` entries after a sort.
    std::vector<FileInfo> first(int count);
    // Drops the first entry of the same file; the list file is written later.
    bool remove(const FileInfo& info);
    // Drops the first entry of the same file, then sorts and writes whether or not it was listed.
    void removeAndWrite(const FileInfo& info);
    bool contains(const FileInfo& info);
    // Gives the file's entry its new name and writes the list; false when the file is not listed.
    bool rename(const FileInfo& info, const QString& newName);
    // After the file at `fullPath` was written: a listed file that already existed takes the new
    // times, any other is listed anew, when `updateEntry` is set. Sorted and written either way.
    void recordSaved(const FileInfo& info, const QString& fullPath, bool isNew, bool updateEntry);
    // Deletes the project file of every entry, first to last, dropping each entry and writing the
    // list after each; stops at the first file that cannot be removed, keeping it and the later
    // entries. A listed file that is gone just loses its entry.
    bool deleteListedFiles();

private:
    // The *Locked helpers run under m_lock.
    std::vector<FileInfo>::iterator findLocked(const FileInfo& info);
    void saveLocked();
    void sortLocked();
    bool removeLocked(const FileInfo& info);
    QString filePath() const;

    const QString m_folder;
    std::mutex m_lock; // m_entries and "recentFiles.json"
    std::vector<FileInfo> m_entries;
};
