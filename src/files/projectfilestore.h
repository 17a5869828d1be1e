#pragma once

#include "catalogevents.h"
#include "fileinfo.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

class RecentFilesList;

// Project files and the small text files of autosave and the save cache: listing, reading and
// writing them (each write to a temporary file renamed into place), and the next free names.
// Owned by the file system interface, beside the recent-files list it keeps in step. Any thread
// may call it: it keeps no state of its own but the seams, which are set at start-up before the
// object is shared; the recent-files list guards itself.
class ProjectFileStore {
public:
    using ReadabilityCheck = std::function<bool(const QString& path)>;

    explicit ProjectFileStore(RecentFilesList& recentFiles);

    void setReadabilityCheck(ReadabilityCheck check);
    // Where the catalogue events go; none until it is set (start-up sets the server's route).
    void setCatalogEventRaiser(CatalogEventRaiser raiser);

    bool getFileList(const QString& folder, const QString& filter, std::vector<FileInfo>& files,
                     FileSystemError& error) const;
    bool loadFile(FileInfo& info, QString& content, FileSystemError& error, bool addToRecent);
    bool saveFile(FileInfo& info, const QString& content, FileSystemError& error, bool renameIfExisting,
                  bool updateRecentFiles);
    bool saveTempFile(const FileInfo& info, const QString& content, FileSystemError& error, bool reportMissingFolder);
    QString readFile(const FileInfo& info, FileSystemError& error) const;
    bool deleteFileIfExists(const FileInfo& info);
    bool fileExists(const FileInfo& info, FileSystemError& error) const;
    QString getNextDefaultName(const QString& folder) const;
    QString getNextName(const QString& name, const QString& folder) const;
    // A file that exists but will not open: whether it may be read at all tells a lack of rights
    // (403) from any other failure (500). A file past `limit` is refused as an internal failure.
    bool readExistingFile(const QString& fullPath, qint64 limit, QByteArray& bytes, FileSystemError& error) const;

private:
    RecentFilesList& m_recentFiles;
    ReadabilityCheck m_isReadable;
    CatalogEventRaiser m_raiseCatalogEvent;
};
