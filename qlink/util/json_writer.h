#pragma once

#include <json/value.h>

#include <string>
#include <string_view>

// A compact JSON writer that appends straight to a string, byte for byte what the JSON library's
// stream writer gives with no indentation (members in ascending byte order of their names,
// non-ASCII as \u escapes, doubles with 17 significant digits), without its stream and its
// per-node copies. Stateless; any thread.
namespace Quenta {

// Appends `value` as compact JSON. A value carrying comments is handed to the library's writer.
void AppendCompactJson(std::string& out, const Json::Value& value);

// Appends `text` as a quoted JSON string, escaped as the library escapes it.
void AppendJsonString(std::string& out, std::string_view text);

// Appends a number as the library writes it.
void AppendJsonInt(std::string& out, long long value);
void AppendJsonUInt(std::string& out, unsigned long long value);
void AppendJsonDouble(std::string& out, double value);

} // namespace Quenta
