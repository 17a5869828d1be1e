#pragma once

#include "fileinfo.h"

#include <QByteArray>

// One-entry zip archives of a project: the recovery copy and the copies fetched from devices.
// Owned by the file system interface; it keeps no state, so any thread may call it.
class ProjectArchive {
public:
    // Writes "<path>/<name>.zip" holding one entry "<name><extension>" with the content.
    bool zipFile(const FileInfo& info, const QByteArray& content) const;
    // Writes the first entry of "<source path>/<source name>.zip" as the destination's project
    // file, in place only once complete; an entry past the project ceiling is refused.
    bool unzipFile(const FileInfo& source, const FileInfo& destination) const;
};
