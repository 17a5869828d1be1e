#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <memory>

using namespace Quenta;
using qlinktest::RecordingSubscriber;
using qlinktest::TempWorkDir;

namespace {
const char* kDocument = R"({
  "p": {
    ".kind": "obj",
    "bool":   {".kind": "param", ".type": "boolean", ".value": false},
    "float":  {".kind": "param", ".type": "float", ".min": 0, ".max": 10, ".value": "0x0p+0"},
    "free":   {".kind": "param", ".type": "float"},
    "flip":   {".kind": "param", ".type": "float", ".min": 5, ".max": 1},
    "enum":   {".kind": "param", ".type": "enum", ".enums": ["low", "mid", "high"]},
    "enum18": {".kind": "param", ".type": "enum", ".enums": ["a", "b", "c"], ".min": 1, ".max": 8},
    "rawenum":{".kind": "param", ".type": "enum"},
    "int":    {".kind": "param", ".type": "integer", ".min": 1, ".max": 8, ".value": 1},
    "signed": {".kind": "param", ".type": "integer", ".min": -10, ".max": 10},
    "wide":   {".kind": "param", ".type": "integer"},
    "str":    {".kind": "param", ".type": "string", ".max": 4},
    "str2":   {".kind": "param", ".min": 2},
    "dstr":   {".kind": "param", ".type": "dstring", ".value": "d"},
    "block":  {".kind": "param", ".type": "block", ".max": 4},
    "weird":  {".kind": "param", ".type": "weird"},
    "const":  {".kind": "param", ".access": "c", ".value": "k"},
    "ro":     {".kind": "param", ".access": "ro", ".value": "r"},
    "locked": {".kind": "param", ".flags": ["lock"], ".value": "l"},
    "wo":     {".kind": "param", ".access": "wo", ".value": "w"},
    "dflt":   {".kind": "param", ".type": "integer", ".default": 3},
    "dyn":    {".kind": "param", ".type": "enum", ".dynamic": true, ".min": 0, ".enums": ["x", "y"],
               ".flags": ["std"], ".value": 0},
    "label": "plain",
    "count": 7,
    "list": [1, 2]
  }
})";

Json::Value Parse(const char* text)
{
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}
} // namespace

class JsonModelValues : public ::testing::Test {
protected:
    TempWorkDir dir;
    std::shared_ptr<JsonModel> model = std::make_shared<JsonModel>(std::string(kDocument));

    Json::Value Stored(const std::string& path)
    {
        const Json::Value& node = model->valueForPath(path);
        return node.isObject() ? node[".value"] : node;
    }
    Json::Value Read(const char* path, const char* format)
    {
        Json::Value v;
        EXPECT_EQ(model->GetValueForPath(path, format, v), IStorage::PathOk) << path << " " << format;
        return v;
    }
};

struct SetCase {
    const char* path;
    const char* format;
    const char* value; // JSON text of the value written
    IStorage::STATUS status;
    const char* stored; // JSON text of ".value" afterwards, or nullptr when not checked
};

TEST_F(JsonModelValues, TypedWritesTable)
{
    const SetCase cases[] = {
        // booleans
        {"/p/bool", "string", R"("yes")", IStorage::PathOk, "true"},
        {"/p/bool", "string", R"("Yes")", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "string", R"("off")", IStorage::PathOk, "false"},
        {"/p/bool", "string", R"("2")", IStorage::PathOk, "true"},
        {"/p/bool", "norm", R"("0.4")", IStorage::PathOk, "false"},
        {"/p/bool", "norm", R"("1.5")", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "number", R"("yes")", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "variant", "-1", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "variant", "5", IStorage::PathOk, "true"},
        {"/p/bool", "norm", "0.6", IStorage::PathOk, "true"},
        {"/p/bool", "norm", "2.0", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "variant", "0.0", IStorage::PathOk, "false"},
        {"/p/bool", "variant", "null", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "string", R"("1e3")", IStorage::PathOk, "true"},
        {"/p/bool", "norm", R"(".5")", IStorage::PathOk, "true"},
        {"/p/bool", "string", R"("5.")", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "number", R"("1e")", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "number", R"(" 1")", IStorage::ValueOutOfRange, nullptr},
        {"/p/bool", "variant", "[1]", IStorage::ValueOutOfRange, nullptr},
        // floats
        {"/p/float", "norm", R"("0.5")", IStorage::PathOk, R"("0x1.4p+2")"},
        {"/p/float", "string", R"("11")", IStorage::ValueOutOfRange, nullptr},
        {"/p/float", "string", R"("abc")", IStorage::ValueOutOfRange, nullptr},
        {"/p/float", "number", "11", IStorage::ValueOutOfRange, nullptr},
        {"/p/float", "number", "2.5", IStorage::PathOk, "2.5"},
        {"/p/float", "norm", "0.25", IStorage::PathOk, "2.5"},
        {"/p/float", "norm", "1.5", IStorage::ValueOutOfRange, nullptr},
        {"/p/float", "variant", "true", IStorage::ValueOutOfRange, nullptr},
        {"/p/free", "number", "0", IStorage::PathOk, "0"},
        {"/p/free", "number", "-3.5", IStorage::PathOk, "-3.5"},
        {"/p/free", "string", R"("0")", IStorage::PathOk, R"("0x0p+0")"},
        {"/p/free", "string", R"("-2")", IStorage::PathOk, R"("-0x1p+1")"},
        {"/p/wide", "string", R"("-7")", IStorage::PathOk, "-7"},
        {"/p/flip", "string", R"("5")", IStorage::PathOk, nullptr},
        {"/p/flip", "string", R"("6")", IStorage::ValueOutOfRange, nullptr},
        // enums
        {"/p/enum", "string", R"("mid")", IStorage::PathOk, "1.0"},
        {"/p/enum", "string", R"("nope")", IStorage::ValueOutOfRange, nullptr},
        {"/p/enum", "variant", R"("high")", IStorage::PathOk, "2.0"},
        {"/p/enum", "variant", R"("2")", IStorage::PathOk, "2"},
        {"/p/enum", "variant", R"("3")", IStorage::ValueOutOfRange, nullptr},
        {"/p/enum", "norm", R"("1")", IStorage::PathOk, "2"},
        {"/p/enum", "number", R"("1")", IStorage::PathOk, "1"},
        {"/p/enum", "number", R"("5")", IStorage::ValueOutOfRange, nullptr},
        {"/p/enum", "number", R"("mid")", IStorage::ValueOutOfRange, nullptr},
        {"/p/enum", "variant", "true", IStorage::ValueOutOfRange, nullptr},
        // Without ".min" a real below the first number is held at 0, where it can be read.
        {"/p/enum", "variant", "-3.5", IStorage::PathOk, "0"},
        {"/p/enum", "number", "-1e300", IStorage::PathOk, "0"},
        {"/p/enum", "variant", "1.5", IStorage::PathOk, "1.5"},
        {"/p/enum18", "variant", "9", IStorage::PathOk, "8"},
        {"/p/enum18", "variant", "-4", IStorage::PathOk, "1"},
        {"/p/enum18", "variant", "9.5", IStorage::PathOk, "8"},
        {"/p/enum18", "norm", "0.5", IStorage::PathOk, "5"},
        {"/p/enum18", "norm", "1", IStorage::PathOk, "8"},
        {"/p/enum18", "norm", "2", IStorage::ValueOutOfRange, nullptr},
        {"/p/rawenum", "string", R"("anything")", IStorage::PathOk, R"("anything")"},
        {"/p/rawenum", "variant", "3", IStorage::InvalidPath, nullptr},
        // integers, with clamps
        {"/p/int", "variant", "9", IStorage::ValueOutOfRange, nullptr},
        {"/p/int", "variant", "9.0", IStorage::ValueOutOfRange, nullptr},
        {"/p/int", "variant", "8", IStorage::PathOk, "8"},
        {"/p/int", "string", R"("7.6")", IStorage::PathOk, "8"},
        {"/p/int", "norm", "1", IStorage::PathOk, "8"},
        {"/p/int", "norm", "0", IStorage::PathOk, "1"},
        {"/p/int", "norm", "2", IStorage::ValueOutOfRange, nullptr},
        {"/p/int", "norm", "0.5", IStorage::PathOk, "5"},
        {"/p/int", "norm", R"("0.5")", IStorage::PathOk, "5"},
        {"/p/int", "string", R"("abc")", IStorage::ValueOutOfRange, nullptr},
        {"/p/int", "variant", "false", IStorage::ValueOutOfRange, nullptr},
        {"/p/signed", "variant", "-5", IStorage::PathOk, "-5"},
        {"/p/signed", "variant", "-11", IStorage::ValueOutOfRange, nullptr},
        {"/p/signed", "variant", "-2.5", IStorage::PathOk, "-2.5"},
        {"/p/wide", "string", R"("1e12")", IStorage::ValueOutOfRange, nullptr},
        {"/p/wide", "variant", "18446744073709551615", IStorage::ValueOutOfRange, nullptr},
        // strings
        {"/p/str", "string", R"("hello")", IStorage::ValueOutOfRange, nullptr},
        {"/p/str", "string", "12345", IStorage::ValueOutOfRange, nullptr},
        {"/p/str", "string", "1234", IStorage::PathOk, "1234"},
        {"/p/str", "norm", R"("ab")", IStorage::InvalidFormat, nullptr},
        {"/p/str", "number", R"("42")", IStorage::PathOk, "42"},
        {"/p/str2", "string", R"("a")", IStorage::ValueOutOfRange, nullptr},
        {"/p/str2", "string", R"("ab")", IStorage::PathOk, R"("ab")"},
        {"/p/dstr", "string", R"("dd")", IStorage::PathOk, R"("dd")"},
        // blocks
        {"/p/block", "string", R"("QUJD")", IStorage::PathOk, R"("QUJD")"},
        {"/p/block", "string", R"("QUJ")", IStorage::ValueOutOfRange, nullptr},
        {"/p/block", "string", R"("Q===")", IStorage::ValueOutOfRange, nullptr},
        {"/p/block", "string", R"("QU=D")", IStorage::ValueOutOfRange, nullptr},
        {"/p/block", "string", R"("QQ==")", IStorage::PathOk, R"("QQ==")"},
        {"/p/block", "string", R"("QU-D")", IStorage::ValueOutOfRange, nullptr},
        {"/p/block", "string", R"("QUJDRA==")", IStorage::ValueOutOfRange, nullptr},
        {"/p/block", "number", R"("QUJD")", IStorage::InvalidFormat, nullptr},
        // unsupported type, access marks
        {"/p/weird", "variant", R"("x")", IStorage::PathDisabled, nullptr},
        {"/p/const", "variant", R"("z")", IStorage::PathConstant, nullptr},
        {"/p/ro", "variant", R"("z")", IStorage::PathOk, R"("z")"},
        {"/p/locked", "variant", R"("z")", IStorage::PathOk, R"("z")"},
        // formats and paths
        {"/p/str", "bogus", R"("a")", IStorage::InvalidFormat, nullptr},
        {"/p/str", "default", R"("a")", IStorage::InvalidFormat, nullptr},
        {"/p/str", "string(utf8)", R"("abc")", IStorage::PathOk, R"("abc")"},
        {"/p/nothing", "variant", R"("a")", IStorage::InvalidPath, nullptr},
        {"/p/label", "variant", R"("a")", IStorage::InvalidPath, nullptr},
    };
    for (const auto& c : cases) {
        const Json::Value before = Stored(c.path);
        const auto status = model->SetValueForPath(c.path, c.format, Parse(c.value), false);
        EXPECT_EQ(status, c.status) << c.path << " " << c.format << " " << c.value;
        if (c.stored) {
            EXPECT_EQ(Stored(c.path), Parse(c.stored)) << c.path << " " << c.format << " " << c.value;
        }
        if (c.status != IStorage::PathOk) {
            EXPECT_EQ(Stored(c.path), before) << "a refused write must change nothing: " << c.path << " " << c.value;
        }
    }
}

TEST_F(JsonModelValues, ANegativeRealEnumReadsBackAsItsFirstName)
{
    ASSERT_EQ(model->SetValueForPath("/p/enum", "variant", Json::Value(-2.25), false), IStorage::PathOk);
    EXPECT_EQ(Read("/p/enum", "string"), Json::Value("low"));
    EXPECT_EQ(Read("/p/enum", "variant"), Json::Value(0));
}

TEST_F(JsonModelValues, EnforcedAccessRefusesReadOnlyAndLocked)
{
    EXPECT_EQ(model->SetValueForPath("/p/ro", "variant", Json::Value("z"), true), IStorage::PathReadonly);
    EXPECT_EQ(model->SetValueForPath("/p/locked", "variant", Json::Value("z"), true), IStorage::PathLocked);
    EXPECT_EQ(model->SetValueForPath("/p/const", "variant", Json::Value("z"), true), IStorage::PathConstant);
    // The text form always enforces access.
    EXPECT_EQ(model->SetValueForPath("/p/ro", "variant", "z", false), IStorage::PathReadonly);
    EXPECT_EQ(model->SetValueForPath("/p/str", "string", "abc", false), IStorage::PathOk);
    EXPECT_EQ(Stored("/p/str"), Json::Value("abc"));
}

TEST_F(JsonModelValues, FloatRoundTripThroughHexText)
{
    ASSERT_EQ(model->SetValueForPath("/p/float", "norm", Json::Value("0.5"), false), IStorage::PathOk);
    EXPECT_EQ(Read("/p/float", "number"), Json::Value(5));
    EXPECT_EQ(Read("/p/float", "norm"), Json::Value(0.5));
    EXPECT_EQ(Read("/p/float", "string"), Json::Value("0x1.4p+2"));
    ASSERT_EQ(model->SetValueForPath("/p/float", "number", Json::Value(2.5), false), IStorage::PathOk);
    EXPECT_EQ(Read("/p/float", "string"), Json::Value("2.5"));
    EXPECT_EQ(Read("/p/float", "norm"), Json::Value(0.25));
}

TEST_F(JsonModelValues, EnumReadsInEveryFormat)
{
    ASSERT_EQ(model->SetValueForPath("/p/enum", "string", Json::Value("mid"), false), IStorage::PathOk);
    EXPECT_EQ(Read("/p/enum", "string"), Json::Value("mid"));
    EXPECT_EQ(Read("/p/enum", "norm"), Json::Value(0.5));
    EXPECT_EQ(Read("/p/enum", "variant"), Json::Value(1));
    EXPECT_EQ(Read("/p/enum", "number"), Json::Value(1));
    // No value yet reads as the empty name / the first number.
    EXPECT_EQ(Read("/p/enum18", "string"), Json::Value(""));
    EXPECT_EQ(Read("/p/enum18", "number"), Json::Value(1));
    model->GetRoot()["p"]["enum18"][".value"] = 7;
    Json::Value v;
    EXPECT_EQ(model->GetValueForPath("/p/enum18", "string", v), IStorage::ValueOutOfRange);
}

TEST_F(JsonModelValues, BooleanAndIntegerReads)
{
    model->GetRoot()["p"]["bool"][".value"] = true;
    EXPECT_EQ(Read("/p/bool", "number"), Json::Value(1));
    EXPECT_EQ(Read("/p/bool", "norm"), Json::Value(1));
    EXPECT_EQ(Read("/p/bool", "variant"), Json::Value(true));
    model->GetRoot()["p"]["bool"][".value"] = "FALSE";
    EXPECT_EQ(Read("/p/bool", "string"), Json::Value(false));
    EXPECT_EQ(Read("/p/int", "string"), Json::Value("1"));
    EXPECT_EQ(Read("/p/dflt", "variant"), Json::Value(3)) << ".default stands in for a missing .value";
    EXPECT_EQ(Read("/p/count", "number"), Json::Value(7));
    EXPECT_EQ(Read("/p/label", "string"), Json::Value("plain"));
    EXPECT_EQ(Read("/p/list", "variant"), Parse("[1,2]"));
    Json::Value v;
    EXPECT_EQ(model->GetValueForPath("/p/label", "norm", v), IStorage::InvalidFormat);
    EXPECT_EQ(model->GetValueForPath("/p/dstr", "number", v), IStorage::InvalidFormat);
    EXPECT_EQ(model->GetValueForPath("/p/wo", "variant", v), IStorage::PathWriteonly);
    EXPECT_EQ(model->GetValueForPath("/p/str", "DEFAULT", v), IStorage::InvalidFormat);
    EXPECT_EQ(model->GetValueForPath("/p/str", "default", v), IStorage::PathOk);
    EXPECT_EQ(model->GetValueForPath(nullptr, "default", v), IStorage::InvalidPath);
    std::string text;
    EXPECT_EQ(model->GetValueForPath("/p/bool", "variant", text), IStorage::PathOk);
    EXPECT_EQ(text, "false");
    EXPECT_EQ(model->GetValueForPath("/p/missing", "variant", text), IStorage::InvalidPath);
    EXPECT_EQ(text, "");
}

TEST_F(JsonModelValues, ChangesReachTheSubscriberOnceAndOnlyWhenVisible)
{
    RecordingSubscriber subscriber;
    model->SetStorageEventHandler(&subscriber);
    ASSERT_EQ(model->SetValueForPath("/p/bool", "string", Json::Value("on"), false), IStorage::PathOk);
    ASSERT_EQ(subscriber.calls.size(), 1u);
    const auto& call = subscriber.calls[0];
    EXPECT_EQ(call.path, "/p/bool");
    EXPECT_EQ(call.format, "string");
    EXPECT_EQ(call.value, "true\n");
    EXPECT_EQ(call.type, "boolean");
    EXPECT_TRUE(call.flag);
    EXPECT_EQ(call.source.lock().get(), static_cast<IStorage*>(model.get()));

    // The same value again: stored already, nothing reported.
    EXPECT_EQ(model->SetValueForPath("/p/bool", "variant", Json::Value(true), false), IStorage::PathOk);
    // Write-only and locked parameters are stored but not reported.
    EXPECT_EQ(model->SetValueForPath("/p/wo", "variant", Json::Value("w2"), false), IStorage::PathOk);
    EXPECT_EQ(model->SetValueForPath("/p/locked", "variant", Json::Value("l2"), false), IStorage::PathOk);
    EXPECT_EQ(subscriber.calls.size(), 1u);
    EXPECT_EQ(Stored("/p/wo"), Json::Value("w2"));

    ASSERT_EQ(model->SetValueForPath("/p/str", "string", Json::Value("ab"), false), IStorage::PathOk);
    ASSERT_EQ(subscriber.calls.size(), 2u);
    EXPECT_EQ(subscriber.calls[1].value, "ab");
    EXPECT_EQ(subscriber.calls[1].type, "string");

    model->SetStorageEventHandler(nullptr);
    EXPECT_EQ(model->SetValueForPath("/p/str", "string", Json::Value("cd"), false), IStorage::PathOk);
    EXPECT_EQ(subscriber.calls.size(), 2u);
}

TEST_F(JsonModelValues, ModelOutsideASharedPointerStillWrites)
{
    TempWorkDir local;
    JsonModel plain{std::string(kDocument)};
    RecordingSubscriber subscriber;
    plain.SetStorageEventHandler(&subscriber);
    EXPECT_EQ(plain.SetValueForPath("/p/str", "string", Json::Value("ab"), false), IStorage::PathOk);
    ASSERT_EQ(subscriber.calls.size(), 1u);
    EXPECT_TRUE(subscriber.calls[0].source.expired());
}

TEST_F(JsonModelValues, AttributeWritesNeedADynamicDescriptor)
{
    RecordingSubscriber subscriber;
    model->SetStorageEventHandler(&subscriber);
    EXPECT_EQ(model->SetValueForPath("/p/int/.min", "variant", Json::Value(2), true), IStorage::AttributeDisabled);
    EXPECT_EQ(model->SetValueForPath("/p/int/.min", "variant", Json::Value(2), false), IStorage::AttributeDisabled);
    EXPECT_EQ(model->SetValueForPath("/p/int/.nope", "variant", Json::Value(2), false), IStorage::InvalidPath);
    EXPECT_EQ(model->SetValueForPath("/p/dyn/.dynamic", "variant", Json::Value(false), false),
              IStorage::AttributeDisabled);
    EXPECT_EQ(model->SetValueForPath("/p/dyn/.min", "variant", Json::Value(1), true), IStorage::AttributeDisabled);
    ASSERT_EQ(model->SetValueForPath("/p/dyn/.min", "variant", Json::Value(1), false), IStorage::PathOk);
    EXPECT_EQ(model->valueForPath("/p/dyn/.min"), Json::Value(1));
    ASSERT_EQ(subscriber.calls.size(), 1u);
    EXPECT_FALSE(subscriber.calls[0].withType);
    EXPECT_EQ(subscriber.calls[0].path, "/p/dyn/.min");
}

TEST_F(JsonModelValues, ListEntryWritesReplaceOneEntry)
{
    RecordingSubscriber subscriber;
    model->SetStorageEventHandler(&subscriber);
    EXPECT_EQ(model->SetValueForPath("/p/dyn/.enums", "variant", Parse(R"({"1":"Y"})"), true),
              IStorage::AttributeDisabled);
    EXPECT_EQ(model->SetValueForPath("/p/enum/.enums", "variant", Parse(R"({"1":"M"})"), false),
              IStorage::AttributeDisabled)
        << "not dynamic";
    ASSERT_EQ(model->SetValueForPath("/p/dyn/.enums", "variant", Parse(R"({"1":"Y"})"), false), IStorage::PathOk);
    EXPECT_EQ(model->valueForPath("/p/dyn/.enums"), Parse(R"(["x","Y"])"));
    ASSERT_EQ(subscriber.calls.size(), 1u);
    EXPECT_EQ(subscriber.calls[0].type, ".enums");
    EXPECT_EQ(model->SetValueForPath("/p/dyn/.enums", "variant", Parse(R"({"1":"Y"})"), false), IStorage::PathOk);
    EXPECT_EQ(subscriber.calls.size(), 1u) << "an unchanged entry is not reported";
    EXPECT_EQ(model->SetValueForPath("/p/dyn/.enums", "variant", Parse(R"({"5":"Z"})"), false),
              IStorage::ValueOutOfRange);
    EXPECT_EQ(model->SetValueForPath("/p/dyn/.flags", "variant", Parse(R"("nsub")"), false), IStorage::ValueOutOfRange);
    EXPECT_EQ(model->SetValueForPath("/p/dyn/.flags", "variant", Parse(R"({"0":"uni"})"), false), IStorage::PathOk);
    EXPECT_EQ(model->valueForPath("/p/dyn/.flags"), Parse(R"(["uni"])"));
}

TEST_F(JsonModelValues, NumberResultsOutside32BitsThrowToTheCaller)
{
    model->GetRoot()["p"]["str"][".value"] = "5000000000";
    Json::Value v;
    EXPECT_THROW(model->GetValueForPath("/p/str", "number", v), std::exception);
}
