#pragma once

#include "fileinfo.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class FileDialogs;

// One open or save dialog as its command asks for it, worked out before it is shown, so that it can
// be shown on the main thread while the command waits without holding its thread. A plain value.
struct FileDialogAsk {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString caption;
    QString folder; // the start folder of an open, the proposed file of a save
    QString filter;
    // What reading the answer needs of the ask.
    QString extension;
    QString startFolder;
    bool projectOpen = false;
    bool usePreferredFolder = false;
};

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

    // Shows the open dialog for the given type identifiers and fills `info` from the choice: the
    // ask, the dialog on the main thread while the caller waits, the answer.
    bool openFileOnExtensionType(FileInfo& info, const QString& extension, FileSystemError& error,
                                 const QStringList& typeIdentifiers, bool usePreferredFolder, bool forceRemembered);
    FileDialogAsk openAsk(const FileInfo& info, const QString& extension, const QStringList& typeIdentifiers,
                          bool usePreferredFolder, bool forceRemembered) const;
    // The save dialog's ask; false, with the error, when the record's folder cannot be made.
    bool saveAsAsk(FileInfo& info, FileSystemError& error, const QString& caption, const QString& filter,
                   FileDialogAsk& ask) const;
    // Shows the asked dialog; main thread only. The chosen path, or empty text for a cancel.
    QString show(const FileDialogAsk& ask);
    // Takes the answer to an ask as the dialog would have: the remembered and preferred folders,
    // then `info` from the choice (406 for a cancelled open, 304 for a cancelled save).
    bool answer(FileInfo& info, const FileDialogAsk& ask, const QString& chosen, FileSystemError& error);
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
