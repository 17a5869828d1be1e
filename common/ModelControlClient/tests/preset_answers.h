#pragma once
// What a fake loudspeaker answers to the preset exchange when a test does not look at it: an
// empty listing of the kinds asked for, and every stored collection accepted.

#include "device_test_support.h"

#include <json/json.h>

#include <string>
#include <vector>

namespace BridgeTest {

inline std::string EmptyListingAnswer(const std::string& request)
{
    Json::Value asked;
    Json::Reader().parse(request, asked);
    Json::Value presets(Json::objectValue);
    presets["collection"] = "complete";
    presets["types"] = asked.isObject() && asked["types"].isArray() ? asked["types"] : Json::Value(Json::arrayValue);
    presets["metadata"].append("name");
    presets["metadata"].append("checksum");
    Json::Value answer(Json::objectValue);
    answer["status"] = "Preset send success";
    answer["presets"] = presets;
    return Json::FastWriter().write(answer);
}

// Answers "send" and "receive" on "/Presets" at once; other execs go unanswered.
inline void AnswerPresetExchange(MockDevice& device)
{
    using ::testing::_;
    ON_CALL(device, Exec(_, _, ::testing::A<const std::vector<std::string>&>(), _, _))
        .WillByDefault([](const char* path, const char* command, const std::vector<std::string>& arguments,
                          const std::string& id, Quenta::ExecResultCallback reply) {
            const std::string what(command);
            if (std::string(path) != "/Presets" || arguments.empty())
                return;
            if (what == "send")
                reply(path, command, true, EmptyListingAnswer(arguments.front()), id);
            else if (what == "receive")
                reply(path, command, true, R"({"status":"Preset receive success","version":"1"})", id);
        });
}

} // namespace BridgeTest
