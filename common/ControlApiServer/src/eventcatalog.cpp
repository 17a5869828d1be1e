#include "eventcatalog.h"

const EventCatalogMap& EventCatalog()
{
    using namespace EventCategory;
    static const EventCatalogMap catalog{
        {1002, {3, Device, "Device [QNID] Disconnected - DVC 1002"}},
        {1003, {3, Device, "Device [QNID] Disconnected - DVC 1003"}},
        {1004, {3, Device, "Device [QNID] Disconnected - DVC 1004"}},
        {1006, {2, Device, "Network File Retrieval from Device [QNID] Failed - DVC 1006"}},
        {1008, {3, Device, "Network File [NAME] Retrieved From [QNID] - DVC 1008"}},
        {2001, {2, Firmware, "FW Update of [QNID] to [FW VERSION] Failed - FW 2001"}},
        {2002, {3, Firmware, "FW Update of [QNID] to [FW VERSION] Succeeded - FW 2002"}},
        {3001, {5, Filesystem, "New Venue Loaded - FILE 3001"}},
        {3002, {5, Filesystem, "Venue Opened [FILENAME] - FILE 3002"}},
        {3003, {3, Filesystem, "Failed to Open Venue File [NAME] - FILE 3003"}},
        {3004, {3, Filesystem, "Failed to Save Venue File [NAME] - FILE 3004"}},
        {3005, {1, Filesystem, "Attempted to Access Non-Existent Directory [NAME] - FILE 3005"}},
        {3006, {2, Filesystem, "Recent file [NAME] no longer exists - FILE 3006"}},
        {3007, {2, Filesystem, "Access to file [NAME] Denied - FILE 3007"}},
        {3008, {2, Filesystem, "Failed to Load Recovery File - FILE 3008"}},
        {4001, {5, Application, "Malvent [VERSION] Opened Normally - APP 4001"}},
        {4002, {5, Application, "Malvent Closed Normally - APP 4002"}},
        {4003, {3, Application, "Internal Socket Connected [NEW PORT] - APP 4003"}},
        {4004, {3, Application, "Internal Socket Disconnected - APP 4004"}},
        {4005, {5, Application, "Environment Settings Changed - APP 4005"}},
        {4006, {5, Application, "Theme Changed: [NEW THEME] - APP 4006"}},
        {4011, {4, Application, "Recovery Save Failed - APP 4011"}},
        {4012, {4, Application, "Unexpected App Closure Detected - APP 4012"}},
        {5001, {5, Sync, "Application Online - SYN 5001"}},
        {5002, {5, Sync, "Application Offline - SYN 5002"}},
        {5005, {2, Sync, "Fingerprint Conflict Detected on [QNID] - SYN 5005"}},
        {5007, {3, Sync, "Device [QNID] Unmatched - SYN 5007"}},
        {5010, {2, Sync, "QNID Conflict Detected on [QNID] - SYN 5010"}},
        {6001, {2, Network, "Network Adapter [NAME] Status [STATUS] - NET 6001"}},
        {6002, {2, Network, "Internet Connection Unavailable - NET 6002"}},
        {6003, {5, Network, "Adapter [NAME] Removed - NET 6003"}},
        {6004, {5, Network, "Adapter [NAME] Added - NET 6004"}},
    };
    return catalog;
}

std::string SubstitutePlaceholders(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [key, value] : values) {
        const auto at = text.find(key);
        if (at != std::string::npos)
            text.replace(at, key.size(), value);
    }
    return text;
}
