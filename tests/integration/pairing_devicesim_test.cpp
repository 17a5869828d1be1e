// Pairing against a simulated loudspeaker on loopback: a simulated device of the program is matched
// with the discovered one and taken online (fingerprint and every value sent, meters polled into
// the model), its writes are mirrored, the device's checksum tells when it no longer holds the
// program's configuration, and going offline switches the device's watchdog off.
// Plain links: the bridge does not speak TLS to the simulator yet. On a plain link the answer to
// the subscription of "/" that going online makes (a whole T4 tree, about 67 KB) is longer than an
// unauthenticated link takes, and the link closes about a second after going online; the device
// comes back by itself some seconds later. The test therefore asks for checksums only while the
// pair is offline, and waits for the device to be back.

#include "facadesimulator.h"
#include "t4classfiles.h"

#include "devicesim/simulateddevice.h"

#include "qlink/driver/quentadriver.h"
#include "qlink/services/subscription_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr const char* kLevel = "/Audio/User/Gain/Group 3/Actual Level";
constexpr const char* kMeter = "/Meters/Input Level";
constexpr const char* kSensor = "/Meters/Limiter Ch-1";
constexpr const char* kFingerprint = "/configuration/device/fingerprint";
constexpr const char* kWatchdog = "/configuration/device/appconnectionstatustimer";
constexpr const char* kLocation = "/configuration/device/location";

class PairingOnSimulator : public FacadeTest::FacadeOnSimulatorFixture {
protected:
    void SetUp() override
    {
        FacadeTest::FacadeOnSimulatorFixture::SetUp();
        if (HasFatalFailure())
            return;
        matchEvents = bridge->GetMatchStatusEvent().Do(
            [this](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) {
                std::lock_guard<std::mutex> lock(eventsMutex);
                events.push_back(std::string(args.matched ? "match " : "unmatch ") + args.guid);
            });
        onlineEvents = bridge->GetOnlineStatusEvent().Do(
            [this](Veyra::quentaDriverEvents*, const Veyra::OnlineStatusChangedEventArgs& args) {
                std::lock_guard<std::mutex> lock(eventsMutex);
                events.push_back(std::string(args.online ? "online " : "offline ") + args.guid);
            });
    }

    void TearDown() override
    {
        matchEvents.Unsubscribe();
        onlineEvents.Unsubscribe();
        FacadeTest::FacadeOnSimulatorFixture::TearDown();
    }

    bool Online() { return OnlineOf(sim); }
    bool OnlineOf(const std::string& which)
    {
        bool value = false;
        facade->Implementation().WithSimInfo(which, [&](Veyra::CSimDeviceInfo& info) { value = info.online; });
        return value;
    }

    // Whether the loudspeaker publishes the path's changes to anybody (asked on its own thread).
    bool Publishes(std::size_t index, const std::string& path)
    {
        Quenta::QuentaDriver& driver = simulator->Device(index)->Driver();
        const auto service = dynamic_cast<Quenta::SubscriptionService*>(driver.GetSubscriptionService());
        if (!service)
            return false;
        auto answer = std::make_shared<std::promise<bool>>();
        auto result = answer->get_future();
        driver.RunOnIoThread([service, path, answer] { answer->set_value(service->HasSubscribers(path)); });
        return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready && result.get();
    }

    bool DeviceValueIs(const char* path, const std::string& wanted, const char* format = "string")
    {
        std::string text;
        return PumpUntil([&] { return simulator->GetValue(0, path, text, format) && text == wanted; });
    }

    // Asks the device for its checksum until an answer other than the one before arrives (answers
    // come back through the response queue).
    bool FreshChecksum(const std::string& before)
    {
        auto next = std::chrono::steady_clock::now();
        return PumpUntil(
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    bridge->RequestNetworkChecksum(net, "fnv1a");
                    next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                }
                const std::string now = bridge->GetNetworkChecksum(net);
                return !now.empty() && now != before;
            },
            std::chrono::seconds(15));
    }

    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(eventsMutex);
        return events;
    }

    const std::string sim = "{sim-pairing}";
    std::string net;
    std::mutex eventsMutex;
    std::vector<std::string> events;
    Veyra::Subscription matchEvents;
    Veyra::Subscription onlineEvents;
};

TEST_F(PairingOnSimulator, MatchGoOnlinePollMetersMirrorAWriteNeedSyncAndGoOffline)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    net = devices[0].guid;
    facade->SetModelStorageRoot((folder / "models").string());
    facade->SetFingerPrint("fp-pairing");
    ASSERT_TRUE(facade->AddSimulatedDevice(
        "Left", sim, std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
        DeviceSimTest::ClassFiles(), {kMeter}, {kSensor}));

    // Match: the pairing is made and announced once.
    ASSERT_TRUE(facade->MatchDevice(sim, net, true));
    EXPECT_FALSE(facade->MatchDevice(sim, devices[1].guid, true)) << "a paired simulated device pairs once";
    Veyra::DeviceMatchInfo match;
    ASSERT_TRUE(bridge->GetMatchInfo(net, match));
    EXPECT_EQ(match.simulatedGuid, sim);
    EXPECT_FALSE(bridge->ContainsMatch(net)) << "matched, not yet online";
    EXPECT_EQ(Events(), (std::vector<std::string>{"match " + net}));

    // Online: fingerprint and watchdog on the device, every value sent, both poll groups made and,
    // always polled, running at the periods asked.
    ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, true, 1));
    ASSERT_TRUE(PumpUntil([&] { return Online(); }));
    EXPECT_TRUE(bridge->ContainsMatch(net));
    EXPECT_TRUE(DeviceValueIs(kFingerprint, "fp-pairing"));
    EXPECT_TRUE(DeviceValueIs(kWatchdog, "30"));
    int period = 0;
    bool polling = false;
    ASSERT_TRUE(bridge->PollGroupState(net + "_meters", period, polling));
    EXPECT_EQ(period, 50);
    EXPECT_TRUE(polling);
    ASSERT_TRUE(bridge->PollGroupState(net + "_sensors", period, polling));
    EXPECT_EQ(period, 2000);
    EXPECT_TRUE(polling);

    // A meter that moves on the device reaches the simulated device's model through the pump.
    std::string value;
    for (const char* level : {"-12.5", "-3.25"}) {
        ASSERT_TRUE(simulator->SetValue(0, kMeter, level, "number"));
        EXPECT_TRUE(PumpUntil([&] {
            return facade->GetParameter(sim, kMeter, value, "number") && !value.empty() &&
                   std::stod(value) == std::stod(level);
        })) << kMeter
            << " = " << value;
    }

    // A write to the online simulated device is mirrored to the loudspeaker.
    ASSERT_TRUE(facade->SetParameter(sim, kLevel, "-4.5", "number"));
    EXPECT_TRUE(PumpUntil([&] {
        std::string text;
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() && std::stod(text) == -4.5;
    }));

    // Offline: polls gone, watchdog "0", the pairing kept.
    ASSERT_TRUE(facade->GoOffline(sim));
    EXPECT_FALSE(Online());
    EXPECT_FALSE(bridge->ContainsMatch(net));
    EXPECT_FALSE(bridge->PollGroupState(net + "_meters", period, polling));
    EXPECT_TRUE(DeviceValueIs(kWatchdog, "0"));
    ASSERT_TRUE(bridge->GetMatchInfo(net, match));

    // The model holds the written value (written again while offline, where writes stay in the
    // model): model and device agree.
    ASSERT_TRUE(facade->SetParameter(sim, kLevel, "-4.5", "number"));
    ASSERT_TRUE(FreshChecksum(std::string()));
    const std::string synced = bridge->GetNetworkChecksum(net);
    EXPECT_FALSE(facade->NeedsSync(sim)) << synced << " vs " << facade->Implementation().GetChecksum(sim);

    // Changed on the device: no longer in sync.
    ASSERT_TRUE(simulator->SetValue(0, kLevel, "-20", "number"));
    ASSERT_TRUE(FreshChecksum(synced));
    EXPECT_TRUE(facade->NeedsSync(sim));

    // Sent again by going online (connect-and-send): the device holds the model's value, and once
    // offline again its checksum is the synced one.
    const std::string changed = bridge->GetNetworkChecksum(net);
    ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, false, 1));
    ASSERT_TRUE(PumpUntil([&] { return Online(); }));
    EXPECT_TRUE(PumpUntil([&] {
        std::string text;
        return simulator->GetValue(0, kLevel, text, "number") && !text.empty() && std::stod(text) == -4.5;
    }));
    ASSERT_TRUE(facade->GoOffline(sim));
    ASSERT_TRUE(FreshChecksum(changed));
    EXPECT_EQ(bridge->GetNetworkChecksum(net), synced);
    EXPECT_FALSE(facade->NeedsSync(sim));

    // Unmatching takes an online pair offline first. The pair's model turns online before the
    // bridge's event about it is delivered, so wait for the event too.
    const auto onlineEventsHeard = [&] {
        const auto heard = Events();
        return std::count(heard.begin(), heard.end(), "online " + net);
    };
    const auto onlineBefore = onlineEventsHeard();
    ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, false, 1));
    ASSERT_TRUE(PumpUntil([&] { return Online() && onlineEventsHeard() > onlineBefore; }));
    ASSERT_TRUE(facade->UnmatchDevice(sim));
    EXPECT_TRUE(DeviceValueIs(kWatchdog, "0"));
    EXPECT_FALSE(bridge->GetMatchInfo(net, match));
    // The status events the device logs follow: matched, online, offline ... and at the end offline
    // before unmatched.
    const auto heard = Events();
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(heard.begin(), heard.begin() + 3),
              (std::vector<std::string>{"match " + net, "online " + net, "offline " + net}));
    EXPECT_EQ(std::vector<std::string>(heard.end() - 2, heard.end()),
              (std::vector<std::string>{"offline " + net, "unmatch " + net}));
}

// The exec commands of the facade reach the device; the watchdog hand-off before shut-down switches
// every mirroring device's watchdog off and leaves pairings and online flags as they were.
TEST_F(PairingOnSimulator, AnExecReachesTheDeviceAndGoOfflineAllOnlyStopsTheWatchdogs)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    net = devices[0].guid;
    facade->SetModelStorageRoot((folder / "models").string());
    ASSERT_TRUE(facade->AddSimulatedDevice(
        "Left", sim, std::string(DEVICESIM_RESOURCES_DIR) + "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
        DeviceSimTest::ClassFiles(), {kMeter}, {kSensor}));
    ASSERT_TRUE(facade->MatchDevice(sim, net, true));
    ASSERT_TRUE(facade->GoOnline(sim, false, 50, 2000, false, 1));
    ASSERT_TRUE(PumpUntil([&] { return Online(); }));
    ASSERT_TRUE(DeviceValueIs(kWatchdog, "30"));

    // The checksum exec, by the facade's one-argument form: its answer lands in the bridge.
    ASSERT_TRUE(facade->SendExecCommand(net, "/", "checksum", "fnv1a"));
    EXPECT_TRUE(PumpUntil([&] { return !bridge->GetNetworkChecksum(net).empty(); }));

    facade->GoOfflineAll();
    EXPECT_TRUE(DeviceValueIs(kWatchdog, "0"));
    EXPECT_TRUE(Online());
    EXPECT_TRUE(bridge->ContainsMatch(net));

    facade->Stop();
    EXPECT_FALSE(facade->SendExecCommand(net, "/", "checksum", std::vector<std::string>{"fnv1a"}))
        << "nothing is sent once the bridge stopped";
}

// Two pairs online are polled from the one timer of each period: the meters of each reach its
// model, and one pair going offline stops its own polls only. Neither loudspeaker is asked to
// publish the paths that are polled (their values come by poll), and each still publishes every
// other change.
TEST_F(PairingOnSimulator, TwoPairsArePolledTogetherAndTheirPolledPathsAreNotPublished)
{
    ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
    // Over TLS: the answer to the subscription of "/" fits, so the links stay up.
    StartTlsOnEveryDevice();
    ASSERT_TRUE(PumpUntil([&] { return EncryptedCount() == devices.size(); }));
    facade->SetModelStorageRoot((folder / "models").string());
    const std::string sims[] = {"{sim-left}", "{sim-right}"};
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(facade->AddSimulatedDevice(i == 0 ? "Left" : "Right", sims[i],
                                               std::string(DEVICESIM_RESOURCES_DIR) +
                                                   "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
                                               DeviceSimTest::ClassFiles(), {kMeter}, {kSensor}));
        ASSERT_TRUE(facade->MatchDevice(sims[i], devices[i].guid, true));
        ASSERT_TRUE(facade->GoOnline(sims[i], false, 50, 2000, true, 1));
    }
    ASSERT_TRUE(PumpUntil([&] { return OnlineOf(sims[0]) && OnlineOf(sims[1]); }));

    const auto modelHolds = [&](const std::string& which, const char* path, double wanted) {
        std::string value;
        return facade->GetParameter(which, path, value, "number") && !value.empty() && std::stod(value) == wanted;
    };
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(PumpUntil([&] {
            return Publishes(i, kLevel) && Publishes(i, kLocation) && !Publishes(i, kMeter) && !Publishes(i, kSensor);
        })) << "loudspeaker "
            << i << " publishes " << kLevel << ": " << Publishes(i, kLevel) << ", " << kMeter << ": "
            << Publishes(i, kMeter) << ", " << kSensor << ": " << Publishes(i, kSensor);
        const double meter = i == 0 ? -12.5 : -6.25;
        ASSERT_TRUE(simulator->SetValue(i, kMeter, std::to_string(meter), "number"));
        EXPECT_TRUE(PumpUntil([&] { return modelHolds(sims[i], kMeter, meter); })) << kMeter << " of " << i;
        const std::string location = i == 0 ? "Balcony" : "Stalls";
        ASSERT_TRUE(simulator->SetValue(i, kLocation, location, "string"));
        EXPECT_TRUE(PumpUntil([&] {
            std::string value;
            return facade->GetParameter(sims[i], kLocation, value, "string") && value == location;
        })) << kLocation
            << " of " << i;
    }

    ASSERT_TRUE(facade->GoOffline(sims[0]));
    int period = 0;
    bool polling = false;
    EXPECT_FALSE(bridge->PollGroupState(devices[0].guid + "_meters", period, polling));
    ASSERT_TRUE(bridge->PollGroupState(devices[1].guid + "_meters", period, polling));
    EXPECT_TRUE(polling);
    EXPECT_EQ(period, 50);
    ASSERT_TRUE(simulator->SetValue(1, kMeter, "-3.25", "number"));
    EXPECT_TRUE(PumpUntil([&] { return modelHolds(sims[1], kMeter, -3.25); }));
    EXPECT_TRUE(PumpUntil([&] { return !Publishes(0, kLevel); })) << "offline: nothing of it followed";
}

} // namespace
