#pragma once

#include "fileinfo.h"

#include <QString>
#include <QStringList>

class FileChooser;
class ProjectFileStore;

// Design-file containers of the prediction tools (".resn", ".krt3"), chosen in the open dialog
// and read, never written. Owned by the file system interface beside the chooser and the store it
// uses. Any thread may call it: the dialog and the wait cursor are the main thread's, and the
// caller waits for them; it keeps no state of its own.
class DesignFileReader {
public:
    DesignFileReader(FileChooser& chooser, const ProjectFileStore& store);

    // `result` becomes the container's design as compact JSON text, or "undefined" for another
    // kind of file or a container without a design; valid JSON that is no object leaves it.
    bool openKRTFile(FileInfo& info, QString& result, const QString& extension, FileSystemError& error);
    // The open dialog's ask for the design files.
    static QStringList TypeIdentifiers();
    // What openKRTFile does once `info` names the chosen file.
    bool readChosen(FileInfo& info, QString& result, FileSystemError& error);

private:
    FileChooser& m_chooser;
    const ProjectFileStore& m_store;
};
