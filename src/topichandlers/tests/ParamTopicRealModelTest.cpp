// The "PARAMETER" topic over a WebSocket on loopback with the model client's implementation in the
// model slot: simulated loudspeakers built from the project's definition and design files, set,
// read, described and stepped singly and in bulk, next to the venue model on its own road.
#include "modelclient_testsupport/implmodel.h"
#include "paramtopicfixture.h"
#include "venue/capabilities.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <string>

using namespace ParamTopicTest;

namespace {

// Path of the gain both tests' devices carry. A freshly added loudspeaker reads 0.0 here, which
// the first test uses to show that writing one device leaves the other alone.
constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";
constexpr const char* Name = "/configuration/device/name";

// Puts a real model with two simulated loudspeakers behind the topic before each test. Requests
// name them by the guids sim-1 and sim-2. The guid sim-9 is deliberately never added, so the tests
// can use it as the unknown device.
class ParamRealModelCase : public ParamTopicFixture {
protected:
    void SetUpModel() override
    {
        // Both raw pointers must be taken before the move below, because owned is empty
        // afterwards. From then on the server's side holds the object, and real and model only
        // observe it.
        auto owned = std::make_unique<CoreTest::ImplModel>();
        real = owned.get();
        model = owned.get();
        Server().SetModelInterface(std::move(owned));
        real->SetModelStorageRoot((temp / "storage").string());
        // The library has to be loaded before the class name is looked up below, since the lookup
        // supplies the design file and object files the devices are built from.
        Capabilities::GetInstance().LoadCapabilities(":/device-definitions/capability-library.json",
                                                     QString::fromUtf8(MALVENT_RESOURCES_DIR));
        const DeviceCapabilities t4 = Capabilities::GetInstance().GetByClassName("tavrin.odalin.t4");
        std::vector<std::string> objects;
        for (const QString& file : t4.objectFiles)
            objects.push_back(file.toStdString());
        // Each pair is the device's name followed by its guid: reading the name parameter of sim-1
        // gives SPK-1.
        ASSERT_TRUE(real->AddSimulatedDevice({{"SPK-1", "sim-1"}, {"SPK-2", "sim-2"}}, t4.designFile.toStdString(),
                                             objects, {}, {}, failed));
    }
    // Reads one value through the topic.
    QJsonValue Read(const QString& guid, const QString& path, const QString& format = "number")
    {
        // Ask hands back the reply, so a Read placed after a write or a bump also shows what that
        // earlier request did to the model.
        const QJsonObject reply =
            Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(guid, path)}, {"format", format}});
        // This has to be an EXPECT, because the ASSERT macros of GoogleTest return without a value
        // and do not compile in a function that returns one.
        EXPECT_EQ(Status(reply), 200) << Message(reply);
        return reply.value("value");
    }

    // Non-owning view of the model under its concrete type, needed for the storage root and the
    // simulated devices.
    CoreTest::ImplModel* real = nullptr;
    std::vector<std::string> failed;
};

// The steps build on each other: sim-1 has to stand at -6.5 when the refusals and again when the
// bumps begin, and the step size read midway serves every later bump check.
TEST_F(ParamRealModelCase, SetGetDescribeAndBumpASimulatedLoudspeaker)
{
    QJsonObject reply =
        Ask({{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("sim-1", Gain)}, {"format", "number"}, {"value", -6.5}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    // An exact comparison is fine here because -6.5 has an exact binary form. The bump checks
    // further down allow a tolerance, as a multiple of the step may not have one.
    EXPECT_EQ(Read("sim-1", Gain).toDouble(), -6.5);
    EXPECT_EQ(Read("sim-2", Gain).toDouble(), 0.0); // the other device is its own
    // Only the start of the text is pinned, so digits or a unit after the number do not matter.
    EXPECT_TRUE(Read("sim-1", Gain, "string").toString().startsWith("-6.5"))
        << Read("sim-1", Gain, "string").toString().toStdString();
    EXPECT_EQ(Read("sim-1", Name, "string").toString(), "SPK-1");

    // What the model knows of the device's parameters refuses a write at once, and nothing changes.
    const struct {
        const char* path;
        const char* format;
        double value;
        // Just the beginning of the expected message. For 999 it stops before the limits, so the
        // test does not depend on the design's actual range, while the normalised case spells out
        // 0 to 1.
        std::string message;
    } refused[] = {
        {"/no/such/path", "number", 1, "Error: SET_PARAMETER refused, the device has no parameter /no/such/path"},
        {"/no/such/path", "string", 1, "Error: SET_PARAMETER refused, the device has no parameter /no/such/path"},
        {Gain, "number", 999, "Error: SET_PARAMETER refused, the value 999 is outside the range "},
        {Gain, "number", -999, "Error: SET_PARAMETER refused, the value -999 is outside the range "},
        {Gain, "norm", 1.5, "Error: SET_PARAMETER refused, the value 1.5 is outside the range 0 to 1 of "},
    };
    for (const auto& c : refused) {
        // The format is compared through std::string because comparing two char pointers would
        // compare addresses. A "string" case sends the text "1" and ignores the value column.
        reply = Ask({{"command", "SET_PARAMETER"},
                     {"idInfo", IdInfo("sim-1", c.path)},
                     {"format", c.format},
                     {"value", c.format == std::string("string") ? QJsonValue("1") : QJsonValue(c.value)}});
        EXPECT_EQ(Status(reply), 400) << c.path << " " << c.value;
        EXPECT_EQ(Message(reply).substr(0, c.message.size()), c.message) << Message(reply);
        // Read after every refusal, so a write that was refused but still applied shows up at the
        // case that caused it.
        EXPECT_EQ(Read("sim-1", Gain).toDouble(), -6.5) << c.path << " " << c.value;
    }
    // The ends of the range themselves are taken.
    const QJsonObject range = Ask({{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo("sim-1", Gain)}});
    const double highest = range.value("quentaInfo").toObject().value("_max").toString().toDouble();
    reply = Ask(
        {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("sim-1", Gain)}, {"format", "number"}, {"value", highest}});
    EXPECT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Read("sim-1", Gain).toDouble(), highest);
    // Back to -6.5, the starting point of the bump sums below.
    reply =
        Ask({{"command", "SET_PARAMETER"}, {"idInfo", IdInfo("sim-1", Gain)}, {"format", "number"}, {"value", -6.5}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    // An unknown guid on a read is answered with 500 and a general message, unlike the 400 with a
    // specific reason that a refused write to a known device gets.
    reply = Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo("sim-9", Gain)}, {"format", "number"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: CAS failed to return GET request");

    reply = Ask({{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo("sim-1", Gain)}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    const QJsonObject info = reply.value("quentaInfo").toObject();
    EXPECT_EQ(info.value("_name").toString(), "Actual Level");
    EXPECT_FALSE(info.value("_class").toString().isEmpty());
    EXPECT_FALSE(reply.value("parentName").toString().isEmpty());
    const double step = info.value("_step").toString().toDouble();
    // With a step of zero the bump checks would pass without the gain moving, so the test stops
    // here.
    ASSERT_GT(step, 0.0) << info.value("_step").toString().toStdString();

    // Three steps up, then two down, never answered.
    auto bump = [&](const char* mult) {
        const QString id = "b" + QString::number(++requests);
        // Sent straight over the connection because a bump gets no reply to wait for. The counter
        // gives each request its own id. The Read that follows relies on the bump being handled
        // first.
        connection->Send(connection->Request("PARAMETER", id,
                                             {{"command", "EXEC_PARAMETER"},
                                              {"idInfo", IdInfo("sim-1", Gain)},
                                              {"execCommand", "bump"},
                                              {"args", QJsonArray{QJsonObject{{"key", "mult"}, {"value", mult}}}}}));
    };
    bump("3");
    EXPECT_NEAR(Read("sim-1", Gain).toDouble(), -6.5 + 3 * step, 1e-6);
    bump("-2");
    // The two bumps add up to one step: with a step of 0.5 the gain goes from -6.5 to -5.0 and
    // then to -6.0.
    EXPECT_NEAR(Read("sim-1", Gain).toDouble(), -6.5 + step, 1e-6);
    EXPECT_TRUE(Unanswered({{"command", "EXEC_PARAMETER"},
                            {"idInfo", IdInfo("sim-1", Gain)},
                            {"execCommand", "bump"},
                            {"args", QJsonArray{QJsonObject{{"key", "mult"}, {"value", "1"}}}}}));

    // Bulk: both loudspeakers and the venue on their own roads.
    reply = Ask({{"command", "SET_PARAMETERS"},
                 {"parameters",
                  QJsonArray{QJsonObject{{"idInfo", IdInfo("sim-2", Gain)}, {"format", "number"}, {"value", -3}},
                             QJsonObject{{"idInfo", IdInfo(Venue, Temperature)}, {"format", "number"}, {"value", 25}},
                             QJsonObject{{"idInfo", IdInfo("sim-1", Name)}, {"format", "string"}, {"value", "Left"}},
                             QJsonObject{{"idInfo", IdInfo("sim-9", Gain)}, {"format", "number"}, {"value", 1}}}}});
    // One unknown device makes the result partial, 206, and is listed by guid. The other three
    // writes still take effect, as the bulk read below confirms.
    EXPECT_EQ(Status(reply), 206) << Message(reply);
    EXPECT_EQ(reply.value("failedGuids").toArray(), QJsonArray{"sim-9"});
    reply =
        Ask({{"command", "GET_PARAMETERS"},
             {"parameters", QJsonArray{QJsonObject{{"idInfo", IdInfo("sim-2", Gain)}, {"format", "number"}},
                                       QJsonObject{{"idInfo", IdInfo("sim-1", Name)}, {"format", "string"}},
                                       QJsonObject{{"idInfo", IdInfo(Venue, Temperature)}, {"format", "number"}}}}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    const QJsonArray values = reply.value("parameters").toArray();
    ASSERT_EQ(values.size(), 3);
    // The values are checked in the order of the reply, not of the request: the venue, asked for
    // last, comes first, then sim-1, then sim-2.
    EXPECT_EQ(values[0].toObject().value("value").toDouble(), 25.0);
    EXPECT_EQ(values[1].toObject().value("idInfo").toObject().value("deviceGuid").toString(), "sim-1");
    EXPECT_EQ(values[1].toObject().value("value").toString(), "Left");
    EXPECT_EQ(values[2].toObject().value("value").toDouble(), -3.0);

    // One path and one value for several guids. This overwrites whatever the earlier bumps left,
    // so both devices start the next bump from -12.
    reply = Ask({{"command", "SET_PARAMETERS_BY_PATH"},
                 {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{"sim-1", "sim-2"}}, {"path", Gain}}},
                 {"format", "number"},
                 {"value", -12}});
    EXPECT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Read("sim-1", Gain).toDouble(), -12.0);
    EXPECT_EQ(Read("sim-2", Gain).toDouble(), -12.0);
    EXPECT_TRUE(Unanswered({{"command", "EXEC_PARAMETERS"},
                            {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{"sim-1", "sim-2"}}, {"path", Gain}}},
                            {"execCommand", "bump"},
                            {"args", QJsonArray{QJsonObject{{"key", "mult"}, {"value", "2"}}}}}));
    EXPECT_NEAR(Read("sim-1", Gain).toDouble(), -12.0 + 2 * step, 1e-6);
    // The step was read from sim-1 but holds for sim-2 too, since both are built from the same
    // design file.
    EXPECT_NEAR(Read("sim-2", Gain).toDouble(), -12.0 + 2 * step, 1e-6);
}

TEST_F(ParamRealModelCase, PresetsGoThroughTheModelsOwnPresets)
{
    // Each simulated loudspeaker's presets object keeps its presets in the device's folder: a new
    // preset is stored without a word and listed with its checksum; a missing one is refused.
    EXPECT_TRUE(Unanswered({{"command", "EXEC_PARAMETER"},
                            {"idInfo", IdInfo("sim-1", "")},
                            {"execCommand", "new"},
                            {"args", QJsonArray{QJsonObject{{"key", "presetName"}, {"value", "Warm"}}}}}));
    // A new preset gets no reply whether it works or not, so the log is where a failure would
    // show.
    EXPECT_FALSE(log.Has("failed to return 'NEW' request"));
    // Unlike new and recall, list is answered, although it travels under the same command.
    const QJsonObject reply =
        Ask({{"command", "EXEC_PARAMETER"}, {"idInfo", IdInfo("sim-1", "")}, {"execCommand", "list"}});
    EXPECT_EQ(Status(reply), 200);
    const QJsonArray list = reply.value("presetList").toArray();
    // Exactly one entry is expected, and the test stops otherwise because the checks below look
    // into the first element.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].toObject().value("_type").toString(), "Local");
    EXPECT_EQ(list[0].toObject().value("_name").toString(), "Warm");
    EXPECT_FALSE(list[0].toObject().value("_checksum").toString().isEmpty());
    EXPECT_TRUE(Unanswered({{"command", "EXEC_PARAMETER"},
                            {"idInfo", IdInfo("sim-1", "")},
                            {"execCommand", "recall"},
                            {"args", QJsonArray{QJsonObject{{"key", "presetName"}, {"value", "Cold"}}}}}));
    // Cold was never stored. The refused recall stays unanswered as well, so the log entry is what
    // tells it from a successful one.
    EXPECT_TRUE(log.Has("2 Error: VeyraClient failed to return 'RECALL' request"));
}

} // namespace
