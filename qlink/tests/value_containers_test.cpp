#include "messages/object_param_container.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

using namespace Quenta;

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value v;
    EXPECT_TRUE(ParseJsonText(text.data(), text.data() + text.size(), v)) << text;
    return v;
}

} // namespace

TEST(FormatValuePairTest, TypingByFormatAndType)
{
    const struct {
        const char* format;
        const char* type;
        const char* text;
        Json::Value expected;
    } cases[] = {
        {"number", "", "12.5", Json::Value(12.5)},
        {"number", "", "12", Json::Value(12)},
        {"number", "", "abc", Json::Value(0)},
        {"norm", "", "-0.50", Json::Value(-0.5)},
        {"number", "", "1e3", Json::Value(1000)},
        {"number", "", "5000000000", Json::Value(Json::Int64(5000000000LL))},
        // Whole numbers beyond 32 bits are kept as 64-bit integers, exactly.
        {"number", "", "9007199254740993", Json::Value(Json::Int64(9007199254740993LL))},
        {"norm", "", "-2147483649", Json::Value(Json::Int64(-2147483649LL))},
        {"variant", "integer", "3000000000", Json::Value(Json::Int64(3000000000LL))},
        {"variant", "integer", "-3000000000x", Json::Value(Json::Int64(-3000000000LL))},
        {"variant", "integer", "2147483647", Json::Value(2147483647)},
        {"variant", "integer", "99999999999999999999", Json::Value(0)},
        {"variant", "boolean", "True", Json::Value(false)},
        {"variant", "boolean", "true", Json::Value(true)},
        {"variant", "integer", "7x", Json::Value(7)},
        {"variant", "integer", " -3", Json::Value(-3)},
        {"variant", "integer", "x", Json::Value(0)},
        {"variant", "float", "2.25", Json::Value(2.25)},
        {"string", "integer", "7", Json::Value("7")},
        {"variant", "", "12", Json::Value("12")},
        {"other", "enum", "a", Json::Value("a")},
    };
    for (const auto& c : cases) {
        FormatValuePair pair(c.format, c.type, std::string(c.text), false);
        EXPECT_EQ(pair.value, c.expected) << c.format << "/" << c.type << "/" << c.text;
        EXPECT_EQ(pair.value.type(), c.expected.type()) << c.format << "/" << c.type << "/" << c.text;
        EXPECT_EQ(pair.type, c.type);
        EXPECT_TRUE(pair.readable);
        EXPECT_FALSE(pair.defaultFormat);
        EXPECT_TRUE(pair.error.empty());
    }
}

TEST(FormatValuePairTest, TypingByFormatAlone)
{
    const struct {
        const char* format;
        const char* text;
        Json::Value expected;
    } cases[] = {
        {"number", "abc", Json::Value("abc")},
        {"norm", "-0.50", Json::Value(-0.5)},
        {"number", "1e3", Json::Value(1000)},
        {"number", "+", Json::Value(0)},
        {"number", "e5", Json::Value(0)},
        {"variant", "12", Json::Value("12")},
        {"number", "12 ", Json::Value("12 ")},
        {"string", "1", Json::Value("1")},
        {"number", "3000000000", Json::Value(Json::Int64(3000000000LL))},
        {"number", "-9007199254740993", Json::Value(Json::Int64(-9007199254740993LL))},
        {"number", "1e10", Json::Value(Json::Int64(10000000000LL))},
        {"number", "1e300", Json::Value(1e300)},
    };
    for (const auto& c : cases) {
        FormatValuePair pair(c.format, std::string(c.text), true);
        EXPECT_EQ(pair.value, c.expected) << c.format << "/" << c.text;
        EXPECT_EQ(pair.value.type(), c.expected.type()) << c.format << "/" << c.text;
        EXPECT_TRUE(pair.isFlags);
        EXPECT_TRUE(pair.type.empty());
    }
}

TEST(FormatValuePairTest, TextForms)
{
    FormatValuePair text("string", std::string("abc"), false);
    EXPECT_EQ(text.ToList(), "abc");
    EXPECT_EQ(text.ToString(), "string: abc");
    FormatValuePair empty("variant", "", Json::Value(Json::arrayValue), false);
    EXPECT_EQ(empty.ToList(), "\"\"");
    FormatValuePair list("variant", "", Parse("[1,\"a\"]"), true);
    EXPECT_EQ(list.ToList(), "[1,\"a\"]");
    FormatValuePair failed("number", std::string("1"), false);
    failed.error = "locked";
    EXPECT_EQ(failed.ToList(), "error: locked");
    EXPECT_EQ(failed.ToString(), "number: err=locked");
    EXPECT_DOUBLE_EQ(failed.stod("3.5kg"), 3.5);
}

TEST(ContainerFormatValueTest, AddFormsAndErrors)
{
    ContainerFormatValue c;
    c.AddContainer("gain", "1.5", "number", false, false);
    c.AddContainer("gain", std::string("x"), nullptr, false, true);
    c.AddContainer("flags", Parse("[\"a\"]"), nullptr, true, false);
    c.AddContainer("asked", "string", 4, true);
    c.AddErrorContainer("bad", "no such parameter");

    const auto* gain = c.GetContainer("gain");
    ASSERT_NE(gain, nullptr);
    ASSERT_EQ(gain->size(), 2u);
    EXPECT_EQ((*gain)[0].value, Json::Value(1.5));
    EXPECT_EQ((*gain)[1].format, "variant");
    EXPECT_TRUE((*gain)[1].defaultFormat);
    EXPECT_EQ(c.GetContainer("flags")->front().format, "variant");
    EXPECT_TRUE(c.GetContainer("flags")->front().value.isArray());
    EXPECT_EQ(c.GetContainer("asked")->front().value, Json::Value(""));
    EXPECT_TRUE(c.GetContainer("asked")->front().isFlags);
    const auto& bad = c.GetContainer("bad")->front();
    EXPECT_EQ(bad.format, "");
    EXPECT_TRUE(bad.defaultFormat);
    EXPECT_EQ(bad.error, "no such parameter");
    EXPECT_EQ(c.GetContainer("missing"), nullptr);
    EXPECT_EQ(c.GetContainerNames(), (std::vector<std::string>{"asked", "bad", "flags", "gain"}));

    c.AddContainer("gain", "2", "number", false, false);
    c.SetError("gain", "string", "nope");
    for (const auto& pair : *c.GetContainer("gain"))
        EXPECT_TRUE(pair.error.empty());
    c.SetError("gain", "number", "first only");
    EXPECT_EQ((*c.GetContainer("gain"))[0].error, "first only");
    EXPECT_TRUE((*c.GetContainer("gain"))[2].error.empty());
    c.SetError("missing", "number", "x");
    c.RemoveContainer("gain");
    c.RemoveContainer("missing");
    EXPECT_EQ(c.GetContainer("gain"), nullptr);
    EXPECT_FALSE(c.IsObject());
    c.SetObject(true);
    EXPECT_TRUE(c.IsObject());
}

TEST(ContainerFormatValueTest, TextForms)
{
    ContainerFormatValue c;
    c.AddContainer("b", "1", "number", false, false);
    c.AddContainer("b", "x", "string", false, false);
    c.AddContainer("a", "2", "number", false, false);
    c.AddContainer("a", "3", "number", false, false);
    EXPECT_EQ(c.ToList(), "a: 2 3\nb: 1 x\n");
    EXPECT_EQ(c.ToString(), "\n\tContainer Path: a Values: [number: 2 number: 3]"
                            "\n\tContainer Path: b Values: [number: 1 string: x]");
}

TEST(ObjectParamContainerTest, TextFormsOfTheExample)
{
    ContainerFormatValue c;
    c.AddContainer("name", "abc", "string", false, false);
    c.AddContainer("mode", Json::Value(true), "variant", false, false);
    ObjectParamContainer tree;
    tree.AddContainers("/configuration/device", c);
    EXPECT_EQ(tree.ToList(), "mode: true\nname: abc\n");
    EXPECT_EQ(tree.ToString(), "Obj/Param Path: /configuration/device"
                               "\n\tContainer Path: mode Values: [variant: true]"
                               "\n\tContainer Path: name Values: [string: abc]");
}

TEST(ObjectParamContainerTest, ReadsAndWritesTheJsonForm)
{
    ObjectParamContainer tree(Parse(R"({"path":"/a/b","value":5,"format":"number"})"));
    const auto* list = tree.GetContainers("/a");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    const auto& pair = list->front().GetContainer("b")->front();
    EXPECT_EQ(pair.format, "number");
    EXPECT_EQ(pair.value, Json::Value(5));
    EXPECT_FALSE(pair.defaultFormat);
    EXPECT_EQ(CompactJson(tree.ToJson()), R"([{"format":"number","path":"/a/b","value":5}])");
}

TEST(ObjectParamContainerTest, EntryDetails)
{
    ObjectParamContainer tree;
    EXPECT_TRUE(tree.FromJson(Parse(R"([{"path":"  /a/b "},{"path":"/c/d","format":"string"},)"
                                    R"({"path":"/c/d","value":[1]},{"path":"/e/f","format":3,"value":{}}])")));
    EXPECT_EQ(tree.GetContainerNames(), (std::vector<std::string>{"/a", "/c", "/e"}));
    EXPECT_EQ(tree.GetContainers("/c")->size(), 2u); // never merged
    EXPECT_EQ(CompactJson(tree.ToJson()), R"([{"format":"","path":"/a/b","value":""},)"
                                          R"({"format":"string","path":"/c/d","value":""},)"
                                          R"({"format":"","path":"/c/d","value":[1]},)"
                                          R"({"format":"3","path":"/e/f"}])");
}

TEST(ObjectParamContainerTest, PathSplitting)
{
    const struct {
        const char* path;
        const char* objectPath;
        const char* name;
    } cases[] = {
        {"/a/b/c", "/a/b", "c"}, {"/a", "/", "a"},       {"a", "a", ""},       {"/", "/", ""},
        {"a/b/", "a/b", "."},    {"\\x\\y", "\\x", "y"}, {"/a//b", "/a", "b"},
    };
    for (const auto& c : cases) {
        Json::Value entry(Json::objectValue);
        entry["path"] = c.path;
        ObjectParamContainer tree(entry);
        const auto* list = tree.GetContainers(c.objectPath);
        ASSERT_NE(list, nullptr) << c.path;
        EXPECT_NE(list->front().GetContainer(c.name), nullptr) << c.path;
    }
}

TEST(ObjectParamContainerTest, ErrorsAndEmptyValues)
{
    ContainerFormatValue c;
    c.AddContainer("x", "1", "number", false, false);
    c.GetContainer("x")->front().error = "locked";
    c.AddContainer("y", Json::Value(Json::arrayValue), "variant", false, true);
    c.AddContainer(".min", "0", "number", false, false);
    ObjectParamContainer tree;
    tree.AddContainers("/o/", c);
    tree.AddContainers("", c);
    EXPECT_EQ(CompactJson(tree.ToJson()),
              R"([{"format":"number","path":".min","value":0},{"error":"locked","format":"number","path":"x"},)"
              R"({"path":"y"},{"format":"number","path":"/o/.min","value":0},)"
              R"({"error":"locked","format":"number","path":"/o/x"},{"path":"/o/y"}])");
    EXPECT_TRUE(ObjectParamContainer().ToJson().isNull());
}

TEST(ObjectParamContainerTest, MalformedInputKeepsWhatWasRead)
{
    const struct {
        const char* json;
        bool ok;
        size_t paths;
    } cases[] = {
        {R"([{"path":"/a/b"},5])", false, 1},
        {R"([{"path":"/a/b"},{"value":1}])", false, 1},
        {R"([{"path":5}])", false, 0},
        {R"([{"path":["/a"]}])", false, 0},
        {R"({"path":"/a/b","format":["x"]})", false, 0},
        {R"({"path":"/a/b","format":{"x":1}})", false, 0},
        {R"([])", true, 0},
        {R"("text")", false, 0},
        {R"(12)", false, 0},
        {R"(null)", false, 0},
    };
    for (const auto& c : cases) {
        ObjectParamContainer tree;
        EXPECT_EQ(tree.FromJson(Parse(c.json)), c.ok) << c.json;
        EXPECT_EQ(tree.GetContainerNames().size(), c.paths) << c.json;
    }
}

TEST(ValueContainersTest, MovesLeaveTheSourceEmptyAndCopiesAreDeep)
{
    ContainerFormatValue set;
    set.AddContainer("gain", "1.5", "number", false, false);
    set.SetObject(true);
    ObjectParamContainer tree;
    tree.AddContainers("/dev", set);

    ObjectParamContainer copy(tree);
    copy.GetContainers("/dev")->front().GetContainer("gain")->front().value = 7;
    EXPECT_EQ(tree.GetContainers("/dev")->front().GetContainer("gain")->front().value, Json::Value(1.5));

    ObjectParamContainer moved(std::move(tree));
    EXPECT_TRUE(tree.objects.empty()); // NOLINT(bugprone-use-after-move): the moved-from state is the point
    EXPECT_EQ(moved.GetContainerNames(), std::vector<std::string>{"/dev"});

    ContainerFormatValue movedSet(std::move(set));
    EXPECT_TRUE(set.parameters.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(movedSet.IsObject());

    FormatValuePair pair("number", "", Json::Value(3), false);
    FormatValuePair taken(std::move(pair));
    EXPECT_TRUE(pair.value.isNull()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(taken.value, Json::Value(3));
}
