#pragma once

#include <map>
#include <string>

// One event of the program's own catalogue: its level (1 Error .. 5 Audit), category and text
// with bracketed placeholders.
struct EventCatalogItem {
    int priority;
    std::string category;
    std::string text;
};

namespace EventCategory {
inline const char* const Application = "Application";
inline const char* const Device = "Device";
inline const char* const Filesystem = "Filesystem";
inline const char* const Firmware = "Firmware";
inline const char* const Import = "Import";
inline const char* const Network = "Network";
inline const char* const Sync = "Sync";
} // namespace EventCategory

using EventCatalogMap = std::map<int, EventCatalogItem>;

// The catalogue, built once and read-only afterwards; any thread.
const EventCatalogMap& EventCatalog();

// The row's text with, for each value in ascending key order, the first occurrence of the key in
// the text so far replaced by the value.
std::string SubstitutePlaceholders(std::string text, const std::map<std::string, std::string>& values);
