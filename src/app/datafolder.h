#pragma once

#include <QString>

#include <utility>

// The program's data folder as start-up lays it out: embedded resource folders copied in afresh
// ("DefinitionFiles", "firmwareInfo", "MalventUserManual", the examples), the emptied preset store
// and the save cache, over a recursive copy and delete of plain files. Without a data folder (an
// empty path) nothing is laid out: never at the file system's root. Main thread, during start-up.
class DataFolder {
public:
    explicit DataFolder(QString path) : path(std::move(path)) {}

    bool IsSet() const { return !path.isEmpty(); }
    const QString& Path() const { return path; }

    // path + "/SaveCache", created with its parents; empty without a data folder.
    QString MakeSaveCache() const;
    // "DefinitionFiles" refilled from ":/DefinitionFiles", "firmwareInfo" overwritten from
    // ":/ProdFirmwareInfo", and "PresetStorage" removed and made again, empty. Returns the preset
    // store's path (empty without a data folder).
    QString LayOutBackEndFolders() const;
    // "MalventUserManual" refilled from ":/MalventUserManual": every plain file removed first, so a
    // file the program no longer packs does not stay.
    void RefillUserManual() const;
    // The examples folder removed and copied again from ":/ExampleFiles".
    static void RefillExamples(const QString& examplesPath);

    // Copies the plain files of source (a folder or a Qt resource folder), then its sub-folders,
    // into destination, creating folders as needed. An existing file is replaced only with
    // overwrite on. Hidden files are left out; a folder reached through a symbolic link is not
    // entered. A file that cannot be copied is reported on standard output and skipped.
    static void CopyRecursively(const QString& source, const QString& destination, bool overwrite);
    // Removes every plain file of a folder tree and keeps the folders; hidden files stay.
    static void DeleteRecursively(const QString& path);

private:
    QString path;
};
