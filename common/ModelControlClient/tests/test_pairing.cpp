// Pairing through the facade over a bridge on fakes of the protocol library: match, go online
// (fingerprint, watchdog, connect-and-send), the reconnection check, meter polling and go offline.

#include "client_test_support.h"
#include "facade_test_support.h"
#include "preset_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace BridgeTest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

const std::string Sim = "{sim-1}";
const std::string Net = "{net-1}";
const std::string MeterPath = "/Meters/Input Level";
const std::string SensorPath = "/Meters/Limiter Ch-1";
const std::string FingerprintPath = "/configuration/device/fingerprint";
const std::string WatchdogPath = "/configuration/device/appconnectionstatustimer";

// One write the device received: its (path, value) pairs.
using Write = std::map<std::string, std::string>;

class Pairing : public FacadeOnFakeBridge {
protected:
    Pairing() : FacadeOnFakeBridge("malvent-pairing", Net) {}

    void SetUp() override
    {
        StartFacade(FacadeGateway("Venue"));
        facade.SetSubOnFingerPrintChange([this](const Veyra::CNetDeviceInfo& info, bool fp, bool name, bool container) {
            fingerprintReports.push_back({info.guid, fp, name, container});
        });
        facade.SetSubscribeConnectSend(
            [this](const Veyra::CNetDeviceInfo& info) { connectSends.push_back(info.guid); });

        ReplyAs(container);
        ON_CALL(*speaker, SetParameter(_, _, _, _))
            .WillByDefault([this](Quenta::ObjectParamContainer& tree, Quenta::ParamReplyCallback, bool, std::string) {
                Write write;
                if (const auto* sets = tree.GetContainers("/"))
                    for (const auto& set : *sets)
                        for (const auto& [name, pairs] : set.parameters)
                            if (!pairs.empty())
                                write["/" + name] = pairs.front().value.asString();
                std::lock_guard<std::mutex> lock(mutex);
                writes.push_back(write);
            });
        ON_CALL(*speaker, Subscribe(_)).WillByDefault([this](Quenta::ObjectParamContainer& tree) {
            std::lock_guard<std::mutex> lock(mutex);
            subscribed.push_back(PathsOf(tree));
        });
        ON_CALL(*speaker, Unsubscribe(_)).WillByDefault([this](Quenta::ObjectParamContainer& tree) {
            std::lock_guard<std::mutex> lock(mutex);
            unsubscribed.push_back(PathsOf(tree));
        });
        ON_CALL(*speaker, SetPollCallback(_)).WillByDefault([this](Quenta::PollCallback callback) {
            std::lock_guard<std::mutex> lock(mutex);
            pollResult = std::move(callback);
        });
        AnswerPresetExchange(*speaker);
        ReportSpeaker();
        ASSERT_TRUE(facade.AddSimulatedDevice("Left", Sim, ClientTest::designFile("T4"), ClientTest::classFiles(),
                                              {MeterPath}, {SensorPath}));
    }

    static std::string PathsOf(const Quenta::ObjectParamContainer& tree)
    {
        std::string paths;
        if (const auto* sets = tree.GetContainers("/"))
            for (const auto& set : *sets)
                for (const auto& entry : set.parameters)
                    paths += "/" + entry.first;
        return paths;
    }
    Veyra::CSimDeviceInfo SimInfo()
    {
        Veyra::CSimDeviceInfo copy(Sim);
        facade.Implementation().WithSimInfo(Sim, [&](Veyra::CSimDeviceInfo& info) { copy = info; });
        return copy;
    }
    std::vector<Write> Writes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes;
    }
    // The writes of many values at once: connect-and-send.
    std::vector<Write> ConnectSends()
    {
        std::vector<Write> found;
        for (const auto& write : Writes())
            if (write.size() > 10)
                found.push_back(write);
        return found;
    }
    bool Wrote(const std::string& path, const std::string& value)
    {
        for (const auto& write : Writes())
            if (write.size() == 1 && write.count(path) && write.at(path) == value)
                return true;
        return false;
    }
    // Whether any write carried a fingerprint other than the application's.
    bool SentStaleFingerprint()
    {
        for (const auto& write : Writes())
            if (write.count(FingerprintPath) && write.at(FingerprintPath) != "fp-1")
                return true;
        return false;
    }
    std::string SimValue(const std::string& path)
    {
        std::string value;
        facade.Implementation().GetParameter(Sim, path, value, "variant");
        return value;
    }
    // Matched with push and taken online; the device's presets need nothing.
    void GoOnline(bool alwaysPoll = false, int presetKinds = 1)
    {
        ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
        Pump();
        EXPECT_TRUE(facade.GoOnline(Sim, false, 50, 2000, alwaysPoll, presetKinds));
        // The preset listing's answer, then the requests it leads to.
        Pump();
        Pump();
        Pump();
    }
    void Reconnect()
    {
        ON_CALL(*speaker, IsConnected()).WillByDefault(Return(false));
        fake.Report(speaker, Quenta::NetStateDisconnected);
        Pump();
        ON_CALL(*speaker, IsConnected()).WillByDefault(Return(true));
        fake.Report(speaker, Quenta::NetStateConnected);
        Pump();
        Pump();
    }

    struct Fingerprint {
        std::string guid;
        bool fingerprint, name, container;
    };
    std::string container;
    std::vector<Write> writes;
    std::vector<std::string> subscribed;
    std::vector<std::string> unsubscribed;
    Quenta::PollCallback pollResult;
    std::vector<Fingerprint> fingerprintReports;
    std::vector<std::string> connectSends;
};

TEST_F(Pairing, MatchOfUnknownDevicesIsOneErrorLine)
{
    EXPECT_FALSE(facade.MatchDevice("{nobody}", "{nothing}", true));
    EXPECT_EQ(log.Matching("MatchDevice failed: Physical device not found. Simulated device not found.").size(), 1u);
    EXPECT_FALSE(facade.MatchDevice(Sim, "{nothing}", true));
    EXPECT_EQ(log.Matching("MatchDevice failed: Physical device not found. ").size(), 2u);
    EXPECT_EQ(log.Matching("MatchDevice failed: Physical device not found. Simulated").size(), 1u);
    EXPECT_TRUE(SimInfo().matchedGuid.empty());
}

TEST_F(Pairing, OnlyAConnectedUnpairedDeviceIsMatchedAndPushGetsTheSimulatedName)
{
    auto hub = MakeDevice("{hub}", "Hub", "Hub");
    fake.AddDevice(hub);
    fake.Report(hub, Quenta::NetStateNew); // not an autoconnect class: discovered, not connected
    Pump();
    EXPECT_FALSE(facade.MatchDevice(Sim, "{hub}", true));
    EXPECT_TRUE(SimInfo().matchedGuid.empty());

    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    Pump();
    EXPECT_EQ(SimInfo().matchedGuid, Net);
    EXPECT_TRUE(SimInfo().matched);
    EXPECT_TRUE(fake.bridge->FindDiscoveredDevice(Net)->matched);
    EXPECT_EQ(fake.bridge->FindDiscoveredDevice(Net)->matchedGuid, Sim);
    Veyra::DeviceMatchInfo entry;
    ASSERT_TRUE(fake.bridge->GetMatchInfo(Net, entry));
    EXPECT_EQ(entry.matchFingerprint, "fp-1");
    EXPECT_TRUE(entry.inSync);
    EXPECT_FALSE(fake.bridge->ContainsMatch(Net));
    EXPECT_TRUE(fake.bridge->ContainsDevice(Net));
    // Push: the simulated name and location are written to the device.
    bool sawName = false;
    for (const auto& write : Writes())
        if (write.count("/configuration/device/name") &&
            write.at("/configuration/device/name") == SimValue("/configuration/device/name"))
            sawName = write.count("/configuration/device/location") > 0;
    EXPECT_TRUE(sawName);

    // Neither side may be paired twice.
    ASSERT_TRUE(
        facade.AddSimulatedDevice("Right", "{sim-2}", ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}));
    EXPECT_FALSE(facade.MatchDevice("{sim-2}", Net, true));
    EXPECT_EQ(fake.bridge->FindDiscoveredDevice(Net)->matchedGuid, Sim);
}

TEST_F(Pairing, InstalledCallbacksAndUnknownLogDevicesAreLogged)
{
    // Installed by the fixture, each with the function object's address.
    EXPECT_EQ(log.Matching("SetSubOnFingerPrintChange: Callback=0x").size(), 1u);
    EXPECT_EQ(log.Matching("SetSubscribeConnectSend: Callback=0x").size(), 1u);
    EXPECT_TRUE(fake.bridge->OnLog("{nobody}", 0, 0, {}).expired());
    EXPECT_EQ(log.Matching("OnLog: Device not found for UID: {nobody}").size(), 1u);
}

TEST_F(Pairing, DiscoveredDeviceInfoOfAPairedDeviceGoesWhereItsSimulatedDeviceKeepsItsConfiguration)
{
    Veyra::CDeviceInfo info(Net);
    info.name = "Renamed";
    info.label = "Front left";
    info.location = "Stage";
    info.container = "Hall";
    const auto wroteTo = [&](const std::string& base) {
        for (const auto& write : Writes())
            if (write.size() == 4 && write.count(base + "/device/name") &&
                write.at(base + "/device/name") == "Renamed" && write.count(base + "/device/label") &&
                write.at(base + "/device/label") == "Front left" && write.count(base + "/device/location") &&
                write.at(base + "/device/location") == "Stage" && write.count(base + "/device/container") &&
                write.at(base + "/device/container") == "Hall")
                return true;
        return false;
    };
    // Unpaired: the device's own configuration.
    ASSERT_TRUE(fake.bridge->SetDiscoveredDeviceInfo(Net, info));
    Pump();
    EXPECT_TRUE(wroteTo("/configuration"));

    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    Pump();
    const std::string base = facade.Implementation().GetConfigurationPath(Sim);
    ASSERT_FALSE(base.empty());
    {
        std::lock_guard<std::mutex> lock(mutex);
        writes.clear();
    }
    ASSERT_TRUE(fake.bridge->SetDiscoveredDeviceInfo(Net, info));
    Pump();
    EXPECT_TRUE(wroteTo(base)) << base;

    facade.Stop();
    EXPECT_FALSE(fake.bridge->SetDiscoveredDeviceInfo(Net, info)) << "nothing is sent once stopped";
}

TEST_F(Pairing, GoOnlineWritesTheFingerprintAndWatchdogSendsEveryValueAndGoesOnline)
{
    // What the simulated device holds as fingerprint is never what is sent.
    facade.Implementation().SetParameterByFormatName(Sim, FingerprintPath, "stale", "variant", false);
    GoOnline();
    EXPECT_TRUE(Wrote(FingerprintPath, "fp-1"));
    EXPECT_TRUE(Wrote(WatchdogPath, "30"));
    ASSERT_EQ(ConnectSends().size(), 1u);
    EXPECT_FALSE(SentStaleFingerprint());

    EXPECT_TRUE(SimInfo().online);
    EXPECT_TRUE(fake.bridge->ContainsMatch(Net));
    EXPECT_FALSE(fake.bridge->FindDiscoveredDevice(Net)->goOnlinePending);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_NE(std::find(subscribed.begin(), subscribed.end(), "/"), subscribed.end());
    }
    EXPECT_EQ(connectSends, std::vector<std::string>{Net});

    // Both groups are made at their periods; nobody subscribes to a meter, so neither polls.
    int period = 0;
    bool polling = true;
    ASSERT_TRUE(fake.bridge->PollGroupState(Net + "_meters", period, polling));
    EXPECT_EQ(period, 50);
    EXPECT_FALSE(polling);
    ASSERT_TRUE(fake.bridge->PollGroupState(Net + "_sensors", period, polling));
    EXPECT_EQ(period, 2000);
    EXPECT_FALSE(polling);

    // A second go-online of an online device sends nothing.
    const auto before = Writes().size();
    EXPECT_TRUE(facade.GoOnline(Sim, false, 50, 2000, false, 1));
    Pump();
    EXPECT_EQ(Writes().size(), before);
}

TEST_F(Pairing, AlwaysPollStartsBothGroupsAndPollResultsReachTheModel)
{
    GoOnline(true);
    int period = 0;
    bool polling = false;
    ASSERT_TRUE(fake.bridge->PollGroupState(Net + "_meters", period, polling));
    EXPECT_TRUE(polling);
    ASSERT_TRUE(fake.bridge->PollGroupState(Net + "_sensors", period, polling));
    EXPECT_TRUE(polling);
    EXPECT_EQ(period, 2000);

    Quenta::PollCallback result;
    {
        std::lock_guard<std::mutex> lock(mutex);
        result = pollResult;
    }
    ASSERT_TRUE(result);
    std::string rest;
    ASSERT_TRUE(facade.Implementation().GetParameterDefault(Sim, MeterPath, rest, "variant"));
    Json::Value values(Json::arrayValue);
    values.append("-7");
    result((Net + "_meters").c_str(), values);
    EXPECT_NE(SimValue(MeterPath).substr(0, 2), "-7"); // only the pump applies it
    Pump();
    EXPECT_EQ(SimValue(MeterPath).substr(0, 2), "-7");
    EXPECT_NE(SimValue(MeterPath), rest);

    // Going offline publishes the rest values before the group goes; the watchdog is switched off.
    EXPECT_TRUE(facade.GoOffline(Sim));
    Pump();
    EXPECT_EQ(SimValue(MeterPath), rest);
    EXPECT_TRUE(Wrote(WatchdogPath, "0"));
    EXPECT_FALSE(fake.bridge->PollGroupState(Net + "_meters", period, polling));
    EXPECT_FALSE(fake.bridge->PollGroupState(Net + "_sensors", period, polling));
    EXPECT_FALSE(SimInfo().online);
    EXPECT_EQ(SimInfo().matchedGuid, Net); // the pairing stays
    EXPECT_FALSE(fake.bridge->ContainsMatch(Net));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_NE(std::find(unsubscribed.begin(), unsubscribed.end(), "/"), unsubscribed.end());
}

TEST_F(Pairing, NoMeterPathsMeansNoMetersGroup)
{
    ASSERT_TRUE(facade.AddSimulatedDevice("Quiet", "{sim-q}", ClientTest::designFile("T4"), ClientTest::classFiles(),
                                          {}, {SensorPath}));
    ASSERT_TRUE(facade.MatchDevice("{sim-q}", Net, true));
    EXPECT_TRUE(facade.GoOnline("{sim-q}", false, 50, 2000, false, 1));
    Pump();
    int period = 0;
    bool polling = false;
    EXPECT_FALSE(fake.bridge->PollGroupState(Net + "_meters", period, polling));
    EXPECT_TRUE(fake.bridge->PollGroupState(Net + "_sensors", period, polling));
}

TEST_F(Pairing, ReconnectionWithOnlyTheContainerChangedLeavesThePairOffline)
{
    GoOnline();
    ASSERT_TRUE(SimInfo().online);
    const auto sendsBefore = ConnectSends().size();
    ReplyAs("Other stage");
    Reconnect();

    ASSERT_EQ(fingerprintReports.size(), 1u);
    EXPECT_EQ(fingerprintReports[0].guid, Net);
    EXPECT_FALSE(fingerprintReports[0].fingerprint);
    EXPECT_FALSE(fingerprintReports[0].name);
    EXPECT_TRUE(fingerprintReports[0].container);
    EXPECT_FALSE(SimInfo().online);
    EXPECT_FALSE(fake.bridge->ContainsMatch(Net));
    Veyra::DeviceMatchInfo entry;
    ASSERT_TRUE(fake.bridge->GetMatchInfo(Net, entry));
    EXPECT_FALSE(entry.inSync);
    EXPECT_EQ(ConnectSends().size(), sendsBefore); // go-online without connect-and-send
    EXPECT_EQ(log.Matching(" User will do connect & send").size(), 1u);
    int period = 0;
    bool polling = false;
    EXPECT_FALSE(fake.bridge->PollGroupState(Net + "_meters", period, polling));

    // The user goes online again: values are sent and the pair is online.
    EXPECT_TRUE(facade.GoOnline(Sim, false, 50, 2000, false, 1));
    Pump();
    Pump();
    Pump();
    EXPECT_TRUE(SimInfo().online);
    EXPECT_EQ(ConnectSends().size(), sendsBefore + 1);
}

TEST_F(Pairing, ReconnectionWithEverythingEqualResendsTheValuesAndStaysOnline)
{
    GoOnline();
    const auto sendsBefore = ConnectSends().size();
    Reconnect();
    EXPECT_TRUE(fingerprintReports.empty());
    EXPECT_EQ(ConnectSends().size(), sendsBefore + 1);
    EXPECT_FALSE(SentStaleFingerprint());
    EXPECT_TRUE(SimInfo().online);
    EXPECT_TRUE(SimInfo().connected);
    EXPECT_TRUE(fake.bridge->ContainsMatch(Net));
}

TEST_F(Pairing, ADifferentFingerprintIsReportedAsSuch)
{
    GoOnline();
    ReplyAs(container, "fp-other");
    Reconnect();
    ASSERT_EQ(fingerprintReports.size(), 1u);
    EXPECT_TRUE(fingerprintReports[0].fingerprint);
    EXPECT_FALSE(fingerprintReports[0].name);
    EXPECT_FALSE(fingerprintReports[0].container);
    EXPECT_FALSE(SimInfo().online);
}

// A fingerprint in a value tree of an online pair: another controller configured the device, and
// the pair goes offline. The pair's own fingerprint, or any while offline, changes nothing.
TEST_F(Pairing, AnotherFingerprintReportedWhileOnlineTakesThePairOffline)
{
    Quenta::ParamContainerCallback updates;
    ON_CALL(*speaker, SetSubscribeCallback(_)).WillByDefault([&](Quenta::ParamContainerCallback callback) {
        std::lock_guard<std::mutex> lock(mutex);
        updates = std::move(callback);
    });
    auto report = [&](const std::string& fingerprint) {
        Quenta::ContainerFormatValue values;
        values.AddContainer("configuration/device/fingerprint", fingerprint, "variant", false, false);
        Quenta::ObjectParamContainer tree;
        tree.AddContainers("/", values);
        Quenta::ParamContainerCallback callback;
        {
            std::lock_guard<std::mutex> lock(mutex);
            callback = updates;
        }
        ASSERT_TRUE(callback);
        callback(tree);
        Pump();
    };
    GoOnline();
    report("fp-1");
    EXPECT_TRUE(fingerprintReports.empty());
    EXPECT_TRUE(SimInfo().online);

    report("fp-other");
    ASSERT_EQ(fingerprintReports.size(), 1u);
    EXPECT_EQ(fingerprintReports[0].guid, Net);
    EXPECT_TRUE(fingerprintReports[0].fingerprint);
    EXPECT_FALSE(fingerprintReports[0].name);
    EXPECT_FALSE(fingerprintReports[0].container);
    EXPECT_FALSE(SimInfo().online);
    EXPECT_FALSE(fake.bridge->ContainsMatch(Net));
    Veyra::DeviceMatchInfo entry;
    ASSERT_TRUE(fake.bridge->GetMatchInfo(Net, entry));
    EXPECT_FALSE(entry.inSync);
    int period = 0;
    bool polling = false;
    EXPECT_FALSE(fake.bridge->PollGroupState(Net + "_meters", period, polling));

    report("fp-third");
    EXPECT_EQ(fingerprintReports.size(), 1u);
}

TEST_F(Pairing, SystemPresetsAloneLeaveTheGoOnlineWaiting)
{
    GoOnline(false, 8);
    EXPECT_FALSE(SimInfo().online);
    EXPECT_TRUE(fake.bridge->FindDiscoveredDevice(Net)->goOnlinePending);
    EXPECT_TRUE(ConnectSends().empty());
}

TEST_F(Pairing, UnmatchTakesAnOnlinePairOfflineFirst)
{
    GoOnline();
    EXPECT_TRUE(facade.UnmatchDevice(Sim));
    Pump();
    EXPECT_TRUE(SimInfo().matchedGuid.empty());
    EXPECT_FALSE(SimInfo().online);
    EXPECT_FALSE(fake.bridge->FindDiscoveredDevice(Net)->matched);
    Veyra::DeviceMatchInfo entry;
    EXPECT_FALSE(fake.bridge->GetMatchInfo(Net, entry));
    EXPECT_TRUE(Wrote(WatchdogPath, "0"));
    EXPECT_FALSE(facade.UnmatchDevice("{nobody}"));
    EXPECT_FALSE(facade.GoOffline("{nobody}"));
    EXPECT_TRUE(facade.GoOnline("{nobody}", false, 50, 2000, false, 1));
}

// The status events the device logs follow: raised in the order of the changes, without the
// bridge's mutex (a handler reading the bridge from another thread does not hang).
TEST_F(Pairing, StatusEventsFollowMatchOnlineAndUnmatchInOrder)
{
    std::mutex eventsMutex;
    std::vector<std::string> events;
    auto note = [&](const std::string& event, const std::string& guid) {
        auto read = std::async(std::launch::async, [&] { return fake.bridge->ContainsDevice(guid); });
        ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        read.get();
        std::lock_guard<std::mutex> lock(eventsMutex);
        events.push_back(event);
    };
    auto match = fake.bridge->GetMatchStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) {
            note(args.matched ? "match" : "unmatch", args.guid);
        });
    auto online = fake.bridge->GetOnlineStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::OnlineStatusChangedEventArgs& args) {
            note(args.online ? "online" : "offline", args.guid);
        });
    auto connection = fake.bridge->GetConnectionStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::ConnectionStatusChangedEventArgs& args) {
            note(args.connected ? "connected" : "disconnected", args.guid);
        });

    GoOnline();
    EXPECT_FALSE(facade.MatchDevice(Sim, Net, true)) << "a second match changes nothing";
    // Reconnected with another container: taken offline by the fingerprint check.
    ReplyAs("Elsewhere");
    Reconnect();
    EXPECT_TRUE(facade.UnmatchDevice(Sim));
    Pump();
    std::lock_guard<std::mutex> lock(eventsMutex);
    EXPECT_EQ(events, (std::vector<std::string>{"match", "online", "disconnected", "offline", "connected", "unmatch"}));
}

TEST_F(Pairing, UnmatchingAnOnlinePairRaisesOfflineBeforeUnmatched)
{
    GoOnline();
    std::vector<std::string> events;
    auto match = fake.bridge->GetMatchStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) {
            events.push_back(args.matched ? "match" : "unmatch");
        });
    auto online = fake.bridge->GetOnlineStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::OnlineStatusChangedEventArgs& args) {
            events.push_back(args.online ? "online" : "offline");
        });
    // The bridge alone, as an unmatch of the network side does it.
    EXPECT_TRUE(fake.bridge->UnMatchDiscoveredDevice(Net));
    EXPECT_EQ(events, (std::vector<std::string>{"offline", "unmatch"}));
}

TEST_F(Pairing, ACallersStatusEventsStayOnItsThreadWhileTheDriverThreadEndsACall)
{
    GoOnline();
    std::mutex seenMutex;
    std::vector<std::pair<std::string, std::thread::id>> seen;
    const auto record = [&](const std::string& what) {
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.emplace_back(what, std::this_thread::get_id());
    };
    auto match = fake.bridge->GetMatchStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) {
            record(args.matched ? "match" : "unmatch");
        });
    auto online = fake.bridge->GetOnlineStatusEvent().Do(
        [&](Veyra::quentaDriverEvents*, const Veyra::OnlineStatusChangedEventArgs& args) {
            record(args.online ? "online" : "offline");
        });
    // Inside a bridge call of this thread (a discovery callback, the mutex released), unmatch, then
    // let a call on the driver thread begin and end before this thread's outermost call does.
    // (Subscribing reports the known devices at once, under the mutex: those calls are let pass.)
    bool armed = false;
    bool unmatched = false;
    facade.SubscribeDiscovery([&](const Veyra::CNetDeviceInfo&, bool) {
        if (!armed || unmatched)
            return;
        unmatched = true;
        EXPECT_TRUE(fake.bridge->UnMatchDiscoveredDevice(Net));
        EXPECT_TRUE(fake.bridge->PostedCall([](Quenta::IQuentaDriver&) {}));
        fake.Drain();
        std::lock_guard<std::mutex> lock(seenMutex);
        EXPECT_TRUE(seen.empty()) << "raised before this thread's call ended";
    });
    armed = true;
    fake.Report(speaker, Quenta::NetStateDiscoUpdate);
    Pump();
    facade.SubscribeDiscovery(nullptr);
    ASSERT_TRUE(unmatched);
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "offline");
    EXPECT_EQ(seen[1].first, "unmatch");
    for (const auto& [what, thread] : seen)
        EXPECT_EQ(thread, std::this_thread::get_id()) << what << " raised on another thread";
}

TEST_F(Pairing, GoOfflineAllSwitchesTheWatchdogsOffAndKeepsPairsOnline)
{
    GoOnline();
    ASSERT_TRUE(SimInfo().online);
    ASSERT_TRUE(Wrote(WatchdogPath, "30"));
    facade.GoOfflineAll();
    Pump();
    EXPECT_TRUE(Wrote(WatchdogPath, "0"));
    EXPECT_TRUE(SimInfo().online);
    EXPECT_EQ(SimInfo().matchedGuid, Net);
    EXPECT_TRUE(fake.bridge->ContainsMatch(Net));
}

TEST_F(Pairing, SendExecCommandPostsTheExecAndRefusesOnceStopped)
{
    std::vector<std::string> execs;
    ON_CALL(*speaker, Exec(_, _, ::testing::A<const std::vector<std::string>&>(), _, _))
        .WillByDefault([&](const char* path, const char* command, const std::vector<std::string>& arguments,
                           const std::string& id, Quenta::ExecResultCallback) {
            std::string text = std::string(path) + " " + command + " [" + id + "]";
            for (const auto& argument : arguments)
                text += " <" + argument + ">";
            std::lock_guard<std::mutex> lock(mutex);
            execs.push_back(text);
        });
    EXPECT_TRUE(facade.SendExecCommand(Net, "/", "reset", std::string()));
    EXPECT_TRUE(facade.SendExecCommand(Net, "/Presets", "list", std::vector<std::string>{"a", "b"}));
    Pump();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(execs, (std::vector<std::string>{"/ reset [] <>", "/Presets list [] <a> <b>"}));
    }
    facade.Stop();
    EXPECT_FALSE(facade.SendExecCommand(Net, "/", "reset", std::string()));
}

TEST_F(Pairing, SendRefusesALostDevice)
{
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    fake.Report(speaker, Quenta::NetStateLost);
    Pump();
    EXPECT_FALSE(facade.Send(Sim, 1));
    EXPECT_EQ(log.Matching("Send failed: Invalid network device").size(), 1u);
    EXPECT_FALSE(facade.Send("{nobody}", 1));
}

TEST_F(Pairing, DeletingAPairedDeviceUnpairsItAndReportsTheUnknownOne)
{
    GoOnline();
    EXPECT_TRUE(facade.DeleteSimulatedDevice(std::vector<std::string>{Sim, "{nobody}"}, false));
    EXPECT_EQ(log.Matching(" pSimInfo. not found for guid: {nobody}").size(), 1u);
    EXPECT_FALSE(fake.bridge->FindDiscoveredDevice(Net)->matched);
    EXPECT_FALSE(fake.bridge->ContainsMatch(Net));
    EXPECT_FALSE(facade.Implementation().HasSimulatedDevice(Sim));
}

TEST_F(Pairing, ASetIpReplyWritesTheAddressOnlyForTheMacThatWasAsked)
{
    GoOnline();
    const std::string address = "/configuration/network/interface/1/ipv4/ipaddress";
    // However the caller writes the address, the device is asked in its own form and its reply is
    // this request's.
    for (const char* asked : {"0a:11:22:33:44:55", "0A-11-22-33-44-55", "0A:11:22:33:44:55", "{0A-11-22-33-44-55}"}) {
        SCOPED_TRACE(asked);
        std::function<void(Quenta::NetworkSettings&)> replyCallback;
        std::promise<std::string> sent;
        EXPECT_CALL(fake.discovery, SetSetIpReplyCallback(_))
            .WillOnce(
                [&](std::function<void(Quenta::NetworkSettings&)> callback) { replyCallback = std::move(callback); });
        EXPECT_CALL(fake.discovery, SendSetIp(_)).WillOnce([&](Quenta::NetworkSettings& settings) {
            sent.set_value(settings.mac);
        });
        ASSERT_TRUE(facade.SetIPRequest(asked, false, "127.0.0.9", "255.0.0.0", "127.0.0.1", Net));
        auto sentMac = sent.get_future();
        ASSERT_EQ(sentMac.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(sentMac.get(), "0a:11:22:33:44:55");
        ASSERT_TRUE(replyCallback);
        // Only what this round writes counts.
        const auto since = [&, before = Writes().size()] {
            auto all = Writes();
            return std::vector<Write>(all.begin() + static_cast<long>(before), all.end());
        };

        Quenta::NetworkSettings foreign;
        foreign.mac = "66:77:88:99:aa:bb";
        foreign.ip = "127.0.0.66";
        foreign.success = true;
        replyCallback(foreign);
        Pump();
        for (const auto& write : since())
            EXPECT_EQ(write.count(address), 0u);

        Quenta::NetworkSettings reply;
        reply.mac = "0a:11:22:33:44:55";
        reply.ip = "127.0.0.9";
        reply.subnetmask = "255.0.0.0";
        reply.gateway = "127.0.0.1";
        reply.success = true;
        replyCallback(reply);
        Pump();
        bool written = false;
        for (const auto& write : since())
            if (write.count(address)) {
                written = true;
                EXPECT_EQ(write.at(address), "127.0.0.9");
                EXPECT_EQ(write.at("/configuration/network/interface/1/ipv4/dhcp"), "Static");
                EXPECT_EQ(write.at("/configuration/network/interface/1/mac"), "0a:11:22:33:44:55");
            }
        EXPECT_TRUE(written);
    }
}

TEST_F(Pairing, NeedsSyncComparesTheDevicesChecksumWithTheModels)
{
    EXPECT_FALSE(facade.NeedsSync(Sim)); // not paired
    EXPECT_FALSE(facade.NeedsSync("{nobody}"));
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    const std::string model = facade.Implementation().GetChecksum(Sim);
    ASSERT_FALSE(model.empty());
    EXPECT_TRUE(facade.NeedsSync(Sim)); // the device has not told its checksum yet

    auto answer = std::make_shared<std::string>(model);
    ON_CALL(*speaker, Exec(_, _, ::testing::A<const std::vector<std::string>&>(), _, _))
        .WillByDefault([answer](const char* path, const char* command, const std::vector<std::string>&,
                                const std::string&,
                                Quenta::ExecResultCallback reply) { reply(path, command, true, *answer, ""); });
    ASSERT_TRUE(fake.bridge->RequestNetworkChecksum(Net, "fnv1a"));
    fake.Drain();
    EXPECT_FALSE(facade.NeedsSync(Sim));
    *answer = "0xdifferent";
    ASSERT_TRUE(fake.bridge->RequestNetworkChecksum(Net, "fnv1a"));
    fake.Drain();
    EXPECT_TRUE(facade.NeedsSync(Sim));
}

// One preset exec the device received.
struct PresetExec {
    std::string path, command, id;
    std::map<std::string, std::string> arguments;
    Quenta::ExecResultCallback reply;
};

class PresetCommands : public Pairing {
protected:
    void SetUp() override
    {
        Pairing::SetUp();
        ON_CALL(*speaker, Exec(_, _, ::testing::An<const std::map<std::string, std::string>&>(), _, _))
            .WillByDefault([this](const char* path, const char* command,
                                  const std::map<std::string, std::string>& arguments, const std::string& id,
                                  Quenta::ExecResultCallback reply) {
                std::lock_guard<std::mutex> lock(mutex);
                execs.push_back({path, command, id, arguments, std::move(reply)});
            });
    }
    std::vector<PresetExec> Execs()
    {
        fake.Drain();
        std::lock_guard<std::mutex> lock(mutex);
        return execs;
    }
    std::vector<PresetExec> execs;
};

TEST_F(PresetCommands, AnEmptyNameOrTypeZeroSendsNothing)
{
    GoOnline();
    EXPECT_FALSE(facade.PresetNew(Sim, "", 1, ""));
    EXPECT_FALSE(facade.PresetNew(Sim, "Show", 0, ""));
    EXPECT_TRUE(Execs().empty());
}

TEST_F(PresetCommands, AnOnlinePairGetsTheCommandOnBothSidesAndAnyAnswerEndsIt)
{
    GoOnline();
    EXPECT_TRUE(facade.PresetRename(Sim, "Show", "Encore", 2, "Main"));
    const auto sent = Execs();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/Presets");
    EXPECT_EQ(sent[0].command, "rename");
    EXPECT_EQ(sent[0].arguments, (std::map<std::string, std::string>{{"preset name", "Show"},
                                                                     {"preset type", "Speaker"},
                                                                     {"group name", "Main"},
                                                                     {"preset newname", "Encore"}}));
    ASSERT_EQ(sent[0].id.size(), 36u);
    for (std::size_t i = 0; i < sent[0].id.size(); ++i) {
        const char c = sent[0].id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(c, '-');
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << sent[0].id;
    }
    EXPECT_EQ(fake.bridge->PendingPresetCommandCount(), 1u);
    // A failed answer ends the command too: nothing else would remove it.
    sent[0].reply("/Presets", "rename", false, "no such preset", sent[0].id);
    EXPECT_EQ(fake.bridge->PendingPresetCommandCount(), 0u);

    // A command the simulated side does not know still goes to the device.
    EXPECT_TRUE(facade.PresetCommand("list", Sim, "Show", 1, "", ""));
    ASSERT_EQ(Execs().size(), 2u);
    const auto answer = Execs()[1];
    answer.reply("/Presets", "list", true, R"({"version":"v7"})", answer.id);
    EXPECT_EQ(fake.bridge->PendingPresetCommandCount(), 0u);
    EXPECT_EQ(fake.bridge->FindDiscoveredDevice(Net)->presetVersion, "v7");
}

TEST_F(PresetCommands, APairedButOfflineDeviceRecallsOnlyOnTheSimulatedSide)
{
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    facade.PresetRecall(Sim, "Show", 1, "");
    EXPECT_TRUE(Execs().empty());
}

TEST_F(PresetCommands, ACommandThatCannotBePostedLeavesNothingPending)
{
    facade.Stop();
    EXPECT_TRUE(fake.bridge->SendPresetCommand(Net, "recall", "Show", 1, "", "").empty());
    EXPECT_EQ(fake.bridge->PendingPresetCommandCount(), 0u);
}

} // namespace
