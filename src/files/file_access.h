#pragma once

#include <QString>

// Stands in for the platform's access-control lists in the one place they are consulted: after
// a project file exists but would not open, whether the user may read it at all. Any thread.
namespace FileAccess {

// True when the calling process's real user may read the file (access(2) with R_OK).
bool IsReadable(const QString& path);

} // namespace FileAccess
