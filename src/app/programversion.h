#pragma once

// The program's version, one text for every use: the shell's "currentVersion", the catalogue
// event of a normal start, the gateway identity and the cloud updater's current version.
inline constexpr char ProgramVersion[] = "1.10.0.62";
