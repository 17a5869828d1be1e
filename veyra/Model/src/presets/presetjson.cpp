#include "presets/presetjson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace Veyra {

bool parsePresetJson(const std::string& text, Json::Value& root)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    // Preset content is shallow; a deeper document is refused rather than recursed into.
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    Json::Value parsed;
    // Past the depth limit the reader throws rather than answer false.
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors))
            return false;
    } catch (const Json::Exception&) {
        return false;
    }
    root = std::move(parsed);
    return true;
}

std::string writePresetJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["commentStyle"] = "None";
    return Json::writeString(builder, value);
}

} // namespace Veyra
