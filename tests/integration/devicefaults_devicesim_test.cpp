// Faults a show meets, from a WebSocket page through the real control API server: the model
// control facade in its model slot, its bridge running the real protocol driver towards simulated
// loudspeakers on loopback, and the "PARAMETER", "VEYRA" and "DEVICE_DISCOVERY" topics registered
// as at start-up. A device deleted and added again under its GUID, a write to a loudspeaker that
// has gone, and a set-IP whose MAC the page wrote in another form than the device does.

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "topichandlers/device_discovery_handler.h"
#include "topichandlers/param_handler.h"
#include "topichandlers/veyrahandler.h"
#include "venue/capabilities.h"

#include "serveronsimulator.h"

#include "controlapi_testsupport/serverharness.h"

#include "testsupport/freeport.h"
#include "testsupport/socketfault.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using FacadeTest::Message;
using FacadeTest::Status;

// Not among the values the bridge filters out of a device's pushes.
constexpr const char* Location = "/configuration/device/location";
constexpr const char* Address = "/configuration/network/interface/1/ipv4/ipaddress";
constexpr const char* Sim = "{sim-faults}";
constexpr const char* ClassName = "tavrin.odalin.t4";

QJsonObject IdInfo(const std::string& guid, const char* path)
{
    return QJsonObject{{"deviceGuid", QString::fromStdString(guid)}, {"path", path}};
}

class DeviceFaultsOnSimulator : public FacadeTest::HarnessOnSimulatorFixture {
protected:
    void SetUp() override
    {
        FacadeTest::EnsureApp("devicefaults_devicesim_tests");
        ServerTest::SetUp();
        if (HasFatalFailure())
            return;
        DeviceSim::Options options;
        options.count = 2;
        options.workFolder = (temp / "sim").string();
        // Devices of this process's own: set-IP broadcasts reach the simulators of every test
        // process on the host.
        options.guidSeed = static_cast<std::uint64_t>(::getpid()) * 4 + 3;
        SimulatorOptions(options);
        ASSERT_NO_FATAL_FAILURE(PutFacadeInServer(options));
        // As at start-up: the parameter topic, the object-model topic with the shipped capability
        // library, the discovery topic; then the server.
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        VeyraHandler::GetInstance().Initialize(
            ControlApiServer::GetInstance(), Capabilities::GetInstance(), InternalEventBus::GetInstance(),
            QString::fromUtf8(MALVENT_RESOURCES_DIR), ":/device-definitions/capability-library.json");
        ASSERT_TRUE(DeviceDiscoveryHandler::GetInstance().Initialize(ControlApiServer::GetInstance()));
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));
        ASSERT_NO_FATAL_FAILURE(OpenPage());
    }

    void TearDown() override
    {
        second.reset();
        HarnessOnSimulatorFixture::TearDown();
    }
    // What the loudspeakers of a test do besides the defaults.
    virtual void SimulatorOptions(DeviceSim::Options&) {}

    // Whether the bridge holds the loudspeaker as connected. The discovery topic takes the
    // facade's discovery reports for itself, so they are not followed here.
    bool BridgeConnected(const std::string& guid)
    {
        std::vector<Veyra::CNetDeviceInfo> found;
        facade->GetDiscoveredDevices(found);
        for (const auto& info : found)
            if (info.guid == guid)
                return info.connected;
        return false;
    }

    void DiscoverAndConnect()
    {
        ASSERT_TRUE(DiscoUntil([](const auto& done, std::chrono::seconds limit) { return WaitForQt(done, limit); },
                               driverPort,
                               [this] {
                                   for (const auto& device : devices)
                                       if (!BridgeConnected(device.guid))
                                           return false;
                                   return true;
                               }))
            << "the bridge did not find and connect every device";
    }

    QJsonObject Ask(TestClient& client, const char* topic, const QJsonObject& data)
    {
        return FacadeTest::AskPage(client, topic, "r" + QString::number(++requests), data);
    }
    QJsonObject Ask(const char* topic, const QJsonObject& data) { return Ask(*page, topic, data); }

    QJsonObject AddSimulated()
    {
        return Ask("VEYRA",
                   {{"command", "ADD_SIMULATED_DEVICE"}, {"className", ClassName}, {"name", "Stage"}, {"guid", Sim}});
    }
    QJsonObject Set(TestClient& client, const std::string& guid, const char* path, const QString& value)
    {
        return Ask(
            client, "PARAMETER",
            {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo(guid, path)}, {"format", "string"}, {"value", value}});
    }
    QJsonObject Get(const std::string& guid, const char* path)
    {
        return Ask("PARAMETER", {{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(guid, path)}, {"format", "string"}});
    }
    void Subscribe(TestClient& client, const std::string& guid, const char* path)
    {
        // Never answered.
        client.Send(
            client.Request("PARAMETER", "s" + QString::number(++requests),
                           {{"command", "SUBSCRIBE_PARAMETER"}, {"idInfo", IdInfo(guid, path)}, {"format", "string"}}));
    }

    // The values pushed to a client for one parameter, in order.
    static std::vector<QString> Values(const TestClient& client, const std::string& guid, const char* path)
    {
        std::vector<QString> values;
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject data = message.value("data").toObject();
            if (message.value("topic") == QLatin1String("PARAMETER") &&
                data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                data.value("idInfo").toObject() == IdInfo(guid, path))
                values.push_back(data.value("value").toString());
        }
        return values;
    }
    static bool Last(const TestClient& client, const std::string& guid, const char* path, const QString& value)
    {
        const auto values = Values(client, guid, path);
        return !values.empty() && values.back() == value;
    }

    bool DeviceHolds(std::size_t index, const char* path, const std::string& wanted)
    {
        std::string text;
        return simulator->GetValue(index, path, text, "string") && text == wanted;
    }

    std::uint16_t driverPort = 0;
    std::unique_ptr<TestClient> second;
};

// A device deleted and added again under its GUID: the page that subscribed follows the new
// device, and a page that subscribes in between is never given the deleted device's last value.
TEST_F(DeviceFaultsOnSimulator, ASubscriptionFollowsADeviceDeletedAndAddedAgainUnderItsGuid)
{
    QJsonObject reply = AddSimulated();
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    reply = Get(Sim, Location);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    const QString fresh = reply.value("value").toString();
    ASSERT_NE(fresh, "Front");

    Subscribe(*page, Sim, Location);
    reply = Set(*page, Sim, Location, "Front");
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    ASSERT_TRUE(WaitForQt([&] { return Last(*page, Sim, Location, "Front"); }, std::chrono::seconds(20)))
        << Values(*page, Sim, Location).size();

    reply = Ask("VEYRA", {{"command", "DELETE_SIMULATED_DEVICE"}, {"guid", Sim}, {"name", "Stage"}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_NE(Status(Get(Sim, Location)), 200) << "the deleted device still answers";

    // Subscribed while there is no device: nothing, and above all not the deleted device's value.
    second = std::make_unique<TestClient>();
    ASSERT_TRUE(second->Connect(port));
    Subscribe(*second, Sim, Location);

    reply = AddSimulated();
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    reply = Get(Sim, Location);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(reply.value("value").toString(), fresh) << "the new device took over the deleted one's value";

    // Both pages follow the new device: a set from the page that came in between reaches both.
    reply = Set(*second, Sim, Location, "Wing");
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    ASSERT_TRUE(WaitForQt([&] { return Last(*page, Sim, Location, "Wing") && Last(*second, Sim, Location, "Wing"); },
                          std::chrono::seconds(20)))
        << Values(*page, Sim, Location).size() << " " << Values(*second, Sim, Location).size();
    for (const QString& value : Values(*second, Sim, Location))
        EXPECT_NE(value, "Front") << "the deleted device's value reached the page that came in between";
    const auto first = Values(*page, Sim, Location);
    const auto front = std::find(first.begin(), first.end(), QString("Front"));
    ASSERT_NE(front, first.end());
    EXPECT_EQ(std::find(front + 1, first.end(), QString("Front")), first.end())
        << "the deleted device's value was pushed again";
}

// A write or read for a loudspeaker that has gone answers the page with an error, not success.
TEST_F(DeviceFaultsOnSimulator, ASetToALoudspeakerThatIsNotConnectedAnswersThePageWithAnError)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    const std::string gone = devices[1].guid;
    QJsonObject reply = Set(*page, gone, Location, "Balcony");
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Message(reply), "SET successful");
    ASSERT_TRUE(WaitForQt([&] { return DeviceHolds(1, Location, "Balcony"); }, std::chrono::seconds(20)));

    // The loudspeakers go away; the bridge sees their links close.
    simulator->Stop();
    ASSERT_TRUE(WaitForQt([&] { return !BridgeConnected(gone); }, std::chrono::seconds(30)))
        << "the bridge did not see the loudspeaker go";

    reply = Set(*page, gone, Location, "Wing");
    EXPECT_EQ(Status(reply), 500) << Message(reply);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return SET request");
    reply = Get(gone, Location);
    EXPECT_EQ(Status(reply), 500) << Message(reply);
    EXPECT_EQ(Message(reply), "Error: CAS failed to return GET request");
    // The page's connection and the server carry on.
    EXPECT_EQ(Status(AddSimulated()), 200);
}

// A loudspeaker paired with a simulated one drops its link and comes back: the bridge connects it
// again and subscribes its remembered parameters anew, so the page gets its next change.
TEST_F(DeviceFaultsOnSimulator, APairedLoudspeakerThatDropsItsLinkAndComesBackKeepsThePagesSubscriptions)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    const DeviceSim::DeviceInfo& target = devices[0];
    QJsonObject reply = AddSimulated();
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    reply = Ask("VEYRA", {{"command", "MATCH"},
                          {"simulatedId", Sim},
                          {"physicalId", QString::fromStdString(target.guid)},
                          {"send", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);

    ASSERT_TRUE(simulator->SetValue(0, Location, "Before the drop", "string"));
    Subscribe(*page, target.guid, Location);
    ASSERT_TRUE(
        WaitForQt([&] { return Last(*page, target.guid, Location, "Before the drop"); }, std::chrono::seconds(20)))
        << Values(*page, target.guid, Location).size();

    ASSERT_GT(TestSupport::ShutDownConnections(target.port), 0);
    ASSERT_TRUE(WaitForQt([&] { return !BridgeConnected(target.guid); }, std::chrono::seconds(30)))
        << "the bridge did not see the link drop";
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    ASSERT_TRUE(simulator->SetValue(0, Location, "After the drop", "string"));
    EXPECT_TRUE(
        WaitForQt([&] { return Last(*page, target.guid, Location, "After the drop"); }, std::chrono::seconds(20)))
        << Values(*page, target.guid, Location).size();
    // Still paired.
    Veyra::CSimDeviceInfo info;
    ASSERT_TRUE(facade->GetSimulatedDeviceInfo(Sim, info));
    EXPECT_EQ(info.matchedGuid, target.guid);
}

// A page follows loudspeakers' own parameters in one request of several, as a view asks for its
// rows: each is followed as a subscription of it alone would be, a paired loudspeaker's as an
// unpaired one's.
TEST_F(DeviceFaultsOnSimulator, ABulkSubscriptionOfLoudspeakersOwnParametersFollowsEachOfThem)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    QJsonObject reply = AddSimulated();
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    reply = Ask("VEYRA", {{"command", "MATCH"},
                          {"simulatedId", Sim},
                          {"physicalId", QString::fromStdString(devices[0].guid)},
                          {"send", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);

    QJsonArray parameters;
    for (const auto& device : devices)
        parameters.append(QJsonObject{{"idInfo", IdInfo(device.guid, Location)}, {"format", "string"}});
    // Never answered.
    page->Send(page->Request("PARAMETER", "bulk", {{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", parameters}}));

    const struct {
        std::size_t index;
        const char* value;
    } cases[] = {{0, "Paired, followed in bulk"}, {1, "Unpaired, followed in bulk"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string& guid = devices[c.index].guid;
        // The subscription is made once the request is handled: a new value each try until one
        // is pushed.
        bool followed = false;
        for (int attempt = 1; attempt <= 20 && !followed; ++attempt) {
            const QString value = QString(c.value) + " " + QString::number(attempt);
            ASSERT_TRUE(simulator->SetValue(c.index, Location, value.toStdString(), "string"));
            followed = WaitForQt([&] { return Last(*page, guid, Location, value); }, std::chrono::seconds(1));
        }
        EXPECT_TRUE(followed) << Values(*page, guid, Location).size() << " pushes";
    }
}

// The page may write a MAC in capitals or with dashes: the request still reaches the device, and
// its answer still writes the new address through the paired model.
TEST_F(DeviceFaultsOnSimulator, ASetIpWithTheMacInCapitalsOrWithDashesReachesThePairedModel)
{
    std::string why;
    ASSERT_TRUE(simulator->HearsBroadcasts(why)) << why;
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    // MACs come from the GUIDs, which change from run to run: take a device whose MAC has a letter.
    const auto hasLetter = [](const std::string& mac) {
        return std::any_of(mac.begin(), mac.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
    };
    const std::size_t index = hasLetter(devices[0].mac) ? 0 : 1;
    const std::size_t other = 1 - index;
    if (!hasLetter(devices[index].mac))
        GTEST_SKIP() << "neither simulated MAC has a letter to write in capitals this run";
    const DeviceSim::DeviceInfo& target = devices[index];
    const QString net = QString::fromStdString(target.guid);
    QJsonObject reply = AddSimulated();
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    reply = Ask("VEYRA", {{"command", "MATCH"}, {"simulatedId", Sim}, {"physicalId", net}, {"send", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);

    std::string capitals = target.mac;
    std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::string dashes = capitals;
    std::replace(dashes.begin(), dashes.end(), ':', '-');

    const struct {
        std::string mac;
        const char* ip;
    } cases[] = {{capitals, "127.0.0.61"}, {dashes, "127.0.0.62"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mac);
        const std::size_t before = simulator->SetIpRequests(index).size();
        reply = Ask("DEVICE_DISCOVERY", {{"command", "SET_NETWORK_INFO"},
                                         {"guid", net},
                                         {"mac", QString::fromStdString(c.mac)},
                                         {"ip", c.ip},
                                         {"subnetMask", "255.0.0.0"},
                                         {"gateway", "127.0.0.1"},
                                         {"dhcp", false}});
        ASSERT_EQ(Status(reply), 200) << Message(reply);
        ASSERT_TRUE(WaitForQt([&] { return simulator->SetIpRequests(index).size() > before; }))
            << "the set-IP request did not reach the device";
        const auto request = simulator->SetIpRequests(index).back();
        EXPECT_EQ(request.mac, target.mac);
        EXPECT_EQ(request.ip, c.ip);
        // The answer is this request's: the paired model writes the new address to the device.
        EXPECT_TRUE(WaitForQt([&] { return DeviceHolds(index, Address, c.ip); }, std::chrono::seconds(20)))
            << "the answer did not reach the paired model";
    }
    EXPECT_TRUE(simulator->SetIpRequests(other).empty()) << "a set-IP for another MAC was taken";
}

// Loudspeakers that swallow every request, under the shortest lock-step time-out the program takes.
class SilentLoudspeakers : public DeviceFaultsOnSimulator {
protected:
    void SetUp() override
    {
        // Read by the bridge when it is made.
        ::setenv("MALVENT_LOCK_STEP_TIMEOUT_MS", "5000", 1);
        DeviceFaultsOnSimulator::SetUp();
    }
    void TearDown() override
    {
        DeviceFaultsOnSimulator::TearDown();
        ::unsetenv("MALVENT_LOCK_STEP_TIMEOUT_MS");
    }
    void SimulatorOptions(DeviceSim::Options& options) override { options.faults.dropReply = 1; }
};

// A write the loudspeaker never confirms is not answered as a success: its reply waits, while
// every other request of the page is served, until the lock-step time-out ends the connection,
// and then says the write failed.
TEST_F(SilentLoudspeakers, AWriteTheLoudspeakerNeverConfirmsIsAnsweredWithAnError)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    const std::string silent = devices[0].guid;
    page->Send(page->Request(
        "PARAMETER", "held",
        {{"command", "SET_PARAMETER"}, {"idInfo", IdInfo(silent, Location)}, {"format", "string"}, {"value", "Wing"}}));
    const auto reply = [&]() -> std::optional<QJsonObject> {
        for (const QJsonObject& message : page->Messages())
            if (message.value("commandId") == QLatin1String("held"))
                return message;
        return std::nullopt;
    };
    // Meanwhile the page is served.
    EXPECT_EQ(Status(AddSimulated()), 200);
    EXPECT_EQ(Status(Get(Sim, Location)), 200);
    EXPECT_FALSE(reply().has_value()) << "the write was answered before the loudspeaker could";
    ASSERT_TRUE(WaitForQt([&] { return reply().has_value(); }, std::chrono::seconds(60)))
        << "the write was never answered";
    const QJsonObject answer = *reply();
    EXPECT_EQ(answer.value("status").toInt(), 500);
    const std::string message = answer.value("data").toObject().value("message").toString().toStdString();
    EXPECT_EQ(message.rfind("Error: SET_PARAMETER failed on the device: ", 0), 0u) << message;
    EXPECT_EQ(answer.value("data").toObject().value("command").toString(), "AT_SET_PARAMETER");
    EXPECT_FALSE(DeviceHolds(0, Location, "Wing"));
}

// Loudspeakers that stay away a while when restarted, as one switched off and on.
class RestartedLoudspeakers : public DeviceFaultsOnSimulator {
protected:
    void SimulatorOptions(DeviceSim::Options& options) override { options.firmwareOfflineMs = 8000; }

    // Paired, online and connected: the page's sets go to the loudspeaker.
    bool Mirroring()
    {
        Veyra::CSimDeviceInfo info;
        return facade->GetSimulatedDeviceInfo(Sim, info) && info.online && info.connected;
    }

    // The simulated device, paired with that loudspeaker and taken online without sending.
    void PairOnline(const std::string& guid)
    {
        QJsonObject reply = AddSimulated();
        ASSERT_EQ(Status(reply), 200) << Message(reply);
        reply = Ask("VEYRA", {{"command", "MATCH"},
                              {"simulatedId", Sim},
                              {"physicalId", QString::fromStdString(guid)},
                              {"send", false}});
        ASSERT_EQ(Status(reply), 200) << Message(reply);
        reply = Ask("VEYRA", {{"command", "GO_ONLINE"}, {"simulatedId", Sim}, {"receive", false}});
        ASSERT_EQ(Status(reply), 200) << Message(reply);
        ASSERT_TRUE(WaitForQt([&] { return Mirroring(); }, std::chrono::seconds(30))) << "the pair did not go online";
    }
};

// A set to an online pair while its loudspeaker is away cannot reach it: it is answered with an
// error, never confirmed from the model alone (the loudspeaker's own values would replace it there
// on its return). Once the pair is back online its sets reach the loudspeaker again.
TEST_F(RestartedLoudspeakers, ASetWhileAnOnlinePairsLoudspeakerIsAwayIsRefusedAndNoConfirmedSetIsLost)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    const DeviceSim::DeviceInfo& target = devices[0];
    ASSERT_NO_FATAL_FAILURE(PairOnline(target.guid));

    // Confirmed only once the loudspeaker took it.
    QJsonObject reply = Set(*page, Sim, Location, "Before the restart");
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_TRUE(DeviceHolds(0, Location, "Before the restart"));

    ASSERT_TRUE(simulator->Restart(0));
    ASSERT_TRUE(WaitForQt([&] { return !BridgeConnected(target.guid); }, std::chrono::seconds(30)))
        << "the bridge did not see the loudspeaker go";
    reply = Set(*page, Sim, Location, "While away");
    EXPECT_EQ(Status(reply), 500) << Message(reply);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return SET request");

    // Back with its values: the pair goes online again by itself, and what the page was told
    // holds on the loudspeaker and in the program alike.
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    ASSERT_TRUE(WaitForQt([&] { return Mirroring(); }, std::chrono::seconds(30))) << "the pair did not go online again";
    EXPECT_TRUE(DeviceHolds(0, Location, "Before the restart"));
    EXPECT_TRUE(
        WaitForQt([&] { return Get(Sim, Location).value("value").toString() == QLatin1String("Before the restart"); },
                  std::chrono::seconds(20)))
        << Get(Sim, Location).value("value").toString().toStdString();

    reply = Set(*page, Sim, Location, "After the return");
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_TRUE(DeviceHolds(0, Location, "After the return"));
}

// The design changes while an online pair's loudspeaker is away (the venue's services write the
// model): on its return the pair goes online again sending the model, and the loudspeaker and
// the model both end with the design's value.
TEST_F(RestartedLoudspeakers, AChangeOfTheDesignWhileAnOnlinePairsLoudspeakerIsAwayReachesItOnItsReturn)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    const DeviceSim::DeviceInfo& target = devices[0];
    ASSERT_NO_FATAL_FAILURE(PairOnline(target.guid));
    QJsonObject reply = Set(*page, Sim, Location, "Before the restart");
    ASSERT_EQ(Status(reply), 200) << Message(reply);

    ASSERT_TRUE(simulator->Restart(0));
    ASSERT_TRUE(WaitForQt([&] { return !BridgeConnected(target.guid); }, std::chrono::seconds(30)))
        << "the bridge did not see the loudspeaker go";
    ASSERT_TRUE(facade->SetParameter(Sim, Location, "Changed in the design", "string"));

    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    ASSERT_TRUE(WaitForQt([&] { return Mirroring(); }, std::chrono::seconds(30))) << "the pair did not go online again";
    EXPECT_TRUE(WaitForQt([&] { return DeviceHolds(0, Location, "Changed in the design"); }, std::chrono::seconds(20)));
    std::string held;
    simulator->GetValue(0, Location, held, "string");
    EXPECT_EQ(held, "Changed in the design");
    // The model takes the loudspeaker's answers again once the pair is back online.
    EXPECT_TRUE(WaitForQt(
        [&] { return Get(Sim, Location).value("value").toString() == QLatin1String("Changed in the design"); },
        std::chrono::seconds(20)))
        << Get(Sim, Location).value("value").toString().toStdString();
}

} // namespace
