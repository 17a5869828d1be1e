// The "PARAMETER" topic's single-parameter, bulk and exec commands through the real dispatcher over
// a WebSocket on loopback, with the venue model as the parameter source of the venue model id and
// the in-memory model client for every other device: statuses, keys and exact texts, the routing of
// each device, the one model-client call per bulk request, and the commands that never answer.
#include "paramtopicfixture.h"
#include "testsupport/childprocess.h"

#include "controlapi/devicesbyguid.h"

#include "testsupport/tempfolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace ParamTopicTest;

namespace {

// Adds two seeded devices and a moving mark over the model's call list to the topic fixture.
// Requests go through Ask when a reply is expected and through Unanswered when there must be none.
class ParamHandlerCase : public ParamTopicFixture {
protected:
    void SetUpModel() override
    {
        // Most of these values probe the reading of numbers. "12.5dB" and "  7.25 V" hold a number
        // with something around it, "abc" holds none, "nan" and "inf" are not finite, and "1e999
        // dB" is too large for a double.
        model->AddDevice("dev-a", "A",
                         {{"/gain", "-3.5"},
                          {"/name", "Left"},
                          {"/label", "12.5dB"},
                          {"/text", "abc"},
                          {"/nan", "nan"},
                          {"/inf", "inf"},
                          {"/huge", "1e999 dB"},
                          {"/spaced", "  7.25 V"}});
        // A second device with paths of the same names, so that a write sent to the wrong device
        // would be seen. Its "/gain" gets no description, unlike that of dev-a.
        model->AddDevice("dev-b", "B", {{"/gain", "1"}, {"/name", "Right"}});
        // The only described parameter of the two devices. The describe cases read these fields
        // back, and asking about "/name", which has no description, fails with 500.
        ParameterProperties gain;
        gain.name = "Gain";
        gain.className = "tavrin.common.float";
        gain.access = "r, w, ";
        gain.minValue = "-60";
        gain.maxValue = "12";
        gain.defaultValue = "0";
        gain.stepSize = "0.5";
        // The list ends in a comma and a blank, and the reply keeps what follows the comma as an
        // entry of its own: "live" and " ".
        gain.flags = "live, ";
        gain.parentName = "User";
        gain.parentClassName = "tavrin.odalin.gain";
        // Written with a comma before the closing bracket, which strict JSON does not allow. The
        // reply must still turn it into an array of four elements.
        gain.scale = "[-60, \"-60 dB\", 0, \"0 dB\", ]";
        model->SetParameterInfo("dev-a", "/gain", gain);
    }

    // The model-client calls noted since the last look.
    std::vector<std::string> TakeCalls()
    {
        // The model's own list is not cleared. The mark remembers how much was seen, so after five
        // calls of which three were seen, this returns the last two and moves the mark to five.
        std::vector<std::string> all = model->Calls();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seenCalls), all.end());
        seenCalls = all.size();
        return fresh;
    }
    // Starts at 0, so the first look returns the calls from the start of the test on.
    std::size_t seenCalls = 0;
};

// One request and its expected reply, shared by the table tests below. A case is
// aggregate-initialised, so the order of the fields is the order of the values in the tables.
struct Case {
    const char* name;
    QJsonObject request;
    int status;
    std::optional<std::string> message; // nullopt: no "message" key at all
    // An optional further look at the reply or the model. It defaults to an empty function, which
    // the loops test for before calling.
    std::function<void(const QJsonObject&)> more = {};
};

// The cases run in order against one model and one venue, so a write stays visible to the cases
// after it. "get venue" expects the 30.5 that the case "venue" has written.
TEST_F(ParamHandlerCase, SingleCommandsAnswerWithTheirStatusAndText)
{
    // The id that most cases share. The cases with a faulty id build their own, so that each
    // request is wrong in one respect.
    const QJsonObject a = IdInfo("dev-a", "/gain");
    // Two near neighbours to keep apart: a missing deviceGuid is a malformed request with 400,
    // while an empty one is a well-formed id that matches no device and gives 500.
    const std::vector<Case> cases{
        {"no command",
         {},
         400,
         "Error: Invalid command ",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("command").toString(), "AT_"); }},
        {"lower case",
         {{"command", "set_parameter"}},
         400,
         "Error: Invalid command set_parameter",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("command").toString(), "AT_set_parameter"); }},
        {"no idInfo",
         {{"command", "SET_PARAMETER"}, {"format", "number"}, {"value", 1}},
         400,
         "Error: SET_PARAMETER request invalid, idInfo field must not be empty",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("command").toString(), "AT_SET_PARAMETER"); }},
        {"no deviceGuid",
         {{"command", "SET_PARAMETER"}, {"idInfo", QJsonObject{{"path", "/gain"}}}},
         400,
         "Error: SET_PARAMETER request invalid, deviceGuid field in idInfo must not be empty"},
        {"empty deviceGuid",
         {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("", "/gain")}},
         500,
         "Error: Command SET_PARAMETER failed to process: Unable to match id  to a known device"},
        {"no format",
         {{"command", "SET_PARAMETER"}, {"idInfo", a}, {"value", 1}},
         400,
         "Error: SET_PARAMETER request invalid, format field must not be empty"},
        {"no path",
         {{"command", "SET_PARAMETER"}, {"idInfo", QJsonObject{{"deviceGuid", "dev-a"}}}, {"format", "number"}},
         400,
         "Error: SET_PARAMETER request invalid, path field in idInfo must not be empty"},
        {"no value",
         {{"command", "SET_PARAMETER"}, {"idInfo", a}, {"format", "number"}},
         400,
         "Error: SET_PARAMETER request invalid, value field must not be empty"},
        {"number as text",
         {{"command", "SET_PARAMETER"}, {"idInfo", a}, {"format", "number"}, {"value", "0.1"}},
         400,
         "Error: SET_PARAMETER request invalid, value field is malformed"},
        {"number",
         {{"command", "SET_PARAMETER"}, {"idInfo", a}, {"format", "number"}, {"value", 0.1}},
         200,
         "SET successful",
         [&](const QJsonObject&) { EXPECT_EQ(model->Value("dev-a", "/gain"), "0.100000"); }},
        {"norm",
         {{"command", "SET_PARAMETER"}, {"idInfo", a}, {"format", "norm"}, {"value", -1.5}},
         200,
         "SET successful",
         [&](const QJsonObject&) { EXPECT_EQ(model->Value("dev-a", "/gain"), "-1.500000"); }},
        {"string given a number",
         {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/name")}, {"format", "string"}, {"value", 5}},
         200,
         "SET successful",
         [&](const QJsonObject&) { EXPECT_EQ(model->Value("dev-a", "/name"), ""); }},
        {"empty format passes the check",
         {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/name")}, {"format", ""}, {"value", "x"}},
         500,
         "Error: VeyraClient failed to return SET request"},
        {"unknown device",
         {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("dev-x", "/gain")}, {"format", "number"}, {"value", 1}},
         500,
         "Error: VeyraClient failed to return SET request"},
        {"venue",
         {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo(Venue, Temperature)}, {"format", "number"}, {"value", 30.5}},
         200,
         "SET successful",
         [](const QJsonObject&) {
             // Read from the venue model directly and not through the topic, which shows that the
             // write arrived there. The number 30.5 is stored with six decimals.
             EXPECT_EQ(VenueModelExecutor::GetInstance().GetParameterString(Temperature).toStdString(), "30.500000");
         }},
        {"venue path missing",
         {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo(Venue, "venue/nothing")}, {"format", "number"}, {"value", 1}},
         500,
         "Error: Parameter failed to return SET request"},

        {"get number with a unit",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/label")}, {"format", "number"}},
         200,
         std::nullopt,
         [](const QJsonObject& r) {
             // The leading number of "12.5dB" is returned as a JSON number and the unit is
             // dropped. Comparing with a QJsonValue also fails if the text were sent instead.
             EXPECT_EQ(r.value("value"), QJsonValue(12.5));
             EXPECT_EQ(r.value("format").toString(), "number");
             // The id is echoed as it was sent, which lets a client match the reply to its
             // request.
             EXPECT_EQ(r.value("idInfo").toObject(), IdInfo("dev-a", "/label"));
         }},
        {"get leading blanks",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/spaced")}, {"format", "norm"}},
         200,
         std::nullopt,
         [](const QJsonObject& r) { EXPECT_EQ(r.value("value"), QJsonValue(7.25)); }},
        {"get no number",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/text")}, {"format", "number"}},
         206,
         "Warning: Retrieved value type cannot be converted to specified format, value is provided as a string",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("value"), QJsonValue("abc")); }},
        {"get nan",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/nan")}, {"format", "number"}},
         206,
         "Warning: Retrieved value type cannot be converted to specified format, value is provided as a string",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("value"), QJsonValue("nan")); }},
        {"get inf",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/inf")}, {"format", "number"}},
         206,
         "Warning: Retrieved value type cannot be converted to specified format, value is provided as a string",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("value"), QJsonValue("inf")); }},
        {"get out of range",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/huge")}, {"format", "number"}},
         206,
         "Warning: Retrieved value type cannot be converted to specified format, value is provided as a string",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("value"), QJsonValue("1e999 dB")); }},
        {"get text",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/label")}, {"format", "string"}},
         200,
         std::nullopt,
         [](const QJsonObject& r) { EXPECT_EQ(r.value("value"), QJsonValue("12.5dB")); }},
        {"get unknown device",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-x", "/gain")}, {"format", "number"}},
         500,
         "Error: CAS failed to return GET request"},
        {"get without format",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}},
         400,
         "Error: GET_PARAMETER request invalid, format field must not be empty"},
        {"get venue",
         {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(Venue, Temperature)}, {"format", "number"}},
         200,
         std::nullopt,
         [](const QJsonObject& r) { EXPECT_EQ(r.value("value").toDouble(-1), 30.5); }},

        {"describe",
         {{"command", "GET_PARAMETER_INFO"}, {"idInfo", a}},
         200,
         std::nullopt,
         [](const QJsonObject& r) {
             // The two parent fields stand at the top level of the reply, beside quentaInfo and
             // not inside it.
             EXPECT_EQ(r.value("parentName").toString(), "User");
             EXPECT_EQ(r.value("parentClassName").toString(), "tavrin.odalin.gain");
             const QJsonObject info = r.value("quentaInfo").toObject();
             // The limits, the step and the default travel as texts, in the spelling the
             // description holds.
             EXPECT_EQ(info.value("_step").toString(), "0.5");
             EXPECT_EQ(info.value("_min").toString(), "-60");
             // Splitting "live, " at the comma leaves a blank as the second entry, which the reply
             // keeps.
             EXPECT_EQ(info.value("_flags").toArray(), (QJsonArray{"live", " "}));
             // The list written as text becomes a real array. Numbers stay numbers and labels stay
             // texts, and the comma before the closing bracket adds no fifth element.
             EXPECT_EQ(info.value("_scale").toArray(), (QJsonArray{-60, "-60 dB", 0, "0 dB"}));
         }},
        {"describe undescribed",
         {{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo("dev-a", "/name")}},
         500,
         "Error: VeyraClient failed to return GetParameterProperties request"},
        {"describe without path",
         {{"command", "GET_PARAMETER_INFO"}, {"idInfo", QJsonObject{{"deviceGuid", "dev-a"}}}},
         400,
         "Error: GET_PARAMETER_INFO request invalid, path field in idInfo must not be empty"},
        {"describe venue",
         {{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo(Venue, Temperature)}},
         200,
         std::nullopt,
         [](const QJsonObject& r) {
             const QJsonObject info = r.value("quentaInfo").toObject();
             EXPECT_EQ(info.value("_class").toString(), "number");
             // Compared as a number, so that the spelling of the text does not matter. The default
             // is still 22, although an earlier case has set the current value to 30.5.
             EXPECT_EQ(info.value("_default").toString().toDouble(), 22.0);
         }},
        // The source's answer stands: no description, and no failure made up by the handler.
        {"describe venue path missing",
         {{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo(Venue, "venue/nothing")}},
         200,
         std::nullopt,
         [](const QJsonObject& r) {
             // The reply has neither a description nor the parent fields, but it keeps the status
             // 200 and its command key.
             EXPECT_FALSE(r.contains("quentaInfo"));
             EXPECT_FALSE(r.contains("parentName"));
             EXPECT_EQ(r.value("command").toString(), "AT_GET_PARAMETER_INFO");
         }},
    };
    for (const Case& c : cases) {
        // Names the case in each failure reported from here on, also in those raised inside the
        // case's own check.
        SCOPED_TRACE(c.name);
        const QJsonObject reply = Ask(c.request);
        // Fatal, since every check after it would only repeat that there is no reply.
        ASSERT_FALSE(reply.isEmpty()) << "no reply";
        EXPECT_EQ(Status(reply), c.status);
        if (c.message) {
            EXPECT_EQ(Message(reply), *c.message);
        } else {
            // Without an expected text the key itself must be missing. An empty message would
            // count as a failure here.
            EXPECT_FALSE(reply.contains("message")) << Message(reply);
        }
        if (c.more)
            c.more(reply);
    }
    // Looked at after the loop, because the log gathers lines over all the cases. The reply names
    // the faulty field, while these lines name the step that failed.
    EXPECT_TRUE(log.Has("2 Error occurred in SET_PARAMETER, unable to parse paramID from message"));
    EXPECT_TRUE(log.Has("2 Error occurred in SET_PARAMETER, unable to parse value from message"));
    EXPECT_TRUE(log.Has("2 Error occurred in SET_PARAMETER, VeyraClient returned failure for message"));
    // Ends right after the colon and blank because the id that was looked up is the empty one.
    EXPECT_TRUE(log.Has("0 Failed to find guid corresponding to: "));
}

// A loudspeaker that answers before the model's call has even returned: its refusal still names the
// loudspeaker's reason, as a later answer does, and a value it takes is confirmed.
TEST_F(ParamHandlerCase, ADevicesAnswerBeforeTheWriteReturnsIsRepliedAsALaterOneIs)
{
    // Makes the model deliver a device's answer from a second thread, possibly before the write
    // call has returned. The handler must be ready for the answer before it starts the write.
    model->answerWritesFromAnotherThread = true;
    QJsonObject reply =
        Ask({{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/nope")}, {"format", "number"}, {"value", 1}});
    EXPECT_EQ(Status(reply), 500);
    // The text carries the device's own reason. A write that the model client itself turns down is
    // answered with "VeyraClient failed to return SET request" instead.
    EXPECT_EQ(Message(reply), "Error: SET_PARAMETER failed on the device: no such parameter /nope");
    // The same timing with a path that exists: the early answer must lead to the ordinary
    // confirmation, and the value must be stored.
    reply =
        Ask({{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}, {"format", "number"}, {"value", 0.5}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "SET successful");
    EXPECT_EQ(model->Value("dev-a", "/gain"), "0.500000");
}

// Two ways of answering an exception. Where the handler catches it, the reply is a 500 naming the
// command. Where it gets through to the dispatcher, the reply is a 400 whose message is the bare
// exception text.
TEST_F(ParamHandlerCase, FailuresThatThrowAreAnsweredByTheHandlerOrTheDispatcher)
{
    // Despite its name the switch also makes writes throw, as the first reply shows with "model
    // write failed".
    model->throwOnRead = true;
    QJsonObject reply =
        Ask({{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}, {"format", "number"}, {"value", 1}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: SET_PARAMETER failed, internal exception thrown: model write failed");
    reply = Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}, {"format", "number"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: GET_PARAMETER failed, internal exception thrown: model read failed");
    EXPECT_TRUE(log.Has("2 Error: GET_PARAMETER failed, internal exception thrown: model read failed"));
    // Switched off again, so that the exceptions below can come from the parameter source alone.
    model->throwOnRead = false;

    // A source's exception: caught on GET_PARAMETER, the dispatcher's general reply elsewhere.
    const QString source = ThrowingSource::Id;
    reply = Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(source, "/p")}, {"format", "number"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: GET_PARAMETER failed, internal exception thrown: source get failed");
    // The same source now fails on a write. Nothing in the handler catches it, so the status is
    // 400, where the read just before gave 500.
    reply = Ask({{"command", "SET_PARAMETER"}, {"idInfo", IdInfo(source, "/p")}, {"format", "norm"}, {"value", 1}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(reply.value("message").toString(), "source set failed");
    reply = Ask({{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo(source, "/p")}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "source describe failed");
    // The bulk read behaves unlike the single one: a source's exception is not caught by the
    // handler here, and the dispatcher answers it.
    reply = Ask({{"command", "GET_PARAMETERS"},
                 {"parameters", QJsonArray{QJsonObject{{"idInfo", IdInfo(source, "/p")}, {"format", "string"}}}}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "source get failed");
    reply = Ask({{"command", "SET_PARAMETERS"},
                 {"parameters",
                  QJsonArray{QJsonObject{{"idInfo", IdInfo(source, "/p")}, {"format", "string"}, {"value", "x"}}}}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "source set failed");
    // The list also names dev-a, which could take the write. The source's exception still decides
    // the whole reply, and no 206 with a list of failed devices is made of it.
    reply = Ask({{"command", "SET_PARAMETERS_BY_PATH"},
                 {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{"dev-a", source}}, {"path", "/gain"}}},
                 {"format", "number"},
                 {"value", 1}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "source set failed");
    // Steps are silent as a rule, but an exception that reaches the dispatcher is answered all the
    // same. This is the one step in these tests that gets a reply.
    reply = Ask({{"command", "EXEC_PARAMETER"},
                 {"idInfo", IdInfo(source, "/p")},
                 {"execCommand", "bump"},
                 {"args", QJsonArray{QJsonObject{{"key", "mult"}, {"value", "1"}}}}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "source step failed");

    // "norm" is no name of the sources' format table: flag 0; "normalized" is 2.
    ThrowingSource::Get().Formats();
    // The replies to these two reads are not looked at, because the source throws for both. What
    // counts is the format flag it was handed.
    Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(source, "/p")}, {"format", "norm"}});
    Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(source, "/p")}, {"format", "normalized"}});
    // The bare call to Formats before the two reads drops what the earlier requests had noted, so
    // the list holds these two alone.
    EXPECT_EQ(ThrowingSource::Get().Formats(), (std::vector<int32_t>{0, 2}));
}

// The refused cases stand before the first good write, since they expect the seeded "-3.5" and
// "1". A case that writes must not be moved in front of them.
TEST_F(ParamHandlerCase, SetParametersParsesAllBeforeWritingAndCountsFailedDevices)
{
    auto write = [](const QString& guid, const QString& path, const QJsonValue& value,
                    const QString& format = "number") {
        QJsonObject element{{"idInfo", IdInfo(guid, path)}, {"format", format}};
        // Undefined leaves the key out, while a null value is sent as null. The parser tells them
        // apart: a missing value "must not be empty", a null one "is malformed".
        if (!value.isUndefined())
            element.insert("value", value);
        return element;
    };
    // A faulty element refuses the whole list with the status of its own fault: 400 for a missing
    // value, 500 for an id that matches no device.
    const std::vector<Case> cases{
        {"no parameters",
         {{"command", "SET_PARAMETERS"}},
         400,
         "Error occurred in SET_PARAMETERS, parameters field malformed"},
        {"parameters not a list",
         {{"command", "SET_PARAMETERS"}, {"parameters", "x"}},
         400,
         "Error occurred in SET_PARAMETERS, parameters field malformed"},
        {"empty", {{"command", "SET_PARAMETERS"}, {"parameters", QJsonArray{}}}, 200, "SET_PARAMETERS successful"},
        {"third lacks its value",
         {{"command", "SET_PARAMETERS"},
          {"parameters", QJsonArray{write("dev-a", "/gain", 4), write("dev-b", "/gain", 5),
                                    write("dev-a", "/gain", QJsonValue::Undefined)}}},
         400,
         "Error: SET_PARAMETERS request invalid, value field must not be empty",
         [&](const QJsonObject& r) {
             // A refusal is no partial success, so no failed devices are listed. The two good
             // elements in front of the faulty one were not written either.
             EXPECT_FALSE(r.contains("failedGuids"));
             EXPECT_EQ(model->Value("dev-a", "/gain"), "-3.5");
             EXPECT_EQ(model->Value("dev-b", "/gain"), "1");
             // The stored values alone would not show a call that failed, so the call list is
             // checked too.
             EXPECT_TRUE(TakeCalls().empty());
         }},
        {"third has a null value",
         {{"command", "SET_PARAMETERS"},
          {"parameters",
           QJsonArray{write("dev-a", "/gain", 4), write("dev-b", "/gain", 5), write("dev-a", "/gain", {})}}},
         400,
         "Error: SET_PARAMETERS request invalid, value field is malformed",
         [&](const QJsonObject&) { EXPECT_EQ(model->Value("dev-a", "/gain"), "-3.5"); }},
        {"second has a bad id",
         {{"command", "SET_PARAMETERS"}, {"parameters", QJsonArray{write("dev-a", "/gain", 4), write("", "/gain", 5)}}},
         500,
         "Error: Command SET_PARAMETERS failed to process: Unable to match id  to a known device",
         [&](const QJsonObject&) { EXPECT_EQ(model->Value("dev-a", "/gain"), "-3.5"); }},
        {"all written in one call",
         {{"command", "SET_PARAMETERS"},
          {"parameters", QJsonArray{write("dev-b", "/gain", 2), write("dev-a", "/gain", 0.25),
                                    write("dev-a", "/name", "Front", "string"), write(Venue, Temperature, 18)}}},
         200,
         "SET_PARAMETERS successful",
         [&](const QJsonObject& r) {
             // With nothing failed the key is left out, not sent as an empty list.
             EXPECT_FALSE(r.contains("failedGuids"));
             EXPECT_EQ(model->Value("dev-a", "/gain"), "0.250000");
             EXPECT_EQ(model->Value("dev-a", "/name"), "Front");
             EXPECT_EQ(model->Value("dev-b", "/gain"), "2.000000");
             EXPECT_EQ(VenueModelExecutor::GetInstance().GetParameterString(Temperature).toStdString(), "18.000000");
             // Three writes for two devices make one call, grouped by guid although dev-b came
             // first in the request. The fourth write, for the venue, took the other road and is
             // not counted in it.
             EXPECT_EQ(TakeCalls(), std::vector<std::string>{"SetParametersByPath(dev-a:2|dev-b:1)"});
         }},
        {"one device of three fails",
         {{"command", "SET_PARAMETERS"},
          {"parameters",
           QJsonArray{write("dev-a", "/gain", 1), write("dev-x", "/gain", 1), write("dev-b", "/gain", 1)}}},
         206,
         "Error: SET_PARAMETERS failed on some of the specified parameters",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("failedGuids").toArray(), QJsonArray{"dev-x"}); }},
        {"all three fail",
         {{"command", "SET_PARAMETERS"},
          {"parameters",
           QJsonArray{write("dev-x", "/gain", 1), write("dev-y", "/gain", 1), write("dev-z", "/gain", 1)}}},
         500,
         "Error: SET_PARAMETERS failed on all of the specified parameters",
         [](const QJsonObject& r) { EXPECT_FALSE(r.contains("failedGuids")); }},
        {"one refused path among a device's good ones",
         {{"command", "SET_PARAMETERS"},
          {"parameters",
           QJsonArray{write("dev-a", "/gain", 1), write("dev-a", "/none", 1), write("dev-a", "/name", "N", "string")}}},
         206,
         "Error: SET_PARAMETERS failed on some of the specified parameters",
         [&](const QJsonObject& r) {
             // Failures are reported by device and not by path. dev-a is listed for the single
             // path it refused, although its two other writes were carried out.
             EXPECT_EQ(r.value("failedGuids").toArray(), QJsonArray{"dev-a"});
             // What was written stays written. The handler does not undo a device's good writes
             // because of a bad one.
             EXPECT_EQ(model->Value("dev-a", "/gain"), "1.000000");
             EXPECT_EQ(model->Value("dev-a", "/name"), "N");
         }},
        {"one refused venue path among good ones",
         {{"command", "SET_PARAMETERS"},
          {"parameters", QJsonArray{write(Venue, Temperature, 21), write(Venue, "venue/nothing", 1)}}},
         206,
         "Error: SET_PARAMETERS failed on some of the specified parameters",
         [](const QJsonObject& r) {
             // The source's road follows the same rule: the good venue write stands at 21, and the
             // venue is still listed as failed.
             EXPECT_EQ(r.value("failedGuids").toArray(), QJsonArray{Venue});
             EXPECT_EQ(VenueModelExecutor::GetInstance().GetParameterString(Temperature).toStdString(), "21.000000");
         }},
        {"a venue and a client failure",
         {{"command", "SET_PARAMETERS"},
          {"parameters", QJsonArray{write("dev-x", "/gain", 1), write(Venue, "venue/nothing", 1)}}},
         500,
         "Error: SET_PARAMETERS failed on all of the specified parameters"},
        {"the two failures among three",
         {{"command", "SET_PARAMETERS"},
          {"parameters",
           QJsonArray{write("dev-x", "/gain", 1), write("dev-a", "/gain", 1), write(Venue, "venue/nothing", 1)}}},
         206,
         "Error: SET_PARAMETERS failed on some of the specified parameters",
         [](const QJsonObject& r) {
             // The venue comes first although dev-x stood first in the request, because the
             // source's failures are put before the model client's. Two failures of three writes
             // keep the status at 206.
             EXPECT_EQ(r.value("failedGuids").toArray(), (QJsonArray{Venue, "dev-x"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Moves the mark past the calls of the case before, so that a case's own check sees the
        // calls of its own request.
        TakeCalls();
        const QJsonObject reply = Ask(c.request);
        ASSERT_FALSE(reply.isEmpty()) << "no reply";
        EXPECT_EQ(reply.value("command").toString(), "AT_SET_PARAMETERS");
        EXPECT_EQ(Status(reply), c.status);
        if (c.message) {
            EXPECT_EQ(Message(reply), *c.message);
        }
        if (c.more)
            c.more(reply);
    }
    // The log tells which part of an element could not be parsed, the value or the id.
    EXPECT_TRUE(log.Has("2 Error occurred in SET_PARAMETERS, unable to parse value from message"));
    EXPECT_TRUE(log.Has("2 Error occurred in SET_PARAMETERS, unable to parse paramId from message"));

    // Set after the loop because it stays on for the rest of the test. The exception comes from
    // the bulk call and is answered by the handler with 500, not by the dispatcher.
    model->throwOnBulk = true;
    const QJsonObject reply =
        Ask({{"command", "SET_PARAMETERS"}, {"parameters", QJsonArray{write("dev-a", "/gain", 1)}}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: SET_PARAMETERS failed, internal exception thrown: model bulk write failed");
}

TEST_F(ParamHandlerCase, SetParametersByPathWritesOnePathOnEveryListedDevice)
{
    // The value defaults to 3, so that most cases need to give only their device list.
    auto request = [](const QJsonValue& guids, const QJsonValue& value = 3) {
        QJsonObject idInfo{{"path", "/gain"}};
        // Undefined leaves the field out. That is how the case without ids is made, while an empty
        // array is sent as it is and counts as a success.
        if (!guids.isUndefined())
            idInfo.insert("deviceGuids", guids);
        return QJsonObject{
            {"command", "SET_PARAMETERS_BY_PATH"}, {"idInfo", idInfo}, {"format", "number"}, {"value", value}};
    };
    // A faulty device list answers 400 without a message, which nullopt asks for. A faulty value
    // answers 400 with a text, and it is looked at only after the ids have been accepted.
    const std::vector<Case> cases{
        {"empty list", request(QJsonArray{}), 200, "SET_PARAMETERS_BY_PATH successful",
         [&](const QJsonObject&) { EXPECT_TRUE(TakeCalls().empty()); }},
        {"ids as a text", request("dev-a"), 400, std::nullopt},
        {"no ids", request(QJsonValue::Undefined), 400, std::nullopt},
        {"an empty id", request(QJsonArray{"dev-a", ""}), 400, std::nullopt,
         [&](const QJsonObject&) { EXPECT_TRUE(TakeCalls().empty()); }},
        {"value as text", request(QJsonArray{"dev-a"}, "3"), 400,
         "Error: SET_PARAMETERS_BY_PATH request invalid, value field is malformed"},
        {"two devices, one call", request(QJsonArray{"dev-b", "dev-a"}), 200, "SET_PARAMETERS_BY_PATH successful",
         [&](const QJsonObject&) {
             // Both devices are read back, because the one call noted below names them but does
             // not prove that each took the value.
             EXPECT_EQ(model->Value("dev-a", "/gain"), "3.000000");
             EXPECT_EQ(model->Value("dev-b", "/gain"), "3.000000");
             // One call for the whole list, in the order of the request. A call per device would
             // show up as two entries.
             EXPECT_EQ(TakeCalls(),
                       std::vector<std::string>{"SetParameterOnDevice(dev-b|dev-a,/gain,3.000000,number)"});
         }},
        {"one of two fails", request(QJsonArray{"dev-a", "dev-x"}), 206,
         "Error: SET_PARAMETERS_BY_PATH failed on some of the specified parameters",
         [](const QJsonObject& r) { EXPECT_EQ(r.value("failedGuids").toArray(), QJsonArray{"dev-x"}); }},
        {"both fail", request(QJsonArray{"dev-x", "dev-y"}), 500,
         "Error: SET_PARAMETERS_BY_PATH failed on all of the specified parameters"},
        {"one failing device twice", request(QJsonArray{"dev-x", "dev-x"}), 500,
         "Error: SET_PARAMETERS_BY_PATH failed on all of the specified parameters"},
    };
    for (const Case& c : cases) {
        // Needed most for the cases with a bare 400, whose replies are otherwise hard to tell
        // apart.
        SCOPED_TRACE(c.name);
        // Without this, the checks for an empty call list would see the calls of earlier cases.
        TakeCalls();
        const QJsonObject reply = Ask(c.request);
        ASSERT_FALSE(reply.isEmpty()) << "no reply";
        EXPECT_EQ(Status(reply), c.status);
        if (c.message) {
            EXPECT_EQ(Message(reply), *c.message);
        } else {
            // The message is printed when it turns up unexpectedly, since its text tells which
            // check answered.
            EXPECT_FALSE(reply.contains("message")) << Message(reply);
        }
        if (c.more)
            c.more(reply);
    }
    // The reasons behind the bare 400 replies are written to the log alone. The last of the three
    // lines names the command and the step that gave up.
    EXPECT_TRUE(log.Has("2 Error: SET_PARAMETERS_BY_PATH request invalid, deviceGuids field in idInfo must contain a "
                        "list of ids"));
    EXPECT_TRUE(log.Has("2 Error: SET_PARAMETERS_BY_PATH request invalid, deviceGuids field must not be empty"));
    EXPECT_TRUE(log.Has("2 Error occurred in SET_PARAMETERS_BY_PATH, unable to parse paramIds from message"));

    // The venue goes through its source; the devices in one call.
    QJsonObject reply = Ask({{"command", "SET_PARAMETERS_BY_PATH"},
                             {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{Venue}}, {"path", Temperature}}},
                             {"format", "number"},
                             {"value", 12}});
    // The list holds nothing but the venue, so the success is owed to the source's road alone.
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(VenueModelExecutor::GetInstance().GetParameterString(Temperature).toStdString(), "12.000000");
    reply = Ask({{"command", "SET_PARAMETERS_BY_PATH"},
                 {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{Venue, "dev-a"}}, {"path", "venue/nothing"}}},
                 {"format", "number"},
                 {"value", 12}});
    // Neither the venue nor dev-a has this path, so both writes fail and the status is 500. Had
    // dev-a taken it, the status would be 206.
    EXPECT_EQ(Status(reply), 500);
}

TEST_F(ParamHandlerCase, GetParametersListsSourcesFirstThenDevicesByGuid)
{
    // Builds an element of the request. The format defaults to "number", the usual one in this
    // table.
    auto read = [](const QString& guid, const QString& path, const QString& format = "number") {
        return QJsonObject{{"idInfo", IdInfo(guid, path)}, {"format", format}};
    };
    // Builds the element expected in the reply, which is the request's element with the value
    // added. The arrays are compared whole, so a surplus key would fail too.
    auto entry = [](const QString& guid, const QString& path, const QString& format, const QJsonValue& value) {
        return QJsonObject{{"idInfo", IdInfo(guid, path)}, {"format", format}, {"value", value}};
    };
    // None of these cases writes, so each one sees the seeded values and their order does not
    // matter.
    const std::vector<Case> cases{
        {"no parameters",
         {{"command", "GET_PARAMETERS"}},
         400,
         std::nullopt,
         [](const QJsonObject& r) { EXPECT_FALSE(r.contains("parameters")); }},
        {"empty",
         {{"command", "GET_PARAMETERS"}, {"parameters", QJsonArray{}}},
         200,
         std::nullopt,
         [](const QJsonObject& r) { EXPECT_EQ(r.value("parameters").toArray(), QJsonArray{}); }},
        {"order",
         {{"command", "GET_PARAMETERS"},
          {"parameters", QJsonArray{read("dev-b", "/gain"), read("dev-a", "/name", "string"), read("dev-a", "/gain"),
                                    read(Venue, Temperature)}}},
         200,
         std::nullopt,
         [&](const QJsonObject& r) {
             // Asked for as dev-b, dev-a "/name", dev-a "/gain", venue. Answered as venue, dev-a
             // "/name", dev-a "/gain", dev-b: the source first, then the guids in order, with the
             // request order kept inside a device.
             EXPECT_EQ(r.value("parameters").toArray(),
                       (QJsonArray{entry(Venue, Temperature, "number", 22), entry("dev-a", "/name", "string", "Left"),
                                   entry("dev-a", "/gain", "number", -3.5), entry("dev-b", "/gain", "number", 1)}));
             // Three device reads go out as one call. The venue is read through its source and
             // does not appear in it.
             EXPECT_EQ(TakeCalls(), std::vector<std::string>{"GetParameterValue(dev-a:2|dev-b:1)"});
         }},
        {"second lacks its format",
         {{"command", "GET_PARAMETERS"},
          {"parameters", QJsonArray{read("dev-a", "/gain"), QJsonObject{{"idInfo", IdInfo("dev-b", "/gain")}}}}},
         400,
         "Error: GET_PARAMETERS request invalid, format field must not be empty",
         [&](const QJsonObject& r) {
             // There is no list in the reply, not even one holding the good first element.
             EXPECT_FALSE(r.contains("parameters"));
             EXPECT_TRUE(TakeCalls().empty());
         }},
        {"the batch read fails",
         {{"command", "GET_PARAMETERS"},
          {"parameters", QJsonArray{read("dev-x", "/gain"), read(Venue, Temperature), read("dev-a", "/gain")}}},
         500,
         "Error: VeyraClient failed to return GET_PARAMETERS request",
         [&](const QJsonObject& r) {
             // One unknown device makes the whole batch read fail, so the readable dev-a is
             // missing as well. The venue was read by the other road and stays in the reply beside
             // the 500.
             EXPECT_EQ(r.value("parameters").toArray(), QJsonArray{entry(Venue, Temperature, "number", 22)});
         }},
        {"a value that is no number",
         {{"command", "GET_PARAMETERS"}, {"parameters", QJsonArray{read("dev-a", "/text"), read("dev-a", "/label")}}},
         206,
         "Warning: Some of the retrieved values couldn't be converted to specified format, these values are instead "
         "provided as strings",
         [&](const QJsonObject& r) {
             // Both entries keep the format that was asked for, "number", although the first value
             // is a text. A client has to look at the type of the value and not at the format.
             EXPECT_EQ(r.value("parameters").toArray(), (QJsonArray{entry("dev-a", "/text", "number", "abc"),
                                                                    entry("dev-a", "/label", "number", 12.5)}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Discards the calls of the case before, as two of the checks compare the call list
        // exactly.
        TakeCalls();
        const QJsonObject reply = Ask(c.request);
        ASSERT_FALSE(reply.isEmpty()) << "no reply";
        EXPECT_EQ(reply.value("command").toString(), "AT_GET_PARAMETERS");
        EXPECT_EQ(Status(reply), c.status);
        if (c.message) {
            EXPECT_EQ(Message(reply), *c.message);
        } else {
            // A reply with 200 has no message here, and neither does the 400 for a missing list.
            EXPECT_FALSE(reply.contains("message")) << Message(reply);
        }
        if (c.more)
            c.more(reply);
    }
    // Left on until the end of the test, so it follows the loop. An exception differs from the
    // failed batch above in its text, while both give 500.
    model->throwOnBulk = true;
    const QJsonObject reply = Ask({{"command", "GET_PARAMETERS"}, {"parameters", QJsonArray{read("dev-a", "/gain")}}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: GET_PARAMETERS failed, internal exception thrown: model bulk read failed");
}

// Takes the arguments as a list of pairs and not as a map, so that a key can be given twice and
// the order is kept. The case with two "mult" arguments depends on it.
QJsonObject Exec(const QString& guid, const QString& word, const std::vector<std::pair<QString, QJsonValue>>& args,
                 const QString& path = "/gain")
{
    QJsonArray list;
    for (const auto& [key, value] : args) {
        QJsonObject argument{{"key", key}};
        // Undefined leaves the value out and makes the malformed argument. An empty text is still
        // sent as a value.
        if (!value.isUndefined())
            argument.insert("value", value);
        list.append(argument);
    }
    return QJsonObject{
        {"command", "EXEC_PARAMETER"}, {"idInfo", IdInfo(guid, path)}, {"execCommand", word}, {"args", list}};
}

// With no reply to look at, each outcome is read from the device's value, the model client's calls
// and the log.
TEST_F(ParamHandlerCase, BumpStepsOnEitherRoadAndNeverAnswers)
{
    // The calls are compared whole, so an empty list means that the model client must not be
    // reached at all.
    struct Bump {
        const char* name;
        QJsonObject request;
        std::string expected; // dev-a's "/gain" afterwards (step 0.5)
        std::vector<std::string> calls;
        // Null means that the log is not looked at for this case.
        const char* logged = nullptr;
    };
    // The values build on each other from the seeded -3.5 with a step of 0.5: three up gives -2,
    // two down gives -3, and one up gives -2.5. In the case with two multipliers the first would
    // have given -0.5. A case cannot be moved without working out those after it again.
    const std::vector<Bump> cases{
        {"three up", Exec("dev-a", "bump", {{"mult", "3"}}), "-2.000000", {"BumpParamBySteps(dev-a,/gain,3)"}},
        {"two down", Exec("dev-a", "bump", {{"mult", "-2"}}), "-3.000000", {"BumpParamBySteps(dev-a,/gain,-2)"}},
        {"mult missing",
         Exec("dev-a", "bump", {}),
         "-3.000000",
         {},
         "2 Error: Exec Command 'BUMP' must include a valid multiplier in the mult argument field"},
        {"mult empty", Exec("dev-a", "bump", {{"mult", ""}}), "-3.000000", {}},
        {"mult 1.5", Exec("dev-a", "bump", {{"mult", "1.5"}}), "-3.000000", {}},
        {"mult abc", Exec("dev-a", "bump", {{"mult", "abc"}}), "-3.000000", {}},
        {"mult beyond 32 bits", Exec("dev-a", "bump", {{"mult", "2147483648"}}), "-3.000000", {}},
        {"upper case BUMP",
         Exec("dev-a", "BUMP", {{"mult", "1"}}),
         "-3.000000",
         {},
         "2 Error: Invalid execCommand BUMP"},
        {"an argument without value",
         Exec("dev-a", "bump", {{"mult", "1"}, {"other", QJsonValue::Undefined}}),
         "-3.000000",
         {},
         "2 Error: EXEC request invalid, value field must not be empty"},
        {"the later mult counts",
         Exec("dev-a", "bump", {{"mult", "5"}, {"mult", "1"}}),
         "-2.500000",
         {"BumpParamBySteps(dev-a,/gain,1)"}},
        {"a step the model refuses",
         Exec("dev-a", "bump", {{"mult", "1"}}, "/text"),
         "-2.500000",
         {"BumpParamBySteps(dev-a,/text,1)"},
         "2 Error: VeyraClient failed to return BUMP request"},
        {"no execCommand",
         QJsonObject{{"command", "EXEC_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}},
         "-2.500000",
         {},
         "2 Error: EXEC request invalid, execCommand field must not be empty"},
    };
    // Replaces the seeded description of dev-a's gain by one that holds the step alone. The
    // figures in the table rest on this 0.5.
    ParameterProperties step;
    step.stepSize = "0.5";
    model->SetParameterInfo("dev-a", "/gain", step);
    for (const Bump& c : cases) {
        SCOPED_TRACE(c.name);
        TakeCalls();
        // Covers good and refused steps alike: a client cannot learn from the topic whether a step
        // was taken.
        EXPECT_TRUE(Unanswered(c.request));
        EXPECT_EQ(model->Value("dev-a", "/gain"), c.expected);
        // A step that the model refuses is still noted as a call. One that is refused while its
        // request is parsed leaves no entry.
        EXPECT_EQ(TakeCalls(), c.calls);
        if (c.logged) {
            // Prints the whole log on failure, as the wording found there tells which check had
            // refused the step.
            EXPECT_TRUE(log.Has(c.logged)) << log.All();
        }
    }

    // The venue through its source (a position's x has the step 1).
    EXPECT_TRUE(Unanswered(Exec(Venue, "bump", {{"mult", "2"}}, Xpos)));
    // Two steps of 1 from 0. The value is read from the venue model itself, since the step is not
    // answered.
    EXPECT_EQ(VenueModelExecutor::GetInstance().GetParameterString(Xpos).toStdString(), "2.000000");
    EXPECT_TRUE(Unanswered(Exec(Venue, "bump", {{"mult", "2"}}, "venue/nothing")));
    EXPECT_TRUE(log.Has("2 Error occurred in BUMP EXEC_COMMAND: Param Source failed to return BUMP request"));

    // Over several devices: the venue first through its source, the devices in one call.
    auto bulk = [](const QString& word, const QJsonArray& guids, const QString& path, const QString& mult) {
        // The multiplier is sent for the preset words as well, where it plays no part because
        // their bulk form is refused.
        return QJsonObject{{"command", "EXEC_PARAMETERS"},
                           {"idInfo", QJsonObject{{"deviceGuids", guids}, {"path", path}}},
                           {"execCommand", word},
                           {"args", QJsonArray{QJsonObject{{"key", "mult"}, {"value", mult}}}}};
    };
    TakeCalls();
    // The venue stands between the two devices in the list, yet it is taken out and stepped
    // through its source, from 2 to 3.
    EXPECT_TRUE(Unanswered(bulk("bump", QJsonArray{"dev-b", Venue, "dev-a"}, Xpos, "1")));
    EXPECT_EQ(VenueModelExecutor::GetInstance().GetParameterString(Xpos).toStdString(), "3.000000");
    // The venue's path is passed on to both devices unchanged, in the order of the request. The
    // handler does not check whether they have such a path.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"BumpParamsBySteps(dev-b|dev-a," + Xpos.toStdString() + ",1)"});
    EXPECT_TRUE(Unanswered(bulk("bump", QJsonArray{"dev-b", "dev-a"}, "/gain", "1")));
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"BumpParamsBySteps(dev-b|dev-a,/gain,1)"});
    // One step each, by the device's own step: dev-a goes from -2.5 to -2 by 0.5. dev-b has no
    // described step and goes from 1 to 2.
    EXPECT_EQ(model->Value("dev-a", "/gain"), "-2.000000");
    EXPECT_EQ(model->Value("dev-b", "/gain"), "2.000000");
    EXPECT_TRUE(Unanswered(bulk("bump", QJsonArray{}, "/gain", "1")));
    // An empty list still makes a call here, one without devices. SET_PARAMETERS_BY_PATH makes
    // none for an empty list.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"BumpParamsBySteps(,/gain,1)"});
    EXPECT_TRUE(Unanswered(bulk("bump", QJsonArray{"dev-a"}, "/gain", "x")));
    EXPECT_TRUE(
        log.Has("2 Error: Bulk Exec Command 'BUMP' must include a valid multiplier in the mult argument field"));
    // The unknown device is not caught by the handler. The model client is called and reports the
    // failure, which ends in the log.
    EXPECT_TRUE(Unanswered(bulk("bump", QJsonArray{"dev-x"}, "/gain", "1")));
    EXPECT_TRUE(log.Has("2 Error: VeyraClient failed to return Bulk BUMP request"));
    EXPECT_TRUE(Unanswered(bulk("recall", QJsonArray{"dev-a", "dev-b"}, "/gain", "1")));
    EXPECT_TRUE(log.Has("2 Error: Bulk 'RECALL_PRESET' Exec Commands are not supported"));
    EXPECT_TRUE(Unanswered(bulk("list", QJsonArray{"dev-a"}, "/gain", "1")));
    EXPECT_TRUE(log.Has("2 Error: Bulk 'LIST_PRESETS' Exec Commands are not supported"));
    // One empty id refuses the whole list, so dev-a is not stepped either.
    EXPECT_TRUE(Unanswered(bulk("bump", QJsonArray{"dev-a", ""}, "/gain", "1")));
    EXPECT_TRUE(log.Has("2 Error occurred in EXEC Bulk Command, unable to parse paramIds from message"));
    EXPECT_TRUE(
        Unanswered(QJsonObject{{"command", "EXEC_PARAMETERS"},
                               {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{"dev-a"}}, {"path", "/gain"}}}}));
    EXPECT_TRUE(log.Has("2 Error occurred in EXEC Bulk Command, unable to parse execCommand from message"));
    // Of all the requests since the last look, the step for dev-x alone got as far as the model
    // client. The faulty multiplier, the preset words and the malformed requests were stopped
    // before it.
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"BumpParamsBySteps(dev-x,/gain,1)"});

    // An exception from the model client is caught and logged, and the step stays silent. One
    // thrown by a parameter source is answered by the dispatcher.
    model->throwOnExec = true;
    EXPECT_TRUE(Unanswered(Exec("dev-a", "bump", {{"mult", "1"}})));
    EXPECT_TRUE(log.Has("2 Error: EXEC failed, internal exception thrown: model step failed"));
}

// A story in order: make, list, recall, update, rename, delete. Each part relies on the presets
// left by the one before.
TEST_F(ParamHandlerCase, PresetsAreMadeListedAndOnlyTheListingAnswers)
{
    // The listing is the one exec command with a reply, so it goes through Ask while the others go
    // through Unanswered.
    auto list = [&](const std::vector<std::pair<QString, QJsonValue>>& args) {
        return Ask(Exec("dev-a", "list", args));
    };
    QJsonObject reply = list({});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(reply.value("command").toString(), "AT_EXEC_PARAMETER");
    // An empty array also compares equal when the key is missing, because toArray gives an empty
    // array then. The status and the command are therefore checked beside it.
    EXPECT_EQ(reply.value("presetList").toArray(), QJsonArray{});
    EXPECT_FALSE(reply.contains("message"));

    // Passes over the call of the listing above, so that the comparison below begins with the
    // first new preset.
    TakeCalls();
    EXPECT_TRUE(Unanswered(Exec("dev-a", "new", {{"presetName", "Warm"}})));
    EXPECT_TRUE(
        Unanswered(Exec("dev-a", "new", {{"presetName", "Show"}, {"presetType", "Scene"}, {"groupName", "G"}})));
    // Lower-case "scene" is no known type. The request is still sent, with the type code 0, and
    // not turned into a Local preset.
    EXPECT_TRUE(Unanswered(Exec("dev-a", "new", {{"presetName", "Odd"}, {"presetType", "scene"}})));
    // A missing name and an empty one are treated alike: neither request reaches the model client.
    EXPECT_TRUE(Unanswered(Exec("dev-a", "new", {{"presetType", "Local"}})));
    EXPECT_TRUE(Unanswered(Exec("dev-a", "new", {{"presetName", ""}})));
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"PresetNew(dev-a,Warm,1,)", "PresetNew(dev-a,Show,4,G)",
                                                     "PresetNew(dev-a,Odd,0,)"}));
    // It belongs to "Odd", the one with the type code 0, as "Warm" and "Show" both turn up in the
    // lists below.
    EXPECT_TRUE(log.Has("2 Error: VeyraClient failed to return 'NEW' request"));
    // A missing type is worth a note in the log but is no error. Type 1 in the call for "Warm" is
    // this default at work.
    EXPECT_TRUE(log.Has("0 Warning: No preset type found in argument list, use eLocal default"));

    // Without "presetType" the Local list, 200 and no error text.
    reply = list({});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_FALSE(reply.contains("message"));
    const QJsonArray local = reply.value("presetList").toArray();
    // Only "Warm" is Local. "Show" belongs to the Scene list and must not appear here.
    ASSERT_EQ(local.size(), 1);
    const QJsonObject warm = local.first().toObject();
    EXPECT_EQ(warm.value("_type").toString(), "Local");
    EXPECT_EQ(warm.value("_name").toString(), "Warm");
    EXPECT_EQ(warm.value("_group").toString(), "");
    // The checksum and the time are not fixed by the test, so it asks only that they are filled
    // in.
    EXPECT_FALSE(warm.value("_checksum").toString().isEmpty());
    EXPECT_FALSE(warm.value("_modifiedTime").toString().isEmpty());
    // The complete set of keys, so that an added or dropped field is noticed. QJsonObject gives
    // its keys sorted, and the expected list is written in that order.
    EXPECT_EQ(warm.keys(), (QStringList{"_checksum", "_group", "_modifiedTime", "_name", "_type"}));
    // The same device with the type given: the other preset, and with it the group it was made in.
    reply = list({{"presetType", "Scene"}});
    ASSERT_EQ(reply.value("presetList").toArray().size(), 1);
    EXPECT_EQ(reply.value("presetList").toArray().first().toObject().value("_type").toString(), "Scene");
    EXPECT_EQ(reply.value("presetList").toArray().first().toObject().value("_group").toString(), "G");
    // A device the model client has no list for: an empty list.
    reply = Ask(Exec("dev-x", "list", {}));
    // An unknown device is no failure for a listing, unlike a read or a write, which answer 500
    // for it.
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(reply.value("presetList").toArray(), QJsonArray{});

    // Recall writes the stored values back; update stores the current ones.
    model->SetParameter("dev-a", "/gain", "9", "string");
    // Given without a type, so it looks among the Local presets, where "Warm" was stored while the
    // gain was still "-3.5".
    EXPECT_TRUE(Unanswered(Exec("dev-a", "recall", {{"presetName", "Warm"}})));
    EXPECT_EQ(model->Value("dev-a", "/gain"), "-3.5");
    // Written straight into the model as a text, so it is kept as "4" and not as "4.000000".
    model->SetParameter("dev-a", "/gain", "4", "string");
    EXPECT_TRUE(Unanswered(Exec("dev-a", "update", {{"presetName", "Warm"}, {"presetType", "Local"}})));
    // Moves the value away again. Without this, the recall that follows would prove nothing, since
    // the gain would already be "4".
    model->SetParameter("dev-a", "/gain", "9", "string");
    EXPECT_TRUE(Unanswered(Exec("dev-a", "recall", {{"presetName", "Warm"}})));
    EXPECT_EQ(model->Value("dev-a", "/gain"), "4");

    // Passes over the recalls and the update, so that the renames and deletes can be compared as a
    // complete list.
    TakeCalls();
    // There is no new name, so the request is dropped without a call. It is missing from the list
    // compared below.
    EXPECT_TRUE(Unanswered(Exec("dev-a", "rename", {{"presetName", "Warm"}})));
    EXPECT_TRUE(Unanswered(Exec("dev-a", "rename", {{"presetName", "Warm"}, {"presetNewName", "Cool"}})));
    EXPECT_TRUE(Unanswered(Exec("dev-a", "delete", {{"presetName", "Gone"}})));
    EXPECT_TRUE(
        Unanswered(Exec("dev-a", "delete", {{"presetName", "Show"}, {"presetType", "Scene"}, {"groupName", "G"}})));
    // The delete of "Gone" is passed on although no such preset exists. The model client finds
    // that out, and the failure goes to the log.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"PresetRename(dev-a,Warm,Cool,1,)", "PresetDelete(dev-a,Gone,1,)",
                                                     "PresetDelete(dev-a,Show,4,G)"}));
    EXPECT_TRUE(log.Has("2 Error: VeyraClient failed to return 'DELETE' request"));
    reply = list({{"presetType", "Local"}});
    ASSERT_EQ(reply.value("presetList").toArray().size(), 1);
    // The rename kept the preset and its type. The failed delete of "Gone" did not touch it.
    EXPECT_EQ(reply.value("presetList").toArray().first().toObject().value("_name").toString(), "Cool");
    EXPECT_EQ(list({{"presetType", "Scene"}}).value("presetList").toArray(), QJsonArray{});

    // A failure that throws: answered for the listing only.
    model->throwOnExec = true;
    // The listing promises a reply, so it has to answer a failure as well. Otherwise the client
    // would wait for nothing.
    reply = list({});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: EXEC failed, internal exception thrown: model preset failed");
    // A failed listing has no list. An empty one would read as a device without presets.
    EXPECT_FALSE(reply.contains("presetList"));
    // The same exception in a command that does not answer stays unanswered.
    EXPECT_TRUE(Unanswered(Exec("dev-a", "new", {{"presetName", "X"}})));
}

// Well-formed and malformed requests are mixed, since silence is the rule for both. What was wrong
// with a request is found in the log only.
TEST_F(ParamHandlerCase, SubscriptionCommandsNeverAnswer)
{
    // A complete element, also used in the last request beside an empty one, so that the refusal
    // there is due to the second element.
    const QJsonObject one{{"idInfo", IdInfo("dev-a", "/gain")}, {"format", "number"}};
    const std::vector<QJsonObject> requests{
        QJsonObject{{"command", "SUBSCRIBE_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}, {"format", "number"}},
        QJsonObject{{"command", "SUBSCRIBE_PARAMETER"}},
        QJsonObject{{"command", "UNSUBSCRIBE_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}},
        QJsonObject{{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", QJsonArray{one, one}}},
        QJsonObject{{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", "x"}},
        QJsonObject{{"command", "UNSUBSCRIBE_PARAMETERS"}},
        QJsonObject{{"command", "UNSUBSCRIBE_PARAMETERS"}, {"parameters", QJsonArray{one, QJsonObject{}}}},
    };
    // Prints the request itself on failure, as these cases have no names.
    for (const QJsonObject& request : requests)
        EXPECT_TRUE(Unanswered(request)) << QJsonDocument(request).toJson().toStdString();
    // Unsubscribing needs the format too. An id alone, as in the third request, is refused.
    EXPECT_TRUE(log.Has("2 Error occurred in UNSUBSCRIBE_PARAMETER, unable to parse format from message"));
    // A field of the wrong type and a missing one lead to the same wording: the first of these
    // lines comes from the text "x", the second from a request without the field.
    EXPECT_TRUE(log.Has("2 Error occurred in SUBSCRIBE_PARAMETERS, parameters field malformed"));
    EXPECT_TRUE(log.Has("2 Error occurred in UNSUBSCRIBE_PARAMETERS, parameters field malformed"));
    EXPECT_TRUE(log.Has("2 Error: UNSUBSCRIBE_PARAMETERS request invalid, idInfo field must not be empty"));
}

// The limit holds for reading and for writing. The list is refused as a whole and not cut to the
// allowed length.
TEST_F(ParamHandlerCase, LongListsAreRefusedWhole)
{
    QJsonArray many;
    const QJsonObject one{{"idInfo", IdInfo("dev-a", "/gain")}, {"format", "number"}, {"value", 1}};
    // Runs up to and including the limit, which gives 10001 valid elements for a limit of 10000.
    for (int i = 0; i <= ParamHandler::MaxParametersPerRequest; ++i)
        many.append(one);
    QJsonObject reply = Ask({{"command", "SET_PARAMETERS"}, {"parameters", many}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: SET_PARAMETERS request invalid, more than 10000 parameters");
    reply = Ask({{"command", "GET_PARAMETERS"}, {"parameters", many}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: GET_PARAMETERS request invalid, more than 10000 parameters");
    // The elements would each have set the gain to 1. The seeded text shows that not even the
    // first was written.
    EXPECT_EQ(model->Value("dev-a", "/gain"), "-3.5");
}

// Devices named by name: "deviceName" and "deviceNames" resolved through the model client, the
// replies echoing the names as given.
TEST_F(ParamHandlerCase, DevicesNamedByNameAreResolvedAndEchoed)
{
    // Switches the handler to names for the whole process, not just for this fixture, so it has to
    // be put back.
    SetDevicesByGuid(false);
    struct Restore {
        // A destructor does this on every way out of the test, an exception included. The other
        // tests send guids and would fail if names stayed switched on.
        ~Restore() { SetDevicesByGuid(true); }
    } restore;
    // The counterpart of IdInfo for this mode, with deviceName in the place of deviceGuid.
    auto byName = [](const QString& name, const QString& path) {
        return QJsonObject{{"deviceName", name}, {"path", path}};
    };
    QJsonObject reply = Ask({{"command", "GET_PARAMETER"}, {"idInfo", byName("A", "/label")}, {"format", "number"}});
    EXPECT_EQ(Status(reply), 200);
    // The reply holds the name and not the guid behind it, so a client sees the id it has sent.
    EXPECT_EQ(reply.value("idInfo").toObject(), byName("A", "/label"));
    EXPECT_EQ(reply.value("value").toDouble(), 12.5);

    // The two ways are not accepted side by side. With names switched on, an id that carries only
    // a guid is refused for its missing deviceName.
    reply = Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/label")}, {"format", "number"}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: GET_PARAMETER request invalid, deviceName field in idInfo must not be empty");
    // A name that nobody bears is a well-formed request for an unknown device, hence 500 and not
    // 400.
    reply =
        Ask({{"command", "SET_PARAMETER"}, {"idInfo", byName("Nobody", "/gain")}, {"format", "number"}, {"value", 1}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply),
              "Error: Command SET_PARAMETER failed to process: Unable to match id Nobody to a known device");

    // Asked for as B, then A. The reply lists A first, because the order is that of the guids
    // found for the names, dev-a before dev-b.
    reply = Ask({{"command", "GET_PARAMETERS"},
                 {"parameters", QJsonArray{QJsonObject{{"idInfo", byName("B", "/gain")}, {"format", "number"}},
                                           QJsonObject{{"idInfo", byName("A", "/name")}, {"format", "string"}}}}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(reply.value("parameters").toArray(),
              (QJsonArray{QJsonObject{{"idInfo", byName("A", "/name")}, {"format", "string"}, {"value", "Left"}},
                          QJsonObject{{"idInfo", byName("B", "/gain")}, {"format", "number"}, {"value", 1}}}));

    // The list form has a field name of its own in this mode, "deviceNames".
    reply = Ask({{"command", "SET_PARAMETERS_BY_PATH"},
                 {"idInfo", QJsonObject{{"deviceNames", QJsonArray{"A", "B"}}, {"path", "/gain"}}},
                 {"format", "number"},
                 {"value", 2}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(model->Value("dev-a", "/gain"), "2.000000");
    EXPECT_EQ(model->Value("dev-b", "/gain"), "2.000000");
    // One unknown name refuses the whole request before anything is written, so dev-a keeps its 2.
    // An unknown guid in such a list fails at the model client instead and gives a partial
    // success.
    reply = Ask({{"command", "SET_PARAMETERS_BY_PATH"},
                 {"idInfo", QJsonObject{{"deviceNames", QJsonArray{"A", "Nobody"}}, {"path", "/gain"}}},
                 {"format", "number"},
                 {"value", 3}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(model->Value("dev-a", "/gain"), "2.000000");
    EXPECT_TRUE(log.Has("0 Failed to find guid corresponding to: Nobody"));
}

} // namespace

namespace {

// Under a comma-decimal locale ("de_DE.UTF-8", compiled by the parent into a temporary folder and
// named by LOCPATH) the wire's numbers stay the same.
class ParamLocaleChild : public ParamHandlerCase {
protected:
    // The locale is switched after the base set-up, so the fixture is built under the locale the
    // process started with.
    void SetUp() override
    {
        ParamHandlerCase::SetUp();
        // setlocale returns null when the locale cannot be found. The failure is fatal, as the
        // test would otherwise pass under the plain locale without showing anything.
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
        // Makes sure that the locale really brings the comma. Its name alone is no proof of that.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    void TearDown() override
    {
        // The locale belongs to the whole process, so it is put back before the base tears down
        // and before another round begins.
        std::setlocale(LC_ALL, "C");
        ParamHandlerCase::TearDown();
    }
};

// The DISABLED_ prefix keeps this out of an ordinary run, where the compiled locale is not
// available. NumbersIgnoreACommaDecimalLocale starts it in a child process that has it.
TEST_F(ParamLocaleChild, DISABLED_NumbersCrossTheWireWithAPoint)
{
    QJsonObject reply =
        Ask({{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/gain")}, {"format", "number"}, {"value", 0.1}});
    EXPECT_EQ(Status(reply), 200);
    // Formatting by the locale would have stored "0,100000".
    EXPECT_EQ(model->Value("dev-a", "/gain"), "0.100000");
    reply = Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/label")}, {"format", "number"}});
    EXPECT_EQ(Status(reply), 200);
    // Parsing by the locale would have stopped at the point in "12.5dB" and given 12.
    EXPECT_EQ(reply.value("value").toDouble(), 12.5);
    reply = Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("dev-a", "/text")}, {"format", "number"}});
    // A text without a number is still told apart from one with a number, so the fallback to text
    // does not depend on the locale.
    EXPECT_EQ(Status(reply), 206);

    reply = Ask({{"command", "SET_PARAMETERS_BY_PATH"},
                 {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{"dev-b", Venue}}, {"path", Temperature}}},
                 {"format", "number"},
                 {"value", -2.25}});
    EXPECT_EQ(Status(reply), 206); // dev-b has no such path
    // The venue took the value although dev-b failed. A negative fraction goes through the number
    // formatting of the source's road here.
    EXPECT_EQ(VenueModelExecutor::GetInstance().GetParameterString(Temperature).toStdString(), "-2.250000");
    // Reads through both roads in one request, so that the parsing of the source's text and of the
    // model client's text are both tried under the comma locale.
    reply =
        Ask({{"command", "GET_PARAMETERS"},
             {"parameters", QJsonArray{QJsonObject{{"idInfo", IdInfo("dev-a", "/spaced")}, {"format", "norm"}},
                                       QJsonObject{{"idInfo", IdInfo(Venue, Temperature)}, {"format", "number"}}}}});
    EXPECT_EQ(Status(reply), 200);
    const QJsonArray values = reply.value("parameters").toArray();
    ASSERT_EQ(values.size(), 2);
    // The venue comes first although it was asked for second, as sources are listed before
    // devices.
    EXPECT_EQ(values[0].toObject().value("value").toDouble(), -2.25);
    EXPECT_EQ(values[1].toObject().value("value").toDouble(), 7.25);
}

// Runs the locale test in a process of its own, because the environment and the locale it needs
// would otherwise change this process for all the other tests.
TEST(ParamHandlerTest, NumbersIgnoreACommaDecimalLocale)
{
    TestSupport::TempFolder folder("malvent-locale");
    const std::string locales = (folder / "locales").string();
    // Compiles the locale into a temporary folder, so that nothing has to be installed on the
    // system. Both output streams go to a file, which is quoted if the test is skipped.
    const std::string compile = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' > '" +
                                (folder / "localedef.log").string() + "' 2>&1";
    // Must come before the command is run, as localedef writes its result into this folder.
    std::filesystem::create_directories(locales);
    // Both the exit code and the result are checked. A machine without the locale sources or the
    // tool skips the test, as that says nothing about the handler.
    if (std::system(compile.c_str()) != 0 || !std::filesystem::exists(std::filesystem::path(locales) / "de_DE.UTF-8"))
        GTEST_SKIP() << "no de_DE locale could be compiled (Debian package locales): "
                     << TestSupport::ReadFile(folder / "localedef.log");
    const std::string output = (folder / "child.log").string();
    // The filter picks the child fixture, and LOCPATH tells the C library where to look for
    // locales. With a repeat count of 2 the test runs twice in one process, so the second round
    // starts after the first has put the locale back.
    const pid_t child = CoreTest::SpawnSelf("ParamLocaleChild.*", {"LOCPATH=" + locales, "GTEST_REPEAT=2"}, output);
    // Without a child there is nothing to wait for, so a failed start ends the test here.
    ASSERT_GT(child, 0);
    // Two minutes are given as the limit for the wait. The child's own output is printed on
    // failure, since its checks are not visible in this process.
    EXPECT_EQ(CoreTest::WaitExit(child, std::chrono::minutes(2)), 0) << TestSupport::ReadFile(output);
    const std::string log = TestSupport::ReadFile(output);
    // The exit code does not prove that a test has run, since GoogleTest also returns 0 when none
    // was selected. The summary line does.
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    // One passing round is enough for the check above, so the whole output is searched for a
    // failure in either round.
    EXPECT_EQ(log.find("[  FAILED  ]"), std::string::npos) << log;
}

} // namespace
