// Handler utilities: field readers and parsers with missing, mistyped and empty fields in both
// forms, device resolution, error replies, serialisers, and simulated devices added and deleted
// with their bus events, against an in-memory model handed to them.
#include "controlapi_testsupport/pushserverfixture.h"

#include "handlers/handler_utils.h"
#include "handlers/publisherobservers.h"

#include "controlapi_testsupport/memorymodel.h"

#include "caslogging.h"
#include "devicesbyguid.h"
#include "internaleventbus.h"
#include "parameters/parameterlistener.h"
#include "parameters/parametersubscriptionengine.h"

#include "testsupport/linecapture.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>

using ControlApiTest::MemoryModel;
using namespace handler_utils;

namespace {

// The command name passed to the utilities under test. It is built into the expected messages,
// which shows that the name given by the caller is the one reported.
const QString Cmd = "GET_PARAMETER";

// Hears the device events of the bus; registered once, as the bus never lets a receiver go.
class DeviceEvents : public InternalEventHandler {
public:
    // The one receiver lives as long as the program, because the bus keeps pointing to it. Both
    // statics are initialised on the first call only, so a later call returns the same object
    // without registering it again.
    static DeviceEvents& Get()
    {
        static DeviceEvents events;
        static const bool registered = [] {
            InternalEventBus::GetInstance().Register(InternalEventType::DeviceCreated, &events);
            InternalEventBus::GetInstance().Register(InternalEventType::DeviceDeleted, &events);
            return true;
        }();
        (void)registered;
        return events;
    }
    // Only two event types are registered, so whatever is not a creation is a deletion and the
    // second cast matches the event. Lines read like "created sim-2", in order of arrival.
    void HandleEvent(const InternalEvent& event) override
    {
        // Events may be raised on the server's processing thread while a test reads on its own, so
        // the list is touched only under the lock.
        std::lock_guard<std::mutex> guard(lock);
        if (event.GetType() == InternalEventType::DeviceCreated)
            seen.push_back("created " + static_cast<const DeviceCreatedEvent&>(event).GetGuid().toStdString());
        else
            seen.push_back("deleted " + static_cast<const DeviceDeletedEvent&>(event).GetGuid().toStdString());
    }
    // Returns the events seen since the last call and empties the list in one step. Each check
    // therefore covers only the actions after the previous one.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(seen, {});
    }

private:
    std::mutex lock;
    std::vector<std::string> seen;
};

class HandlerUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        ASSERT_FALSE(ControlApiServer::GetInstance().IsRunning());
        // Every log line is kept as its level number, a space and the message, so an expected "2
        // Error: ..." checks level and text together. Function names go to a separate list. The
        // callback holds this fixture and has to be removed before the fixture is destroyed.
        CASLogging::SetCasLogCallback([this](CASLogging::LogLevel level, const std::string& message,
                                             const std::string& function, int, const std::string&) {
            log.Add(std::to_string(static_cast<int>(level)) + " " + message);
            functions.Add(function);
        });
        // Handed to every utility that needs a model client, as the handlers hand theirs.
        owned = std::make_unique<MemoryModel>();
        // The raw pointer is what the utilities take; ownership stays with the unique_ptr beside
        // it.
        model = owned.get();
        // The starting model has one simulated device, "sim-1" named "Left", and two discovered
        // ones, "net-1" named "Rack A" and "net-2" also named "Left". The shared name lets tests
        // tell a lookup over all devices from one over discovered devices only.
        model->AddDevice("sim-1", "Left", {{"/gain", "0"}});
        Veyra::CNetDeviceInfo rack("net-1");
        rack.name = "Rack A";
        model->AddDiscoveredDevice(rack);
        Veyra::CNetDeviceInfo twin("net-2");
        twin.name = "Left"; // also the name of the simulated device
        model->AddDiscoveredDevice(twin);
        // The receiver outlives each test, so events left by an earlier one are thrown away here.
        DeviceEvents::Get().Take();
    }
    void TearDown() override
    {
        // Finding devices by GUID or by name is a setting that outlasts the fixture. It is put
        // back to GUID so that a test switching to names does not affect the next one.
        SetDevicesByGuid(true);
        CASLogging::SetCasLogCallback({});
    }

    std::unique_ptr<MemoryModel> owned;
    MemoryModel* model = nullptr;
    // Cleared between steps by the tests, whereas the function names beside it pile up over a
    // whole test.
    TestSupport::LineCapture log;
    TestSupport::LineCapture functions;
};

// The reply for an id that was given but names no known device. An empty id leaves two spaces in
// the middle of the text, and the tests expect exactly that.
QString UnmatchedId(const QString& id)
{
    return "Error: Command " + Cmd + " failed to process: Unable to match id " + id + " to a known device";
}

TEST_F(HandlerUtilsTest, GetStringFieldTestsPresenceOnly)
{
    // The stale text shows that the output is overwritten even when the field is missing and the
    // function returns false.
    QString out = "stale";
    EXPECT_FALSE(GetStringField(out, QJsonObject{}, "name"));
    EXPECT_EQ(out, "");
    struct Case {
        QJsonValue value;
        QString text;
    };
    // A field that is there counts as found whatever its type. The number 5, an object and true
    // all return true with an empty text, because only a JSON string converts to text. A caller
    // that needs a non-empty value must check it itself.
    for (const Case& c : {Case{"text", "text"}, Case{"", ""}, Case{5, ""}, Case{QJsonObject{}, ""}, Case{true, ""}}) {
        out = "stale";
        EXPECT_TRUE(GetStringField(out, QJsonObject{{"name", c.value}}, "name"));
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(HandlerUtilsTest, MandatoryFieldsLogOrReplyWhenAbsentAndPassWhenPresent)
{
    const QString missing = "Error: " + Cmd + " request invalid, format field must not be empty";
    QString out;
    EXPECT_FALSE(ParseBasicMandatoryField(out, {}, "format", Cmd));
    // The form without a response reports through the log, at level 2. The form with a response
    // writes the same text into the reply instead.
    EXPECT_TRUE(log.Has("2 " + missing.toStdString()));
    HandlerResponse response;
    // A member set beforehand shows that the error adds its message to the response and does not
    // replace what is already there.
    response.response.insert("kept", 1);
    log.Clear();
    EXPECT_FALSE(ParseMandatoryStringField(out, {}, "format", Cmd, response));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.response, (QJsonObject{{"kept", 1}, {"message", missing}}));
    EXPECT_TRUE(log.Lines().empty()); // the reply form does not log

    // Although the message says "must not be empty", only absence fails. The number 12 and the
    // empty text both pass and leave an empty output, which is why the expected value is the JSON
    // value's own toString.
    for (const QJsonValue& present : {QJsonValue(12), QJsonValue(""), QJsonValue("number")}) {
        HandlerResponse untouched;
        EXPECT_TRUE(ParseBasicMandatoryField(out, {{"format", present}}, "format", Cmd));
        EXPECT_TRUE(ParseMandatoryStringField(out, {{"format", present}}, "format", Cmd, untouched));
        EXPECT_EQ(out, present.toString());
        // Success leaves the response alone: the default status of 200 and an empty object.
        EXPECT_EQ(untouched.status, 200);
        EXPECT_TRUE(untouched.response.isEmpty());
    }
}

TEST_F(HandlerUtilsTest, PathParsersNeedIdInfoAndItsPath)
{
    const QString noIdInfo = "Error: " + Cmd + " request invalid, idInfo field must not be empty";
    const QString noPath = "Error: " + Cmd + " request invalid, path field in idInfo must not be empty";
    struct Case {
        QJsonObject data;
        bool ok;
        QString message, path;
    };
    // An idInfo that is a text passes the first check because it is present, but it holds no path,
    // so the second message appears. A path of 3 passes with an empty result, by the presence rule
    // of the string reader.
    const std::vector<Case> cases{
        {{}, false, noIdInfo, ""},
        {{{"idInfo", "a text"}}, false, noPath, ""},
        {{{"idInfo", QJsonObject{{"deviceGuid", "g"}}}}, false, noPath, ""},
        {{{"idInfo", QJsonObject{{"path", 3}}}}, true, "", ""},
        {{{"idInfo", QJsonObject{{"path", "/a/b"}}}}, true, "", "/a/b"},
    };
    for (const Case& c : cases) {
        QString path;
        log.Clear();
        EXPECT_EQ(ParsePath(path, c.data, Cmd), c.ok);
        // A failed parse leaves the path empty, also when idInfo itself is missing.
        EXPECT_EQ(path, c.path);
        EXPECT_EQ(log.Has("2 " + c.message.toStdString()), !c.ok);
        HandlerResponse response;
        // Cleared between the two forms, so the empty log checked at the end of the loop belongs
        // to the reply form alone.
        log.Clear();
        EXPECT_EQ(ParseIdAndPath(path, c.data, Cmd, response), c.ok);
        EXPECT_EQ(response.status, c.ok ? 200 : 400);
        EXPECT_EQ(response.response.value("message").toString(), c.message);
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST_F(HandlerUtilsTest, SingleIdsResolveByGuidOrByName)
{
    const QString noIdInfo = "Error: " + Cmd + " request invalid, idInfo field must not be empty";
    // Builds the message for a key missing inside idInfo. Which key is named depends on the mode:
    // "deviceGuid" by GUID and "deviceName" by name, even if the other one was sent.
    const auto noKey = [](const QString& key) {
        return "Error: " + Cmd + " request invalid, " + key + " field in idInfo must not be empty";
    };
    struct Case {
        bool byGuid;
        QJsonObject data;
        int status; // 200: resolved
        QString message;
        DeviceIdPair ids;
    };
    // The status separates two failures: 400 for a field that is missing, 500 for an id that was
    // read but matches nothing. By GUID, "g-1" resolves to itself although the model has no such
    // device, while "" and 7 both read as an empty id and give 500. By name, "Left" gives "sim-1"
    // and not "net-2", so the simulated device wins when a name is shared.
    const std::vector<Case> cases{
        {true, {{"idInfo", QJsonObject{{"deviceGuid", "g-1"}}}}, 200, "", {"g-1", "g-1"}},
        {true, {}, 400, noIdInfo, {}},
        {true, {{"idInfo", "g-1"}}, 400, noKey("deviceGuid"), {}},
        {true, {{"idInfo", QJsonObject{{"deviceName", "Left"}}}}, 400, noKey("deviceGuid"), {}},
        {true, {{"idInfo", QJsonObject{{"deviceGuid", ""}}}}, 500, UnmatchedId(""), {"", ""}},
        {true, {{"idInfo", QJsonObject{{"deviceGuid", 7}}}}, 500, UnmatchedId(""), {"", ""}},
        {false, {{"idInfo", QJsonObject{{"deviceName", "Left"}}}}, 200, "", {"Left", "sim-1"}},
        {false, {{"idInfo", QJsonObject{{"deviceName", "Rack A"}}}}, 200, "", {"Rack A", "net-1"}},
        {false, {{"idInfo", QJsonObject{{"deviceGuid", "sim-1"}}}}, 400, noKey("deviceName"), {}},
        {false, {{"idInfo", QJsonObject{{"deviceName", "Nobody"}}}}, 500, UnmatchedId("Nobody"), {"Nobody", ""}},
    };
    for (const Case& c : cases) {
        SetDevicesByGuid(c.byGuid);
        // The request as compact JSON labels each failure, since the rows have no names of their
        // own.
        const std::string label = QJsonDocument(c.data).toJson(QJsonDocument::Compact).toStdString();
        DeviceIdPair ids;
        HandlerResponse response;
        log.Clear();
        EXPECT_EQ(ParseSingleId(model, ids, c.data, Cmd, response), c.status == 200) << label;
        EXPECT_EQ(response.status, c.status) << label;
        EXPECT_EQ(response.response.value("message").toString(), c.message) << label;
        // After a 400 no id was read, so the pair is not checked. After a 500 its first half holds
        // the id that was asked for and its second half is empty.
        if (c.status != 400) {
            EXPECT_EQ(ids, c.ids) << label;
        }
        // The reply form logs only the failed resolution, at debug level.
        EXPECT_EQ(log.Lines().size(), c.status == 500 ? 1u : 0u) << label;
        if (c.status == 500) {
            EXPECT_EQ(log.Lines()[0], "0 Failed to find guid corresponding to: " + c.ids.first.toStdString());
        }

        // The pair is reset and the log cleared so that the second form, which has no response, is
        // judged on its own.
        ids = {};
        log.Clear();
        EXPECT_EQ(ParseSingleId(model, ids, c.data, Cmd), c.status == 200) << label;
        // Without a response to fill, the same message goes to the log at level 2, and nothing
        // else is logged for a missing field.
        if (c.status == 400) {
            EXPECT_EQ(log.Lines(), std::vector<std::string>{"2 " + c.message.toStdString()}) << label;
        }
        // An unresolved id leaves two lines in this order: the error the reply would have carried,
        // then the debug line from the lookup.
        if (c.status == 500) {
            EXPECT_EQ(log.Lines(), (std::vector<std::string>{"2 " + c.message.toStdString(),
                                                             "0 Failed to find guid corresponding to: " +
                                                                 c.ids.first.toStdString()}))
                << label;
        }
    }
    // The names were collected over all rows. They show that a log line carries the function it
    // came from, with its namespace.
    EXPECT_TRUE(functions.Has("handler_utils::GetGuid"));
    EXPECT_TRUE(functions.Has("handler_utils::ParseSingleId"));
}

TEST_F(HandlerUtilsTest, IdPathAndFormatStopAtTheFirstFailure)
{
    DeviceIdPair ids;
    QString path = "untouched", format;
    HandlerResponse response;
    // Both the format and the path are missing, but the error names the format. So the format is
    // checked before the path, and the path output is never touched.
    const QJsonObject idOnly{{"idInfo", QJsonObject{{"deviceGuid", "g-1"}}}};
    EXPECT_FALSE(ParseIdPathAndFormat(model, ids, path, format, idOnly, Cmd, response));
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(response.response,
              (QJsonObject{{"message", "Error: " + Cmd + " request invalid, format field must not be empty"}}));
    EXPECT_EQ(ids, (DeviceIdPair{"g-1", "g-1"})); // the steps done keep their outputs
    EXPECT_EQ(path, "untouched");

    HandlerResponse ok;
    // The same outputs are used again, and a complete request overwrites what the failed one left
    // in them.
    const QJsonObject full{{"idInfo", QJsonObject{{"deviceGuid", "g-2"}, {"path", "/a"}}}, {"format", "number"}};
    ASSERT_TRUE(ParseIdPathAndFormat(model, ids, path, format, full, Cmd, ok));
    EXPECT_EQ(ids, (DeviceIdPair{"g-2", "g-2"}));
    EXPECT_EQ(path, "/a");
    EXPECT_EQ(format, "number");
    EXPECT_EQ(ok.status, 200);
}

TEST_F(HandlerUtilsTest, DiscoveredDevicesMatchByExactName)
{
    QString guid;
    HandlerResponse response;
    EXPECT_TRUE(MatchDiscoveredDevice(model, guid, "anything", response, Cmd)); // by GUID: the id itself
    EXPECT_EQ(guid, "anything");

    // By name the discovered list is searched. The output still holds "anything" from the call
    // above, so it is cleared first.
    SetDevicesByGuid(false);
    guid.clear();
    EXPECT_TRUE(MatchDiscoveredDevice(model, guid, "Left", response, Cmd));
    EXPECT_EQ(guid, "net-2"); // discovered devices only, unlike GetGuid
    // "rack a" differs from "Rack A" only in case and is not matched, so it fails in the same way
    // as a name nobody has, with status 500 and an empty GUID.
    for (const QString& name : {QString("rack a"), QString("Nobody")}) {
        guid.clear();
        HandlerResponse failed;
        EXPECT_FALSE(MatchDiscoveredDevice(model, guid, name, failed, Cmd));
        EXPECT_EQ(guid, "");
        EXPECT_EQ(failed.status, 500);
        EXPECT_EQ(failed.response.value("message").toString(),
                  "Error: Command " + Cmd + " failed: Unable to match " + name + " to a known discovered device");
    }
    // Makes the model's device lists throw. The matcher must catch that, answer 500 with the
    // exception's text and log the same line.
    model->throwOnDeviceLists = true;
    HandlerResponse thrown;
    EXPECT_FALSE(MatchDiscoveredDevice(model, guid, "Left", thrown, Cmd));
    EXPECT_EQ(thrown.status, 500);
    const QString text = "Error: " + Cmd + " failed, internal exception thrown: bridge list failed";
    EXPECT_EQ(thrown.response.value("message").toString(), text);
    EXPECT_TRUE(log.Has("2 " + text.toStdString()));
}

TEST_F(HandlerUtilsTest, DeviceKindsComeFromTheModelClientsLists)
{
    EXPECT_TRUE(IsDevicePhysical(model, "net-1"));
    EXPECT_FALSE(IsDevicePhysical(model, "sim-1"));
    EXPECT_TRUE(IsDeviceSimulated(model, "sim-1"));
    EXPECT_FALSE(IsDeviceSimulated(model, "net-1"));
    // The beginning of a GUID is not enough; "sim" does not find "sim-1".
    EXPECT_FALSE(IsDeviceSimulated(model, "sim"));
    // When the lists cannot be read, both questions are answered with false and the error is
    // logged. A false result therefore does not prove that the device is absent.
    model->throwOnDeviceLists = true;
    EXPECT_FALSE(IsDevicePhysical(model, "net-1"));
    EXPECT_FALSE(IsDeviceSimulated(model, "sim-1"));
    EXPECT_TRUE(log.Has("2 VeyraClient threw an error while checking discovered device list: bridge list failed"));
    EXPECT_TRUE(log.Has("2 VeyraClient threw an error while checking simulated device list: simulated list failed"));
}

TEST_F(HandlerUtilsTest, ModelClientExceptionsPassWhereTheyAreNotCaught)
{
    SetDevicesByGuid(false);
    model->throwOnDeviceLists = true; // FindGuidByName does not throw: a working lookup
    QString guid;
    // With the lists still throwing, the name resolves to the simulated device, so this lookup
    // does not depend on the two calls that fail.
    EXPECT_TRUE(GetGuid(model, guid, "Left", Cmd));
    EXPECT_EQ(guid, "sim-1");

    HandlerResponse response;
    // With a response, the exception becomes a 500 reply. The form below without one writes the
    // same kind of text to the log at level 2.
    CommandException(response, "SET_PARAMETER", std::runtime_error("boom"));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.response.value("message").toString(),
              "Error: SET_PARAMETER failed, internal exception thrown: boom");
    log.Clear();
    CommandException("SET_PARAMETER", std::runtime_error("bang"));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"2 Error: SET_PARAMETER failed, internal exception thrown: bang"});
}

TEST_F(HandlerUtilsTest, FormattedValuesAreNumbersOnlyForNumberAndNorm)
{
    struct Case {
        QString format, text;
        QJsonValue value;
        bool ok;
    };
    // A leading number is enough, so "12.5abc" becomes 12.5 and " -3" becomes -3. "abc" and "nan"
    // stay texts and return false. "normalized" is not one of the two numeric formats, so its "1"
    // stays a text and counts as success.
    const std::vector<Case> cases{{"number", "12.5abc", 12.5, true}, {"number", " -3", -3, true},
                                  {"norm", "abc", "abc", false},     {"norm", "0.5", 0.5, true},
                                  {"string", "12", "12", true},      {"normalized", "1", "1", true},
                                  {"number", "nan", "nan", false}};
    for (const Case& c : cases) {
        QJsonObject object{{"kept", true}};
        log.Clear();
        EXPECT_EQ(SerializeFormattedValue(c.format, c.text, object), c.ok) << c.text.toStdString();
        // The value is written in every case, also when the conversion fails, and members already
        // in the object are kept.
        EXPECT_EQ(object, (QJsonObject{{"kept", true}, {"value", c.value}})) << c.text.toStdString();
        EXPECT_EQ(log.Has("2 Warning: Retrieved value type cannot be converted to specified format, value is provided "
                          "as a string"),
                  !c.ok);
    }
}

TEST_F(HandlerUtilsTest, ParameterDescriptionsBecomeQuentaInfo)
{
    ParameterProperties p;
    p.name = "Gain";
    p.className = "tavrin.common.gain";
    p.minValue = "-60";
    p.maxValue = "12";
    p.defaultValue = "0";
    p.stepSize = "0.5";
    // The flags are split at each comma and nothing is trimmed: "persist, live, " gives "persist",
    // " live" and " ". Readers of the array have to expect the spaces.
    p.flags = "persist, live, ";
    // Unlike the flags, this text is passed on whole, with its quotes and the trailing comma.
    p.access = "\"rw\", ";
    p.parentName = "Output";
    p.parentClassName = "tavrin.audio.output";
    // The trailing comma makes this invalid JSON as it stands, yet the result is the array of
    // "low" and "high", so the serialiser has to deal with it before parsing.
    p.scale = "[\"low\", \"high\", ]";
    p.enums = {"Off", "On"};
    QJsonObject object;
    SerializeParameterInfo(object, p);
    EXPECT_EQ(object, (QJsonObject{{"parentClassName", "tavrin.audio.output"},
                                   {"parentName", "Output"},
                                   {"quentaInfo", QJsonObject{{"_name", "Gain"},
                                                              {"_class", "tavrin.common.gain"},
                                                              {"_access", "\"rw\", "},
                                                              {"_min", "-60"},
                                                              {"_max", "12"},
                                                              {"_default", "0"},
                                                              {"_step", "0.5"},
                                                              {"_flags", QJsonArray{"persist", " live", " "}},
                                                              {"_enums", QJsonArray{"Off", "On"}},
                                                              {"_scale", QJsonArray{"low", "high"}}}}}));

    struct Case {
        std::string scale;
        QJsonArray expected;
    };
    // An empty text or one that does not parse gives an empty array and no error. In the last row
    // numbers and labels alternate, and -60.0000 arrives as the JSON number -60 while "-60 dB"
    // remains a text.
    for (const Case& c : {Case{"[]", {}}, Case{"", {}}, Case{"not json, ", {}},
                          Case{"[-60.0000,\"-60 dB\", 0.0000,\"0 dB\", ]", {-60, "-60 dB", 0, "0 dB"}}}) {
        p.scale = c.scale;
        // Without flags the array must be empty, not hold one empty text as a plain split of ""
        // would give.
        p.flags.clear();
        // The same object is filled again on each pass, so the new quentaInfo has to replace the
        // previous one.
        SerializeParameterInfo(object, p);
        const QJsonObject info = object.value("quentaInfo").toObject();
        EXPECT_EQ(info.value("_scale").toArray(), c.expected) << c.scale;
        EXPECT_EQ(info.value("_flags").toArray(), QJsonArray{});
    }
}

TEST_F(HandlerUtilsTest, SimulatedDevicesAddedAreAnnouncedInOrderOnlyOnSuccess)
{
    // The model builds devices only from designs it knows. This one is defined, while
    // "designs/missing.xml" below is not and makes the add fail.
    model->DefineDesign("designs/sorvu.xml", {{"/gain", "0"}});
    EXPECT_TRUE(AddSimulatedDevice(model, "Centre", "sim-2", "designs/sorvu.xml", {"obj.xml"}, {}, {}));
    EXPECT_TRUE(model->HasDevice("sim-2"));
    EXPECT_FALSE(AddSimulatedDevice(model, "Other", "sim-3", "designs/missing.xml", {}, {}, {}));
    // One event for two attempts: the failed "sim-3" was not announced.
    EXPECT_EQ(DeviceEvents::Get().Take(), std::vector<std::string>{"created sim-2"});

    std::vector<std::string> failed;
    // Each pair is a name followed by a GUID. The events carry the GUIDs, in the order of the
    // pairs.
    EXPECT_TRUE(
        AddSimulatedDevices(model, {{"name1", "guid1"}, {"name2", "guid2"}}, "designs/sorvu.xml", {}, {}, {}, failed));
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(DeviceEvents::Get().Take(), (std::vector<std::string>{"created guid1", "created guid2"}));

    // One pair's GUID is taken: the model client reports failure and nothing is announced, not
    // even the device it built.
    EXPECT_FALSE(
        AddSimulatedDevices(model, {{"name4", "guid4"}, {"again", "guid1"}}, "designs/sorvu.xml", {}, {}, {}, failed));
    // The GUID that could not be added is reported to the caller. "guid4" is not in the list
    // because it was built, and it stays in the model although the call returned false.
    EXPECT_EQ(failed, std::vector<std::string>{"guid1"});
    EXPECT_TRUE(model->HasDevice("guid4"));
    EXPECT_TRUE(DeviceEvents::Get().Take().empty());
}

TEST_F(HandlerUtilsTest, DeletedSimulatedDevicesAreAnnouncedAndUnsafeGuidsRefused)
{
    // An empty list succeeds without a call to the model, so no deletion is recorded and no event
    // is raised.
    EXPECT_TRUE(DeleteSimulatedDevices(model, {}));
    EXPECT_TRUE(model->Deletions().empty());
    EXPECT_TRUE(DeviceEvents::Get().Take().empty());

    // A GUID that named no device is announced too.
    EXPECT_TRUE(DeleteSimulatedDevices(model, {"sim-1", "never-was"}));
    // Both GUIDs go to the model in one call, not one call each.
    ASSERT_EQ(model->Deletions().size(), 1u);
    EXPECT_EQ(model->Deletions()[0], (std::pair<std::vector<std::string>, bool>{{"sim-1", "never-was"}, true}));
    EXPECT_FALSE(model->HasDevice("sim-1"));
    EXPECT_EQ(DeviceEvents::Get().Take(), (std::vector<std::string>{"deleted sim-1", "deleted never-was"}));

    model->AddDevice("sim-4", "Right", {});
    std::vector<std::string> refused;
    const std::vector<std::string> unsafe{"../../home", "a/b", "..", "", "bad\nguid", "c:\\x"};
    // The valid GUID comes last, after six that are refused. Its deletion shows that a refusal
    // drops only the GUID concerned and the rest of the batch goes ahead.
    std::vector<std::string> batch = unsafe;
    batch.push_back("sim-4");
    // The result is false as soon as one GUID is refused, even though "sim-4" is deleted and
    // announced. The refused ones are listed in the order given, the empty one included.
    EXPECT_FALSE(DeleteSimulatedDevices(model, batch, &refused));
    EXPECT_EQ(refused, unsafe);
    ASSERT_EQ(model->Deletions().size(), 2u);
    EXPECT_EQ(model->Deletions()[1].first, std::vector<std::string>{"sim-4"});
    EXPECT_EQ(DeviceEvents::Get().Take(), std::vector<std::string>{"deleted sim-4"});
    // The line break in the GUID appears as a question mark, so the GUID cannot split the log line
    // in two.
    EXPECT_TRUE(log.Has("2 Refused to delete a simulated device with an invalid GUID: bad?guid"));

    // The list of refused GUIDs is optional. With nothing valid in the batch the call fails and
    // the model's count of deletions stays at two.
    EXPECT_FALSE(DeleteSimulatedDevices(model, {".."}));
    EXPECT_EQ(model->Deletions().size(), 2u); // nothing left to hand to the model client
}

TEST_F(HandlerUtilsTest, WithoutAModelNoNameResolvesAndNoDeviceIsMadeOrDeleted)
{
    // Handed no model: as a model client that knows no device; by GUID an id needs none.
    QString guid;
    // A GUID is returned as it is, without asking a model, so this succeeds even with none.
    EXPECT_TRUE(GetGuid(nullptr, guid, "sim-1", Cmd));
    EXPECT_EQ(guid, "sim-1");
    SetDevicesByGuid(false);
    // The fixture's own model knows both names, one simulated and one discovered. The failures
    // therefore come from the null pointer and show that no other model is looked up in its place.
    for (const QString& id : {QString("Left"), QString("Rack A")}) {
        guid.clear();
        HandlerResponse response;
        EXPECT_FALSE(GetGuid(nullptr, guid, id, Cmd)) << id.toStdString();
        // The form that fills a response turns the failed lookup into the usual 500 reply for an
        // unmatched id.
        EXPECT_FALSE(ResolveDeviceGuid(nullptr, guid, id, response, Cmd)) << id.toStdString();
        EXPECT_EQ(response.status, 500);
        EXPECT_EQ(response.response.value("message").toString(), UnmatchedId(id));
        HandlerResponse discovered;
        EXPECT_FALSE(MatchDiscoveredDevice(nullptr, guid, id, discovered, Cmd)) << id.toStdString();
        EXPECT_EQ(discovered.status, 500);
    }
    SetDevicesByGuid(true);
    EXPECT_FALSE(IsDevicePhysical(nullptr, "net-1"));
    EXPECT_FALSE(IsDeviceSimulated(nullptr, "sim-1"));

    std::string refusal;
    // The refusal carries a reason in words, which is checked because the result alone does not
    // say why.
    EXPECT_FALSE(CanAddSimulatedDevices(nullptr, 1, &refusal));
    EXPECT_EQ(refusal, "no model client");
    // The design is defined in the fixture's model, so an add that reached that model by some
    // other way would succeed and show up as "sim-5" in the check at the end.
    model->DefineDesign("designs/sorvu.xml", {{"/gain", "0"}});
    EXPECT_FALSE(AddSimulatedDevice(nullptr, "Centre", "sim-5", "designs/sorvu.xml", {}, {}, {}));
    std::vector<std::string> failed;
    EXPECT_FALSE(AddSimulatedDevices(nullptr, {{"name6", "sim-6"}}, "designs/sorvu.xml", {}, {}, {}, failed));
    std::vector<std::string> refused;
    EXPECT_FALSE(DeleteSimulatedDevices(nullptr, {"sim-1"}, &refused));
    // With no model, a well-formed GUID counts as refused as well, so the caller learns which
    // devices were not deleted.
    EXPECT_EQ(refused, std::vector<std::string>{"sim-1"});
    EXPECT_TRUE(model->HasDevice("sim-1"));
    EXPECT_FALSE(model->HasDevice("sim-5"));
    EXPECT_TRUE(DeviceEvents::Get().Take().empty());
}

// The device events reach the running server's signals and the subscription engine.
class HandlerUtilsServerTest : public PushTest::PushServerTest {};

// A listener with nothing to do on a change; the test needs only its subscription to exist. The
// GUID is used for both identifying parts of the parameter, and "/gain" is the path the test's
// design defines.
class QuietListener : public ParameterListener {
public:
    explicit QuietListener(const QString& guid) : ParameterListener(ParameterIdentifier(guid, guid, "/gain", "number"))
    {}
    void OnParameterChanged(const QString&, const QString&) override {}
};

TEST_F(HandlerUtilsServerTest, AddingAndDeletingDevicesRaisesTheServersSignalsAndDropsSubscriptions)
{
    ASSERT_TRUE(StartServer());
    // Heard on this thread, where the context object lives.
    QObject context;
    QStringList created, deleted;
    // The events are raised on the processing thread while the context lives on this one, so Qt
    // queues the calls here. The lists are thus used by one thread only, and they fill only while
    // this thread's events are processed, as in the wait below.
    QObject::connect(&Server(), &ControlApiServer::DeviceCreated, &context, [&](QString g) { created << g; });
    QObject::connect(&Server(), &ControlApiServer::DeviceDeleted, &context, [&](QString g) { deleted << g; });
    model->DefineDesign("designs/sorvu.xml", {{"/gain", "1"}});
    // A fresh GUID keeps the count of records apart from any others in the subscription engine,
    // which is shared by the whole process.
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QuietListener listener(guid);
    // Starts at -1, so the 0 expected below must have been read from the engine.
    int records = -1;
    // Everything happens in one block on the processing thread, so the count is read directly
    // after the deletion. The subscription must have succeeded first, or a count of 0 would prove
    // nothing.
    ASSERT_TRUE(OnProcessingThread([&] {
        EXPECT_TRUE(AddSimulatedDevice(model, "Sub", guid.toStdString(), "designs/sorvu.xml", {}, {}, {}));
        EXPECT_TRUE(ParameterSubscriptionEngine::GetInstance().AddSubscription(&listener));
        EXPECT_TRUE(DeleteSimulatedDevices(model, {guid.toStdString()}));
        records = ParameterSubscriptionEngine::GetInstance().RecordCount(guid);
    }));
    EXPECT_EQ(records, 0);
    // The signals arrive after the block has returned, so they are waited for before the lists are
    // compared.
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] { return created.count() == 1 && deleted.count() == 1; }));
    EXPECT_EQ(created, QStringList{guid});
    EXPECT_EQ(deleted, QStringList{guid});
}

} // namespace

// A publisher is subscribed once: the model's answer is kept, and neither a handler that is not
// initialised nor a model that throws changes what was kept.
TEST(InstallPublisherTest, KeepsTheModelsAnswerAndLeavesItOnAFailure)
{
    // Counts how often the install step was reached; nothing else about a publisher matters to the
    // function under test.
    struct Publisher {
        int installs = 0;
    };
    struct Case {
        const char* what;
        bool hasPublisher;
        // The flag's value going in and, further down, coming out. The two differ only when the
        // model has given an answer.
        bool before;
        int answer; // 0 or 1 as the model's answer, -1 for a throw
        bool after;
        bool failed;
    };
    // The first two rows store the model's answer, also when it turns true into false. In the
    // other three there is no answer, so the earlier value stays and the failure is reported: true
    // remains true after a throw, and false remains false.
    const Case cases[] = {
        {"the model takes it", true, false, 1, true, false},
        {"the model refuses it", true, true, 0, false, false},
        {"no publisher yet", false, true, 1, true, true},
        {"the model throws", true, false, -1, false, true},
        {"the model throws after an earlier success", true, true, -1, true, true},
    };
    for (const Case& c : cases) {
        Publisher publisher;
        // Passed by reference and changed in place, so it acts as the handler's memory between
        // attempts.
        bool installed = c.before;
        std::string reason;
        const bool result = InstallPublisher(
            c.hasPublisher ? &publisher : nullptr, installed,
            [&](Publisher& given) {
                // Counted before the throw, so an attempt that fails still counts as one install.
                ++given.installs;
                if (c.answer < 0)
                    throw std::runtime_error("model gone");
                return c.answer == 1;
            },
            [&](const std::exception& error) { reason = error.what(); });
        EXPECT_EQ(installed, c.after) << c.what;
        // The return value repeats the kept flag. After a failure it can thus be true, which means
        // an earlier install still holds and not that this attempt worked.
        EXPECT_EQ(result, c.after) << c.what;
        // The error callback runs for a missing publisher as well as for a throw, but not when the
        // model simply refuses.
        EXPECT_EQ(!reason.empty(), c.failed) << c.what;
        // With no publisher the install step is never reached; otherwise it runs exactly once,
        // with no retry after a failure.
        EXPECT_EQ(publisher.installs, c.hasPublisher ? 1 : 0) << c.what;
    }
}
