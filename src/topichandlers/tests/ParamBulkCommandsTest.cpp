// The bulk commands on their own: each request parsed whole before a device is touched, the work
// split between the parameter source and the model client by each device's road, one model-client
// call per request, and partial success answered 206 with the failed devices.
#include "parambulkcommands.h"
#include "paramrequests.h"

#include "paramroadsfixture.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ParamRoadsTest::MemorySource;
using ParamRoadsTest::ParamRoadsFixture;

// The id that sends an element down the parameter source's road instead of the model client's. The
// source's call log spells it out as "memory-source".
const QString Source = QString::fromLatin1(MemorySource::Id);

// Adds the bulk commands to the shared roads fixture, whose model, slot and log helpers the tests
// use directly. Base members are built first, so roads is ready when bulk is constructed from it.
class ParamBulkCommandsTest : public ParamRoadsFixture {
protected:
    // Takes the command as a member pointer, so that one helper serves all three bulk commands.
    // The word is passed separately because the reply and log texts are built from it.
    HandlerResponse Run(void (ParamBulkCommands::*command)(HandlerResponse&, const QJsonObject&, const QString&),
                        const QJsonObject& data, const QString& word)
    {
        // A new response for each run, so that no status or field left by an earlier request can
        // satisfy a later check.
        HandlerResponse response;
        (bulk.*command)(response, data, word);
        return response;
    }
    ParamBulkCommands bulk{roads, ParameterService::GetInstance()};
};

// The request mixes the devices on purpose: dev-b, the source, dev-a, dev-a. The model client must
// still see one call with the elements grouped by device in guid order, dev-a with two and dev-b
// with one.
TEST_F(ParamBulkCommandsTest, SetParametersSplitsTheRoadsAndCallsTheModelOnce)
{
    const QJsonObject data{
        {"parameters", QJsonArray{Write("dev-b", "/gain", "number", 4), Write(Source, "/name", "string", "Main"),
                                  Write("dev-a", "/gain", "number", -1), Write("dev-a", "/name", "string", "Front")}}};
    const HandlerResponse response = Run(&ParamBulkCommands::SetParameters, data, "SET_PARAMETERS");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Message(response), "SET_PARAMETERS successful");
    // The source's write is absent from the model client's call below, and the devices' writes are
    // absent here. An element sent down both roads would show up in one of the two lists.
    EXPECT_EQ(MemorySource::Get().TakeCalls(), std::vector<std::string>{"Set(memory-source,/name,Main)"});
    EXPECT_EQ(TakeModelCalls(), std::vector<std::string>{"SetParametersByPath(dev-a:2|dev-b:1)"});
    // Numbers are stored as text with six decimals, so -1 is kept as "-1.000000". Values sent with
    // the format "string" are kept as they are.
    EXPECT_EQ(model->Value("dev-a", "/gain"), "-1.000000");
    EXPECT_EQ(model->Value("dev-a", "/name"), "Front");
    EXPECT_EQ(model->Value("dev-b", "/gain"), "4.000000");
}

// The bad element stands last, behind one good write for each road. Were elements written while
// the list is still being parsed, those two would already have left a trace.
TEST_F(ParamBulkCommandsTest, ARefusedElementWritesNothingAtAll)
{
    const QJsonObject data{
        {"parameters", QJsonArray{Write(Source, "/name", "string", "Main"), Write("dev-a", "/gain", "number", 1),
                                  QJsonObject{{"idInfo", IdInfo("dev-b", "/gain")}, {"format", "number"}}}}};
    const HandlerResponse response = Run(&ParamBulkCommands::SetParameters, data, "SET_PARAMETERS");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(Message(response), "Error: SET_PARAMETERS request invalid, value field must not be empty");
    EXPECT_TRUE(Logged("Error occurred in SET_PARAMETERS, unable to parse value from message"));
    EXPECT_TRUE(MemorySource::Get().TakeCalls().empty());
    EXPECT_TRUE(TakeModelCalls().empty());
    // "Venue" is the value from before the request, where the first element asked for "Main".
    EXPECT_EQ(MemorySource::Get().Value("/name"), "Venue");
}

// The status follows from failures against writes asked for: 0 of 0 gives 200, 1 of 3 and 2 of 3
// give 206, and 2 of 2 gives 500. The failed devices are listed for 206 only.
TEST_F(ParamBulkCommandsTest, FailedWritesAreCountedAgainstTheWritesAskedFor)
{
    struct Case {
        const char* name;
        QJsonArray parameters;
        int status;
        std::string message;
        // Undefined means that the key must be absent, since QJsonObject::value returns Undefined
        // for a key it does not hold. An empty array in the reply would not match it.
        QJsonValue failed;
    };
    const Case cases[] = {
        {"none", {}, 200, "SET_PARAMETERS successful", QJsonValue::Undefined},
        {"one of three",
         {Write("dev-a", "/gain", "number", 1), Write(Source, "/refused", "string", "x"),
          Write("dev-b", "/gain", "number", 2)},
         206,
         "Error: SET_PARAMETERS failed on some of the specified parameters",
         QJsonArray{Source}},
        // The source's failures first, then the model client's.
        {"two of three",
         {Write("dev-gone", "/gain", "number", 1), Write(Source, "/refused", "string", "x"),
          Write("dev-b", "/gain", "number", 2)},
         206,
         "Error: SET_PARAMETERS failed on some of the specified parameters",
         QJsonArray{Source, "dev-gone"}},
        {"all",
         {Write("dev-gone", "/gain", "number", 1), Write(Source, "/refused", "string", "x")},
         500,
         "Error: SET_PARAMETERS failed on all of the specified parameters",
         QJsonValue::Undefined},
    };
    // The response is new for each case but the model and the source are shared, so the cases look
    // at replies and not at stored values.
    for (const Case& c : cases) {
        const HandlerResponse response =
            Run(&ParamBulkCommands::SetParameters, {{"parameters", c.parameters}}, "SET_PARAMETERS");
        EXPECT_EQ(response.status, c.status) << c.name;
        EXPECT_EQ(Message(response), c.message) << c.name;
        EXPECT_EQ(response.response.value("failedGuids"), c.failed) << c.name;
    }
}

TEST_F(ParamBulkCommandsTest, BulkListsAreBoundedAndMustBeLists)
{
    // Counting up to and including the limit makes one element too many, 10001 for a limit of
    // 10000. Each element is valid by itself, so the length is the one ground for refusal.
    QJsonArray tooMany;
    for (int i = 0; i <= ParamRequests::MaxParametersPerRequest; ++i)
        tooMany.append(Write("dev-a", "/gain", "number", i));
    HandlerResponse set = Run(&ParamBulkCommands::SetParameters, {{"parameters", tooMany}}, "SET_PARAMETERS");
    EXPECT_EQ(set.status, 400);
    EXPECT_EQ(Message(set), "Error: SET_PARAMETERS request invalid, more than 10000 parameters");
    HandlerResponse get = Run(&ParamBulkCommands::GetParameters, {{"parameters", tooMany}}, "GET_PARAMETERS");
    EXPECT_EQ(get.status, 400);
    // Covers both long requests, as the call list has not been taken before in this test.
    EXPECT_TRUE(TakeModelCalls().empty());

    set = Run(&ParamBulkCommands::SetParameters, {{"parameters", "all"}}, "SET_PARAMETERS");
    EXPECT_EQ(set.status, 400);
    EXPECT_EQ(Message(set), "Error occurred in SET_PARAMETERS, parameters field malformed");
    // The two commands differ here. Without a usable list SET_PARAMETERS explains itself in the
    // message, while GET_PARAMETERS answers 400 with no message key at all.
    get = Run(&ParamBulkCommands::GetParameters, {}, "GET_PARAMETERS");
    EXPECT_EQ(get.status, 400);
    EXPECT_FALSE(get.response.contains("message"));
}

TEST_F(ParamBulkCommandsTest, SetParametersByPathWritesOnePathOnEveryListedDevice)
{
    // Takes the value as a QJsonValue, so that the same builder can make the malformed request
    // with the text "loud" under the format "number".
    const auto byPath = [](QJsonArray guids, const QString& path, const QJsonValue& value) {
        return QJsonObject{
            {"idInfo", QJsonObject{{"deviceGuids", guids}, {"path", path}}}, {"format", "number"}, {"value", value}};
    };
    HandlerResponse response = Run(&ParamBulkCommands::SetParametersByPath,
                                   byPath({"dev-b", Source, "dev-a"}, "/gain", 3), "SET_PARAMETERS_BY_PATH");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Message(response), "SET_PARAMETERS_BY_PATH successful");
    EXPECT_EQ(MemorySource::Get().TakeCalls(), std::vector<std::string>{"Set(memory-source,/gain,3.000000)"});
    // The devices keep the order of the request here, dev-b before dev-a, unlike SET_PARAMETERS,
    // which groups its elements by guid. The source is taken out of the list and written by
    // itself.
    EXPECT_EQ(TakeModelCalls(), std::vector<std::string>{"SetParameterOnDevice(dev-b|dev-a,/gain,3.000000,number)"});

    // Both roads refuse this path, so 2 of 2 writes fail and the status is 500 rather than 206.
    response = Run(&ParamBulkCommands::SetParametersByPath, byPath({Source, "dev-a"}, "/refused", 1),
                   "SET_PARAMETERS_BY_PATH");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Message(response), "Error: SET_PARAMETERS_BY_PATH failed on all of the specified parameters");

    // The same field sequence as the single write, after the device list.
    response =
        Run(&ParamBulkCommands::SetParametersByPath, byPath({"dev-a"}, "/gain", "loud"), "SET_PARAMETERS_BY_PATH");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(Message(response), "Error: SET_PARAMETERS_BY_PATH request invalid, value field is malformed");
    EXPECT_TRUE(Logged("Error occurred in SET_PARAMETERS_BY_PATH, unable to parse value from message"));

    // The device list is given as a bare text instead of an array. The request is refused at the
    // ids, before its valid format and value matter.
    response = Run(&ParamBulkCommands::SetParametersByPath,
                   {{"idInfo", QJsonObject{{"deviceGuids", "dev-a"}}}, {"format", "number"}, {"value", 1}},
                   "SET_PARAMETERS_BY_PATH");
    EXPECT_EQ(response.status, 400);
    EXPECT_TRUE(Logged("Error occurred in SET_PARAMETERS_BY_PATH, unable to parse paramIds from message"));
    // Empties both call logs, so that the two emptiness checks at the end speak of the last
    // request alone and not of the refused writes further up.
    TakeModelCalls();
    MemorySource::Get().TakeCalls();

    // An empty device list is a success with nothing to do. It must not reach the model client as
    // a call without devices.
    response = Run(&ParamBulkCommands::SetParametersByPath, byPath({}, "/gain", 1), "SET_PARAMETERS_BY_PATH");
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(TakeModelCalls().empty());
    EXPECT_TRUE(MemorySource::Get().TakeCalls().empty());
}

// The reply order is the source, then dev-a, then dev-b, whatever the request says. Within one
// device the request order stays, so "/label" comes before "/name" for dev-a.
TEST_F(ParamBulkCommandsTest, GetParametersListsTheSourceFirstThenDevicesByGuid)
{
    const auto read = [](const QString& guid, const QString& path, const QString& format) {
        return QJsonObject{{"idInfo", IdInfo(guid, path)}, {"format", format}};
    };
    const QJsonObject data{
        {"parameters", QJsonArray{read("dev-b", "/gain", "number"), read("dev-a", "/label", "number"),
                                  read(Source, "/gain", "number"), read("dev-a", "/name", "string")}}};
    const HandlerResponse response = Run(&ParamBulkCommands::GetParameters, data, "GET_PARAMETERS");
    EXPECT_EQ(response.status, 206);
    EXPECT_EQ(Message(response), "Warning: Some of the retrieved values couldn't be converted to specified format, "
                                 "these values are instead provided as strings");
    const QJsonArray results = response.response.value("parameters").toArray();
    // Fatal on purpose: the lookups below index into this array.
    ASSERT_EQ(results.size(), 4);
    const auto at = [&](int i) { return results[i].toObject(); };
    EXPECT_EQ(at(0).value("idInfo").toObject(), IdInfo(Source, "/gain"));
    EXPECT_EQ(at(0).value("value").toDouble(), -3.0);
    EXPECT_EQ(at(1).value("idInfo").toObject(), IdInfo("dev-a", "/label"));
    // "abc" was asked for as a number. It is handed over as text and turns the whole reply into a
    // 206, while the other three values keep their types.
    EXPECT_EQ(at(1).value("value").toString(), "abc");
    EXPECT_EQ(at(2).value("idInfo").toObject(), IdInfo("dev-a", "/name"));
    EXPECT_EQ(at(2).value("value").toString(), "Left");
    EXPECT_EQ(at(3).value("idInfo").toObject(), IdInfo("dev-b", "/gain"));
    EXPECT_EQ(at(3).value("value").toDouble(), 2.0);
    EXPECT_EQ(TakeModelCalls(), std::vector<std::string>{"GetParameterValue(dev-a:2|dev-b:1)"});

    // A refused element answers the parser's refusal and nothing else.
    const HandlerResponse refused = Run(
        &ParamBulkCommands::GetParameters,
        {{"parameters", QJsonArray{read("dev-a", "/gain", "number"), QJsonObject{{"idInfo", IdInfo("dev-a", "/x")}}}}},
        "GET_PARAMETERS");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(Message(refused), "Error: GET_PARAMETERS request invalid, format field must not be empty");
    EXPECT_FALSE(refused.response.contains("parameters"));
}

TEST_F(ParamBulkCommandsTest, WithoutAModelClientTheSourceWritesStandAndTheRequestFails)
{
    // Takes the model client away, which the commands then report as "no model client". The raw
    // pointer is cleared along with it, so that nothing below goes through it.
    slot.reset();
    model = nullptr;
    const QJsonObject data{
        {"parameters", QJsonArray{Write(Source, "/name", "string", "Main"), Write("dev-a", "/gain", "number", 1)}}};
    HandlerResponse response;
    bulk.SetParameters(response, data, "SET_PARAMETERS");
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(Message(response), "Error: SET_PARAMETERS failed, internal exception thrown: no model client");
    // The source is written before the model client is needed, and that write is not rolled back
    // when the request then fails with 500.
    EXPECT_EQ(MemorySource::Get().Value("/name"), "Main");
}

} // namespace
