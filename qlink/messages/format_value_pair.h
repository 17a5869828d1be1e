#pragma once

#include "qlink_export.h"

#include <json/value.h>

#include <string>

namespace Quenta {

// One value of one parameter with the format it is wanted in. A plain value exchanged between
// the library and the program; no locks, one thread at a time.
class QLINK_API FormatValuePair {
public:
    // Types the text by format, then by type ("boolean", "float", "integer"; else text).
    FormatValuePair(const std::string& format, const std::string& type, const std::string& valueText, bool isFlags);
    FormatValuePair(const std::string& format, const std::string& type, const char* valueText, bool isFlags);
    // Keeps the value unchanged.
    FormatValuePair(const std::string& format, const std::string& type, const Json::Value& value, bool isFlags);
    // Types the text by format alone: "norm"/"number" texts that look like numbers become
    // numbers, everything else stays text.
    FormatValuePair(const std::string& format, const std::string& valueText, bool isFlags);
    FormatValuePair(const FormatValuePair&) = default;
    FormatValuePair(FormatValuePair&&) noexcept = default;
    FormatValuePair& operator=(const FormatValuePair&) = default;
    FormatValuePair& operator=(FormatValuePair&&) noexcept = default;
    ~FormatValuePair() = default;

    std::string ToList() const;
    std::string ToString() const;
    double stod(const char* text) const;

    // True for null and for arrays or objects without elements.
    static bool IsEmptyValue(const Json::Value& value);

    std::string format;
    std::string type;
    Json::Value value;
    bool isFlags = false;
    std::string error;
    bool readable = true;
    bool defaultFormat = false;
};

} // namespace Quenta
