#pragma once

#include "messages/format_value_pair.h"
#include "qlink_export.h"

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Quenta {

// The values of one object, by parameter name; a name may hold several entries (the same
// parameter in several formats). A plain value; no locks, one thread at a time.
class QLINK_API ContainerFormatValue {
public:
    ContainerFormatValue() = default;

    // Text typed by format alone; a null format counts as "variant".
    void AddContainer(const std::string& name, const std::string& valueText, const char* format, bool isFlags,
                      bool defaultFormat);
    void AddContainer(const std::string& name, const char* valueText, const char* format, bool isFlags,
                      bool defaultFormat);
    // The value kept unchanged, with an empty type.
    void AddContainer(const std::string& name, const Json::Value& value, const char* format, bool isFlags,
                      bool defaultFormat);
    // An entry without value (the empty text), e.g. a name asked for.
    void AddContainer(const std::string& name, const char* format, uint64_t isFlags, bool defaultFormat);
    void AddErrorContainer(const std::string& name, const std::string& error);
    // Gives the error to the first entry of `name` whose format equals `format`.
    void SetError(const std::string& name, const std::string& format, const std::string& error);
    // The entries of the name, or null. Valid until the name is removed or the container dies.
    std::vector<FormatValuePair>* GetContainer(const std::string& name);
    const std::vector<FormatValuePair>* GetContainer(const std::string& name) const;
    std::vector<std::string> GetContainerNames() const;
    void RemoveContainer(const std::string& name);
    bool IsObject() const { return isObject; }
    void SetObject(bool on) { isObject = on; }

    std::string ToList() const;
    std::string ToString() const;

    std::map<std::string, std::vector<FormatValuePair>> parameters;
    bool isObject = false;
};

} // namespace Quenta
