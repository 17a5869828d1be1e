#pragma once

#include <json/value.h>

#include <string>

namespace Veyra {

// JSON of the preset code: read with comments allowed and a bounded nesting depth, written
// compactly (members in ascending key order, no spaces, no final line feed). Pure functions.
bool parsePresetJson(const std::string& text, Json::Value& root);
std::string writePresetJson(const Json::Value& value);

} // namespace Veyra
