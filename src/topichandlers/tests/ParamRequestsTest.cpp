// How the "PARAMETER" topic reads its requests: the fields of a write in their one order, with the
// refusal of the first field that fails answered and logged under the command's own id word; the
// device-list id; the value of a write; the reply of one read.
#include "paramrequests.h"

#include "paramroadsfixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using ParamRoadsTest::ParamRoadsFixture;

// Calls the request parser directly, with no server or socket in between. Each test hands a JSON
// request, or a stored value, to one ParamRequests function and checks what comes back: the
// returned bool, the structure it fills, the HandlerResponse or the captured log lines. The
// refusals and the read replies are tables of rows run in a loop, and each row gets fresh output
// objects, so a field filled by one row cannot satisfy the next. The model behind the base class
// decides whether a device id can be matched.
class ParamRequestsTest : public ParamRoadsFixture {};

TEST_F(ParamRequestsTest, AWriteIsReadInOneOrderAndItsFirstRefusalAnswered)
{
    const QJsonObject idInfo = IdInfo("dev-a", "/gain");
    struct Case {
        const char* name;
        QJsonObject request;
        int status;
        std::string message;
        std::string log; // the field named in the log line; empty when the write is read
    };
    // Two rows leave out more than one field to pin the order: without format and value the
    // refusal names format, and without path and value it names path, so value is looked at last.
    // A missing idInfo is a malformed request and answers 400, while an id that is there but
    // matches no device answers 500.
    const Case cases[] = {
        {"whole", {{"idInfo", idInfo}, {"format", "number"}, {"value", 1.5}}, 200, "", ""},
        {"no idInfo",
         {{"format", "number"}, {"value", 1}},
         400,
         "Error: SET_PARAMETERS request invalid, idInfo field must not be empty",
         "paramId"},
        {"empty id",
         {{"idInfo", IdInfo("", "/gain")}, {"format", "number"}, {"value", 1}},
         500,
         "Error: Command SET_PARAMETERS failed to process: Unable to match id  to a known device",
         "paramId"},
        // Each later field is reached only once the earlier ones are read.
        {"no format and no value",
         {{"idInfo", idInfo}},
         400,
         "Error: SET_PARAMETERS request invalid, format field must not be empty",
         "format"},
        {"no path",
         {{"idInfo", QJsonObject{{"deviceGuid", "dev-a"}}}, {"format", "number"}},
         400,
         "Error: SET_PARAMETERS request invalid, path field in idInfo must not be empty",
         "path"},
        {"no value",
         {{"idInfo", idInfo}, {"format", "string"}},
         400,
         "Error: SET_PARAMETERS request invalid, value field must not be empty",
         "value"},
        {"a text for a number",
         {{"idInfo", idInfo}, {"format", "norm"}, {"value", "0.5"}},
         400,
         "Error: SET_PARAMETERS request invalid, value field is malformed",
         "value"},
    };
    for (const Case& c : cases) {
        HandlerResponse response;
        ParamRequests::Write write;
        // The command name passed in shows up in both the reply and the log, but the id word goes
        // to the log alone. A request without idInfo therefore tells the client "idInfo field must
        // not be empty" and logs "unable to parse paramId".
        const bool read = ParamRequests::ReadWrite(model, write, c.request, "SET_PARAMETERS", "paramId", response);
        EXPECT_EQ(read, c.log.empty()) << c.name;
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(Message(response), c.message) << c.name;
        const std::vector<std::string> log = TakeLog();
        if (c.log.empty())
            continue;
        const std::string expected = "Error occurred in SET_PARAMETERS, unable to parse " + c.log + " from message";
        bool found = false;
        // The whole line has to match, prefix included, but other lines may stand beside it, so a
        // refusal is free to log more than this one.
        for (const std::string& line : log)
            found = found || line == "param_handler: " + expected;
        EXPECT_TRUE(found) << c.name;
    }
}

TEST_F(ParamRequestsTest, AWriteCarriesItsFieldsAsText)
{
    HandlerResponse response;
    ParamRequests::Write write;
    ASSERT_TRUE(ParamRequests::ReadWrite(model, write, Write("dev-a", "/gain", "number", 0.1), "SET_PARAMETER",
                                         "paramID", response));
    EXPECT_EQ(write.ids.first, "dev-a");
    EXPECT_EQ(write.ids.second, "dev-a");
    EXPECT_EQ(write.path, "/gain");
    EXPECT_EQ(write.format, "number");
    // A number becomes text with six decimals, so 0.1 is carried as "0.100000" and not in its
    // shortest form.
    EXPECT_EQ(write.value, "0.100000");
    // Without an id the same fields follow the device list.
    ParamRequests::Write fields;
    ASSERT_TRUE(
        ParamRequests::ReadWriteFields(fields, Write("", "/name", "string", 5), "SET_PARAMETERS_BY_PATH", response));
    // The request holds the number 5 under the format "string". The value field is present, so the
    // write is accepted, but a JSON number is not turned into text here and the result is empty
    // rather than "5".
    EXPECT_EQ(fields.value, "");
    EXPECT_TRUE(fields.ids.first.isEmpty());
}

TEST_F(ParamRequestsTest, ADeviceListIsReadInOrderAndRefusedWhenUnusable)
{
    ParamRequests::DeviceIdList ids;
    const QJsonObject list{{"idInfo", QJsonObject{{"deviceGuids", QJsonArray{"dev-b", "dev-a"}}}}};
    ASSERT_TRUE(ParamRequests::ParseMultiId(model, ids, list, "EXEC"));
    ASSERT_EQ(ids.size(), 2u);
    // The ids come back in the order of the request, dev-b before dev-a, not sorted.
    EXPECT_EQ(ids[0].second, "dev-b");
    EXPECT_EQ(ids[1].second, "dev-a");

    struct Case {
        QJsonObject request;
        std::string log;
    };
    QJsonArray tooMany;
    // The loop runs up to and including the limit and so builds one id too many: with the limit of
    // 10000 that the expected log line names, i goes from 0 to 10000 and gives 10001 ids.
    for (int i = 0; i <= ParamRequests::MaxDevicesPerRequest; ++i)
        tooMany.append("dev-" + QString::number(i));
    // The rows go from the outside in: no idInfo, idInfo without a list, a plain text in place of
    // the list, a list that is too long, and a list with an empty id. In the last one the good
    // "dev-a" does not save the request, since one id that cannot be matched refuses the whole
    // list.
    const Case cases[] = {
        {{}, "Error: EXEC request invalid, idInfo field must not be empty"},
        {{{"idInfo", QJsonObject{}}}, "Error: EXEC request invalid, deviceGuids field must not be empty"},
        {{{"idInfo", QJsonObject{{"deviceGuids", "dev-a"}}}},
         "Error: EXEC request invalid, deviceGuids field in idInfo must contain a list of ids"},
        {{{"idInfo", QJsonObject{{"deviceGuids", tooMany}}}}, "deviceGuids lists more than 10000 ids"},
        {{{"idInfo", QJsonObject{{"deviceGuids", QJsonArray{"dev-a", ""}}}}}, "Failed to find guid corresponding to: "},
    };
    for (const Case& c : cases) {
        ParamRequests::DeviceIdList refused;
        EXPECT_FALSE(ParamRequests::ParseMultiId(model, refused, c.request, "EXEC")) << c.log;
        EXPECT_TRUE(Logged(c.log)) << c.log;
    }
    // An empty list is not the same as a missing one: the field is there and is an array, so the
    // parse succeeds with no devices.
    ParamRequests::DeviceIdList none;
    EXPECT_TRUE(
        ParamRequests::ParseMultiId(model, none, {{"idInfo", QJsonObject{{"deviceGuids", QJsonArray{}}}}}, "EXEC"));
    EXPECT_TRUE(none.empty());
}

TEST_F(ParamRequestsTest, AReadReplyCarriesANumberOrSaysWhyNot)
{
    struct Case {
        QString format;
        QString value;
        int status;
        QJsonValue out;
    };
    // A number is read from the front of the text: leading blanks are skipped and a trailing unit
    // is ignored, so "12.5dB" gives 12.5. Text that gives no finite number, such as "abc", "inf"
    // or "1e999", which is too large for a double, goes back unchanged with status 206. Under
    // "string" the same digits stay text and answer 200.
    const Case cases[] = {
        {"number", "12.5dB", 200, 12.5}, {"norm", "  0.25", 200, 0.25},     {"number", "abc", 206, "abc"},
        {"number", "inf", 206, "inf"},   {"number", "1e999", 206, "1e999"}, {"string", "12.5", 200, "12.5"},
    };
    for (const Case& c : cases) {
        HandlerResponse response;
        ParamRequests::BuildGetParameterReply(response, "dev-a", c.format, "/gain", c.value);
        EXPECT_EQ(response.status, c.status) << c.value.toStdString();
        // QJsonValue compares type as well as content, so the text "12.5" would not pass for the
        // number 12.5.
        EXPECT_EQ(response.response.value("value"), c.out) << c.value.toStdString();
        EXPECT_EQ(response.response.value("idInfo").toObject(), IdInfo("dev-a", "/gain"));
        EXPECT_EQ(response.response.value("format").toString(), c.format);
        EXPECT_EQ(response.response.contains("message"), c.status == 206) << c.value.toStdString();
    }
}

} // namespace
