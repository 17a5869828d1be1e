#pragma once

#include "messages/container_format_value.h"
#include "qlink_export.h"

#include <json/value.h>

#include <map>
#include <string>
#include <vector>

namespace Quenta {

// A tree of parameter values: object path to the list of parameter sets added under it (sets
// are appended, never merged). A plain value the program and the library exchange; no locks.
class QLINK_API ObjectParamContainer {
public:
    ObjectParamContainer() = default;
    // Reads the JSON form; a malformed tree keeps what was read before the fault.
    explicit ObjectParamContainer(const Json::Value& json);

    void AddContainers(const std::string& path, const ContainerFormatValue& values);
    void AddContainers(const std::string& path, ContainerFormatValue&& values);
    std::vector<ContainerFormatValue>* GetContainers(const std::string& path);
    const std::vector<ContainerFormatValue>* GetContainers(const std::string& path) const;
    std::vector<std::string> GetContainerNames() const;

    // The JSON form: one object {"path", "format", "value" | "error"} per entry, in an array.
    // FromJson is true when the whole input was read; ToJson is null for an empty tree.
    bool FromJson(const Json::Value& json);
    Json::Value ToJson() const;

    std::string ToList() const;
    std::string ToString() const;

    std::map<std::string, std::vector<ContainerFormatValue>> objects;

private:
    bool FromJsonObject(const Json::Value& entry);
};

} // namespace Quenta
