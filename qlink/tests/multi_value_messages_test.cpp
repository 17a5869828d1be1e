#include "messages/folder_lookup.h"
#include "messages/get_set_messages.h"
#include "messages/message_factory.h"
#include "messages/subscription_messages.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Quenta;

namespace {

ObjectParamContainer DeviceTree(const char* format, bool withValues)
{
    ContainerFormatValue c;
    if (withValues) {
        c.AddContainer("name", "abc", format, false, format == nullptr);
        c.AddContainer("mode", "on", format, false, format == nullptr);
    } else {
        c.AddContainer("name", format, 0, format == nullptr);
        c.AddContainer("mode", format, 0, format == nullptr);
    }
    ObjectParamContainer tree;
    tree.AddContainers("/configuration/device", c);
    return tree;
}

std::unique_ptr<MultiSetGetWorker> Read(const char* word, bool request, const std::string& line, bool& ok,
                                        std::string& error)
{
    auto message = MessageFactory::Instance().Create(word);
    auto* worker = dynamic_cast<MultiSetGetWorker*>(message.get());
    EXPECT_NE(worker, nullptr) << word;
    message.release();
    std::unique_ptr<MultiSetGetWorker> owned(worker);
    ok = owned->FromNetworkFormat(request, line, error);
    return owned;
}

} // namespace

TEST(GetSetWrite, GetRequestFromATreeCarriesOnlyPaths)
{
    MultiGetValue get(true);
    auto tree = DeviceTree(nullptr, true);
    FolderLookup::ProcessObjectsIntoWorkerMessage(false, get, tree);
    EXPECT_EQ(get.Build(true),
              "get [{\"path\":\"/configuration/device/mode\"},{\"path\":\"/configuration/device/name\"}]\n");
}

TEST(GetSetWrite, GetReplyGroupsEntriesOfOneFormat)
{
    MultiGetValue get(true);
    auto tree = DeviceTree("string", true);
    FolderLookup::ProcessObjectsIntoWorkerMessage(false, get, tree);
    EXPECT_EQ(get.ToNetworkFormat(false), "@get {\"format\":\"string\",\"path\":\"/configuration/device\","
                                          "\"value\":{\"mode\":\"on\",\"name\":\"abc\"}}");
    // Not grouped when asked so: each entry on its own.
    EXPECT_EQ(get.ToNetworkFormat(false, false),
              "@get [{\"format\":\"string\",\"path\":\"/configuration/device/mode\",\"value\":\"on\"},"
              "{\"format\":\"string\",\"path\":\"/configuration/device/name\",\"value\":\"abc\"}]");
}

TEST(GetSetWrite, GroupedWithoutAnyFormatHasNoFormatMember)
{
    MultiGetValue get(true);
    get.AddValue("/g/a", "1", nullptr, nullptr, nullptr, false);
    get.AddValue("/g/b", "2", nullptr, nullptr, nullptr, false);
    EXPECT_EQ(get.ToNetworkFormat(false), "@get {\"path\":\"/g\",\"value\":{\"a\":\"1\",\"b\":\"2\"}}");
}

TEST(GetSetWrite, MixedFormatsAreWrittenPerEntry)
{
    MultiSetValue set(true);
    set.AddValue("/g/a", "5", "number", nullptr, false);
    set.AddValue("/g/b", "6", nullptr, nullptr, false);
    EXPECT_EQ(set.ToNetworkFormat(true), "set [{\"format\":\"number\",\"path\":\"/g/a\",\"value\":5},"
                                         "{\"path\":\"/g/b\",\"value\":\"6\"}]");
}

TEST(GetSetWrite, GroupedFormKeepsStoredTextsPerEntryFormTypesThem)
{
    MultiSetValue grouped(true);
    grouped.AddValue("/g/a", "5", "number", nullptr, false);
    grouped.AddValue("/g/b", "6", "number", nullptr, false);
    EXPECT_EQ(grouped.ToNetworkFormat(true),
              "set {\"format\":\"number\",\"path\":\"/g\",\"value\":{\"a\":\"5\",\"b\":\"6\"}}");

    MultiSetValue single(true);
    single.AddValue("/g/a", "5", "number", nullptr, false);
    single.AddValue("/h/b", "6", "number", nullptr, false);
    EXPECT_EQ(single.ToNetworkFormat(true), "set [{\"format\":\"number\",\"path\":\"/g/a\",\"value\":5},"
                                            "{\"format\":\"number\",\"path\":\"/h/b\",\"value\":6}]");
}

TEST(GetSetWrite, SingleEntryIsTheObjectAlone)
{
    MultiSetValue set(true);
    set.AddValue("/a/b", "x", "string", nullptr, false);
    EXPECT_EQ(set.Build(true), "set {\"format\":\"string\",\"path\":\"/a/b\",\"value\":\"x\"}\n");
}

TEST(GetSetWrite, ValueTypingForOutput)
{
    const struct {
        const char* format;
        const char* type;
        const char* text;
        const char* json;
    } cases[] = {
        {"number", nullptr, "12", "12"},
        {"number", nullptr, "12.5", "12.5"},
        {"number", nullptr, "abc", "\"abc\""},
        {"number", nullptr, "1e3", "1000"},
        {"norm", nullptr, "-0.25", "-0.25"},
        {"number", nullptr, "9223372036854775807", "9223372036854775807"},
        {"number", nullptr, "9007199254740993", "9007199254740993"},
        {"number", nullptr, "9223372036854775808", "9.2233720368547758e+18"},
        {"number", nullptr, "+", "0"},
        {"number", nullptr, "5000000000", "5000000000"},
        {"number", nullptr, "1e300", "1.0000000000000001e+300"},
        {"number(dB)", nullptr, "3", "3"},
        {"variant", "boolean", "TRUE", "true"},
        {"variant", "Boolean", "no", "false"},
        {"variant", "float", "0.5", "0.5"},
        {"variant", "integer", " 42x", "42"},
        {"variant", "enum", "-3", "-3"},
        {"variant", "integer", "99999999999999999999", "0"},
        {"variant", nullptr, "12", "\"12\""},
        {nullptr, nullptr, "12", "\"12\""},
        {"variant", "other", "12", "\"12\""},
        {"string", "integer", "12", "\"12\""},
    };
    for (const auto& c : cases) {
        MultiSetValue set(true);
        set.AddValue("/a/b", c.text, c.format, c.type, nullptr, false);
        std::string expected = "set {";
        if (c.format)
            expected += std::string("\"format\":\"") + c.format + "\",";
        expected += std::string("\"path\":\"/a/b\",\"value\":") + c.json + "}";
        EXPECT_EQ(set.ToNetworkFormat(true), expected) << (c.format ? c.format : "-") << " " << c.text;
    }
}

// A number kept as a number goes out exactly as its text would: the text rules are the oracle.
TEST(GetSetWrite, KeptNumbersGoOutAsTheirTextsWould)
{
    const Json::Value values[] = {Json::Value(12),
                                  Json::Value(-7),
                                  Json::Value(static_cast<Json::Int64>(std::numeric_limits<Json::Int64>::min())),
                                  Json::Value(static_cast<Json::UInt64>(std::numeric_limits<Json::Int64>::max())),
                                  Json::Value(std::numeric_limits<Json::UInt64>::max()),
                                  Json::Value(12.5),
                                  Json::Value(5.0),
                                  Json::Value(-0.0),
                                  Json::Value(0.1),
                                  Json::Value(1.0 / 3.0),
                                  Json::Value(1e20),
                                  Json::Value(1.2345678901234568e17),
                                  Json::Value(9.2233720368547758e18),
                                  Json::Value(1e300),
                                  Json::Value(5e-324),
                                  Json::Value(std::numeric_limits<double>::infinity()),
                                  Json::Value(-std::numeric_limits<double>::infinity()),
                                  Json::Value(std::numeric_limits<double>::quiet_NaN()),
                                  Json::Value(true),
                                  Json::Value("3.5")};
    for (const char* format : {"number", "norm", "number(dB)"}) {
        for (const Json::Value& value : values) {
            MultiSetValue kept(true);
            kept.AddValue("/a/b", "/a", "b", value, format, "string", nullptr, false, true);
            MultiSetValue asText(true);
            const std::string text = value.isString() ? value.asString() : CompactJson(value);
            asText.AddValue("/a/b", "/a", "b", Json::Value(text), format, "string", nullptr, false, true);
            EXPECT_EQ(kept.ToNetworkFormat(true), asText.ToNetworkFormat(true)) << format << " " << text;
        }
    }
}

TEST(GetSetWrite, MissingValues)
{
    MultiSetValue set(true);
    set.AddValue("/a/n", nullptr, "number", nullptr, false);
    set.AddValue("/b/v", nullptr, "variant", nullptr, false);
    EXPECT_EQ(set.ToNetworkFormat(true), "set [{\"format\":\"number\",\"path\":\"/a/n\",\"value\":0},"
                                         "{\"format\":\"variant\",\"path\":\"/b/v\",\"value\":null}]");
}

TEST(GetSetWrite, AttributesAlwaysCarryTheirValue)
{
    MultiGetValue get(true);
    get.AddValue("/g/.min", "0", "number", nullptr, false);
    EXPECT_EQ(get.ToNetworkFormat(true), "get {\"format\":\"number\",\"path\":\"/g/.min\",\"value\":0}");
    MultiGetValue plain(true);
    plain.AddValue("/g/min", "0", "number", nullptr, false);
    EXPECT_EQ(plain.ToNetworkFormat(true), "get {\"format\":\"number\",\"path\":\"/g/min\"}");
}

TEST(GetSetWrite, ErrorsAndUnreadableEntries)
{
    MultiGetValue get(true);
    get.AddValue("/g", "/g", "a", Json::Value(1), "number", nullptr, "locked", false, true);
    get.AddValue("/g", "/g", "b", Json::Value(2), "number", nullptr, nullptr, false, false);
    get.AddValue("/g", "/g", "c", Json::Value(3), "number", nullptr, nullptr, false, true);
    EXPECT_EQ(get.ToNetworkFormat(false), "@get {\"format\":\"number\",\"path\":\"/g\","
                                          "\"value\":{\"a\":{\"error\":\"locked\"},\"c\":3}}");
    EXPECT_EQ(get.ToNetworkFormat(false, false),
              "@get [{\"error\":\"locked\",\"format\":\"number\",\"path\":\"/g/a\"},"
              "{\"format\":\"number\",\"path\":\"/g/b\"},{\"format\":\"number\",\"path\":\"/g/c\",\"value\":3}]");
}

TEST(GetSetWrite, FlagsArePassedUnconverted)
{
    MultiSetValue set(true);
    Json::Value flags(Json::arrayValue);
    flags.append("mute");
    set.AddValue("/g", "/g", "f", flags, "number", nullptr, nullptr, true, true);
    set.AddValue("/h", "/h", "t", Json::Value("7"), "number", nullptr, nullptr, true, true);
    EXPECT_EQ(set.ToNetworkFormat(true), "set [{\"format\":\"number\",\"path\":\"/g/f\",\"value\":[\"mute\"]},"
                                         "{\"format\":\"number\",\"path\":\"/h/t\",\"value\":\"7\"}]");
}

TEST(GetSetWrite, AddValuePaths)
{
    const struct {
        const char* path;
        const char* group;
        const char* name;
        const char* written;
    } cases[] = {
        {"/a/b/c", "/a/b", "c", "/a/b/c"}, {"/", "/", "", "/"},
        {"abc", "", "abc", "abc"},         {"/a", "/", "a", "/a"},
        {"a\\b", "a", "b", "a/b"},         {"/a/b/", "/a/b", ".", "/a/b/."},
    };
    for (const auto& c : cases) {
        MultiSetValue set(true);
        set.AddValue(c.path, "1", nullptr, nullptr, false);
        const auto& values = set.GetValues();
        ASSERT_EQ(values.size(), 1u) << c.path;
        EXPECT_EQ(values.begin()->first, c.group) << c.path;
        EXPECT_STREQ(values.begin()->second.front()->GetParameter(PARAM_NAME), c.name) << c.path;
        EXPECT_STREQ(values.begin()->second.front()->GetParameter(PARAM_TYPE), "string");
        EXPECT_EQ(set.ToNetworkFormat(true), std::string("set {\"path\":\"") + c.written + "\",\"value\":\"1\"}")
            << c.path;
    }
}

TEST(GetSetWrite, HeaderPrefixesTheLine)
{
    MultiGetValue get(true);
    MessageForwardInfo header("dev", "host", "");
    get.SetMessageForwardInfo(header);
    EXPECT_EQ(get.ToNetworkFormat(true), "[dev][host] get");
    get.AddValue("/a/b", nullptr, nullptr, nullptr, false);
    EXPECT_EQ(get.ToNetworkFormat(false), "[dev][host] @get {\"path\":\"/a/b\",\"value\":null}");
}

TEST(SubscriptionWrite, ValuesOffAndBareWords)
{
    Subscribe sub;
    sub.AddValue("/a/b", nullptr, "number", nullptr, false);
    EXPECT_EQ(sub.Build(true), "subscribe {\"format\":\"number\",\"path\":\"/a/b\"}\n");
    Unsubscribe unsub;
    EXPECT_EQ(unsub.Build(true), "unsubscribe\n");
    unsub.AddValue("/a/b", "x", "number", nullptr, false);
    EXPECT_EQ(unsub.ToNetworkFormat(true), "unsubscribe {\"format\":\"number\",\"path\":\"/a/b\"}");
    MultiPublishValue publish(true);
    publish.AddValue("/a/b", "3", "number", "integer", nullptr, false);
    publish.AddValue("/a/c", "4", "number", "integer", nullptr, false);
    EXPECT_EQ(publish.ToNetworkFormat(true),
              "publish {\"format\":\"number\",\"path\":\"/a\",\"value\":{\"b\":\"3\",\"c\":\"4\"}}");
    publish.SetIsReply(true);
    EXPECT_EQ(publish.ToNetworkFormat(false), "@publish [{\"format\":\"number\",\"path\":\"/a/b\"},"
                                              "{\"format\":\"number\",\"path\":\"/a/c\"}]");
    MultiPublishValue emptyReply(true);
    emptyReply.SetIsReply(true);
    EXPECT_EQ(emptyReply.Build(false), "@publish\n");
}

TEST(GetSetRead, EntryPathsAndGroups)
{
    const struct {
        const char* path;
        const char* group;
        const char* name;
    } cases[] = {{"a/b", "/a", "b"}, {"/a/b", "/a", "b"}, {"/", "", "/"}, {"a\\b\\c", "/a/b", "c"}, {"\\x", "\\", "x"}};
    for (const auto& c : cases) {
        Json::Value body(Json::objectValue);
        body["path"] = c.path;
        bool ok = false;
        std::string error;
        auto get = Read("get", true, "get " + CompactJson(body), ok, error);
        ASSERT_TRUE(ok) << c.path << " " << error;
        const auto& values = get->GetValues();
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values.begin()->first, c.group) << c.path;
        const auto& entry = values.begin()->second.front();
        EXPECT_STREQ(entry->GetParameter(PARAM_NAME), c.name) << c.path;
        EXPECT_STREQ(entry->GetParameter(PARAM_PATH), c.path);
        EXPECT_STREQ(entry->GetParameter(PARAM_WRITEONLY), "1"); // no value: not readable
    }
}

TEST(GetSetRead, ValueObjectsSplitIntoEntries)
{
    bool ok = false;
    std::string error;
    auto set = Read("set", true,
                    R"(set {"path":"/dev/eq","format":7,"value":{"gain":1.5,"bad":{"error":"locked"},"obj":{"x":1}}})",
                    ok, error);
    ASSERT_TRUE(ok) << error;
    const auto& list = set->GetValues().at("/dev/eq");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0]->GetParameter(PARAM_NAME), "bad");
    EXPECT_STREQ(list[0]->GetParameter(PARAM_ERROR), "locked");
    EXPECT_STREQ(list[0]->GetParameter(PARAM_FORMAT), "7");
    EXPECT_STREQ(list[1]->GetParameter(PARAM_NAME), "gain");
    EXPECT_STREQ(list[1]->GetParameter(PARAM_VALUE), "1.5");
    EXPECT_EQ(list[1]->GetParameter(PARAM_ERROR), nullptr);
    Json::Value obj;
    list[2]->GetJsonParameter(obj, PARAM_VALUE);
    EXPECT_EQ(obj["x"].asInt(), 1);
    EXPECT_STREQ(list[2]->GetParameter(PARAM_TYPE), "string");

    ObjectParamContainer tree;
    FolderLookup::BuildObjects(set->GetValues(), tree, true);
    const auto& c = tree.GetContainers("/dev/eq")->front();
    EXPECT_EQ(c.GetContainer("gain")->front().value, Json::Value(1.5));
    EXPECT_EQ(c.GetContainer("bad")->front().error, "locked");
    EXPECT_EQ(c.GetContainer("bad")->front().format, "7");
}

TEST(GetSetRead, ErrorEntries)
{
    bool ok = false;
    std::string error;
    auto get = Read("get", false, R"(@get [{"path":"/a/b","error":"no such"},{"error":"x"}])", ok, error);
    ASSERT_TRUE(ok);
    EXPECT_EQ(error, "x"); // the error text is copied out; callers read it only on failure
    ObjectParamContainer tree;
    FolderLookup::BuildObjects(get->GetValues(), tree, false);
    EXPECT_EQ(tree.GetContainers("/a")->front().GetContainer("b")->front().error, "no such");
    EXPECT_TRUE(tree.GetContainers("/a")->front().GetContainer("b")->front().defaultFormat);
}

TEST(GetSetRead, FailuresAndTheirTexts)
{
    const struct {
        const char* word;
        bool request;
        const char* line;
        bool ok;
        const char* error;
        size_t entries;
    } cases[] = {
        {"get", true, "get", false, "Path required", 0},
        {"set", true, "set {}", false, "Path required", 0},
        {"unsubscribe", true, "unsubscribe", true, "", 0},
        {"publish", false, "@publish", true, "", 0},
        {"publish", true, "publish", false, "Path required", 0},
        {"get", true, "get {\"value\":1}", false, "Path is required if no error", 0},
        {"get", true, "get {\"path\":[],\"value\":1}", false, "Path is required if no error", 0},
        {"get", false, "@get {\"error\":\"e\"}", true, "e", 1},
        {"unsubscribe", true, "unsubscribe {\"value\":1}", true, "", 1},
        {"publish", false, "@publish {\"value\":1}", true, "", 1},
        {"get", true, "get {\"error\":\"e\",\"path\":\"/a\"}", false, "Request contained an error parameter", 0},
        {"get", true, "get [{\"path\":\"/a/b\"},5]", false, "Array must contain objects", 1},
        {"get", true, "get [{\"path\":\"/a/b\"},[]]", false, "Array must contain objects", 1},
        {"get", true, "get []", true, "", 0},
        {"get", true, "get {\"path\":5}", false, "Path must be a string", 0},
        {"get", true, "get {\"path\":{\"x\":1}}", false, "Path must be a string", 0},
        {"get", true, "get {\"path\":true}", false, "Path must be a string", 0},
        {"get", false, "@get {\"path\":\"/a\",\"error\":5}", false, "Error must be a string", 0},
        {"get", false, "@get {\"path\":\"/a\",\"error\":[1]}", false, "Error must be a string", 0},
        {"set", true, "set {\"path\":\"/a\",\"format\":[1]}", false, "Format must be a string", 0},
        {"set", true, "set {\"path\":\"/a\",\"format\":{}}", false, "Format must be a string", 0},
        {"set", true, "set {\"path\":\"/a\",\"value\":{\"m\":{\"error\":[1]}}}", false, "Error must be a string", 0},
        {"set", true, "set {\"path\":\"/a\",\"value\":{\"m\":{\"error\":{}}}}", false, "Error must be a string", 0},
        {"set", true, "set {\"path\":", false, "Error while parsing json", 0},
        {"set", true, "set [", false, "Error while parsing json", 0},
        {"set", true, "SET {\"path\":\"/a\"}", false, "No command found", 0},
        {"set", true, "[a/b][c] set {\"path\":\"/a\"}", false, "No command found", 0},
        {"set", true, "@ {\"path\":\"/a\"}", false, "No command found", 0},
        {"set", true, "", false, "No command found", 0},
        {"set", true, "set 42", false, "Path required", 0},
        {"set", true, "set \"/a\"", false, "Path required", 0},
        // A NUL would cut the path short where it is handed on as a C string.
        {"set", true, "set {\"path\":\"/a/b\\u0000/c\",\"value\":1}", false, "Path must not contain NUL", 0},
        {"get", true, "get [{\"path\":\"/a\"},{\"path\":\"\\u0000\"}]", false, "Path must not contain NUL", 1},
        {"set", true, "set {\"path\":\"/a\",\"value\":{\"m\":1,\"n\\u0000x\":2}}", false, "Path must not contain NUL",
         0},
    };
    for (const auto& c : cases) {
        bool ok = false;
        std::string error;
        auto message = Read(c.word, c.request, c.line, ok, error);
        EXPECT_EQ(ok, c.ok) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        size_t entries = 0;
        for (const auto& [group, list] : message->GetValues())
            entries += list.size();
        EXPECT_EQ(entries, c.entries) << c.line;
    }
}

// Each entry becomes a message object of its own; a body may not make more than the bound, and
// one that would is refused before the first is made.
TEST(GetSetRead, EntriesAreBoundedBeforeAnyIsMade)
{
    const size_t bound = MultiSetGetWorker::kMaxEntries;
    auto arrayOf = [](size_t n) {
        std::string line = "set [";
        for (size_t i = 0; i < n; ++i)
            line += std::string(i ? "," : "") + "{\"path\":\"/p/" + std::to_string(i) + "\",\"value\":1}";
        return line + "]";
    };
    auto membersOf = [](size_t n) {
        std::string line = "subscribe {\"path\":\"/p\",\"value\":{";
        for (size_t i = 0; i < n; ++i)
            line += std::string(i ? "," : "") + "\"m" + std::to_string(i) + "\":1";
        return line + "}}";
    };
    struct Case {
        const char* word;
        std::string line;
        bool ok;
        size_t entries;
    };
    const Case cases[] = {
        {"set", arrayOf(bound), true, bound},
        {"set", arrayOf(bound + 1), false, 0},
        {"subscribe", membersOf(bound), true, bound},
        {"subscribe", membersOf(bound + 1), false, 0},
    };
    for (const auto& c : cases) {
        bool ok = false;
        std::string error;
        auto message = Read(c.word, true, c.line, ok, error);
        EXPECT_EQ(ok, c.ok) << c.word << " " << c.entries;
        EXPECT_EQ(error, c.ok ? "" : MultiSetGetWorker::kTooManyEntries);
        size_t entries = 0;
        for (const auto& [group, list] : message->GetValues())
            entries += list.size();
        EXPECT_EQ(entries, c.entries);
    }

    // Reading appends: what a message already holds counts too.
    bool ok = false;
    std::string error;
    auto message = Read("set", true, arrayOf(bound - 1), ok, error);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(message->FromNetworkFormat(true, arrayOf(2), error));
    EXPECT_EQ(error, MultiSetGetWorker::kTooManyEntries);
}

TEST(GetSetRead, DeepValuesDoNotCrash)
{
    bool ok = true;
    std::string error;
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    Read("set", true, "set {\"path\":\"/a\",\"value\":" + deep + "}", ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Error while parsing json");
}

TEST(GetSetRoundTrip, EveryKindThroughTheNetworkFormat)
{
    const struct {
        const char* word;
        bool request;
    } kinds[] = {{"get", false}, {"set", true}, {"set", false}, {"publish", true}, {"subscribe", false}};
    for (const auto& kind : kinds) {
        auto original = std::unique_ptr<MultiSetGetWorker>(
            dynamic_cast<MultiSetGetWorker*>(MessageFactory::Instance().Create(kind.word).release()));
        original->AddValue("/dev/eq/gain", "1.5", "number", nullptr, false);
        original->AddValue("/dev/eq/mute", "true", "variant", "boolean", nullptr, false);
        original->AddValue("/dev/name", "spk", "string", nullptr, false);
        const std::string line = original->Build(kind.request);
        bool ok = false;
        std::string error;
        auto read = Read(kind.word, kind.request, line, ok, error);
        ASSERT_TRUE(ok) << line << " " << error;
        ObjectParamContainer tree;
        FolderLookup::BuildObjects(read->GetValues(), tree, true);
        EXPECT_EQ(CompactJson(tree.ToJson()), R"([{"format":"string","path":"/dev/name","value":"spk"},)"
                                              R"({"format":"number","path":"/dev/eq/gain","value":1.5},)"
                                              R"({"format":"variant","path":"/dev/eq/mute","value":true}])")
            << line;
    }
}

TEST(GetSetCopy, CopiesOwnTheirEntries)
{
    auto original = std::make_unique<MultiSetValue>(true);
    original->AddValue("/a/b", "1", "number", nullptr, false);
    MultiSetValue copy(*original);
    MultiSetValue assigned(false);
    assigned = *original;
    const std::string line = original->Build(true);
    original.reset();
    EXPECT_EQ(copy.Build(true), line);
    EXPECT_EQ(assigned.Build(true), line);
    EXPECT_TRUE(assigned.GetConstructionFlag());
    Subscribe s;
    s.AddValue("/x/y", nullptr, "number", nullptr, false);
    Subscribe t(s);
    EXPECT_EQ(t.Build(true), s.Build(true));
}
