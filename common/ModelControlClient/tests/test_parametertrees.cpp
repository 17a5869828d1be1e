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

std::vector<std::string> Pairs(const Veyra::PublishedValues& values)
{
    std::vector<std::string> texts;
    for (const auto& object : values.objects)
        for (const auto& value : object.values)
            texts.push_back(ParameterTrees::FullPath(object.path, value.name) + "=" + value.text + ":" + value.format);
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
    const Veyra::PublishedValues published = ParameterTrees::FilterPublished(pushed);
    EXPECT_EQ(Pairs(published),
              (std::vector<std::string>{"/Audio/Meters/Level=-20:number", "/Audio/User/Delay/Enable=1:number"}));
    // As a tree, for a handling that takes trees: the same values.
    EXPECT_EQ(Pairs(published.Tree()), Pairs(published));
    EXPECT_TRUE(ParameterTrees::FilterPublished(Quenta::ObjectParamContainer()).Empty());
}

// A pushed value is followed by its text typed by its format and written again: what reaches a
// subscriber, the mirror and a tree of the texts alike.
TEST(ParameterTrees, PushedValuesAreFollowedByTheirTypedText)
{
    const struct {
        Json::Value value;
        const char* format;
        const char* text;
    } cases[] = {
        {Json::Value(-12.5), "number", "-12.5"},
        {Json::Value(0.1), "norm", "0.10000000000000001"},
        {Json::Value(3.0), "number", "3"},
        {Json::Value(3.0), "string", "3.0"},
        {Json::Value(-0.0), "number", "0"},
        {Json::Value(1e21), "number", "1e+21"},
        {Json::Value(5e9), "number", "5000000000"},
        {Json::Value(7), "norm", "7"},
        {Json::Value(7), "variant", "7"},
        {Json::Value("-3.50"), "number", "-3.5"},
        {Json::Value("abc"), "number", "abc"},
        {Json::Value(true), "variant", "true"},
        {Json::Value(), "number", ""},
        {Json::Value(), "string", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParameterTrees::PublishedText(c.value, c.format), c.text)
            << ParameterTrees::ValueText(c.value) << " " << c.format;
        // The old road: the text into a tree, read out of it again.
        const Quenta::FormatValuePair typed(c.format, ParameterTrees::ValueText(c.value), false);
        EXPECT_EQ(ParameterTrees::ValueText(typed.value), c.text)
            << ParameterTrees::ValueText(c.value) << " " << c.format;
    }
}

// Objects in path order (with and without their leading "/" apart, as they came) and each object's
// values in name order, as a tree of them would hand them on.
TEST(ParameterTrees, PushedValuesComeInTheOrderOfATree)
{
    Quenta::ObjectParamContainer pushed;
    const auto add = [&](const char* object, std::vector<std::pair<const char*, const char*>> values) {
        Quenta::ContainerFormatValue set;
        for (const auto& [name, value] : values)
            set.AddContainer(name, value, "number", false, false);
        pushed.AddContainers(object, set);
    };
    add("/Z", {{"b", "1"}});
    add("Meters", {{"Out", "2"}, {"In", "3"}});
    add("Meters", {{"A", "4"}, {"Out", "5"}});
    add("/Meters", {{"Mid", "6"}});
    const Veyra::PublishedValues published = ParameterTrees::FilterPublished(pushed);
    EXPECT_EQ(Pairs(published),
              (std::vector<std::string>{"/Meters/Mid=6:number", "/Meters/A=4:number", "/Meters/In=3:number",
                                        "/Meters/Out=2:number", "/Meters/Out=5:number", "/Z/b=1:number"}));
}

TEST(ParameterTrees, OnlyTheNameLocationContainerAndPresetVersionAreFollowedBeforeOnline)
{
    for (const char* path : {"/configuration/device/name", "/configuration/device/location", "/Presets/Version",
                             "/configuration/device/container"})
        EXPECT_TRUE(ParameterTrees::IsMatchedSubscribedPath(path)) << path;
    for (const char* path : {"/configuration/device/label", "/Presets/Version/x", "", "/Audio/Gain"})
        EXPECT_FALSE(ParameterTrees::IsMatchedSubscribedPath(path)) << path;
}

// A whole-device subscription leaves the polled paths out (their values come by poll), and only
// those: a folder takes in the paths below it, a path followed on its own stays subscribed, and
// nothing is left out of a subscription that takes in no polled path.
TEST(ParameterTrees, ASubscriptionOfAFolderLeavesOutThePolledPathsItTakesIn)
{
    const std::vector<std::string> polled = {"/Meters/Input Level", "/Amplifier/Thermal Percent",
                                             "/Meters/Input Level"};
    struct Case {
        Veyra::ParameterRequests subscribed;
        Veyra::ParameterRequests named;
        std::vector<std::string> left; // "format path"
    };
    const Case cases[] = {
        {{{"variant", "", "/"}}, {}, {"variant /Meters/Input Level", "variant /Amplifier/Thermal Percent"}},
        {{{"variant", "", ""}}, {}, {"variant /Meters/Input Level", "variant /Amplifier/Thermal Percent"}},
        {{{"number", "", "/Meters"}}, {}, {"number /Meters/Input Level"}},
        {{{"number", "", "/Meters/"}}, {}, {"number /Meters/Input Level"}},
        {{{"variant", "", "/Met"}}, {}, {}},
        {{{"variant", "", "/Meters/Input Level"}}, {}, {}},
        {{{"variant", "", "/Audio"}}, {}, {}},
        {{{"variant", "", "/"}}, {{"variant", "", "/Meters/Input Level"}}, {"variant /Amplifier/Thermal Percent"}},
        {{{"variant", "", "/"}, {"string", "", "/Amplifier/Thermal Percent"}}, {}, {"variant /Meters/Input Level"}},
        {{}, {{"variant", "", "/"}}, {}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::vector<std::string> left;
        for (const auto& request : ParameterTrees::PolledLeftOut(cases[i].subscribed, polled, cases[i].named))
            left.push_back(request.formatName + " " + request.path);
        EXPECT_EQ(left, cases[i].left) << "case " << i;
    }
    EXPECT_TRUE(ParameterTrees::PolledLeftOut({{"variant", "", "/"}}, {}, {}).empty());
}

} // namespace
