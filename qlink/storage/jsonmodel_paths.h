#pragma once
// Path and format helpers shared by the JSON storage model's source files.

#include "util/value_format.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace Quenta::jsonmodel {

// Elements of a "/"- or "\"-separated path: one leading separator and repeated separators are
// ignored; a trailing separator leaves an empty last element (which names nothing). The root
// ("" or "/") has no elements.
std::vector<std::string> SplitPath(const std::string& path);

// Parent and child joined with "/", backslashes turned into "/".
std::string JoinPath(const std::string& parent, const std::string& child);

// "/"-joined elements [0, count), with a leading "/".
std::string PathOf(const std::vector<std::string>& elements, size_t count);

// Null, or an object or array without members.
bool IsEmptyNode(const Json::Value& node);

using Format = valueformat::Format;

// The text of a scalar member, or "" when the member is missing or not a string.
std::string MemberText(const Json::Value& node, const char* name);

} // namespace Quenta::jsonmodel
