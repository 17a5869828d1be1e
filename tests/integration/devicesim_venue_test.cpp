// A venue from one machine: 1,000 simulated loudspeakers in four simulator processes (one holds
// at most 250), found by a controller built on qlink through directed discovery alone. The
// requests are paced, so that the replies of a thousand devices do not overflow the controller's
// receive buffer and every device is found.

#include "devicesimlist.h"
#include "qlink_testsupport/device_loopback.h"
#include "spawnedgroup.h"

#include "testsupport/tempfolder.h"

#include <boost/asio/ip/address.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kPerProcess = 250;
constexpr int kProcesses = 4;
constexpr int kDevices = kPerProcess * kProcesses;

using SimulatedDevice = DeviceSimList::Entry;

// "127.0.0.2" + n, as the simulator counts its addresses.
std::string AddressAfterTwo(int n)
{
    const auto first = boost::asio::ip::make_address_v4("127.0.0.2").to_uint();
    return boost::asio::ip::address_v4(first + static_cast<uint32_t>(n)).to_string();
}

using VenueScale = TestSupport::TempFolderTest;

TEST_F(VenueScale, AControllerFindsAThousandLoudspeakersInSeveralSimulatorProcessesByItself)
{
    PageTest::SpawnedGroup simulators[kProcesses];
    for (int p = 0; p < kProcesses; ++p) {
        std::string why;
        const int first = p * kPerProcess;
        ASSERT_TRUE(simulators[p].Start(DEVICESIM_PROGRAM,
                                        {"--count", std::to_string(kPerProcess), "--first-index", std::to_string(first),
                                         "--base-address", AddressAfterTwo(first), "--request-port", "0",
                                         "--work-folder", (folder / ("devices-" + std::to_string(p))).string()},
                                        (folder / ("devices-" + std::to_string(p) + ".txt")).string(), why))
            << why;
    }
    std::vector<SimulatedDevice> devices;
    const auto readyBy = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    for (int p = 0; p < kProcesses; ++p) {
        std::vector<SimulatedDevice> listed;
        const std::string file = (folder / ("devices-" + std::to_string(p) + ".txt")).string();
        bool ready = false;
        while (listed = DeviceSimList::Read(file, ready), !ready) {
            ASSERT_TRUE(simulators[p].Running()) << "simulator " << p << " ended";
            ASSERT_LT(std::chrono::steady_clock::now(), readyBy) << "simulator " << p << " was not ready";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(listed.size(), static_cast<std::size_t>(kPerProcess));
        devices.insert(devices.end(), listed.begin(), listed.end());
    }
    // Names, GUIDs and addresses are the venue's, not the process's.
    std::map<std::string, std::string> guidByName;
    std::map<std::string, int> addresses;
    for (const SimulatedDevice& device : devices) {
        guidByName[device.name] = device.guid;
        ++addresses[device.address];
    }
    ASSERT_EQ(guidByName.size(), static_cast<std::size_t>(kDevices));
    ASSERT_EQ(addresses.size(), static_cast<std::size_t>(kDevices));

    DeviceTest::Node controller(DeviceTest::Tree("ctl-1", "0b6ef2d4-1c3a-4f5e-9d8c-7a6b5c4d3e2f"), "127.0.0.1", 0,
                                std::string(), std::string(), false);
    ASSERT_TRUE(controller.listening);
    const auto service = controller.Discovery();
    ASSERT_TRUE(service);
    service->SetPort(std::to_string(controller.port));
    const std::string network =
        controller.driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
    std::vector<std::pair<boost::asio::ip::address, uint16_t>> targets;
    for (const SimulatedDevice& device : devices)
        targets.emplace_back(boost::asio::ip::make_address(device.address), device.port);

    // Asked again now and then, as the program does; the requests of one round that are still
    // waiting are not queued twice.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    auto nextRound = std::chrono::steady_clock::now();
    int rounds = 0;
    while (service->GetDeviceCount() < static_cast<std::size_t>(kDevices) &&
           std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= nextRound) {
            service->SendDiscoRequestsTo(targets, network);
            EXPECT_LE(service->DirectedPending(), targets.size());
            ++rounds;
            nextRound = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(service->GetDeviceCount(), static_cast<std::size_t>(kDevices)) << "after " << rounds << " rounds";
    std::size_t matched = 0;
    for (const auto& [name, guid] : guidByName) {
        const auto handle = controller.Device(name);
        if (handle && handle->GetDeviceValues().guid == guid)
            ++matched;
    }
    EXPECT_EQ(matched, static_cast<std::size_t>(kDevices));
    std::cout << "found " << service->GetDeviceCount() << " devices in " << rounds << " rounds of requests\n";
    // The simulators end side by side rather than each after the one before.
    for (PageTest::SpawnedGroup& group : simulators)
        group.AskToEnd();
}

} // namespace
