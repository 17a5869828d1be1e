#pragma once

#include <cstdint>
#include <string>

// Unpacks a firmware package (a zip archive) into a folder, entry by entry in index order.
// Refuses entries named absolute, with a ".." element, or stored as links, and stops once the
// entries or the bytes written pass the settings' limits (counted while copying, never taken from
// the archive's own figures). False when anything was refused or could not be written; what was
// written before stays.
bool DeCompress(const std::string& archive, const std::string& destination);
