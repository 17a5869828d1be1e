#include "messages/message.h"
#include "messages/param.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <regex>

using namespace Quenta;

namespace {

// The smallest concrete message, for the members that need an instance.
class Bare : public Message {
public:
    const char* CommandName() const override { return "bare"; }

protected:
    std::unique_ptr<Message> Instantiate() const override { return std::make_unique<Bare>(); }
};

} // namespace

TEST(ParamNames, TheSeventyEightWireNames)
{
    const char* expected[] = {
        "arguments",
        "batchid",
        "blockno",
        "blocksize",
        "canceled",
        "category",
        "checksum",
        "classname",
        "code",
        "command",
        "container",
        "creationdate",
        "current",
        "data",
        "defaultargs",
        "descriptorlocation",
        "descriptorversion",
        "devicelisttime",
        "devicestate",
        "dhcp",
        "inclusions",
        "endidentify",
        "endpoints",
        "error",
        "event",
        "exclusions",
        "isdirty",
        "family",
        "fingerprint",
        "files",
        "format",
        "gateway",
        "guid",
        "ip",
        "ipv4",
        "ipv6",
        "isflags",
        "label",
        "length",
        "level",
        "locatestate",
        "locating",
        "location",
        "mac",
        "manufacturer",
        "mark",
        "marker",
        "message",
        "mode",
        "model",
        "modifieddate",
        "muteparam",
        "name",
        "new",
        "params",
        "path",
        "port",
        "priority",
        "protocolversion",
        "reason",
        "readonly",
        "replyport",
        "requestid",
        "result",
        "serialnumber",
        "service",
        "size",
        "status",
        "targets",
        "timeout",
        "type",
        "value",
        "seqno",
        "state",
        "subnetmask",
        "time",
        "version",
        "writeonly",
    };
    static_assert(sizeof expected / sizeof expected[0] == 78);
    for (int i = 0; i < 78; ++i) {
        const Param p = static_cast<Param>(i);
        EXPECT_STREQ(Message::GetStringFromParam(p), expected[i]) << i;
        EXPECT_EQ(Message::GetParamFromString(expected[i]), p);
        EXPECT_EQ(WireNameToParam().at(expected[i]), p);
        EXPECT_EQ(ParamToWireName().at(p), expected[i]);
    }
    EXPECT_EQ(WireNameToParam().size(), 78u);
    EXPECT_EQ(ParamToWireName().size(), 78u);
    EXPECT_EQ(PARAM_INCLUSIONS, 20);
    EXPECT_EQ(PARAM_SEQNO, 72);
}

TEST(ParamNames, LookupsAreWholeTextAndCaseFolded)
{
    EXPECT_EQ(Message::GetParamFromString("GUID"), PARAM_GUID);
    EXPECT_EQ(Message::GetParamFromString("guid "), PARAM_NONE);
    EXPECT_EQ(Message::GetParamFromString(""), PARAM_NONE);
    EXPECT_EQ(Message::GetParamFromString("gui"), PARAM_NONE);
    EXPECT_EQ(WireNameToParam().count("GUID"), 0u);
    EXPECT_STREQ(Message::GetStringFromParam(static_cast<Param>(20)), "inclusions");
    EXPECT_STREQ(Message::GetStringFromParam(PARAM_NONE), "");
    EXPECT_STREQ(Message::GetStringFromParam(static_cast<Param>(200)), "");
    EXPECT_STREQ(Message::GetStringFromParam(static_cast<Param>(-1)), "");
}

TEST(ParamWriters, TypedMembers)
{
    Bare m;
    const struct {
        void (Message::*writer)(Json::Value&, Param, const char*) const;
        const char* text;
        Json::Value expected;
    } cases[] = {
        {&Message::putBool, "TRUE", Json::Value(true)},
        {&Message::putBool, "1", Json::Value(false)},
        {&Message::putBool, "", Json::Value(false)},
        {&Message::putBool, nullptr, Json::Value()},
        {&Message::putInt, "-9223372036854775808", Json::Value(Json::Int64(INT64_MIN))},
        {&Message::putInt, "9223372036854775807", Json::Value(Json::Int64(INT64_MAX))},
        {&Message::putInt, "9223372036854775808", Json::Value("9223372036854775808")},
        {&Message::putInt, "+7", Json::Value(7)},
        {&Message::putInt, "7 ", Json::Value("7 ")},
        {&Message::putInt, " 7", Json::Value(" 7")},
        {&Message::putInt, "7.0", Json::Value("7.0")},
        {&Message::putInt, "-", Json::Value("-")},
        {&Message::putInt, "", Json::Value()},
        {&Message::putInt, nullptr, Json::Value()},
        {&Message::putUint, "18446744073709551615", Json::Value(Json::UInt64(UINT64_MAX))},
        {&Message::putUint, "18446744073709551616", Json::Value("18446744073709551616")},
        {&Message::putUint, "-1", Json::Value(Json::UInt64(UINT64_MAX))},
        {&Message::putUint, "+12", Json::Value(Json::UInt64(12))},
        {&Message::putUint, "1e3", Json::Value("1e3")},
        {&Message::putUint, "", Json::Value()},
        {&Message::putString, "", Json::Value("")},
        {&Message::putString, "x y", Json::Value("x y")},
        {&Message::putString, nullptr, Json::Value()},
    };
    for (const auto& c : cases) {
        Json::Value object(Json::objectValue);
        object["port"] = "earlier";
        (m.*c.writer)(object, PARAM_PORT, c.text);
        ASSERT_TRUE(object.isMember("port"));
        EXPECT_EQ(object["port"], c.expected) << (c.text ? c.text : "(null)");
        EXPECT_EQ(object["port"].type(), c.expected.type()) << (c.text ? c.text : "(null)");
    }
    Json::Value object(Json::objectValue);
    m.putNul(object, PARAM_NAME);
    EXPECT_TRUE(object.isMember("name"));
    EXPECT_TRUE(object["name"].isNull());
}

TEST(ParamWriters, WrittenIntegersAreExact)
{
    Bare m;
    Json::Value object(Json::objectValue);
    m.putUint(object, PARAM_PORT, "18446744073709551615");
    m.putInt(object, PARAM_MARK, "-9223372036854775808");
    EXPECT_EQ(CompactJson(object), "{\"mark\":-9223372036854775808,\"port\":18446744073709551615}");
}

TEST(TextConversions, StoiAndStod)
{
    Bare m;
    EXPECT_EQ(m.stoi("  42abc"), 42);
    EXPECT_EQ(m.stoi("abc"), 0);
    EXPECT_EQ(m.stoi("12345678901"), 0);
    EXPECT_EQ(m.stoi("-2147483648"), INT32_MIN);
    EXPECT_EQ(m.stoi(nullptr), 0);
    EXPECT_DOUBLE_EQ(m.stod("1e3"), 1000.0);
    EXPECT_DOUBLE_EQ(m.stod(" -2.5x"), -2.5);
    EXPECT_DOUBLE_EQ(m.stod("x"), 0.0);
    EXPECT_DOUBLE_EQ(m.stod("1e999"), 0.0);
    EXPECT_DOUBLE_EQ(m.stod("inf"), 0.0);
    EXPECT_DOUBLE_EQ(m.stod(nullptr), 0.0);
}

// The scanner stands in for the number pattern; it must accept exactly the same texts.
TEST(NumberText, ScannerAgreesWithThePattern)
{
    const std::regex pattern(R"(^(?=.)([+-]?([0-9]*)(\.([0-9]+))?)([eE][+-]?\d+)?$)", std::regex::ECMAScript);
    const char* texts[] = {
        "",    "0",   "12",    "-12",    "+12", "12.5", "-0.50", ".5",  "5.",  ".",    "+",     "-",
        "+-1", "1e3", "1E+3",  "1e-3",   "e5",  "E5",   "+e5",   "1e",  "1e+", "1.e3", "1.5e3", "1.5e3.2",
        "abc", "12a", " 12",   "12 ",    "1,5", "0x10", "inf",   "nan", "--1", "1..2", "1.2.3", "١٢",
        "\n",  "1\n", "00012", "-.5e-7", "+.",  "e",    "1e3e3", "12.", "\t",
    };
    for (const char* text : texts)
        EXPECT_EQ(IsNumberText(text), std::regex_match(text, pattern)) << "[" << text << "]";
    // Every short text over the pattern's alphabet as well.
    const std::string alphabet = "0+-.eE x";
    std::vector<std::string> all = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> next;
        for (const auto& prefix : all)
            if (prefix.size() == static_cast<size_t>(length - 1))
                for (char c : alphabet)
                    next.push_back(prefix + c);
        all.insert(all.end(), next.begin(), next.end());
    }
    for (const auto& text : all)
        ASSERT_EQ(IsNumberText(text), std::regex_match(text, pattern)) << "[" << text << "]";
}
