// The "PARAMETER" topic on its two device roads, from a WebSocket page on loopback: a simulated
// loudspeaker held by the model control client, and a loudspeaker of tools/devicesim found and
// connected by the facade over the real driver (paired with a simulated one and online, or
// reached by its own GUID). Set, get, describe and bump, singly and in bulk, through the control
// API server with the facade in its model slot.

#include "handlers/param_handler.h"

#include "facade/veyrainterface.h"
#include "gateway/gwmemorymodel.h"
#include "simulator.h"

#include "device/program_access.h"
#include "discovery/discovery_service.h"
#include "driver/driver_services.h"
#include "driver/quentadriver.h"

#include "controlapiserver.h"
#include "qttestsupport.h"

#include "testsupport/freeport.h"
#include "testsupport/tempfolder.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <chrono>
#include <cmath>
#include <map>
#include <mutex>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

constexpr const char* Level = "/Audio/User/Gain/Group 3/Actual Level";
// Not among the values the bridge filters out of a device's pushes.
constexpr const char* Location = "/configuration/device/location";
constexpr const char* LocalSim = "{sim-local}";
constexpr const char* NetSim = "{sim-net}";

void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "paramtopic_devicesim_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

std::vector<std::string> ClassFiles()
{
    const std::string root = std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/";
    std::vector<std::string> files;
    for (const char* name :
         {"QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml", "QuentaInterfaceDefinitionFiles/QuentaPresets.xml",
          "OdalinDefinitionFiles/OdalinGroupEQ.xml", "OdalinDefinitionFiles/OdalinDelay.xml",
          "OdalinDefinitionFiles/OdalinGain.xml", "OdalinDefinitionFiles/OdalinAudio.xml",
          "OdalinDefinitionFiles/OdalinSpeaker.xml", "OdalinDefinitionFiles/OdalinSystem.xml",
          "OdalinDefinitionFiles/OdalinLoudspeaker.xml"})
        files.push_back(root + name);
    return files;
}

QJsonObject IdInfo(const std::string& guid, const char* path)
{
    return QJsonObject{{"deviceGuid", QString::fromStdString(guid)}, {"path", path}};
}

class ParamTopicOnDevices : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        EnsureApp();
        ParamHandler::GetInstance().Initialize();
        Quenta::DriverServiceFactories::SetDiscovery({});
        DeviceSim::Options options;
        options.count = 2;
        options.workFolder = (folder / "sim").string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        devices = simulator->Devices();

        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
        auto owned = std::make_unique<veyraInterface>(*bridge);
        facade = owned.get();
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
        configuration.className = "Malvent.Gateway";
        ASSERT_TRUE(facade->Configure(configuration)); // no autoconnect classes: every device
        facade->SubscribeDiscovery([this](const Veyra::CNetDeviceInfo& info, bool connected) {
            std::lock_guard<std::mutex> lock(mutex);
            seen[info.guid] = connected;
        });
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.SetModelInterface(std::move(owned));
        serverPort = ControlApiTest::FreePort();
        server.Start((folder / "storage").string(), true, 0, "127.0.0.1", serverPort, folder.string(), 2);
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));

        for (const char* guid : {LocalSim, NetSim})
            ASSERT_TRUE(facade->AddSimulatedDevice(guid, guid,
                                                   std::string(DEVICESIM_RESOURCES_DIR) +
                                                       "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
                                                   ClassFiles(), {}, {}));
        page = std::make_unique<TestClient>();
        ASSERT_TRUE(page->Connect(serverPort));
    }

    void TearDown() override
    {
        page.reset();
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.Stop();
        if (facade)
            facade->DisconnectAllEndpoints();
        server.SetModelInterface(nullptr); // the facade goes before its bridge
        facade = nullptr;
        bridge.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    // A disco to each device's own address and port, on the driver thread.
    void SendDirectedDisco()
    {
        const auto targets = devices;
        const std::uint16_t own = driverPort;
        bridge->PostedCall([targets, own](Quenta::IQuentaDriver& driver) {
            const auto service = Quenta::DiscoveryServiceOf(driver);
            auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
            if (!service || !library)
                return;
            service->SetPort(std::to_string(own));
            const auto loopback = boost::asio::ip::make_address("127.0.0.1");
            const std::string network = library->FindNetworkNameForAddress(loopback);
            for (const auto& device : targets)
                service->SendDiscoRequestTo(boost::asio::ip::make_address(device.address), device.port, network);
        });
    }

    bool AllConnected()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& device : devices) {
            const auto found = seen.find(device.guid);
            if (found == seen.end() || !found->second)
                return false;
        }
        return true;
    }

    // Every loudspeaker found and connected; the second simulated device paired with the first
    // loudspeaker and online.
    void ConnectAndPair()
    {
        auto next = std::chrono::steady_clock::now();
        ASSERT_TRUE(WaitForQt(
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    SendDirectedDisco();
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                }
                return AllConnected();
            },
            std::chrono::seconds(30)))
            << "the bridge did not find and connect every device";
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
        const QString id = "c" + QString::number(++requests);
        page->Send(page->Request("PARAMETER", id, data));
        QJsonObject reply;
        WaitForQt([&] {
            for (const QJsonObject& message : page->Messages())
                if (message.value("commandId") == id) {
                    reply = message.value("data").toObject();
                    reply.insert("status", message.value("status"));
                    return true;
                }
            return false;
        });
        return reply;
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
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }
    static std::string Message(const QJsonObject& reply) { return reply.value("message").toString().toStdString(); }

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

    boost::asio::io_context io;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    veyraInterface* facade = nullptr;
    quint16 serverPort = 0;
    std::uint16_t driverPort = 0;
    std::mutex mutex;
    std::map<std::string, bool> seen;
    std::unique_ptr<TestClient> page;
    int requests = 0;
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
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return SET request");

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

    // The online simulated device sends its writes to the loudspeaker.
    QJsonObject reply = Set(NetSim, Level, -4.5);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_EQ(Message(reply), "SET successful");
    EXPECT_TRUE(WaitForQt([&] { return DeviceHolds(0, Level, -4.5); }, std::chrono::seconds(20)));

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
    reply = Set(loose, Level, -2);
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_TRUE(WaitForQt([&] { return DeviceHolds(1, Level, -2.0); }, std::chrono::seconds(20)));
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
