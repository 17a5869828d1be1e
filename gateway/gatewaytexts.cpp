/*
 * Renders JSON through jsoncpp's stream writer and tests device ids against a fixed ASCII set.
 */
#include "gatewaytexts.h"

#include <json/writer.h>

#include <algorithm>

std::string JsonToString(const Json::Value& value, int indentation)
{
    Json::StreamWriterBuilder builder;
    // A negative count is raised to 0 first; cast directly, -1 would become an enormous length.
    builder["indentation"] = std::string(static_cast<std::size_t>(std::max(indentation, 0)), ' ');
    return Json::writeString(builder, value);
}

bool IsSafeDeviceId(const std::string& deviceId)
{
    return !deviceId.empty() && deviceId.size() <= 64 &&
           std::all_of(deviceId.begin(), deviceId.end(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
           });
}
