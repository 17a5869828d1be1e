// The developer console against simulated loudspeakers on loopback: its listing, lookup,
// parameter and subscription commands over a facade whose bridge runs the real driver.

#include "console/xclientconsoleinterface.h"
#include "facade/veyrainterface.h"
#include "gateway/gwmemorymodel.h"
#include "simulator.h"

#include "device/device_impl.h"
#include "device/program_access.h"
#include "discovery/discovery_service.h"
#include "driver/driver_services.h"
#include "driver/quentadriver.h"
#include "transport/tcpsocket.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using TestSupport::WaitFor;

constexpr const char* kLevel = "/Audio/User/Gain/Group 3/Actual Level";
// Pushed gain and delay values are filtered out before they are queued; the location is not.
constexpr const char* kLocation = "/configuration/device/location";

std::uint16_t FreePort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

class ConsoleOnSimulator : public TestSupport::WorkingFolderTest {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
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
        facade = std::make_unique<veyraInterface>(*bridge);
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
        configuration.className = "Malvent.Gateway";
        ASSERT_TRUE(facade->Configure(configuration)); // no autoconnect classes: every device
        facade->SubscribeDiscovery([this](const Veyra::CNetDeviceInfo& info, bool connected) {
            std::lock_guard<std::mutex> lock(mutex);
            seen[info.guid] = connected;
        });
        facade->Start(0);
        ASSERT_TRUE(bridge->IsRunning());
        port = FreePort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", port));
    }

    void TearDown() override
    {
        facade->DisconnectAllEndpoints();
        facade->Stop();
        facade.reset();
        bridge.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }

    // The processing thread's tick, as the control API server runs it.
    void Tick()
    {
        facade->ProcessMeterQueue();
        facade->ProcessResponseQueue();
    }
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return WaitFor(
            [&] {
                Tick();
                return done();
            },
            limit);
    }

    // A disco to each device's own address and port, on the driver thread; the reply comes to the
    // bridge's listener.
    void SendDirectedDisco()
    {
        const auto targets = devices;
        const std::uint16_t own = port;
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

    void DiscoverAndAutoconnect()
    {
        auto next = std::chrono::steady_clock::now();
        ASSERT_TRUE(PumpUntil(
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

    boost::asio::io_context io;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    std::unique_ptr<veyraInterface> facade;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::map<std::string, bool> seen;
};

// Captures standard output (the console's subscription printer) while it lives.
class StdoutCapture {
public:
    StdoutCapture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
    ~StdoutCapture() { std::cout.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::streambuf* previous;
};

TEST_F(ConsoleOnSimulator, DiscoListsGetGuidFindsAndSetGetSubReachTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    xClientConsoleInterface console;
    console.LinkTo(*facade);
    const auto run = [&](const std::vector<std::string>& tokens) {
        std::string reply;
        EXPECT_TRUE(console.Execute(tokens, reply));
        return reply;
    };

    const std::string disco = run({"disco"});
    EXPECT_EQ(disco.rfind(" \"Discoverd Devices\" : [\n{ \"guid\" : \"", 0), 0u) << disco;
    for (const auto& device : devices) {
        EXPECT_NE(disco.find("{ \"guid\" : \"" + device.guid + "\", \"net state\" : \"CONNECTED\", \"name\" : \"" +
                             device.name + "\""),
                  std::string::npos)
            << disco;
        const std::string info = run({"netinfo", device.guid});
        EXPECT_NE(info.find("\"ip\" : \"" + device.address + "\""), std::string::npos) << info;
        EXPECT_EQ(run({"getGuid", device.name}),
                  " \"name\" : \"" + device.name + "\", \"guid\" : \"" + device.guid + "\"");
    }

    // A write through the console reaches the device's model.
    const std::string guid = devices[0].guid;
    const std::string set = run({"setparam", guid, kLevel, "-7.5", "number"});
    EXPECT_EQ(set.rfind(" \"guid\" : \"" + guid + "\", \"path\" : \"" + kLevel + "\", \"value\" : \"", 0), 0u) << set;
    std::string text;
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() && std::stod(text) == -7.5;
    })) << text;

    // A subscription made by the console prints the device's changes.
    StdoutCapture out;
    // "sub" registers the printer; "netsub" has the device report the path.
    EXPECT_EQ(run({"sub", guid, "location", kLocation, "string"}), "");
    EXPECT_EQ(run({"netsub", guid, kLocation, "string"}), "");
    const std::string prefix = std::string("\n Subscribe:: Path: ") + kLocation + ", Value: ";
    ASSERT_TRUE(PumpUntil([&] { return out.Text().find(prefix) != std::string::npos; }))
        << "the subscription was never answered";
    ASSERT_TRUE(simulator->SetValue(0, kLocation, "Stage left", "string"));
    EXPECT_TRUE(PumpUntil([&] { return out.Text().find(prefix + "Stage left") != std::string::npos; })) << out.Text();

    // A read is a request: the reply names the parameter, the value arrives through the subscription.
    const std::string get = run({"getparam", guid, kLocation});
    EXPECT_EQ(get.rfind(" \"guid\" : \"" + guid + "\", \"path\" : \"" + kLocation + "\"", 0), 0u) << get;
    EXPECT_EQ(run({"usub", guid, "location"}), "");
}

} // namespace
