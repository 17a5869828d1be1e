#pragma once

#include <QtGlobal>

// What a file read from disk may cost before it is refused. Files on disk are outside input
// (copied in, fetched from devices, edited by hand): each kind has a generous ceiling, checked
// before anything is allocated.
namespace FileLimits {

constexpr qint64 MiB = 1024 * 1024;

constexpr qint64 ProjectBytes = 512 * MiB;      // a project file, and a project unpacked from an archive
constexpr qint64 AuxiliaryTextBytes = 64 * MiB; // manifests, recovery information
constexpr qint64 DesignFileBytes = 64 * MiB;    // ".resn" and ".krt3" containers
constexpr qint64 RecentFilesBytes = 16 * MiB;   // "recentFiles.json"
constexpr qint64 SettingsBytes = 16 * MiB;      // application and log settings
constexpr qint64 SmallTextBytes = 64 * 1024;    // installation identifier, preferred folder

// Rows of one folder in the in-app file dialogs; a real folder stays far below.
constexpr int FolderListingEntries = 100000;

constexpr qint64 WriteChunkBytes = 1 * MiB; // writes go out in chunks of this size
constexpr qint64 UnzipChunkBytes = 64 * 1024;

} // namespace FileLimits
