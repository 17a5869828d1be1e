// A multi-value message's entries answer as a message holding the same parameters would.
#include "messages/get_set_messages.h"
#include "messages/value_entry.h"

#include <gtest/gtest.h>

using namespace Quenta;

namespace {

TEST(ValueEntry, TextsAndValuesReadAsAMessageReadsThem)
{
    struct Case {
        Param name;
        const char* text;
    } cases[] = {
        {PARAM_PATH, "/dev/eq"},     {PARAM_NAME, "gain"},
        {PARAM_FORMAT, "number(2)"}, {PARAM_FORMAT, "{ \"a\" : [1, 2] }"},
        {PARAM_TYPE, "[1,  2"},      {PARAM_ERROR, "bad {x}"},
        {PARAM_ERROR, ""},           {PARAM_VALUE, "[ 1, {\"b\":2} ]"},
        {PARAM_VALUE, "12.5"},       {PARAM_ISFLAGS, "1"},
    };
    for (const auto& c : cases) {
        ValueEntry entry;
        MultiSetValue message(true); // a message with the same parameter set
        entry.SetText(c.name, c.text);
        message.SetParameter(c.name, c.text);
        ASSERT_NE(entry.GetParameter(c.name), nullptr) << c.text;
        EXPECT_STREQ(entry.GetParameter(c.name), message.GetParameter(c.name)) << c.text;
        Json::Value ours;
        Json::Value theirs;
        entry.GetJsonParameter(ours, c.name);
        message.GetJsonParameter(theirs, c.name);
        EXPECT_EQ(ours, theirs) << c.text;

        entry.SetText(c.name, nullptr); // removed, as a message removes it
        EXPECT_EQ(entry.GetParameter(c.name), nullptr) << c.text;
        entry.GetJsonParameter(ours, c.name);
        EXPECT_TRUE(ours.isNull());
    }
}

TEST(ValueEntry, StructuredValuesReadAsCompactJsonAndNullRemoves)
{
    ValueEntry entry;
    Json::Value object(Json::objectValue);
    object["b"] = 1;
    object["a"] = "x";
    entry.SetValue(object);
    EXPECT_STREQ(entry.GetParameter(PARAM_VALUE), "{\"a\":\"x\",\"b\":1}");
    entry.SetValue(Json::Value(2.5));
    EXPECT_STREQ(entry.GetParameter(PARAM_VALUE), "2.5");
    entry.SetValue(Json::Value());
    EXPECT_EQ(entry.GetParameter(PARAM_VALUE), nullptr);
    EXPECT_EQ(entry.Value(), nullptr);
    std::string error;
    EXPECT_FALSE(entry.GetIsError(error));
    entry.SetText(PARAM_ERROR, "locked");
    EXPECT_TRUE(entry.GetIsError(error));
    EXPECT_EQ(error, "locked");
    EXPECT_EQ(entry.GetParameter(PARAM_COMMAND), nullptr); // not an entry's parameter
}

} // namespace
