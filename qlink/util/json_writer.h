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

// How a string's characters past ASCII are written: as \u escapes, as the library writes them,
// or as the UTF-8 bytes they are (still JSON, and what a peer shows as it came).
enum class JsonNonAscii { Escape, Keep };

// Appends `text` as a quoted JSON string: '"', '\' and control characters escaped as the
// library escapes them, the rest as `nonAscii` says.
void AppendJsonString(std::string& out, std::string_view text, JsonNonAscii nonAscii = JsonNonAscii::Escape);

// Appends a number as the library writes it.
void AppendJsonInt(std::string& out, long long value);
void AppendJsonUInt(std::string& out, unsigned long long value);
void AppendJsonDouble(std::string& out, double value);

} // namespace Quenta
