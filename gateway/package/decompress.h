#pragma once

#include <string>

// Unpacks a zip archive into a folder, entry by entry in index order (`PackageArchive::TakeAll`).
// Refuses entries named absolute, with a ".." element, or stored as links before anything is
// written, and stops once the entries or the bytes written pass the settings' limits (counted
// while copying, never taken from the archive's own figures). False when anything was refused or
// could not be written; what was written before stays. A firmware upgrade unpacks its package
// with `PackageArchive` directly, the signature first.
bool DeCompress(const std::string& archive, const std::string& destination);
