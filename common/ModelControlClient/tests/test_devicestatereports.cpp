// The device-state reports on their own, with a host of the test's: which new devices are
// connected, what a device that connects again gets back, what the processing thread hears and in
// what order, what a matched device's loss tells the host, and the cull.

#include "bridge/devicestatereports.h"
#include "bridge/discoveredrecords.h"
#include "bridge/parametertrees.h"
#include "device_test_support.h"
#include "status_sender.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

using BridgeTest::MakeDevice;
using ::testing::_;
using ::testing::Return;

namespace {

using namespace Veyra;

// Records what the reports ask; posted work is kept to be run by the test.
class RecordingHost : public DeviceReportHost {
public:
    bool ReportsRunning() override { return running; }
    bool ReportsPost(std::function<void(Quenta::IQuentaDriver&)> work) override
    {
        posted.push_back(std::move(work));
        return true;
    }
    std::shared_ptr<Quenta::IDevice> ReportsDevice(const std::string& guid) override
    {
        calls.push_back("device " + guid);
        const auto found = devices.find(guid);
        return found == devices.end() ? nullptr : found->second;
    }
    void ReportsTree(const std::string& guid, const Quenta::ObjectParamContainer&) override
    {
        calls.push_back("tree " + guid);
    }
    void ReportsPublished(const std::string& guid, const Quenta::ObjectParamContainer&) override
    {
        calls.push_back("published " + guid);
    }
    bool ReportsAutoConnectSend(const CNetDeviceInfo& reported) override
    {
        calls.push_back("autosend? " + reported.guid);
        return autoSend;
    }
    void ReportsRestorePolls(const std::string& guid) override { calls.push_back("polls " + guid); }
    std::vector<std::string> ReportsPolled(const std::string& guid) override
    {
        const auto found = polled.find(guid);
        return found == polled.end() ? std::vector<std::string>() : found->second;
    }
    void ReportsMatchedDeviceLost(const std::string& guid) override { calls.push_back("lost " + guid); }
    void ReportsLinkEnded(const std::string& guid) override { calls.push_back("link ended " + guid); }

    bool running = true;
    bool autoSend = false;
    std::vector<std::string> calls;
    std::vector<std::function<void(Quenta::IQuentaDriver&)>> posted;
    std::map<std::string, std::shared_ptr<Quenta::IDevice>> devices;
    std::map<std::string, std::vector<std::string>> polled; // the paths each device's groups poll
};

// The events' sender, with the connection changes it raises as "guid:state".
class Sender : public BridgeTest::StatusSender {
public:
    Sender()
    {
        subscription =
            status.Connection().Do([this](quentaDriverEvents*, const ConnectionStatusChangedEventArgs& args) {
                connections.push_back(args.guid + ":" + (args.connected ? "1" : "0"));
            });
    }

    std::vector<std::string> connections;
    Subscription subscription;
};

class DeviceStateReportsTest : public ::testing::Test {
protected:
    // One report, as the bridge files it: the status changes are raised when it is done.
    void update(const std::shared_ptr<Quenta::IDevice>& handle, Quenta::DeviceNetState state)
    {
        BridgeStatusEvents::Scope events;
        reports.Update(handle, state);
    }
    // The kinds of the responses queued so far, in order, and the queue emptied.
    std::vector<int> drained()
    {
        std::vector<int> kinds;
        while (const auto message = queues.Pop(BridgeQueues::Kind::Response))
            kinds.push_back(message->type);
        return kinds;
    }
    std::shared_ptr<::testing::NiceMock<BridgeTest::MockDevice>> device(const std::string& guid,
                                                                        const std::string& className = "tavrin.t4")
    {
        auto made = MakeDevice(guid, "Left", className);
        host.devices[guid] = made;
        return made;
    }
    void match(const std::string& guid, bool online)
    {
        DeviceMatchInfo entry;
        entry.simulatedGuid = "SIM-" + guid;
        matches.Put(guid, entry);
        matches.SetOnline(guid, online);
    }

    std::mutex mutex;
    DeviceRecordRegistry records;
    MatchTable matches;
    RememberedSubscriptions remembered;
    BridgeQueues queues;
    Sender sender;
    RecordingHost host;
    DeviceStateReports reports{mutex, {records, matches, remembered, queues, sender.status}, host};
};

TEST_F(DeviceStateReportsTest, ANewDeviceIsConnectedOnlyForTheAutoConnectClasses)
{
    struct Case {
        std::set<std::string> classes;
        std::string className;
        bool connects;
    };
    const std::vector<Case> cases{{{}, "tavrin.t4", true},
                                  {{"tavrin.t4"}, "tavrin.t4", true},
                                  {{"tavrin.t4"}, "tavrin.sub", false},
                                  {{"tavrin.sub", "tavrin.t4"}, "tavrin.t4", true}};
    int index = 0;
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.className + " case " + std::to_string(index));
        const std::string guid = "G-" + std::to_string(index++);
        reports.SetAutoConnectClasses(entry.classes);
        auto handle = device(guid, entry.className);
        EXPECT_CALL(*handle, Connect(false)).Times(entry.connects ? 1 : 0);
        EXPECT_CALL(*handle, SetSubscribeCallback(_)).Times(entry.connects ? 1 : 0);
        update(handle, Quenta::NetStateNew);
        const auto record = records.Find(guid);
        ASSERT_TRUE(record);
        EXPECT_FALSE(record->connected);
        // Every report reaches the processing thread as a discovery line.
        EXPECT_EQ(drained(), std::vector<int>{DiscoMessageType});
    }
}

// The subscription callback delivers only while the driver runs; the publish callback always.
TEST_F(DeviceStateReportsTest, TheCallbacksOfAConnectedDeviceReachTheHost)
{
    auto handle = device("G-1");
    Quenta::ParamContainerCallback subscribed;
    Quenta::ParamContainerCallback published;
    ON_CALL(*handle, SetSubscribeCallback(_)).WillByDefault([&](Quenta::ParamContainerCallback c) {
        subscribed = std::move(c);
    });
    ON_CALL(*handle, SetPublishCallback(_)).WillByDefault([&](Quenta::ParamContainerCallback c) {
        published = std::move(c);
    });
    update(handle, Quenta::NetStateNew);
    ASSERT_TRUE(subscribed && published);
    Quenta::ObjectParamContainer tree;
    subscribed(tree);
    published(tree);
    host.running = false;
    subscribed(tree);
    published(tree);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"tree G-1", "published G-1", "published G-1"}));
}

TEST_F(DeviceStateReportsTest, ADeviceThatConnectsAgainGetsItsRememberedSubscriptionsOnce)
{
    auto handle = device("G-1");
    ON_CALL(*handle, IsConnected()).WillByDefault(Return(true));
    remembered.Remember("G-1", "/Audio/Gain", "variant");
    remembered.Remember("G-1", "/Audio/Mute", "variant");
    EXPECT_CALL(*handle, Subscribe(_)).Times(2);
    update(handle, Quenta::NetStateConnected);
    ASSERT_EQ(host.posted.size(), 1u) << "the subscriptions go in a step of their own";
    ::testing::NiceMock<BridgeTest::MockDriver> driver;
    host.posted.front()(driver);
    // Still connected: no second restore.
    update(handle, Quenta::NetStateConnected);
    EXPECT_EQ(host.posted.size(), 1u);
}

// Subscribed again as when first made: the whole device, without the paths its groups poll.
TEST_F(DeviceStateReportsTest, ADeviceThatConnectsAgainLeavesOutItsPolledPathsAgain)
{
    auto handle = device("G-1");
    ON_CALL(*handle, IsConnected()).WillByDefault(Return(true));
    remembered.Remember("G-1", "/", "variant");
    host.polled["G-1"] = {"/Meters/Input Level"};
    std::vector<std::string> sent;
    const auto record = [&sent](const char* word) {
        return [&sent, word](Quenta::ObjectParamContainer& tree) {
            std::string line = word;
            ParameterTrees::ForEachPair(
                tree, [&](const std::string& full, const auto& pair) { line += " " + pair.format + ":" + full; });
            sent.push_back(line);
        };
    };
    EXPECT_CALL(*handle, Subscribe(_)).WillOnce(record("subscribe"));
    EXPECT_CALL(*handle, Unsubscribe(_)).WillOnce(record("unsubscribe"));
    update(handle, Quenta::NetStateConnected);
    ASSERT_EQ(host.posted.size(), 1u);
    ::testing::NiceMock<BridgeTest::MockDriver> driver;
    host.posted.front()(driver);
    EXPECT_EQ(sent, (std::vector<std::string>{"subscribe variant:/", "unsubscribe variant:/Meters/Input Level"}));
}

TEST_F(DeviceStateReportsTest, AMatchedOnlineDeviceThatConnectsGoesOnlineAgainInOrder)
{
    auto handle = device("G-1");
    ON_CALL(*handle, IsConnected()).WillByDefault(Return(true));
    match("G-1", true);
    host.autoSend = true;
    update(handle, Quenta::NetStateConnected);
    EXPECT_EQ(drained(),
              (std::vector<int>{LocateMessageType, GoOnlineMessageType, ConnectSendMessageType, DiscoMessageType}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"autosend? G-1", "polls G-1"}));
    const auto record = records.Find("G-1");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->connected);
    EXPECT_TRUE(record->matched);
    EXPECT_EQ(record->matchedGuid, "SIM-G-1");
    EXPECT_EQ(record->deviceState, "Running");
    EXPECT_EQ(sender.connections, std::vector<std::string>{"G-1:1"});
}

TEST_F(DeviceStateReportsTest, AMatchedDeviceThatIsNotOnlineOnlyHearsItsLocateAndDiscoLines)
{
    auto handle = device("G-1");
    match("G-1", false);
    update(handle, Quenta::NetStateConnected);
    EXPECT_EQ(drained(), (std::vector<int>{LocateMessageType, DiscoMessageType}));
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(DeviceStateReportsTest, ALostDeviceTellsTheHostWhenMatchedAndItsRecordGoes)
{
    for (const bool matched : {true, false}) {
        SCOPED_TRACE(matched ? "matched" : "not matched");
        host.calls.clear();
        const std::string guid = matched ? "G-M" : "G-U";
        auto handle = device(guid);
        if (matched)
            match(guid, true);
        update(handle, Quenta::NetStateConnected);
        drained();
        host.calls.clear();
        update(handle, Quenta::NetStateLost);
        EXPECT_EQ(host.calls, (matched ? std::vector<std::string>{"link ended " + guid, "lost " + guid}
                                       : std::vector<std::string>{"link ended " + guid}));
        EXPECT_FALSE(records.Contains(guid));
        EXPECT_EQ(drained(), std::vector<int>{DiscoMessageType});
        EXPECT_EQ(sender.connections, (std::vector<std::string>{guid + ":1", guid + ":0"}));
        sender.connections.clear();
    }
}

// A device is listed connected, and running, from the report that its link is complete until a
// report ends it, whatever its socket or its disco reply says meanwhile: a link still being set up,
// to a device that took the connection and has not answered on it, is not connected, in the record
// nor in the discovery message the page hears.
TEST_F(DeviceStateReportsTest, ADeviceIsConnectedFromItsCompleteLinkUntilAReportEndsIt)
{
    auto handle = device("G-1");
    ON_CALL(*handle, IsConnected()).WillByDefault(Return(true)); // the socket is open throughout
    // The device calls itself running in its disco reply all along.
    Quenta::DeviceValues reply = BridgeTest::DiscoReply("G-1", "Left", "tavrin.t4");
    reply.devicestate = "Running";
    ON_CALL(*handle, GetDeviceValues()).WillByDefault(Return(reply));
    struct Step {
        Quenta::DeviceNetState state;
        bool connected;
    };
    const Step steps[] = {{Quenta::NetStateNew, false},         {Quenta::NetStateConnecting, false},
                          {Quenta::NetStateDiscoUpdate, false}, {Quenta::NetStateConnected, true},
                          {Quenta::NetStateDiscoUpdate, true},  {Quenta::NetStateNew, false},
                          {Quenta::NetStateConnecting, false},  {Quenta::NetStateDiscoUpdate, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(DiscoveredRecords::NetStateOf(step.state));
        update(handle, step.state);
        const auto record = records.Find("G-1");
        ASSERT_TRUE(record);
        EXPECT_EQ(record->connected, step.connected);
        EXPECT_EQ(record->deviceState, step.connected ? "Running" : "Not Running");
        bool heard = false;
        while (const auto message = queues.Pop(BridgeQueues::Kind::Response))
            if (message->type == DiscoMessageType) {
                heard = true;
                const auto& disco = static_cast<const DiscoQueueMessage&>(*message);
                EXPECT_EQ(disco.connected, step.connected);
                EXPECT_EQ(disco.info.connected, step.connected);
                EXPECT_EQ(disco.info.deviceState, record->deviceState);
            }
        EXPECT_TRUE(heard);
    }
    EXPECT_EQ(sender.connections, (std::vector<std::string>{"G-1:1", "G-1:0"}));
}

// Requests on a link that ended are failed by the library without their identifiers: whatever
// waits for their answers is told, matched or not. An unresponsive device keeps its link.
TEST_F(DeviceStateReportsTest, OnlyALinkThatEndsTellsWhatWaitsForItsAnswers)
{
    const struct {
        Quenta::DeviceNetState state;
        bool ended;
    } cases[] = {
        {Quenta::NetStateDisconnected, true}, {Quenta::NetStateLost, true}, {Quenta::NetStateUnresponsive, false}};
    int index = 0;
    for (const auto& c : cases) {
        const std::string guid = "G-" + std::to_string(++index);
        SCOPED_TRACE(guid);
        auto handle = device(guid);
        update(handle, Quenta::NetStateConnected);
        host.calls.clear();
        update(handle, c.state);
        EXPECT_EQ(host.calls, c.ended ? std::vector<std::string>{"link ended " + guid} : std::vector<std::string>{});
    }
}

TEST_F(DeviceStateReportsTest, ADeviceUnresponsiveTooLongIsCulledOnce)
{
    std::int64_t now = 1000;
    reports.SetClock([&] { return now; });
    auto handle = device("G-1");
    EXPECT_CALL(*handle, Disconnect(false)).Times(1);
    update(handle, Quenta::NetStateUnresponsive);
    now += 4000;
    reports.Cull(5000);
    now += 2000;
    reports.Cull(5000);
    reports.Cull(5000);
    // A device that answers again is forgotten by the cull.
    auto other = device("G-2");
    EXPECT_CALL(*other, Disconnect(_)).Times(0);
    update(other, Quenta::NetStateUnresponsive);
    update(other, Quenta::NetStateConnected);
    now += 10000;
    reports.Cull(5000);
}

} // namespace
