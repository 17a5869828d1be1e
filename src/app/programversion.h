#pragma once

#include "malvent_version.h"

// The program's version, one text for every use: the shell's "currentVersion", the catalogue
// event of a normal start, the gateway identity and the cloud updater's current version; the
// version before it for the cloud updater's last version. Both are set in CMake.
inline constexpr const char* ProgramVersion = MalventBuild::Version;
inline constexpr const char* PreviousProgramVersion = MalventBuild::PreviousVersion;
