#pragma once

#include <QString>

// Removing a project file the user asked to delete: free functions shared by the deleting
// operations and the recent-files list; any thread.
namespace FileRemoval {

// A file that exists, or a link that does (even one pointing nowhere).
bool IsTaken(const QString& path);

// Before a removal: the owner's write bit added to what the file has, so a read-only copy can go,
// and a failed removal never leaves a file writable by all. A link's target keeps its rights.
bool AddOwnerWrite(const QString& path);

} // namespace FileRemoval
