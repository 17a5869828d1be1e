// The "PARAMETER" topic on its two device roads, from a WebSocket page on loopback: a simulated
// loudspeaker held by the model control client, and a loudspeaker of tools/devicesim found and
// connected by the facade over the real driver (paired with a simulated one and online, or
// reached by its own GUID). Set, get, describe and bump, singly and in bulk, through the control
// API server with the facade in its model slot.

#include "serveronsimulator.h"
#include "t4classfiles.h"

#include "qlink/device/program_access.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <chrono>
#include <cmath>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using FacadeTest::Message;
using FacadeTest::Status;

constexpr const char* Level = "/Audio/User/Gain/Group 3/Actual Level";
// Not among the values the bridge filters out of a device's pushes.
constexpr const char* Location = "/configuration/device/location";
constexpr const char* LocalSim = "{sim-local}";
constexpr const char* NetSim = "{sim-net}";

QJsonObject IdInfo(const std::string& guid, const char* path)
{
    return QJsonObject{{"deviceGuid", QString::fromStdString(guid)}, {"path", path}};
}

class ParamTopicOnDevices : public FacadeTest::ServerOnSimulatorFixture {
protected:
    ParamTopicOnDevices() : ServerOnSimulatorFixture("paramtopic_devicesim_tests", 2) {}

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ServerOnSimulatorFixture::SetUp());
        for (const char* guid : {LocalSim, NetSim})
            ASSERT_TRUE(facade->AddSimulatedDevice(guid, guid,
                                                   std::string(DEVICESIM_RESOURCES_DIR) +
                                                       "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
                                                   DeviceSimTest::ClassFiles(), {}, {}));
        ASSERT_NO_FATAL_FAILURE(OpenPage());
    }

    // Every loudspeaker found and connected; the second simulated device paired with the first
    // loudspeaker and online.
    void ConnectAndPair()
    {
        ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
        ASSERT_TRUE(facade->MatchDevice(NetSim, devices[0].guid, true));
        ASSERT_TRUE(facade->GoOnline(NetSim, false, 50, 2000, false, 1));
        ASSERT_TRUE(WaitForQt(
            [&] {
                bool online = false;
                facade->Implementation().WithSimInfo(NetSim,
                                                     [&](Veyra::CSimDeviceInfo& info) { online = info.online; });
                return online;
            },
            std::chrono::seconds(20)))
            << "the pair did not go online";
    }

    // One request and its reply's "data" with "status" copied in; empty when none came.
    QJsonObject Ask(const QJsonObject& data)
    {
        return FacadeTest::AskPage(*page, "PARAMETER", "c" + QString::number(++requests), data);
    }
    // Sends a request that is never answered; returns once a later one was (replies keep order).
    bool Unanswered(const QJsonObject& data)
    {
        const QString id = "u" + QString::number(++requests);
        page->Send(page->Request("PARAMETER", id, data));
        if (Ask({{"command", "PROBE"}}).isEmpty())
            return false;
        for (const QJsonObject& message : page->Messages())
            if (message.value("commandId") == id)
                return false;
        return true;
    }

    QJsonObject Set(const std::string& guid, const char* path, const QJsonValue& value, const char* format = "number")
    {
        return Ask(
            {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo(guid, path)}, {"format", format}, {"value", value}});
    }
    QJsonObject Get(const std::string& guid, const char* path, const char* format = "number")
    {
        return Ask({{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(guid, path)}, {"format", format}});
    }
    QJsonObject Bump(const std::string& guid, const char* path, const char* steps)
    {
        return {{"command", "EXEC_PARAMETER"},
                {"idInfo", IdInfo(guid, path)},
                {"execCommand", "bump"},
                {"args", QJsonArray{QJsonObject{{"key", "mult"}, {"value", steps}}}}};
    }
    // The step of the level, as the topic describes it.
    double LevelStep(const std::string& guid)
    {
        const QJsonObject reply = Ask({{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo(guid, Level)}});
        EXPECT_EQ(Status(reply), 200) << Message(reply);
        const QJsonObject info = reply.value("quentaInfo").toObject();
        EXPECT_EQ(info.value("_name").toString(), "Actual Level");
        EXPECT_FALSE(reply.value("parentName").toString().isEmpty());
        const double step = info.value("_step").toString().toDouble();
        EXPECT_GT(step, 0.0);
        return step;
    }
    bool DeviceHolds(std::size_t index, const char* path, double expected)
    {
        std::string text;
        return simulator->GetValue(index, path, text, "number") && !text.empty() &&
               std::fabs(std::stod(text) - expected) < 1e-6;
    }
};

TEST_F(ParamTopicOnDevices, ASimulatedLoudspeakerIsSetReadDescribedAndStepped)
{
    QJsonObject reply = Set(LocalSim, Level, -6.5);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Message(reply), "SET successful");
    reply = Get(LocalSim, Level);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(reply.value("value").toDouble(), -6.5);
    EXPECT_EQ(reply.value("command").toString(), "AT_GET_PARAMETER");
    EXPECT_EQ(Get(NetSim, Level).value("value").toDouble(), 0.0); // the other device is its own

    const double step = LevelStep(LocalSim);
    ASSERT_TRUE(Unanswered(Bump(LocalSim, Level, "2")));
    EXPECT_DOUBLE_EQ(Get(LocalSim, Level).value("value").toDouble(), -6.5 + 2 * step);
    // "BUMP" is not the exec word: nothing moves.
    QJsonObject upper = Bump(LocalSim, Level, "5");
    upper.insert("execCommand", "BUMP");
    ASSERT_TRUE(Unanswered(upper));
    EXPECT_DOUBLE_EQ(Get(LocalSim, Level).value("value").toDouble(), -6.5 + 2 * step);

    // A path the device does not have: the model client's refusals.
    reply = Ask({{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo(LocalSim, "/No/Such")}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return GetParameterProperties request");
    reply = Set(LocalSim, "/No/Such", 1);
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: SET_PARAMETER refused, the device has no parameter /No/Such");

    // In bulk: two writes and a read of both devices, GUIDs in ascending order.
    reply = Ask({{"command", "SET_PARAMETERS"},
                 {"parameters",
                  QJsonArray{QJsonObject{{"idInfo", IdInfo(NetSim, Level)}, {"format", "number"}, {"value", -3}},
                             QJsonObject{{"idInfo", IdInfo(LocalSim, Level)}, {"format", "number"}, {"value", -9}}}}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Message(reply), "SET_PARAMETERS successful");
    reply = Ask({{"command", "GET_PARAMETERS"},
                 {"parameters", QJsonArray{QJsonObject{{"idInfo", IdInfo(NetSim, Level)}, {"format", "number"}},
                                           QJsonObject{{"idInfo", IdInfo(LocalSim, Level)}, {"format", "number"}}}}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    const QJsonArray values = reply.value("parameters").toArray();
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values[0].toObject().value("idInfo").toObject().value("deviceGuid").toString(), LocalSim);
    EXPECT_EQ(values[0].toObject().value("value").toDouble(), -9.0);
    EXPECT_EQ(values[1].toObject().value("value").toDouble(), -3.0);

    // Both stepped down by one in one bulk exec, which never answers.
    ASSERT_TRUE(Unanswered({{"command", "EXEC_PARAMETERS"},
                            {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{LocalSim, NetSim}}, {"path", Level}}},
                            {"execCommand", "bump"},
                            {"args", QJsonArray{QJsonObject{{"key", "mult"}, {"value", "-1"}}}}}));
    EXPECT_DOUBLE_EQ(Get(LocalSim, Level).value("value").toDouble(), -9.0 - step);
    EXPECT_DOUBLE_EQ(Get(NetSim, Level).value("value").toDouble(), -3.0 - step);
}

TEST_F(ParamTopicOnDevices, ALoudspeakerOnTheNetworkIsSetReadDescribedAndStepped)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAndPair());

    // The online simulated device sends its writes to the loudspeaker; the reply comes once the
    // loudspeaker took the value.
    QJsonObject reply = Set(NetSim, Level, -4.5);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Message(reply), "SET successful");
    EXPECT_TRUE(DeviceHolds(0, Level, -4.5));
    // What its simulated device knows of the parameters refuses a write at once: nothing is sent.
    reply = Set(NetSim, "/Audio/User/Gain/Nope", 1);
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: SET_PARAMETER refused, the device has no parameter /Audio/User/Gain/Nope");
    reply = Set(NetSim, Level, 999);
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply).rfind("Error: SET_PARAMETER refused, the value 999 is outside the range ", 0), 0u)
        << Message(reply);
    EXPECT_TRUE(DeviceHolds(0, Level, -4.5));

    // A step of the online simulated device is the loudspeaker's.
    const double step = LevelStep(NetSim);
    ASSERT_TRUE(Unanswered(Bump(NetSim, Level, "2")));
    EXPECT_TRUE(WaitForQt([&] { return DeviceHolds(0, Level, -4.5 + 2 * step); }, std::chrono::seconds(20)));

    // A read of a loudspeaker by its own GUID is a request: the reply names the parameter, and the
    // device's answer reaches the page that subscribed it.
    const std::string loose = devices[1].guid;
    ASSERT_TRUE(simulator->SetValue(1, Location, "Balcony", "string"));
    page->Send(
        page->Request("PARAMETER", "sub",
                      {{"command", "SUBSCRIBE_PARAMETER"}, {"idInfo", IdInfo(loose, Location)}, {"format", "string"}}));
    reply = Get(loose, Location, "string");
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(reply.value("idInfo").toObject(), IdInfo(loose, Location));
    EXPECT_TRUE(WaitForQt(
        [&] {
            for (const QJsonObject& message : page->Messages()) {
                const QJsonObject data = message.value("data").toObject();
                if (data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                    data.value("idInfo").toObject() == IdInfo(loose, Location) && data.value("value") == "Balcony")
                    return true;
            }
            return false;
        },
        std::chrono::seconds(20)));

    // Written directly, by its own GUID and in bulk; the model client holds no description of it.
    // The reply waits for the loudspeaker's answer: it took the value, or says why not.
    reply = Set(loose, Level, -2);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_TRUE(DeviceHolds(1, Level, -2.0));
    reply = Set(loose, "/Audio/User/Gain/Nope", 1);
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply).rfind("Error: SET_PARAMETER failed on the device: ", 0), 0u) << Message(reply);
    EXPECT_NE(Message(reply).find("Nope"), std::string::npos) << Message(reply);
    EXPECT_TRUE(DeviceHolds(1, Level, -2.0));
    reply = Ask(
        {{"command", "SET_PARAMETERS_BY_PATH"},
         {"idInfo", QJsonObject{{"deviceGuids", QJsonArray{QString::fromStdString(loose), NetSim}}, {"path", Level}}},
         {"format", "number"},
         {"value", -1}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_TRUE(WaitForQt([&] { return DeviceHolds(0, Level, -1.0) && DeviceHolds(1, Level, -1.0); },
                          std::chrono::seconds(20)));
    reply = Ask({{"command", "GET_PARAMETER_INFO"}, {"idInfo", IdInfo(loose, Level)}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return GetParameterProperties request");
}

} // namespace
