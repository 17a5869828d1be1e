// The pairings on their own, over a host that records what they ask of the bridge: matching and
// unmatching, going online and offline, the reconnection check, the go-online a finished preset
// exchange makes and the online options. The simulated side is a real implementation.

#include "bridge/bridgepairing.h"

#include "device_test_support.h"
#include "impl_test_support.h"
#include "status_sender.h"

#include "bridge/bridgehandlers.h"
#include "bridge/bridgestatusevents.h"
#include "bridge/devicerecordregistry.h"
#include "bridge/matchtable.h"
#include "bridge/queuemessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Veyra::BridgePairing;
using Veyra::BridgeStatusEvents;
using Veyra::CDiscoveredDevice;
using Veyra::DeviceMatchInfo;

// Net keys the records, the match table and the host's devices; Sim names the partner that the
// implementation knows.
const std::string Net = "{net}";
const std::string Sim = "{sim}";
// The one parameter whose own value is not sent to the match: PrepareConnectSend puts the app
// fingerprint in its place.
constexpr const char* FingerprintPath = "/configuration/device/fingerprint";

// For putting a pairing straight into the match table, past MatchDiscoveredDevice: no record is
// marked, no callbacks are installed and no event is raised. Everything but the simulated GUID
// keeps its default.
DeviceMatchInfo PairedWith(const std::string& simulatedGuid)
{
    DeviceMatchInfo info;
    info.simulatedGuid = simulatedGuid;
    return info;
}

// True when a thread other than the caller holds the mutex.
bool HeldByCaller(std::mutex& mutex)
{
    // The attempt is made on a thread of its own because try_lock by the thread that already owns
    // a std::mutex is undefined. A lock held by the calling thread therefore counts as held, which
    // is what the event checks need. The join comes before free is read, so a plain bool is
    // enough.
    bool free = false;
    std::thread([&] {
        if (mutex.try_lock()) {
            free = true;
            mutex.unlock();
        }
    }).join();
    return !free;
}

// The bridge's side: every call as a line, the devices by GUID, posted work kept unrun.
class RecordingHost : public Veyra::PairingHost {
public:
    // Running and having a driver are separate switches, because the pairings treat them
    // differently: a stopped bridge refuses a match, a missing driver does not.
    bool PairingRunning() override { return running; }
    bool PairingHasDriver() override { return hasDriver; }
    std::shared_ptr<Quenta::IDevice> PairingDevice(const std::string& guid) override
    {
        // An unknown GUID gives null, which GoOnline has to take as a failure.
        const auto found = devices.find(guid);
        return found == devices.end() ? nullptr : found->second;
    }
    void PairingInstallCallbacks(Quenta::IDevice&, const std::string& guid) override { add("Install " + guid); }
    bool PairingSubscribe(const std::string& guid, const std::string& path, const std::string& formatName) override
    {
        add("Subscribe " + guid + " " + path + " " + formatName);
        return subscribeResult;
    }
    bool PairingSetValue(const std::string& guid, const Veyra::ParameterRequests& values) override
    {
        // The line carries only the number of values; the values themselves are kept in sent,
        // which the next call overwrites.
        add("SetValue " + guid + " " + std::to_string(values.size()));
        sent = values;
        return true;
    }
    bool PairingGetValues(const std::string& guid, const Veyra::ParameterRequests& requests) override
    {
        std::string line = "GetValues " + guid;
        for (const auto& request : requests)
            line += " " + request.path;
        add(line);
        return true;
    }
    bool PairingPost(std::function<void(Quenta::IQuentaDriver&)> work) override
    {
        // Only queued, so a test can see that work was posted before it has any effect on the
        // device.
        add("Post");
        posted.push_back(std::move(work));
        return true;
    }
    bool PairingStartPoll(const std::string& guid, const std::string& group, int interval) override
    {
        // GUID and group are joined without a space, so a meter poll reads "StartPoll {net}_meters
        // 70".
        add("StartPoll " + guid + group + " " + std::to_string(interval));
        return true;
    }
    bool PairingRemoveGroup(const std::string& guid, const char* group) override
    {
        add("RemoveGroup " + guid + group);
        return true;
    }
    void PairingRespond(const std::shared_ptr<Veyra::QueueMessage>& message) override
    {
        // The line fixes the place of the response among the other calls, and the kept message
        // lets a test look at its contents.
        add("Respond");
        responses.push_back(message);
    }

    // Runs the posted work as the driver thread does: on a thread of its own, without the
    // owner's mutex.
    void RunPosted()
    {
        // The batch is taken out before it runs, so work that posts more work adds to the next
        // batch and not to the vector being walked.
        auto work = std::move(posted);
        posted.clear();
        std::thread([&] {
            for (auto& step : work)
                step(driver);
        }).join();
    }

    ::testing::NiceMock<BridgeTest::MockDriver> driver;
    bool running = true;
    bool hasDriver = true;
    bool subscribeResult = true;
    std::map<std::string, std::shared_ptr<Quenta::IDevice>> devices;
    std::vector<std::string> calls;
    std::vector<std::function<void(Quenta::IQuentaDriver&)>> posted;
    std::vector<std::shared_ptr<Veyra::QueueMessage>> responses;
    Veyra::ParameterRequests sent;

private:
    void add(const std::string& line) { calls.push_back(line); }
};

using Sender = BridgeTest::StatusSender;

// The records and the match table are real and shared with the pairing under test, so a test can
// prepare a state directly and read the outcome there. What the pairing asks of the bridge ends up
// in host.calls, what it tells listeners in events.
class BridgePairingTest : public ImplTest::ImplFixture {
protected:
    void SetUp() override
    {
        ImplFixture::SetUp();
        // Match and online events go into one list, so their order relative to each other can be
        // compared.
        subscriptions.push_back(sender.status.Match().Do(
            [this](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) {
                seen("match", args.guid, args.matched);
            }));
        subscriptions.push_back(sender.status.Online().Do(
            [this](Veyra::quentaDriverEvents*, const Veyra::OnlineStatusChangedEventArgs& args) {
                seen("online", args.guid, args.online);
            }));
    }
    void TearDown() override
    {
        // Every event came after the owner's mutex was let go.
        EXPECT_EQ(eventsUnderLock, 0);
        ImplFixture::TearDown();
    }

    void seen(const char* kind, const std::string& guid, bool state)
    {
        // Runs inside the event, while the pairing is still raising it. A held mutex is only
        // counted here; TearDown turns the count into a failure, so each test of this fixture
        // checks the rule without asking for it.
        if (HeldByCaller(mutex))
            ++eventsUnderLock;
        events.push_back(std::string(kind) + ":" + guid + ":" + (state ? "1" : "0"));
    }
    // Once this returns, the registry is what keeps the record alive, so the reference may be used
    // only until the record is cleared or replaced.
    CDiscoveredDevice& addRecord(const std::string& guid, bool connected)
    {
        auto record = std::make_shared<CDiscoveredDevice>(guid);
        record->connected = connected;
        records.Put(record);
        return *record;
    }
    std::shared_ptr<::testing::NiceMock<BridgeTest::MockDevice>> addDevice(const std::string& guid, bool connected)
    {
        auto device = BridgeTest::MakeDevice(guid, "Net", "T4");
        ON_CALL(*device, IsConnected()).WillByDefault(::testing::Return(connected));
        // Replaces an earlier device of the same GUID, which is how a test turns a device that is
        // not connected into a connected one.
        host.devices[guid] = device;
        return device;
    }
    // A connected record matched with the real simulated device, which knows it as matched.
    void matchWithSimulated(const std::string& name, const std::string& container)
    {
        ASSERT_TRUE(add(name, Sim));
        // The simulated side gets its matched GUID by hand, since PrepareConnectSend sends nothing
        // while that is empty. A test that needs a certain fingerprint in the pairing must set it
        // before calling this, because matching stores the one current at that moment.
        ASSERT_TRUE(impl->WithSimInfo(Sim, [&](Veyra::CSimDeviceInfo& info) {
            info.matchedGuid = Net;
            info.container = container;
        }));
        addRecord(Net, true);
        ASSERT_TRUE(pairing.MatchDiscoveredDevice(Net, Sim, impl.get()));
    }
    DeviceMatchInfo match(const std::string& guid)
    {
        // An unknown GUID is reported as a failure, but the test goes on with a default pairing.
        DeviceMatchInfo info;
        EXPECT_TRUE(pairing.GetMatchInfo(guid, info)) << guid;
        return info;
    }
    bool has(const std::string& call) const
    {
        return std::find(host.calls.begin(), host.calls.end(), call) != host.calls.end();
    }

    std::mutex mutex;
    RecordingHost host;
    Veyra::DeviceRecordRegistry records;
    Veyra::MatchTable matches;
    Sender sender;
    Veyra::BridgeHandlers handlers{[](const std::string&, const Quenta::ObjectParamContainer&) {},
                                   [](const std::string&, bool) {}};
    // Built from the members above it, so it has to stay below them: they are constructed before
    // it and destroyed after it.
    BridgePairing pairing{host, mutex, records, matches, sender.status, handlers};
    std::vector<std::string> events;
    int eventsUnderLock = 0;
    std::vector<Veyra::Subscription> subscriptions;
};

TEST_F(BridgePairingTest, MatchingNeedsARunningDriverAConnectedRecordAndNoPairingYet)
{
    struct Case {
        const char* what;
        bool running;
        bool hasDriver;
        bool known;
        bool connected;
        bool pairedBefore;
        bool matched;
    };
    const Case cases[] = {
        {"stopped", false, true, true, true, false, false},
        {"unknown record", true, true, false, true, false, false},
        {"record not connected", true, true, true, false, false, false},
        {"paired already", true, true, true, true, true, false},
        // Without a driver an existing pairing is not looked at: it is replaced.
        {"paired, no driver", true, false, true, true, true, true},
        {"connected, unpaired", true, true, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One fixture serves all the rows. A pairing left over from a row that matched would make
        // the next one "paired already", so the table is cleared along with the records and the
        // recordings.
        records.Clear();
        matches.Erase(Net);
        host.calls.clear();
        events.clear();
        host.running = c.running;
        host.hasDriver = c.hasDriver;
        if (c.known)
            addRecord(Net, c.connected);
        if (c.pairedBefore)
            matches.Put(Net, PairedWith("{old}"));
        addDevice(Net, true);
        // A different fingerprint for each row shows that the pairing stores the one in force when
        // it was made, not one from an earlier row.
        pairing.SetAppFingerprint("fp-" + std::string(c.what));

        EXPECT_EQ(pairing.MatchDiscoveredDevice(Net, Sim, impl.get()), c.matched);
        if (!c.matched) {
            EXPECT_TRUE(host.calls.empty());
            EXPECT_TRUE(events.empty());
            // The unknown row has no record to look at. In the paired row the old pairing was put
            // only into the table, so an unmatched record shows that the refusal left it alone.
            if (const auto record = records.Find(Net)) {
                EXPECT_FALSE(record->matched);
            }
            continue;
        }
        const auto record = records.Find(Net);
        EXPECT_TRUE(record->matched);
        EXPECT_EQ(record->matchedGuid, Sim);
        const DeviceMatchInfo info = match(Net);
        EXPECT_EQ(info.simulatedGuid, Sim);
        EXPECT_EQ(info.owner, impl.get());
        EXPECT_EQ(info.matchFingerprint, "fp-" + std::string(c.what));
        EXPECT_FALSE(info.online);
        // Matching installs the callbacks and no more; subscribing is left to going online.
        EXPECT_EQ(host.calls, std::vector<std::string>{"Install " + Net});
        EXPECT_EQ(events, std::vector<std::string>{"match:" + Net + ":1"});
        // Without a driver ContainsDevice says no although the pairing is in the table, as match()
        // has just shown. ContainsMatch says no in both rows because the pair is not online yet.
        EXPECT_EQ(pairing.ContainsDevice(Net), c.hasDriver);
        EXPECT_FALSE(pairing.ContainsMatch(Net));
    }
}

TEST_F(BridgePairingTest, UnmatchingAnOnlinePairGoesOfflineFirstAndRaisesOfflineBeforeUnmatched)
{
    addRecord(Net, true);
    const auto device = addDevice(Net, true);
    ASSERT_TRUE(pairing.MatchDiscoveredDevice(Net, Sim, nullptr));
    EXPECT_FALSE(pairing.SetOnlineStatus(Net, true)); // false on success, as ever
    // The result above does not tell success from failure, so the state is asked for separately.
    EXPECT_TRUE(pairing.ContainsMatch(Net));
    host.calls.clear();

    EXPECT_TRUE(pairing.UnMatchDiscoveredDevice(Net));
    // Offline comes before unmatched, so a listener does not see a pair come apart that it still
    // takes for online.
    EXPECT_EQ(events, (std::vector<std::string>{"match:" + Net + ":1", "online:" + Net + ":1", "online:" + Net + ":0",
                                                "match:" + Net + ":0"}));
    EXPECT_FALSE(pairing.ContainsDevice(Net));
    EXPECT_FALSE(records.Find(Net)->matched);
    EXPECT_TRUE(records.Find(Net)->matchedGuid.empty());

    // The unsubscribe of "/" goes out on the driver thread.
    ASSERT_EQ(host.calls, std::vector<std::string>{"Post"});
    Quenta::ObjectParamContainer unsubscribed;
    // Set only now, after the unmatch: the device is first touched when the posted work runs. The
    // tree is copied because it is handed over by reference and is looked at after the call has
    // ended.
    EXPECT_CALL(*device, Unsubscribe(::testing::_)).WillOnce([&](Quenta::ObjectParamContainer& tree) {
        unsubscribed = tree;
    });
    host.RunPosted();
    ASSERT_EQ(unsubscribed.objects.count("/"), 1u);

    // A pair that is not online is unmatched without going offline.
    events.clear();
    // Matching again succeeds only because the unmatch removed the old pairing; with a driver
    // present a remaining one would be refused.
    ASSERT_TRUE(pairing.MatchDiscoveredDevice(Net, Sim, nullptr));
    host.calls.clear();
    EXPECT_TRUE(pairing.UnMatchDiscoveredDevice(Net));
    EXPECT_EQ(events, (std::vector<std::string>{"match:" + Net + ":1", "match:" + Net + ":0"}));
    // No post here: the unsubscribe belongs to going offline, not to unmatching.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(BridgePairingTest, UnmatchWithoutARecordOnlyForgetsThePairingAndAStoppedDriverNothing)
{
    matches.Put(Net, PairedWith(Sim));
    host.running = false;
    EXPECT_FALSE(pairing.UnMatchDiscoveredDevice(Net));
    // A stopped bridge is refused before the table is touched, so the pairing survives.
    EXPECT_TRUE(matches.Contains(Net));

    host.running = true;
    // The result is false for want of a record, yet the pairing is gone afterwards. A caller must
    // not read false as "nothing changed".
    EXPECT_FALSE(pairing.UnMatchDiscoveredDevice(Net));
    EXPECT_FALSE(matches.Contains(Net));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(host.calls.empty());

    // Going offline needs the record too.
    matches.Put(Net, PairedWith(Sim));
    EXPECT_FALSE(pairing.GoOffline(Net));
    EXPECT_TRUE(host.posted.empty());
}

TEST_F(BridgePairingTest, TheReconnectionCheckReportsWhichOfFingerprintNameAndContainerChanged)
{
    // Set before the match, so that "fp-1" is both the app's fingerprint and the one stored in the
    // pairing.
    pairing.SetAppFingerprint("fp-1");
    matchWithSimulated("Left", "Stage");
    addDevice(Net, true);
    // The fixture checks that the offline change of a mismatch comes after the mutex is let go.
    struct Case {
        const char* fingerprint;
        const char* name;
        const char* container;
    };
    // One row agrees fully, three differ in a single field, one differs in all. The last shows
    // that empty values count as changed and are not skipped as unknown.
    const Case cases[] = {{"fp-1", "Left", "Stage"}, {"fp-2", "Left", "Stage"},  {"fp-1", "Right", "Stage"},
                          {"fp-1", "Left", "Booth"}, {"fp-2", "Right", "Booth"}, {"", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fingerprint) + "/" + c.name + "/" + c.container);
        // A mismatch takes the pair offline and out of sync on both sides, so each row puts back
        // the full online state. The recordings are cleared after that, since going online raises
        // an event of its own.
        matches.SetInSync(Net, true);
        pairing.SetOnlineStatus(Net, true);
        ASSERT_TRUE(impl->WithSimInfo(Sim, [](Veyra::CSimDeviceInfo& info) { info.online = true; }));
        host.calls.clear();
        host.responses.clear();
        events.clear();

        Veyra::CNetDeviceInfo reported(Net);
        reported.fingerprint = c.fingerprint;
        reported.name = c.name;
        reported.container = c.container;
        // The expected flags come from the row itself: "fp-1", "Right", "Stage" gives only
        // nameChanged, so same is false and the pair must go offline.
        const bool fingerprintChanged = reported.fingerprint != "fp-1";
        const bool nameChanged = reported.name != "Left";
        const bool containerChanged = reported.container != "Stage";
        const bool same = !fingerprintChanged && !nameChanged && !containerChanged;

        EXPECT_EQ(pairing.isAutoConnectSend(reported), same);
        if (same) {
            EXPECT_TRUE(host.calls.empty());
            EXPECT_TRUE(pairing.ContainsMatch(Net));
            continue;
        }
        // The pair goes offline, leaves sync and loses its meter groups; the change is reported.
        EXPECT_EQ(events, std::vector<std::string>{"online:" + Net + ":0"});
        EXPECT_FALSE(match(Net).inSync);
        Veyra::CSimDeviceInfo info;
        ASSERT_TRUE(impl->GetSimulatedDeviceInfo(Sim, info));
        EXPECT_FALSE(info.online);
        // The post is the unsubscribe of going offline. The response comes last, so whoever
        // receives it finds the pair already offline and its polls removed.
        EXPECT_EQ(host.calls, (std::vector<std::string>{"Post", "RemoveGroup " + Net + "_meters",
                                                        "RemoveGroup " + Net + "_sensors", "Respond"}));
        ASSERT_EQ(host.responses.size(), 1u);
        const auto* response = dynamic_cast<const Veyra::FingerprintResponseMessage*>(host.responses[0].get());
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->info.guid, Net);
        EXPECT_EQ(response->fingerprintChanged, fingerprintChanged);
        EXPECT_EQ(response->nameChanged, nameChanged);
        EXPECT_EQ(response->containerChanged, containerChanged);
        // This work is not run in this test; it is dropped so that it does not pile up over the
        // rows.
        host.posted.clear();
    }
}

TEST_F(BridgePairingTest, ConnectSendSendsEveryValueOfTheSimulatedDeviceToItsMatch)
{
    pairing.SetAppFingerprint("fp-app");
    matchWithSimulated("Left", "Stage");
    // A value that must not turn up in what is sent, so a fingerprint passed on unchanged is
    // noticed.
    ASSERT_TRUE(impl->SetParameterByFormatName(Sim, FingerprintPath, "stale", "variant", false));
    std::vector<std::string> expected;
    // The expectation is built from the same walk over the parameters that the simulated device
    // offers, with only the fingerprint replaced. Order, count and format names therefore have to
    // agree, not just the values.
    ASSERT_TRUE(impl->ForEachParameterValue(
        Sim, [&](const std::string& path, const std::string& value, const std::string& formatName) {
            expected.push_back(path + "=" + (path == FingerprintPath ? "fp-app" : value) + ":" + formatName);
        }));
    // With a single value the fingerprint might be all there is, and the copying of ordinary
    // values would go unchecked.
    ASSERT_GT(expected.size(), 1u);
    host.calls.clear();

    EXPECT_FALSE(pairing.PrepareConnectSend(Net)); // false, as ever
    // All values go out in one call, not one call for each.
    ASSERT_EQ(host.calls, std::vector<std::string>{"SetValue " + Net + " " + std::to_string(expected.size())});
    std::vector<std::string> sent;
    for (const auto& value : host.sent) {
        sent.push_back(value.path + "=" + value.value + ":" + value.formatName);
        EXPECT_NE(value.value, "stale") << value.path; // the simulated device's fingerprint never goes out
    }
    EXPECT_EQ(sent, expected);

    // Nothing goes to a device that is not matched, or whose simulated device knows no match.
    host.calls.clear();
    EXPECT_FALSE(pairing.PrepareConnectSend("{other}"));
    // Only the simulated side forgets the match; the table still pairs the two. Nothing is sent
    // all the same, so both sides have to know of the pairing.
    ASSERT_TRUE(impl->WithSimInfo(Sim, [](Veyra::CSimDeviceInfo& info) { info.matchedGuid.clear(); }));
    EXPECT_FALSE(pairing.PrepareConnectSend(Net));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(BridgePairingTest, GoOnlineNeedsADriverAndAConnectedDeviceAndSubscribesOnlyAPairInSync)
{
    addRecord(Net, true);
    ASSERT_TRUE(pairing.MatchDiscoveredDevice(Net, Sim, nullptr));
    host.calls.clear();
    events.clear();

    // Three refusals in turn: no driver, no device, a device that is not connected. Each comes
    // before the callbacks are installed, so no call is recorded for any of them.
    host.hasDriver = false;
    EXPECT_FALSE(pairing.GoOnline(Net, false));
    host.hasDriver = true;
    EXPECT_FALSE(pairing.GoOnline(Net, false)); // no device
    addDevice(Net, false);
    EXPECT_FALSE(pairing.GoOnline(Net, false)); // not connected
    EXPECT_TRUE(host.calls.empty());

    addDevice(Net, true);
    // A pair out of sync gets as far as the callbacks and stops there: no subscription, no event,
    // and false as the result.
    matches.SetInSync(Net, false);
    EXPECT_FALSE(pairing.GoOnline(Net, false));
    EXPECT_EQ(host.calls, std::vector<std::string>{"Install " + Net});
    EXPECT_TRUE(events.empty());

    matches.SetInSync(Net, true);
    // The second pass begins with the pair online from the first. A failed subscription makes the
    // result false, but the pair stays online and the event is raised, so the result speaks for
    // the subscription alone.
    for (const bool result : {true, false}) {
        host.calls.clear();
        events.clear();
        host.subscribeResult = result;
        EXPECT_EQ(pairing.GoOnline(Net, false), result); // the subscription's result
        EXPECT_EQ(host.calls, (std::vector<std::string>{"Install " + Net, "Subscribe " + Net + " / variant"}));
        EXPECT_TRUE(pairing.ContainsMatch(Net));
        EXPECT_EQ(events, std::vector<std::string>{"online:" + Net + ":1"}); // raised again when online already
    }
}

TEST_F(BridgePairingTest, AFinishedPresetSyncGoesOnlineAndPollsMetersOnlyWhenWanted)
{
    struct Case {
        const char* what;
        bool alwaysPoll;
        bool connectSendHandler;
    };
    const Case cases[] = {{"no meters, no handler", false, false},
                          {"meters, no handler", true, false},
                          {"no meters, handler", false, true},
                          {"meters, handler", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        records.Clear();
        matches.Erase(Net);
        addDevice(Net, true);
        addRecord(Net, true);
        ASSERT_TRUE(pairing.MatchDiscoveredDevice(Net, Sim, nullptr));
        ASSERT_TRUE(pairing.SetOnlineOptions(Net, 1, 70, 3000, c.alwaysPoll, true));
        // Put out of sync first, so that the finished exchange can be seen to bring it into sync.
        matches.SetInSync(Net, false);
        // Stays empty in the rows without a handler, and installing an empty callback removes the
        // one from an earlier row.
        Veyra::BridgeHandlers::ConnectSendCallback callback;
        if (c.connectSendHandler)
            callback = [](const Veyra::CNetDeviceInfo&) {};
        handlers.SetConnectSend(callback);
        host.calls.clear();
        host.responses.clear();
        events.clear();

        // Without a pending go-online a finished exchange changes nothing.
        pairing.OnPresetSyncComplete(Net);
        EXPECT_TRUE(host.calls.empty());
        EXPECT_FALSE(match(Net).inSync);

        // The pending mark is what lets a finished exchange go online, and it is used up by doing
        // so.
        ASSERT_TRUE(pairing.SetGoOnlinePending(Net, true));
        pairing.OnPresetSyncComplete(Net);
        EXPECT_FALSE(records.Find(Net)->goOnlinePending);
        EXPECT_TRUE(match(Net).inSync);
        EXPECT_TRUE(pairing.ContainsMatch(Net));
        EXPECT_EQ(events, std::vector<std::string>{"online:" + Net + ":1"});
        // The last recalled presets are asked for before the pair goes online; polls and the
        // notice follow only after the subscription. The row with neither has three calls, the row
        // with both has six.
        std::vector<std::string> expected{"GetValues " + Net +
                                              " /Presets/Local/Last recalled /Presets/Speaker/Last recalled",
                                          "Install " + Net, "Subscribe " + Net + " / variant"};
        if (c.alwaysPoll) {
            expected.push_back("StartPoll " + Net + "_meters 70");
            expected.push_back("StartPoll " + Net + "_sensors 3000");
        }
        if (c.connectSendHandler)
            expected.push_back("Respond");
        EXPECT_EQ(host.calls, expected);
        ASSERT_EQ(host.responses.size(), c.connectSendHandler ? 1u : 0u);
        if (c.connectSendHandler) {
            const auto* response = dynamic_cast<const Veyra::ConnectSendResponseMessage*>(host.responses[0].get());
            ASSERT_NE(response, nullptr);
            EXPECT_EQ(response->info.guid, Net);
        }
    }
}

TEST_F(BridgePairingTest, AFailedGoOnlineAfterTheSyncStartsNoPollAndNotifiesNobody)
{
    addRecord(Net, true);
    ASSERT_TRUE(pairing.MatchDiscoveredDevice(Net, Sim, nullptr));
    // Polling and a handler are both in place, so their absence from the calls below can only come
    // from the failed go-online.
    ASSERT_TRUE(pairing.SetOnlineOptions(Net, 1, 70, 3000, true, true));
    handlers.SetConnectSend([](const Veyra::CNetDeviceInfo&) {});
    ASSERT_TRUE(pairing.SetGoOnlinePending(Net, true));
    host.calls.clear();

    pairing.OnPresetSyncComplete(Net); // no device to go online with
    EXPECT_EQ(host.calls, std::vector<std::string>{"GetValues " + Net +
                                                   " /Presets/Local/Last recalled /Presets/Speaker/Last recalled"});
    // The exchange itself did finish, so the pair counts as in sync although it is offline. The
    // pending mark is used up too: another finish would not try again unless it is set anew.
    EXPECT_TRUE(match(Net).inSync);
    EXPECT_FALSE(records.Find(Net)->goOnlinePending);
}

// An exchange given up ends its go-online: nothing is asked of the device, the pair is not taken
// online nor reported so, and a later go-online may ask again; a finish that comes late does nothing.
TEST_F(BridgePairingTest, AGivenUpPresetSyncEndsTheGoOnlineOfflineAndSilent)
{
    addDevice(Net, true);
    addRecord(Net, true);
    ASSERT_TRUE(pairing.MatchDiscoveredDevice(Net, Sim, nullptr));
    ASSERT_TRUE(pairing.SetOnlineOptions(Net, 1, 70, 3000, true, false));
    handlers.SetConnectSend([](const Veyra::CNetDeviceInfo&) {});
    ASSERT_TRUE(pairing.SetGoOnlinePending(Net, true));
    host.calls.clear();
    host.responses.clear();
    events.clear();

    pairing.OnPresetSyncFailedLocked(Net);
    EXPECT_FALSE(records.Find(Net)->goOnlinePending);
    // The late finish finds no pending mark and returns without asking for the presets.
    pairing.OnPresetSyncComplete(Net);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(host.responses.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(pairing.ContainsMatch(Net));
    // Only the go-online is given up; the pairing stays, so the next attempt below needs no new
    // match.
    EXPECT_TRUE(pairing.ContainsDevice(Net));

    ASSERT_TRUE(pairing.SetGoOnlinePending(Net, true));
    pairing.OnPresetSyncComplete(Net);
    EXPECT_TRUE(pairing.ContainsMatch(Net));
}

TEST_F(BridgePairingTest, OnlineOptionsOfAnUnknownDeviceFailAndKnownOnesSetTheDirection)
{
    EXPECT_FALSE(pairing.SetOnlineOptions(Net, 3, 70, 3000, true, true));
    EXPECT_FALSE(pairing.SetGoOnlinePending(Net, true));

    // A pairing without its record takes the options but still fails.
    matches.Put(Net, PairedWith(Sim));
    // The options reach the table before the missing record makes the call fail, so a false result
    // can leave presetKinds changed.
    EXPECT_FALSE(pairing.SetOnlineOptions(Net, 3, 70, 3000, true, true));
    EXPECT_EQ(match(Net).presetKinds, 3);

    CDiscoveredDevice& record = addRecord(Net, true);
    EXPECT_FALSE(pairing.SetOnlineOptions("{other}", 3, 70, 3000, true, true));
    for (const bool receive : {true, false}) {
        SCOPED_TRACE(receive);
        // The two flags are passed as opposites, so exchanging them would show. With receive true,
        // fetching is pending and pushing is not; with false it is the other way round.
        ASSERT_TRUE(pairing.SetOnlineOptions(Net, 2, 70, 3000, !receive, receive));
        EXPECT_EQ(record.meterPollInterval, 70);
        EXPECT_EQ(record.sensorPollInterval, 3000);
        EXPECT_EQ(record.fetchPresetsPending, receive);
        EXPECT_EQ(record.pushPresetsPending, !receive);
        EXPECT_EQ(record.connectSendWanted, !receive);
        EXPECT_EQ(match(Net).presetKinds, 2);
        EXPECT_EQ(match(Net).alwaysPoll, !receive);
    }
    // Options are only stored; nothing is asked of the device until it goes online.
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(BridgePairingTest, ConnectionStatusGoesToTheSimulatedDeviceAndTheFingerprintIsKept)
{
    matchWithSimulated("Left", "Stage");
    for (const bool connected : {true, false}) {
        // The result is the same either way, so the effect is read from the simulated device, once
        // for each state.
        EXPECT_FALSE(pairing.SetConnectionStatus(Net, connected)); // false, as ever
        Veyra::CSimDeviceInfo info;
        ASSERT_TRUE(impl->GetSimulatedDeviceInfo(Sim, info));
        EXPECT_EQ(info.connected, connected);
    }
    EXPECT_FALSE(pairing.SetConnectionStatus("{other}", true));

    EXPECT_EQ(pairing.GetAppFingerprint(), "");
    pairing.SetAppFingerprint("fp-9");
    EXPECT_EQ(pairing.GetAppFingerprint(), "fp-9");
    // Only an online pair is a match; a stopped driver pairs nothing.
    EXPECT_TRUE(pairing.ContainsDevice(Net));
    EXPECT_FALSE(pairing.ContainsMatch(Net));
    // The pairing is still in the table; ContainsDevice denies it only because the bridge is
    // stopped.
    host.running = false;
    EXPECT_FALSE(pairing.ContainsDevice(Net));
}

} // namespace
