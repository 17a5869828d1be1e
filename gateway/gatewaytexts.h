#pragma once

#include <json/value.h>

#include <string>

// The texts the gateway writes and accepts: its reports and log lines as JSON, and the device
// identifiers that name folders. No state; any thread.

// A JSON value as compact text with its members in name order (indentation: that many blanks).
std::string JsonToString(const Json::Value& value, int indentation);

// A device identifier used to name folders: letters, digits and hyphens, at most 64.
bool IsSafeDeviceId(const std::string& deviceId);
