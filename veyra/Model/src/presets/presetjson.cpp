#include "presets/presetjson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace Veyra {

bool parsePresetJson(const std::string& text, Json::Value& root)
{
    // Set up once: a builder's settings are a document of their own. Only read after that, so
    // every thread may make its readers from it.
    static const Json::CharReaderBuilder builder = [] {
        Json::CharReaderBuilder made;
        made["allowComments"] = true;
        made["collectComments"] = false;
        // Preset content is shallow; a deeper document is refused rather than recursed into.
        made["stackLimit"] = 64;
        return made;
    }();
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
    static const Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder made;
        made["indentation"] = "";
        made["commentStyle"] = "None";
        return made;
    }();
    return Json::writeString(builder, value);
}

} // namespace Veyra
