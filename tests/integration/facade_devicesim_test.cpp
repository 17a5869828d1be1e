// The model control facade against simulated loudspeakers on loopback: the bridge runs the real
// driver, finds the devices by a disco to their 127.0.0.x addresses, connects them on its own,
// and the value path goes from a facade write to the device and from a device-side change back
// to a subscriber through the pump.

#include "devicesim/simulateddevice.h"
#include "devicesim/simulator.h"
#include "facadesimulator.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"
#include "t4classfiles.h"

#include "qlink/device/device_impl.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/transport/tcpsocket.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using TestSupport::WaitFor;

constexpr const char* kLevel = "/Audio/User/Gain/Group 3/Actual Level";
// Pushed gain and delay values are filtered out before they are queued; the location is not.
constexpr const char* kLocation = "/configuration/device/location";

class FacadeOnSimulator : public FacadeTest::FacadeOnSimulatorFixture {};

// The facade's road over the connection as the bridge opens it (plain TCP, a disco first), and
// after each device handle switched its connection to TLS.
class FacadeRoad : public FacadeTest::FacadeOnSimulatorFixture, public ::testing::WithParamInterface<bool> {
protected:
    void ConnectAll()
    {
        ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
        if (!GetParam()) {
            EXPECT_EQ(EncryptedCount(), 0u);
            return;
        }
        StartTlsOnEveryDevice();
        ASSERT_TRUE(PumpUntil([&] { return EncryptedCount() == devices.size(); }))
            << EncryptedCount() << " of " << devices.size() << " connections encrypted";
    }
};

INSTANTIATE_TEST_SUITE_P(Connections, FacadeRoad, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? std::string("Tls") : std::string("PlainTcp");
});

TEST_P(FacadeRoad, DiscoveredDevicesAreConnectedAndTheValuePathRunsBothWays)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());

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

TEST_P(FacadeRoad, AFileIsFetchedFromADeviceAndAMissingOneFails)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAll());
    std::string content;
    for (int i = 0; i < 150000; ++i) // more than two blocks
        content.push_back(static_cast<char>('a' + (i * 11) % 26));
    std::filesystem::create_directories(devices[1].folder + "/files");
    std::ofstream(devices[1].folder + "/files/venue.malv", std::ios::binary) << content;

    std::mutex outcomesMutex;
    std::vector<std::pair<bool, std::string>> outcomes;
    auto done = [&](bool ok, const std::string& text) {
        std::lock_guard<std::mutex> lock(outcomesMutex);
        outcomes.emplace_back(ok, text);
    };
    auto outcome = [&](std::size_t n) {
        EXPECT_TRUE(PumpUntil(
            [&] {
                std::lock_guard<std::mutex> lock(outcomesMutex);
                return outcomes.size() >= n;
            },
            std::chrono::seconds(60)));
        std::lock_guard<std::mutex> lock(outcomesMutex);
        return outcomes.size() >= n ? outcomes[n - 1] : std::make_pair(false, std::string("no outcome"));
    };

    // Pairs are (local, remote); the device is named by its GUID.
    const std::string local = (folder / "fetched.malv").string();
    ASSERT_TRUE(facade->FetchDeviceFiles({devices[1].guid}, {{local, "venue.malv"}}, done));
    const auto fetched = outcome(1);
    EXPECT_TRUE(fetched.first) << fetched.second;
    std::ifstream got(local, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(got), {}), content);

    const std::string absent = (folder / "absent.malv").string();
    ASSERT_TRUE(facade->FetchDeviceFiles({devices[1].guid}, {{absent, "nothing-here.malv"}}, done));
    const auto missing = outcome(2);
    EXPECT_FALSE(missing.first) << missing.second;
    std::error_code ignored;
    EXPECT_FALSE(std::filesystem::exists(absent, ignored));
}

// Locate and set-IP go out as broadcasts to the protocol's port; the simulator hands them to its
// devices, and only the device they name answers. Devices of this process's own (the seed), since
// every test process's simulator hears the broadcasts.
class FacadeNetworkRequests : public FacadeTest::FacadeOnSimulatorFixture {
protected:
    void SetUp() override
    {
        guidSeed = static_cast<std::uint64_t>(::getpid()) * 4 + 1;
        FacadeTest::FacadeOnSimulatorFixture::SetUp();
    }
};

TEST_F(FacadeNetworkRequests, LocateAndSetIpReachTheNamedDeviceAndTheirAnswersComeBack)
{
    std::string why;
    ASSERT_TRUE(simulator->HearsBroadcasts(why)) << why;
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    const DeviceSim::DeviceInfo& target = devices[1];
    Veyra::CNetDeviceInfo record;
    ASSERT_TRUE(facade->GetNetDeviceInfo(target.guid, record));
    EXPECT_EQ(record.mac, target.mac) << "the discovered record carries the device's own MAC";

    // Locate: the named device records it and answers; the answer is an identify report.
    facade->Locate("30", target.guid);
    const auto locateAnswer = [&](Veyra::xLocateInfo& out) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& [info, isLocate] : identified)
            if (isLocate && info.guid == target.guid) {
                out = info;
                return true;
            }
        return false;
    };
    Veyra::xLocateInfo answer;
    ASSERT_TRUE(PumpUntil([&] { return locateAnswer(answer); })) << "no locate answer reached the callback";
    EXPECT_EQ(answer.timeout, "30");
    EXPECT_EQ(answer.mac, target.mac);
    EXPECT_EQ(answer.ip, target.address);
    EXPECT_EQ(answer.port, target.port);
    EXPECT_EQ(simulator->LocateRequests(1), std::vector<std::string>{"30"});
    EXPECT_TRUE(simulator->LocateRequests(0).empty()) << "a locate for another device was answered";

    // Set-IP by MAC: recorded by that device alone (nothing of the host changes), answered.
    std::mutex repliesMutex;
    std::vector<Quenta::NetworkSettings> replies;
    bridge->SetOnSetIpReply([&](Quenta::NetworkSettings& reply) {
        std::lock_guard<std::mutex> lock(repliesMutex);
        replies.push_back(reply);
    });
    ASSERT_TRUE(facade->SetIPRequest(target.mac, false, "127.0.0.60", "255.0.0.0", "127.0.0.1", target.guid));
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(repliesMutex);
        return !replies.empty();
    })) << "no set-IP answer";
    {
        std::lock_guard<std::mutex> lock(repliesMutex);
        EXPECT_TRUE(replies[0].success) << replies[0].error;
        EXPECT_EQ(replies[0].mac, target.mac);
        EXPECT_EQ(replies[0].ip, "127.0.0.60");
    }
    const auto requests = simulator->SetIpRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mac, target.mac);
    EXPECT_EQ(requests[0].ip, "127.0.0.60");
    EXPECT_EQ(requests[0].subnetMask, "255.0.0.0");
    EXPECT_EQ(requests[0].gateway, "127.0.0.1");
    EXPECT_FALSE(requests[0].dhcp);
    EXPECT_TRUE(simulator->SetIpRequests(0).empty()) << "a set-IP for another MAC was taken";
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

// While the pump is away, each device's meter publications wait as one, its newest values; when
// the pump comes back an answer to a set goes ahead of them, a value the answer carries is not
// followed by the older one a waiting publication held, and nothing else is lost.
TEST_F(FacadeOnSimulator, WaitingPublicationsAreEachDevicesNewestValuesAndAnAnswerGoesAheadOfThem)
{
    using Kind = Veyra::BridgeQueues::Kind;
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    const std::vector<std::string> meters = simulator->Device(0)->Storage().MeterPaths();
    ASSERT_FALSE(meters.empty());

    // Every value the subscribers hear, in order: (device, path, text).
    std::vector<std::tuple<std::size_t, std::string, std::string>> heard;
    const auto follow = [&](std::size_t index, const std::string& path, const char* format) {
        ASSERT_TRUE(facade->SubscribeParameter(
            devices[index].guid, "backlog",
            [&heard, index](std::string at, std::string value) { heard.emplace_back(index, at, value); }, path,
            format));
        ASSERT_TRUE(facade->SubscribeNetworkParameter(devices[index].guid, path, format));
    };
    for (std::size_t index = 0; index < devices.size(); ++index)
        for (const std::string& path : meters)
            ASSERT_NO_FATAL_FAILURE(follow(index, path, "number"));
    ASSERT_NO_FATAL_FAILURE(follow(0, kLocation, "string"));
    // Subscribed once every subscription has been answered with its current value.
    const std::size_t subscribed = devices.size() * meters.size() + 1;
    ASSERT_TRUE(PumpUntil([&] { return heard.size() >= subscribed; })) << heard.size() << " of " << subscribed;
    ASSERT_TRUE(
        PumpUntil([&] { return bridge->QueueDepth(Kind::Response) == 0 && bridge->QueueDepth(Kind::Published) == 0; }));
    heard.clear();

    // Five waves of every meter of both devices with the pump away (the location of the first
    // changes with the first wave). After each, a read of the second's location, answered behind
    // the wave on its link: once its answer waits, so does the wave.
    constexpr int kWaves = 5;
    for (int wave = 1; wave <= kWaves; ++wave) {
        for (std::size_t index = 0; index < devices.size(); ++index)
            for (std::size_t i = 0; i < meters.size(); ++i) {
                const std::string text =
                    std::to_string(0.1 * wave + 0.01 * static_cast<double>(i) + 0.001 * static_cast<double>(index));
                ASSERT_TRUE(simulator->SetValue(index, meters[i], text, "norm"));
            }
        if (wave == 1) {
            ASSERT_TRUE(simulator->SetValue(0, kLocation, "Stage old", "string"));
        }
        std::string unused;
        facade->GetParameter(devices[1].guid, kLocation, unused, "string");
        ASSERT_TRUE(WaitFor([&] { return bridge->QueueDepth(Kind::Response) == static_cast<std::size_t>(wave); }))
            << "wave " << wave << ": " << bridge->QueueDepth(Kind::Response) << " responses wait";
    }
    // However many waves came, one publication of each device waits.
    EXPECT_EQ(bridge->QueueDepth(Kind::Published), devices.size());

    // A set of the first device's location: its answer waits behind the waves' reads.
    ASSERT_TRUE(facade->SetParameter(devices[0].guid, kLocation, "Stage new", "string"));
    ASSERT_TRUE(WaitFor([&] { return bridge->QueueDepth(Kind::Response) == kWaves + 1; }))
        << bridge->QueueDepth(Kind::Response) << " responses wait";
    EXPECT_EQ(bridge->QueueDepth(Kind::Published), devices.size());

    facade->ProcessMeterQueue();
    facade->ProcessResponseQueue();

    // The answer first; then each meter of each device at most once (a device may still have a
    // publication on its way); a value once heard is never followed by an older one.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front(), std::make_tuple(std::size_t{0}, std::string(kLocation), std::string("Stage new")));
    std::map<std::pair<std::size_t, std::string>, std::vector<double>> meterValues;
    const auto sortHeard = [&] {
        meterValues.clear();
        for (const auto& [index, path, value] : heard)
            if (path == kLocation)
                EXPECT_NE(value, "Stage old") << "an older location was heard after the answer";
            else
                meterValues[{index, path}].push_back(std::stod(value));
    };
    sortHeard();
    for (const auto& [key, values] : meterValues)
        EXPECT_EQ(values.size(), 1u) << key.second << " of device " << key.first << " heard more than once";

    // Pumped on, every meter comes to the value its device holds, each wave heard at most once.
    const auto settled = [&] {
        sortHeard();
        if (meterValues.size() != devices.size() * meters.size())
            return false;
        for (const auto& [key, values] : meterValues) {
            std::string now;
            if (!simulator->GetValue(key.first, key.second, now, "number") ||
                std::abs(values.back() - std::stod(now)) > 1e-9)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(PumpUntil(settled)) << heard.size() << " values heard";
    for (const auto& [key, values] : meterValues) {
        EXPECT_LE(values.size(), static_cast<std::size_t>(kWaves)) << key.second << " of device " << key.first;
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()))
            << key.second << " of device " << key.first << ": an older wave after a newer one";
    }
    EXPECT_EQ(bridge->QueueDepth(Kind::Published), 0u);
}

// The class files the simulated loudspeakers are made of, in the capability library's order.
TEST_F(FacadeOnSimulator, APairedDeviceGoesOnlineMirrorsWritesAndGoesOffline)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    const std::string sim = "{sim-1}";
    const std::string net = devices[0].guid;
    facade->SetModelStorageRoot((folder / "models").string());
    facade->SetFingerPrint("fp-app");
    ASSERT_TRUE(facade->AddSimulatedDevice(
        "Left", sim, std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
        DeviceSimTest::ClassFiles(), {"/Meters/Input Level"}, {"/Meters/Limiter Ch-1"}));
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
