// The model control facade against simulated loudspeakers on loopback: the bridge runs the real
// driver, finds the devices by a disco to their 127.0.0.x addresses, connects them on its own,
// and the value path goes from a facade write to the device and from a device-side change back
// to a subscriber through the pump.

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
#include <map>
#include <mutex>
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

class FacadeOnSimulator : public TestSupport::WorkingFolderTest {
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

TEST_F(FacadeOnSimulator, DiscoveredDevicesAreConnectedAndTheValuePathRunsBothWays)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());

    // The discovered records, as the facade lists them.
    std::vector<Veyra::CNetDeviceInfo> listed;
    ASSERT_TRUE(facade->GetDiscoveredDevices(listed));
    ASSERT_EQ(listed.size(), devices.size());
    for (const auto& device : devices) {
        Veyra::CNetDeviceInfo info;
        ASSERT_TRUE(facade->GetNetDeviceInfo(device.guid, info));
        EXPECT_EQ(info.name, device.name);
        EXPECT_EQ(info.ip, device.address);
        EXPECT_TRUE(info.connected);
        EXPECT_EQ(info.netState, 2);
        EXPECT_EQ(facade->FindGuidByName(device.name, true), device.guid);
    }

    // A facade write reaches the device's model.
    const std::string guid = devices[0].guid;
    ASSERT_TRUE(facade->SetParameter(guid, kLevel, "-7.5", "number"));
    std::string text;
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() && std::stod(text) == -7.5;
    })) << text;

    // A device-side change reaches the subscriber, on the pump's thread only.
    std::mutex valuesMutex;
    std::vector<std::string> values;
    const auto last = [&] {
        std::lock_guard<std::mutex> lock(valuesMutex);
        return values.empty() ? std::string() : values.back();
    };
    ASSERT_TRUE(facade->SubscribeParameter(
        guid, "location",
        [&](std::string path, std::string value) {
            EXPECT_EQ(path, kLocation);
            std::lock_guard<std::mutex> lock(valuesMutex);
            values.push_back(value);
        },
        kLocation, "string"));
    ASSERT_TRUE(facade->SubscribeNetworkParameter(guid, kLocation, "string"));
    // The subscription is in place once the device has answered it with the current value.
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(valuesMutex);
        return !values.empty();
    })) << "the subscription was never answered";
    ASSERT_TRUE(simulator->SetValue(0, kLocation, "Stage left", "string"));
    EXPECT_TRUE(PumpUntil([&] { return last() == "Stage left"; })) << last();

    // A read request brings the value back through the same path.
    {
        std::lock_guard<std::mutex> lock(valuesMutex);
        values.clear();
    }
    std::string unchanged = "unchanged";
    facade->GetParameter(guid, kLocation, unchanged, "string");
    EXPECT_EQ(unchanged, "unchanged");
    EXPECT_TRUE(PumpUntil([&] { return last() == "Stage left"; })) << last();
}

TEST_F(FacadeOnSimulator, DisconnectAllClosesEveryDeviceAndTheirReportsComeBack)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    facade->DisconnectAllEndpoints();
    EXPECT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& device : devices)
            if (seen[device.guid])
                return false;
        return true;
    }));
}

// The class files the simulated loudspeakers are made of, in the capability library's order.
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

TEST_F(FacadeOnSimulator, APairedDeviceGoesOnlineMirrorsWritesAndGoesOffline)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    const std::string sim = "{sim-1}";
    const std::string net = devices[0].guid;
    facade->SetModelStorageRoot((folder / "models").string());
    facade->SetFingerPrint("fp-app");
    ASSERT_TRUE(facade->AddSimulatedDevice(
        "Left", sim, std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
        ClassFiles(), {"/Meters/Input Level"}, {"/Meters/Limiter Ch-1"}));
    ASSERT_TRUE(facade->MatchDevice(sim, net, true));
    ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, false, 1));
    const auto online = [&] {
        bool value = false;
        facade->Implementation().WithSimInfo(sim, [&](Veyra::CSimDeviceInfo& info) { value = info.online; });
        return value;
    };
    ASSERT_TRUE(PumpUntil(online));

    std::string text;
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, "/configuration/device/fingerprint", text, "string") && text == "fp-app";
    })) << text;

    // While online, a write to the simulated device reaches the loudspeaker.
    ASSERT_TRUE(facade->SetParameter(sim, kLevel, "-4.5", "number"));
    EXPECT_TRUE(PumpUntil([&] {
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() && std::stod(text) == -4.5;
    })) << text;

    // Going offline switches the device's watchdog off; the pairing stays.
    const char* watchdog = "/configuration/device/appconnectionstatustimer";
    EXPECT_TRUE(PumpUntil([&] { return simulator->GetValue(0, watchdog, text, "string") && text == "30"; })) << text;
    ASSERT_TRUE(facade->GoOffline(sim));
    EXPECT_TRUE(PumpUntil([&] { return simulator->GetValue(0, watchdog, text, "string") && text == "0"; })) << text;
    EXPECT_FALSE(online());
    std::string matched;
    facade->Implementation().WithSimInfo(sim, [&](Veyra::CSimDeviceInfo& info) { matched = info.matchedGuid; });
    EXPECT_EQ(matched, net);
}

} // namespace
