#include "interfaces/deviceguidcheck.h"

#include <algorithm>

bool IsSafeDeviceGuid(std::string_view guid)
{
    if (guid.empty() || guid.size() > MaxDeviceGuidLength || guid == "." || guid == "..")
        return false;
    return std::none_of(guid.begin(), guid.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '/' || c == '\\' || c == ':';
    });
}
