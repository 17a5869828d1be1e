#include "storage/jsonvaluerules.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <string>

using namespace Quenta;

namespace {
Json::Value Parse(const std::string& text)
{
    Json::Value v;
    Json::Reader().parse("[" + text + "]", v);
    return v[0];
}

struct RuleCase {
    const char* descriptor; // JSON text of the descriptor
    const char* format;
    const char* value; // JSON text of the value going in
    IStorage::STATUS status;
    const char* result; // JSON text of the value coming out, or nullptr when not checked
};
} // namespace

// Writing checks the value against its descriptor and turns it into its stored form; the
// descriptor itself is never touched by the rules.
TEST(JsonValueRules, WriteTable)
{
    const RuleCase cases[] = {
        {R"({".type":"boolean"})", "string", R"("yes")", IStorage::PathOk, "true"},
        {R"({".type":"boolean"})", "variant", R"("off")", IStorage::PathOk, "false"},
        {R"({".type":"boolean"})", "norm", "0.7", IStorage::PathOk, "true"},
        {R"({".type":"boolean"})", "norm", "1.5", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"boolean"})", "variant", "null", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"float",".min":0,".max":10})", "norm", "0.5", IStorage::PathOk, "5.0"},
        {R"({".type":"float",".min":0,".max":10})", "variant", R"("2.5")", IStorage::PathOk, R"("0x1.4p+1")"},
        {R"({".type":"float",".min":0,".max":10})", "number", "11", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"float"})", "variant", "true", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"integer",".min":1,".max":8})", "norm", "1", IStorage::PathOk, "8"},
        {R"({".type":"integer",".min":1,".max":8})", "variant", R"("3.6")", IStorage::PathOk, "4"},
        {R"({".type":"integer",".min":1,".max":8})", "variant", "9", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"integer"})", "variant", R"("1e12")", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"enum",".enums":["low","mid","high"]})", "string", R"("high")", IStorage::PathOk, "2.0"},
        {R"({".type":"enum",".enums":["low","mid","high"]})", "norm", R"("0.5")", IStorage::PathOk, "1"},
        {R"({".type":"enum",".enums":["low","mid","high"]})", "string", R"("none")", IStorage::ValueOutOfRange,
         nullptr},
        {R"({".type":"enum",".enums":[]})", "variant", "1", IStorage::InvalidPath, nullptr},
        {R"({".type":"string",".max":4})", "variant", R"("abcd")", IStorage::PathOk, R"("abcd")"},
        {R"({".type":"string",".max":4})", "variant", R"("abcde")", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"string"})", "norm", R"("a")", IStorage::InvalidFormat, nullptr},
        {R"({})", "number", R"("42")", IStorage::PathOk, "42"},
        {R"({".type":"block",".max":8})", "variant", R"("QUJD")", IStorage::PathOk, R"("QUJD")"},
        {R"({".type":"block"})", "variant", R"("QUJ")", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"weird"})", "variant", R"("x")", IStorage::PathDisabled, nullptr},
    };
    for (const auto& c : cases) {
        const Json::Value descriptor = Parse(c.descriptor);
        const Json::Value before = descriptor;
        Json::Value value = Parse(c.value);
        EXPECT_EQ(JsonValueRules::Write(descriptor, valueformat::FromName(c.format), value), c.status)
            << c.descriptor << " " << c.format << " " << c.value;
        if (c.result) {
            EXPECT_EQ(value, Parse(c.result)) << c.descriptor << " " << c.format << " " << c.value;
        }
        EXPECT_EQ(descriptor, before);
    }
}

TEST(JsonValueRules, ReadTable)
{
    const RuleCase cases[] = {
        {R"({".type":"boolean"})", "number", "true", IStorage::PathOk, "1"},
        {R"({".type":"boolean"})", "variant", R"("0")", IStorage::PathOk, "false"},
        {R"({".type":"float",".min":0,".max":10})", "norm", R"("0x1.4p+1")", IStorage::PathOk, "0.25"},
        {R"({".type":"float"})", "string", "2.5", IStorage::PathOk, R"("2.5")"},
        {R"({".type":"integer",".min":1,".max":8})", "string", "3", IStorage::PathOk, R"("3")"},
        {R"({".type":"enum",".enums":["low","mid","high"]})", "string", "1", IStorage::PathOk, R"("mid")"},
        {R"({".type":"enum",".enums":["low","mid","high"]})", "norm", "2", IStorage::PathOk, "1"},
        {R"({".type":"enum",".enums":["low","mid","high"]})", "variant", "5", IStorage::ValueOutOfRange, nullptr},
        {R"({".type":"enum",".enums":["low"],".min":4})", "variant", "null", IStorage::PathOk, R"("")"},
        {R"({".type":"string"})", "norm", R"("x")", IStorage::InvalidFormat, nullptr},
        {R"({".type":"dstring"})", "number", R"("x")", IStorage::InvalidFormat, nullptr},
        {R"({".type":"block"})", "string", R"("QUJD")", IStorage::PathOk, R"("QUJD")"},
    };
    for (const auto& c : cases) {
        Json::Value value = Parse(c.value);
        EXPECT_EQ(JsonValueRules::Read(Parse(c.descriptor), valueformat::FromName(c.format), value), c.status)
            << c.descriptor << " " << c.format << " " << c.value;
        if (c.result) {
            EXPECT_EQ(value, Parse(c.result)) << c.descriptor << " " << c.format << " " << c.value;
        }
    }
}

// A plain value, kept without a descriptor, reads by what it is.
TEST(JsonValueRules, PlainValuesReadByTheirKind)
{
    const RuleCase cases[] = {
        {"", "number", R"("12.5")", IStorage::PathOk, "12.5"},
        {"", "norm", R"("text")", IStorage::InvalidFormat, nullptr},
        {"", "string", "7", IStorage::PathOk, R"("7")"},
        {"", "norm", "true", IStorage::PathOk, "1"},
        {"", "variant", "[1,2]", IStorage::PathOk, "[1,2]"},
    };
    for (const auto& c : cases) {
        Json::Value value = Parse(c.value);
        EXPECT_EQ(JsonValueRules::ReadPlain(valueformat::FromName(c.format), value), c.status)
            << c.format << " " << c.value;
        if (c.result) {
            EXPECT_EQ(value, Parse(c.result)) << c.format << " " << c.value;
        }
    }
}

TEST(JsonValueRules, TypeNames)
{
    EXPECT_EQ(JsonValueRules::TypeOf(Parse(R"({".type":"enum"})")), "enum");
    EXPECT_EQ(JsonValueRules::TypeOf(Parse("{}")), "string");
    EXPECT_THROW(JsonValueRules::TypeOf(Parse(R"({".type":[1]})")), std::exception)
        << "a badly typed type is refused by the caller's catch";
}
