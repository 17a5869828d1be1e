#pragma once

#include "fileinfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class FileDialogs;

// The open and save dialogs of the file operations, with the folder they open in: the folder last
// chosen in an open dialog, or the preferred folder kept in "preferredDirectory.txt" in the
// settings folder. Owned by the file system interface. Any thread may call it: the dialogs run on
// the main thread while a caller on another thread waits; a mutex guards the remembered folder
// and is never held while a dialog is shown. The dialogs seam is set before the object is shared.
class FileChooser {
public:
    explicit FileChooser(QString settingsFolder);
    ~FileChooser();

    void setFileDialogs(std::unique_ptr<FileDialogs> dialogs);

    // Shows the open dialog for the given type identifiers and fills `info` from the choice.
    bool openFileOnExtensionType(FileInfo& info, const QString& extension, FileSystemError& error,
                                 const QStringList& typeIdentifiers, bool usePreferredFolder, bool forceRemembered);
    // Fills `info` from a chosen path; an empty path is a cancel (406).
    bool processOpenedFile(FileInfo& info, const QString& chosenPath, const QString& extension,
                           FileSystemError& error) const;
    // Shows the save dialog for `info` and fills its folder and name from the choice (the
    // extension is added when missing); a cancel is 304. Writes nothing but the preferred folder.
    bool chooseSaveAsTarget(FileInfo& info, FileSystemError& error, const QString& caption, const QString& filter);
    // The chosen path, or empty text when the user cancels.
    QString chooseSaveFile(const QString& caption, const QString& proposedFile, const QString& filter);

    QString getPreferredDirectoryLocation() const;
    void createPreferredDirectoryLocationFile(const QString& folder) const;

private:
    QString preferredDirectoryFilePath() const;

    const QString m_settingsFolder;
    std::unique_ptr<FileDialogs> m_dialogs;
    mutable std::mutex m_lock; // m_lastOpenedFolder
    QString m_lastOpenedFolder;
};
