// The readers of a request's typed fields, over the cases the discovery topic relies on: a text
// where a number belongs reads 0, a fraction reads 0, ports keep their low 16 bits, and only a
// JSON boolean is a boolean.
#include "handlers/requestfields.h"
#include "handlers/handler_utils.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <optional>
#include <string>

namespace {

struct NumberCase {
    const char* name;
    QJsonValue value;
    std::int32_t integer;
    std::uint16_t port;
};

QJsonObject With(const QJsonValue& value)
{
    return QJsonObject{{"field", value}};
}

} // namespace

TEST(RequestFieldsTest, IntegersAndPortsReadOnlyWholeNumbersInRange)
{
    const NumberCase cases[] = {
        {"port", 4197, 4197, 4197},
        {"zero", 0, 0, 0},
        {"beyond 16 bits", 70000, 70000, 4464},
        {"minus one", -1, -1, 65535},
        {"65536", 65536, 65536, 0},
        {"largest 32-bit", 2147483647.0, 2147483647, 65535},
        {"smallest 32-bit", -2147483648.0, -2147483647 - 1, 0},
        {"past 32 bits", 2147483648.0, 0, 0},
        {"below 32 bits", -2147483649.0, 0, 0},
        {"fraction", 2.5, 0, 0},
        {"text of a number", "4197", 0, 0},
        {"boolean", true, 0, 0},
        {"null", QJsonValue(QJsonValue::Null), 0, 0},
        {"object", QJsonObject{{"a", 1}}, 0, 0},
        {"array", QJsonArray{1}, 0, 0},
        {"whole number written as fraction", 30.0, 30, 30},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::int32_t> integer = RequestFields::ReadInteger(With(c.value), "field");
        ASSERT_TRUE(integer.has_value());
        EXPECT_EQ(*integer, c.integer);
        const std::optional<std::uint16_t> port = RequestFields::ReadPort(With(c.value), "field");
        ASSERT_TRUE(port.has_value());
        EXPECT_EQ(*port, c.port);
    }
    EXPECT_FALSE(RequestFields::ReadInteger(QJsonObject{}, "field").has_value());
    EXPECT_FALSE(RequestFields::ReadPort(QJsonObject{{"Field", 1}}, "field").has_value());
}

TEST(RequestFieldsTest, OnlyAJsonBooleanIsABoolean)
{
    struct Case {
        const char* name;
        QJsonValue value;
        RequestFields::BooleanField result;
        bool read;
    };
    const Case cases[] = {
        {"true", true, RequestFields::BooleanField::Valid, true},
        {"false", false, RequestFields::BooleanField::Valid, false},
        {"text true", "true", RequestFields::BooleanField::Malformed, false},
        {"one", 1, RequestFields::BooleanField::Malformed, false},
        {"null", QJsonValue(QJsonValue::Null), RequestFields::BooleanField::Malformed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool value = false;
        EXPECT_EQ(RequestFields::ReadBoolean(value, With(c.value), "field"), c.result);
        EXPECT_EQ(value, c.read);
    }
    bool untouched = true;
    EXPECT_EQ(RequestFields::ReadBoolean(untouched, QJsonObject{}, "field"), RequestFields::BooleanField::Missing);
    EXPECT_TRUE(untouched);
}

TEST(RequestFieldsTest, ATextFieldIsPresentWithAnyValueAndReadsOnlyStrings)
{
    struct Case {
        const char* name;
        QJsonValue value;
        const char* text;
    };
    const Case cases[] = {
        {"text", "10.0.0.1", "10.0.0.1"},
        {"empty", "", ""},
        {"number", 5, ""},
        {"boolean", true, ""},
        {"null", QJsonValue(QJsonValue::Null), ""},
        {"object", QJsonObject{{"ip", "1"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString out = "stale";
        EXPECT_TRUE(handler_utils::GetStringField(out, With(c.value), "field"));
        EXPECT_EQ(out.toStdString(), c.text);
    }
    QString out = "stale";
    EXPECT_FALSE(handler_utils::GetStringField(out, QJsonObject{}, "field"));
    EXPECT_TRUE(out.isEmpty());
}
