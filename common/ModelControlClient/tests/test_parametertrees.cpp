// The bridge's value trees on their own: request trees, the paths and texts of what devices send,
// and the filter on what they push unasked.

#include "bridge/parametertrees.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using Veyra::ParameterTrees;

std::vector<std::string> Pairs(const Quenta::ObjectParamContainer& tree)
{
    std::vector<std::string> texts;
    ParameterTrees::ForEachPair(tree, [&](const std::string& path, const Quenta::FormatValuePair& pair) {
        texts.push_back(path + "=" + ParameterTrees::ValueText(pair.value) + ":" + pair.format);
    });
    return texts;
}

TEST(ParameterTrees, ARequestTreeHoldsEveryPathUnderTheRoot)
{
    const auto tree = ParameterTrees::RequestTree(
        {{"number", "3", "/Audio/Gain"}, {"variant", "", "//Presets/Version"}, {"string", "x", "name"}});
    EXPECT_EQ(Pairs(tree),
              (std::vector<std::string>{"/Audio/Gain=3:number", "/Presets/Version=:variant", "/name=x:string"}));
    EXPECT_EQ(Pairs(ParameterTrees::ValueTree("/Audio/Gain", "-2", "number")),
              (std::vector<std::string>{"/Audio/Gain=-2:number"}));
}

TEST(ParameterTrees, PathsAndTextsOfReceivedValues)
{
    const struct {
        const char* object;
        const char* name;
        const char* path;
    } paths[] = {
        {"/", "a", "/a"}, {"", "a", "/a"}, {"Audio", "Gain", "/Audio/Gain"}, {"/Audio", "Gain", "/Audio/Gain"}};
    for (const auto& c : paths)
        EXPECT_EQ(ParameterTrees::FullPath(c.object, c.name), c.path) << c.object << " " << c.name;

    Json::Value object(Json::objectValue);
    object["k"] = 1;
    EXPECT_EQ(ParameterTrees::ValueText(Json::Value()), "");
    EXPECT_EQ(ParameterTrees::ValueText(Json::Value("text")), "text");
    EXPECT_EQ(ParameterTrees::ValueText(Json::Value(true)), "true");
    EXPECT_EQ(ParameterTrees::ValueText(Json::Value(42)), "42");
    EXPECT_EQ(ParameterTrees::ValueText(object), R"({"k":1})");

    // Doubles read as the JSON library writes them, digit for digit.
    const double doubles[] = {-23.521440029144287,
                              0.45,
                              0.1,
                              1.0,
                              -0.0,
                              100.0,
                              1e21,
                              1e-7,
                              123456789012345678.0,
                              5e-324,
                              1.7976931348623157e308,
                              -1.5e-300,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (const double d : doubles)
        EXPECT_EQ(ParameterTrees::ValueText(Json::Value(d)), Json::Value(d).asString()) << d;
}

TEST(ParameterTrees, PushedValuesLeaveOutTheUserPeqAndMostOfGainAndDelay)
{
    Quenta::ObjectParamContainer pushed;
    const auto add = [&](const char* object, const char* name, const char* value) {
        Quenta::ContainerFormatValue values;
        values.AddContainer(name, value, "number", false, false);
        pushed.AddContainers(object, values);
    };
    add("/Audio/User/PEQ/Band 1", "Gain", "1");
    add("/Audio/User/Gain", "Level", "2");
    add("/Audio/User/Delay", "Enable", "1");
    add("/Audio/User/Delay", "Time", "5");
    add("Audio/Meters", "Level", "-20");
    EXPECT_EQ(Pairs(ParameterTrees::FilterPublished(pushed)),
              (std::vector<std::string>{"/Audio/Meters/Level=-20:number", "/Audio/User/Delay/Enable=1:number"}));
    EXPECT_TRUE(ParameterTrees::FilterPublished(Quenta::ObjectParamContainer()).objects.empty());
}

TEST(ParameterTrees, OnlyTheNameLocationContainerAndPresetVersionAreFollowedBeforeOnline)
{
    for (const char* path : {"/configuration/device/name", "/configuration/device/location", "/Presets/Version",
                             "/configuration/device/container"})
        EXPECT_TRUE(ParameterTrees::IsMatchedSubscribedPath(path)) << path;
    for (const char* path : {"/configuration/device/label", "/Presets/Version/x", "", "/Audio/Gain"})
        EXPECT_FALSE(ParameterTrees::IsMatchedSubscribedPath(path)) << path;
}

} // namespace
