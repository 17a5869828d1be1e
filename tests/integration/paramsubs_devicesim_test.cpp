// Parameter subscriptions on the device road: simulated loudspeakers on loopback, found and
// connected by the model control facade over the real driver, the facade in the control API
// server's model slot, and two WebSocket pages that subscribe a device parameter on the
// "PARAMETER" topic. A device-side change and a page's set both come back to every page as
// VALUE_CHANGE pushes through the server's tick; the last page to leave takes the device
// subscription away.

#include "handlers/param_handler.h"
#include "handlers/paramsubscriptions.h"

#include "facade/veyrainterface.h"
#include "gateway/gwmemorymodel.h"
#include "simulator.h"

#include "device/program_access.h"
#include "discovery/discovery_service.h"
#include "driver/driver_services.h"
#include "driver/quentadriver.h"

#include "controlapiserver.h"
#include "parameters/parametersubscriptionengine.h"
#include "qttestsupport.h"

#include "testsupport/tempfolder.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <map>
#include <mutex>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

// Pushed gain and delay values are filtered out by the bridge before they are queued; the
// location is not.
constexpr const char* Location = "/configuration/device/location";

void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "paramsubs_devicesim_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

std::uint16_t FreeTcpPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

class ParamSubscriptionsOnDevices : public TestSupport::WorkingFolderTest {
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
        // Starts the facade's driver and runs its queues on every tick.
        serverPort = ControlApiTest::FreePort();
        server.Start((folder / "storage").string(), true, 0, "127.0.0.1", serverPort, folder.string(), 2);
        ASSERT_TRUE(bridge->IsRunning());
        driverPort = FreeTcpPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", driverPort));
    }

    void TearDown() override
    {
        a.reset();
        b.reset();
        ControlApiServer& server = ControlApiServer::GetInstance();
        server.Stop(); // resets the handler: the tables are empty again
        EXPECT_EQ(ParamHandler::GetSubscriptions().ParameterInfoCount(), 0u);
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

    void DiscoverAndConnect()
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
    }

    void Send(TestClient& client, const QJsonObject& data)
    {
        client.Send(client.Request("PARAMETER", "r" + QString::number(++requests), data));
    }

    static QJsonObject Request(const char* command, const std::string& guid, const char* path)
    {
        return QJsonObject{{"command", command},
                           {"idInfo", QJsonObject{{"deviceGuid", QString::fromStdString(guid)}, {"path", path}}},
                           {"format", "string"}};
    }

    static std::vector<QString> Values(const TestClient& client)
    {
        std::vector<QString> values;
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject data = message.value("data").toObject();
            if (message.value("topic") == QLatin1String("PARAMETER") &&
                data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                data.value("idInfo").toObject().value("path") == QLatin1String(Location))
                values.push_back(data.value("value").toString());
        }
        return values;
    }
    static bool Last(const TestClient& client, const QString& value)
    {
        const auto values = Values(client);
        return !values.empty() && values.back() == value;
    }

    std::size_t Entries()
    {
        std::size_t count = 0;
        std::atomic<bool> done{false};
        ControlApiServer::GetInstance().PostToProcessingThread([&] {
            count = ParamHandler::GetSubscriptions().ParameterInfoCount();
            done = true;
        });
        EXPECT_TRUE(WaitForQt([&] { return done.load(); }));
        return count;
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
    std::unique_ptr<TestClient> a, b;
    int requests = 0;
};

TEST_F(ParamSubscriptionsOnDevices, DeviceChangesAndSetsReachEveryPageSubscribedToTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
    a = std::make_unique<TestClient>();
    b = std::make_unique<TestClient>();
    ASSERT_TRUE(a->Connect(serverPort));
    ASSERT_TRUE(b->Connect(serverPort));

    const std::string guid = devices[0].guid;
    ASSERT_TRUE(simulator->SetValue(0, Location, "Front", "string"));
    Send(*a, Request("SUBSCRIBE_PARAMETER", guid, Location));
    Send(*b, Request("SUBSCRIBE_PARAMETER", guid, Location));
    // The device answers the subscription with its current value.
    ASSERT_TRUE(WaitForQt([&] { return Last(*a, "Front") && Last(*b, "Front"); }, std::chrono::seconds(20)))
        << Values(*a).size() << " " << Values(*b).size();
    EXPECT_EQ(Entries(), 1u);

    // A change on the device itself.
    ASSERT_TRUE(simulator->SetValue(0, Location, "Stage left", "string"));
    ASSERT_TRUE(WaitForQt([&] { return Last(*a, "Stage left") && Last(*b, "Stage left"); }, std::chrono::seconds(20)));

    // A page's set goes to the device, which publishes it to every subscriber.
    QJsonObject set = Request("SET_PARAMETER", guid, Location);
    set.insert("value", "Balcony");
    Send(*b, set);
    ASSERT_TRUE(WaitForQt([&] { return Last(*a, "Balcony") && Last(*b, "Balcony"); }, std::chrono::seconds(20)));
    std::string text;
    ASSERT_TRUE(simulator->GetValue(0, Location, text, "string"));
    EXPECT_EQ(text, "Balcony");

    // The first page leaves; the other still follows the device.
    a->socket.close();
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 1u; }));
    ASSERT_TRUE(simulator->SetValue(0, Location, "Wing", "string"));
    ASSERT_TRUE(WaitForQt([&] { return Last(*b, "Wing"); }, std::chrono::seconds(20)));
    EXPECT_FALSE(Last(*a, "Wing"));

    // The last one leaves: the table and the engine are empty.
    Send(*b, Request("UNSUBSCRIBE_PARAMETER", guid, Location));
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 0u; }));
    int records = -1;
    std::atomic<bool> done{false};
    ControlApiServer::GetInstance().PostToProcessingThread([&] {
        records = ParameterSubscriptionEngine::GetInstance().RecordCount(QString::fromStdString(guid));
        done = true;
    });
    ASSERT_TRUE(WaitForQt([&] { return done.load(); }));
    EXPECT_EQ(records, 0);
}

} // namespace
