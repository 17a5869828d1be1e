// The direct JSON writer against the JSON library's own compact writer: every body must come out
// byte for byte the same, since peers and stored files compare and hash these texts.
#include "messages/get_set_messages.h"
#include "messages/message_factory.h"
#include "messages/subscription_messages.h"
#include "util/json_text.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>

using namespace Quenta;

namespace {

std::string LibraryJson(const Json::Value& value)
{
    // An empty indentation makes the library write everything on one line without spaces. This
    // text is the yardstick for nearly every test below.
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    std::unique_ptr<Json::StreamWriter> writer(builder.newStreamWriter());
    std::ostringstream out;
    writer->write(value, &out);
    return out.str();
}

std::string Ours(const Json::Value& value)
{
    // The "x" in front is cut off again before comparing. A writer that cleared or replaced the
    // string would lose it, and the result would then miss its first character.
    std::string out = "x"; // appends to what is there
    AppendCompactJson(out, value);
    return out.substr(1);
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string out;
    for (int b : bytes)
        out += static_cast<char>(b);
    // The cast is needed for values above 0x7f, which do not fit a signed char; taking numbers
    // lets a row spell out malformed UTF-8 byte by byte.
    return out;
}

const std::vector<std::string>& Texts()
{
    // The length given for the row with the NUL counts 3 + 1 + 6 = 10 bytes; without it the string
    // would end at the NUL. The last row puts a character that needs escaping at each end of a
    // long plain run, so a writer that copies runs in one go must handle both borders.
    static const std::vector<std::string> texts = {
        "",
        "plain",
        "quote \" backslash \\ slash /",
        "\b\f\n\r\t",
        Bytes({0x01, 0x1f, 0x7f, 0x20}),
        std::string("nul\0inside", 10),
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", // 2, 3 and 4 byte sequences
        "\xef\xbf\xbf \xf4\x8f\xbf\xbf",             // U+FFFF, U+10FFFF
        Bytes({0x80}),                               // lone continuation byte
        Bytes({0x61, 0xc3}),                         // truncated 2-byte
        Bytes({0xe2, 0x82}),                         // truncated 3-byte
        Bytes({0xf0, 0x9f, 0x8e}),                   // truncated 4-byte
        Bytes({0xc0, 0xaf}),                         // overlong '/'
        Bytes({0xe0, 0x80, 0xaf}),                   // overlong 3-byte
        Bytes({0xed, 0xa0, 0x80}),                   // encoded surrogate
        Bytes({0xf4, 0x90, 0x80, 0x80}),             // past U+10FFFF
        Bytes({0xf7, 0xbf, 0xbf, 0xbf}),             // far past it
        Bytes({0xf8, 0x88, 0x80, 0x80, 0x80}),       // five-byte form
        Bytes({0xc3, 0x28}),                         // bad continuation
        "\xe2\x82\xac" + std::string(40, 'a') + "\\",
    };
    return texts;
}

TEST(JsonWriter, StringsAsTheLibraryEscapesThem)
{
    for (const std::string& text : Texts()) {
        // Built from a begin and an end pointer so that a NUL inside the text is kept; from a
        // plain C string the value would stop there.
        const Json::Value value(text.data(), text.data() + text.size());
        EXPECT_EQ(Ours(value), LibraryJson(value)) << testing::PrintToString(text);
        std::string direct;
        // The string function is called on its own as well, since other code can use it without
        // going through a Json::Value.
        AppendJsonString(direct, text);
        EXPECT_EQ(direct, LibraryJson(value)) << testing::PrintToString(text);
    }
    // A string value without storage: the library writes nothing for it.
    const Json::Value bare(Json::stringValue);
    EXPECT_EQ(Ours(bare), LibraryJson(bare));
}

// Kept UTF-8: the bytes past ASCII stay as they are, the escapes of the rest as above.
TEST(JsonWriter, StringsKeepingTheirUtf8EscapeOnlyQuotesBackslashesAndControls)
{
    struct Row {
        std::string text;
        std::string written;
    };
    const std::vector<Row> rows = {
        {"B\xc3\xbchne \xe2\x82\xac", "\"B\xc3\xbchne \xe2\x82\xac\""},
        {"a\"b\\c", R"("a\"b\\c")"},
        {std::string("\x01\n\t\x1f\x7f", 5), "\"\\u0001\\n\\t\\u001f\x7f\""},
        {"\xc3\x28", "\"\xc3\x28\""}, // no UTF-8 check: the bytes as they came
        {"", R"("")"},
    };
    for (const Row& row : rows) {
        std::string written;
        AppendJsonString(written, row.text, JsonNonAscii::Keep);
        EXPECT_EQ(written, row.written) << testing::PrintToString(row.text);
        Json::Value parsed;
        // The malformed row is left out of the round trip: its bytes are not valid UTF-8, so the
        // parser is not asked to take them. The other rows must read back to exactly the text they
        // came from.
        if (row.text != "\xc3\x28") {
            ASSERT_TRUE(Json::Reader().parse(written, parsed)) << written;
            EXPECT_EQ(parsed.asString(), row.text);
        }
    }
}

TEST(JsonWriter, NumbersAsTheLibraryWritesThem)
{
    // The values sit where number formatting tends to change: negative zero, fractions without an
    // exact binary form, the powers of ten around the 17 significant digits a double may need, and
    // the smallest and largest magnitudes. NaN and the infinities have no JSON form, so whatever
    // the library writes in their place has to be matched too.
    const double doubles[] = {0.0,
                              -0.0,
                              1.0,
                              -1.5,
                              0.1,
                              1.0 / 3.0,
                              100.0,
                              1e15,
                              1e16,
                              1e17,
                              1e21,
                              123456789012345678.0,
                              1e300,
                              -1e-300,
                              5e-324,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (double d : doubles)
        EXPECT_EQ(Ours(Json::Value(d)), LibraryJson(Json::Value(d))) << d;
    // The smallest Int64 matters because its magnitude does not fit the signed type: a writer that
    // simply negates it would overflow.
    const Json::Int64 ints[] = {0,
                                1,
                                -1,
                                2147483647,
                                -2147483648LL,
                                std::numeric_limits<Json::Int64>::max(),
                                std::numeric_limits<Json::Int64>::min()};
    for (Json::Int64 i : ints)
        EXPECT_EQ(Ours(Json::Value(i)), LibraryJson(Json::Value(i))) << i;
    // The largest UInt64 does not fit an Int64, so unsigned values need a path of their own.
    const Json::UInt64 uints[] = {0u, 4294967295u, std::numeric_limits<Json::UInt64>::max()};
    for (Json::UInt64 u : uints)
        EXPECT_EQ(Ours(Json::Value(u)), LibraryJson(Json::Value(u))) << u;
    for (const Json::Value& v : {Json::Value(true), Json::Value(false), Json::Value()})
        EXPECT_EQ(Ours(v), LibraryJson(v));
}

TEST(JsonWriter, NestedBodiesAsTheLibraryWritesThem)
{
    const char* bodies[] = {
        R"({})",
        R"([])",
        R"({"b":1,"a":[1,2.5,"x",null,true,{}],"A":{"z":[],"y":{"x":[[]]}}})",
        R"([{"path":"/dev/eq","value":{"gain":-3.25,"mute":false,"name":"caf\u00e9"}},{"error":"locked"}])",
        R"({"ab":1,"a":2,"a\u0000b":3,"\u00e9":4,"Z":5,"":6})",
        R"({"value":{"deep":[[[{"k":"\ud83c\udfb5 \"q\" \\ \n"}]]]}})",
        R"({"n":[0,-0,1e300,-1e-300,1.7976931348623157e308,12345678901234567890,-9223372036854775808]})",
        R"({"n":[0.30000000000000004,1E2,1e-7,123.456e10]})",
    };
    for (const char* body : bodies) {
        Json::Value value;
        ASSERT_TRUE(ParseJsonText(body, body + std::strlen(body), value)) << body;
        EXPECT_EQ(Ours(value), LibraryJson(value)) << body;
        EXPECT_EQ(CompactJson(value), LibraryJson(value)) << body;
    }
}

TEST(JsonWriter, ValuesWithCommentsGoThroughTheLibrary)
{
    Json::Value value(Json::objectValue);
    value["a"] = 1;
    // The comment hangs on the member and not on the root, so looking for comments at the top
    // value alone would miss it.
    value["a"].setComment(std::string("// one"), Json::commentBefore);
    EXPECT_EQ(Ours(value), LibraryJson(value));
}

// The multi-value messages write their bodies directly: each must be what the library writes for
// the same tree.
std::unique_ptr<MultiSetGetWorker> Make(const char* word)
{
    auto message = MessageFactory::Instance().Create(word);
    auto* worker = dynamic_cast<MultiSetGetWorker*>(message.get());
    if (!worker)
        return nullptr;
    // Ownership passes over only after the cast has succeeded. On failure the first pointer still
    // owns the message and frees it on return; on success it lets go here, so that just one
    // pointer deletes the object.
    message.release();
    return std::unique_ptr<MultiSetGetWorker>(worker);
}

std::string BodyOf(const std::string& line)
{
    // Cuts off the word in front and the one character at the end, which has to be the line break.
    // For "get [1]\n" the size is 8 and the start 4, so 8 - 4 - 1 = 3 characters remain: "[1]". A
    // line without a brace or bracket gives an empty text.
    const size_t start = line.find_first_of("{[");
    return start == std::string::npos ? std::string() : line.substr(start, line.size() - start - 1);
}

TEST(JsonWriter, MultiValueBodiesAsTheLibraryWritesThem)
{
    const Json::Value values[] = {Json::Value("t\"ext\n\xc3\xa9"),
                                  Json::Value(1.25),
                                  Json::Value(static_cast<Json::Int64>(-7)),
                                  Json::Value(true),
                                  Json::Value(),
                                  Json::Value(Json::arrayValue),
                                  Json::Value(1e21)};
    // "b" is added before "a", so the written body has to put them in order at this level too.
    Json::Value nested(Json::objectValue);
    nested["b"]["c"] = Json::Value(Json::arrayValue);
    nested["b"]["c"].append("\xf0\x9f\x8e\xb5");
    nested["a"] = 0.1;
    const char* formats[] = {nullptr, "number", "norm", "variant", "string", "number(2)", "{\"x\": [1]}"};
    // Five words, as request and reply, grouped and not, make 20 messages built from the same
    // values.
    for (const char* word : {"get", "set", "publish", "subscribe", "unsubscribe"}) {
        for (bool request : {true, false}) {
            for (bool grouped : {true, false}) {
                auto message = Make(word);
                ASSERT_NE(message, nullptr);
                int i = 0;
                for (const Json::Value& value : values) {
                    // There are seven values and seven formats, so each value meets one format,
                    // starting with none at all for the first. The value at i = 3 is added with a
                    // false last argument, which marks it write-only.
                    const char* format = formats[i % 7];
                    const std::string name = "p" + std::to_string(i);
                    message->AddValue("/dev/a", "/dev/a", name.c_str(), value, format, "float", nullptr, false, i != 3);
                    ++i;
                }
                message->AddValue("/dev/b", "/dev/b", "obj", nested, nullptr, nullptr, nullptr, false, true);
                message->AddValue("/dev/b", "/dev/b", "err", Json::Value(2), "number", nullptr, "bad \"x\"", false,
                                  true);
                // The same name twice in one folder, then an empty name: an object can hold a name
                // once only, so a body that wrote both would differ from the library's text after
                // parsing.
                message->AddValue("/dev/c", "/dev/c", "same", Json::Value(1), "number", nullptr, nullptr, false, true);
                message->AddValue("/dev/c", "/dev/c", "same", Json::Value(2), "number", nullptr, nullptr, false, true);
                message->AddValue("/dev/c", "/dev/c", "", Json::Value("n"), "number", nullptr, nullptr, false, true);
                message->AddValue("/dev/d", "/dev/d", "flags", Json::Value("0x3"), nullptr, "integer", nullptr, true,
                                  true);
                message->AddValue("/", "", "/", Json::Value("root"), nullptr, "string", nullptr, false, true);
                const std::string line = message->ToNetworkFormat(request, grouped);
                // ToNetworkFormat gives the line without a line break, so one is added for BodyOf
                // to take off.
                const std::string body = BodyOf(line + "\n");
                ASSERT_FALSE(body.empty()) << line;
                Json::Value tree;
                ASSERT_TRUE(ParseJsonText(body.data(), body.data() + body.size(), tree)) << line;
                // The body is parsed and written again by the library. Equal texts mean it already
                // had the library's key order, number forms and escapes, with no name repeated
                // inside an object.
                EXPECT_EQ(body, LibraryJson(tree)) << word << " " << request << " " << grouped;
            }
        }
    }
}

TEST(JsonWriter, GroupedRepeatedNamesKeepTheLastWrite)
{
    MultiSetValue set(true);
    set.AddValue("/d", "/d", "b", Json::Value(1), nullptr, nullptr, nullptr, false, true);
    set.AddValue("/d", "/d", "a", Json::Value(2), nullptr, nullptr, nullptr, false, true);
    set.AddValue("/d", "/d", "b", Json::Value(3), nullptr, nullptr, nullptr, false, true);
    set.AddValue("/d", "/d", "a", Json::Value(4), nullptr, nullptr, nullptr, false, false); // write-only: skipped
    // "b" is written as 1 and then 3, so 3 stays; "a" keeps 2 because the later 4 is skipped and
    // does not erase it. The names come out sorted although "b" was added first.
    EXPECT_EQ(set.ToNetworkFormat(true), "set {\"path\":\"/d\",\"value\":{\"a\":2,\"b\":3}}");
}

} // namespace
