// The model control facade over a bridge on fakes of the protocol library: configuration, start,
// instances, the driver's device states, the cull, and the value path from a facade write to the
// device and from the device back to a subscriber.

#include "device_test_support.h"

#include "facade/veyrainterface.h"

#include "testsupport/waitfor.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace BridgeTest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

// Fills in name, GUID, class name and container, so the result passes Configure as it stands. A
// test that needs a gap clears one field afterwards or starts from a bare InterfaceConfiguration.
// With no argument the auto-connect set is empty, which is valid and connects no class by itself.
InterfaceConfiguration Gateway(std::set<std::string> autoConnect = {})
{
    InterfaceConfiguration configuration;
    configuration.name = "Malvent";
    configuration.guid = "{gw}";
    configuration.className = "Malvent.Gateway";
    configuration.container = "Venue";
    configuration.autoConnectClassNames = std::move(autoConnect);
    return configuration;
}

// Base fixture for the tests below: one facade on one faked bridge, not yet started. Tests of
// stopped or unconfigured behaviour use it as it is, the others call StartWith first. The derived
// fixtures add a discovery subscriber, then either a hand-set clock or a connected device.
class Facade : public ::testing::Test {
protected:
    Facade() : facade(*fake.bridge) {}
    // Stops the driver while the fake library and the facade are both still alive, because a
    // destructor body runs before the members go. It also runs after tests that never started the
    // facade or already stopped it, so Stop has to accept both cases.
    ~Facade() override { facade.Stop(); }

    // The ASSERT lines return only from this helper, not from the test that calls it. A test that
    // cannot go on without a running bridge wraps the call in ASSERT_NO_FATAL_FAILURE. Port 0
    // starts the driver without registering an interface port.
    void StartWith(std::set<std::string> autoConnect = {"Speaker"})
    {
        ASSERT_TRUE(facade.Configure(Gateway(std::move(autoConnect))));
        facade.Start(0);
        ASSERT_TRUE(fake.bridge->IsRunning());
    }
    // Runs the pump until what the driver thread queued has been handed on.
    void Pump()
    {
        // The drain has to come first: work still waiting on the driver thread has not queued its
        // results yet, and the two calls after it would find nothing to hand on. Subscriber
        // callbacks run from the queue processing, on the test's own thread.
        fake.Drain();
        facade.ProcessMeterQueue();
        facade.ProcessResponseQueue();
    }

    // Declared before the facade because the facade's constructor takes the bridge out of it.
    // Members are destroyed in reverse order, so the bridge also outlives the facade that refers
    // to it.
    FakeLibrary fake;
    veyraInterface facade;
    LogLines log;
};

// ---------------------------------------------------------------- configuration and start

TEST_F(Facade, ConfigureChecksMandatoryFieldsInOrderAndKeepsWhatWasStored)
{
    // A good configuration is stored first, so that the refused one after it has something it
    // could wrongly overwrite.
    ASSERT_TRUE(facade.Configure(Gateway({"Speaker"})));
    InterfaceConfiguration bad;
    // Only the name is set, so class name and GUID are both missing. One line is logged, for the
    // class name, and none for the GUID: the check ends at the first missing field.
    bad.name = "Other";
    EXPECT_FALSE(facade.Configure(bad));
    EXPECT_EQ(log.Matching("CLASSNAME is mandatory.").size(), 1u);
    EXPECT_TRUE(log.Matching("GUID is mandatory.").empty());
    // A refused configuration changes nothing: the name is still the first one, not "Other", and
    // the configured mark stays set.
    EXPECT_EQ(facade.GetConfiguration().name, "Malvent");
    EXPECT_TRUE(facade.GetConfiguration().configured);

    InterfaceConfiguration second = Gateway();
    // Two empty values are treated differently here. An empty container is accepted with a log
    // line and the stored "Venue" stays, while an empty auto-connect set replaces the stored
    // {"Speaker"}.
    second.container.clear();
    EXPECT_TRUE(facade.Configure(second));
    EXPECT_EQ(facade.GetConfiguration().container, "Venue");
    EXPECT_EQ(log.Matching("Configure: Container empty ").size(), 1u);
    EXPECT_TRUE(facade.GetConfiguration().autoConnectClassNames.empty());
    EXPECT_EQ(log.Matching("Autoconnect classnames size = 0").size(), 1u);
}

TEST_F(Facade, StartWithoutConfigurationAddsInterfacesOnlyForANonZeroPort)
{
    // Neither a port nor a configuration is given: no interface is registered, no driver is made,
    // and the one trace is the log line checked below.
    facade.Start(0);
    EXPECT_TRUE(fake.bridge->RegisteredPorts().empty());
    EXPECT_TRUE(fake.drivers.empty());
    EXPECT_FALSE(facade.IsStarted());
    EXPECT_EQ(log.Matching("Interface Stopping. Configuration not available... ").size(), 1u);

    // A port other than 0 is registered even though the configuration is still missing, but that
    // does not start anything: there is still no driver and the facade does not count as started.
    facade.Start(4000);
    EXPECT_EQ(fake.bridge->RegisteredPorts(), std::vector<std::uint32_t>{4000});
    EXPECT_TRUE(fake.drivers.empty());
    EXPECT_FALSE(facade.IsStarted());

    ASSERT_TRUE(facade.Configure(Gateway()));
    // With a configuration in place port 0 is enough to start. The driver count goes from 0 to 1,
    // so the two earlier attempts left no driver behind.
    facade.Start(0);
    EXPECT_TRUE(facade.IsStarted());
    EXPECT_EQ(fake.drivers.size(), 1u);
    facade.Stop();
    EXPECT_FALSE(facade.IsStarted());
    EXPECT_FALSE(fake.bridge->IsRunning());
}

TEST_F(Facade, TwoFacadesHaveTheirOwnInstancesAndTheBridgeKeepsTheFirstEngine)
{
    // Held by pointer so that it can be destroyed in the middle of the test while the first facade
    // and the shared bridge live on.
    auto second = std::make_unique<veyraInterface>(*fake.bridge);
    EXPECT_NE(&facade.Implementation(), &second->Implementation());
    EXPECT_NE(&facade.SubscriptionEngine(), &second->SubscriptionEngine());
    // Each console is linked to its own facade and implementation, but both facades share one
    // bridge, so a command given at either console acts on the same driver.
    EXPECT_EQ(second->Console().LinkedFacade(), second.get());
    EXPECT_EQ(second->Console().LinkedImplementation(), &second->Implementation());
    EXPECT_EQ(second->Console().LinkedBridge(), fake.bridge.get());
    // Pins the size of the command table: adding or removing a console command means changing this
    // number too.
    EXPECT_EQ(second->Console().Commands().size(), 52u);
    EXPECT_NE(&second->Console(), &facade.Console());
    EXPECT_EQ(fake.bridge->GetSubscriptionEngine(), &facade.SubscriptionEngine());
    // The facade that goes is not the one whose engine the bridge holds, so its destruction has to
    // leave the bridge's pointer alone. Clearing it without comparing would cut off the first
    // facade.
    second.reset();
    EXPECT_EQ(fake.bridge->GetSubscriptionEngine(), &facade.SubscriptionEngine());

    // A bridge whose engine belongs to a facade that goes no longer reaches it.
    FakeLibrary other;
    auto owner = std::make_unique<veyraInterface>(*other.bridge);
    EXPECT_EQ(other.bridge->GetSubscriptionEngine(), &owner->SubscriptionEngine());
    // Here the facade that goes does own the engine the bridge holds. The bridge has to end up
    // with null, since a pointer that stayed would refer to a destroyed engine.
    owner.reset();
    EXPECT_EQ(other.bridge->GetSubscriptionEngine(), nullptr);
    // Removing a key without an instance changes nothing.
    EXPECT_EQ(veyraInterface::GetInstance(0x10, true), nullptr);
}

TEST_F(Facade, RequestsToAStoppedBridgeFailAtOnce)
{
    // The return value is the caller's one sign of the refusal: the file callback is not called as
    // well. SetDiscoInterval returns a number instead of a bool, so it reports the refusal as 0.
    bool called = false;
    EXPECT_FALSE(
        facade.FetchDeviceFiles({"{a}"}, {{"local", "remote"}}, [&](bool, const std::string&) { called = true; }));
    EXPECT_FALSE(facade.SendDiscoCommand(4197));
    EXPECT_EQ(facade.SetDiscoInterval(1000), 0u);
    std::vector<Veyra::CNetDeviceInfo> devices;
    EXPECT_FALSE(facade.GetDiscoveredDevices(devices));
    EXPECT_FALSE(called);
}

TEST_F(Facade, SendDiscoCommandOnPortZeroSendsNothing)
{
    StartWith();
    EXPECT_CALL(fake.discovery, SendDiscoRequest(_)).Times(0);
    EXPECT_FALSE(facade.SendDiscoCommand(0));
    // Draining before the check gives a request that was posted by mistake the time to reach the
    // mock. Without it the Times(0) expectation could be verified too early and pass for the wrong
    // reason.
    fake.Drain();
    ::testing::Mock::VerifyAndClearExpectations(&fake.discovery);
    // The promise carries the port over from whichever thread calls the mock, and the bounded wait
    // turns a request that is not sent into a failure instead of a hang.
    std::promise<std::uint16_t> sent;
    EXPECT_CALL(fake.discovery, SendDiscoRequest(_)).WillOnce([&](std::uint16_t port) { sent.set_value(port); });
    EXPECT_TRUE(facade.SendDiscoCommand(4197));
    auto future = sent.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), 4197);
}

TEST_F(Facade, DiscoverySettingsPassTheServiceResult)
{
    StartWith();
    // Each mock returns a number other than the one asked for, such as 5000 for 3000. A facade
    // that echoed its argument instead of passing on the service's answer would fail here.
    EXPECT_CALL(fake.discovery, SetDiscoInterval(3000)).WillOnce(Return(5000u));
    EXPECT_CALL(fake.discovery, SetKeepAliveDiscoInterval(2000)).WillOnce(Return(7u));
    EXPECT_CALL(fake.discovery, SetReplyTimeout(100)).WillOnce(Return(9u));
    EXPECT_EQ(facade.SetDiscoInterval(3000), 5000u);
    EXPECT_EQ(facade.SetKeepAliveDiscoInterval(2000), 7u);
    EXPECT_EQ(facade.SetReplyTimeout(100), 9u);
}

// ---------------------------------------------------------------- the driver's device states

struct Disco {
    Veyra::CNetDeviceInfo info;
    bool connected;
};

class Discovery : public Facade {
protected:
    // Starts with "Speaker" as the one auto-connect class, which is why tests use that class for
    // devices to be connected and "Hub" for devices to be left alone. Subscribing replays devices
    // already known; there are none yet, so the record starts empty.
    void SetUp() override
    {
        StartWith({"Speaker"});
        facade.SubscribeDiscovery([this](const Veyra::CNetDeviceInfo& info, bool connected) {
            seen.push_back({info, connected});
        });
    }
    std::vector<Disco> seen;
};

TEST_F(Discovery, NewDeviceOfAnAutoconnectClassIsConnectedOthersAreNot)
{
    auto speaker = MakeDevice("{s1}", "Left", "Speaker");
    auto hub = MakeDevice("{h1}", "Hub", "Hub");
    // The parameter callbacks are installed along with the connection, on the first report of the
    // device. ValuePath relies on this to get hold of them.
    EXPECT_CALL(*speaker, Connect(false)).Times(1);
    EXPECT_CALL(*speaker, SetSubscribeCallback(_)).Times(1);
    EXPECT_CALL(*speaker, SetPublishCallback(_)).Times(1);
    EXPECT_CALL(*hub, Connect(_)).Times(0);
    fake.Report(speaker, Quenta::NetStateNew);
    fake.Report(hub, Quenta::NetStateNew);
    Pump();
    // Both devices reach the subscriber, in the order they were reported. The auto-connect set
    // decides who is connected, not who is announced.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].info.guid, "{s1}");
    EXPECT_EQ(seen[0].info.netState, 1);
    EXPECT_EQ(seen[1].info.className, "Hub");
    EXPECT_EQ(log.Matching("\n::DISCO:: NEW Device: Left, GUID: {s1}").size(), 1u);
}

TEST_F(Discovery, DiscoUpdateReconnectsOnlyADisconnectedDeviceWhoseAddressChanged)
{
    auto speaker = MakeDevice("{s1}", "Left", "Speaker", "127.0.0.2");
    ON_CALL(*speaker, IsConnected()).WillByDefault(Return(false));
    fake.Report(speaker, Quenta::NetStateNew);
    ::testing::Mock::VerifyAndClearExpectations(speaker.get());
    // Verifying cleared the expectations but not the ON_CALL, so the device still says it is not
    // connected. Its address is the one already recorded, so the update gives no reason to
    // connect.
    EXPECT_CALL(*speaker, Connect(_)).Times(0);
    fake.Report(speaker, Quenta::NetStateDiscoUpdate);
    ::testing::Mock::VerifyAndClearExpectations(speaker.get());

    auto moved = MakeDevice("{s1}", "Left", "Speaker", "127.0.0.3");
    EXPECT_CALL(*moved, Connect(false)).Times(1);
    fake.Report(moved, Quenta::NetStateDiscoUpdate);
    ::testing::Mock::VerifyAndClearExpectations(moved.get());

    auto connected = MakeDevice("{s1}", "Left", "Speaker", "127.0.0.4");
    ON_CALL(*connected, IsConnected()).WillByDefault(Return(true));
    EXPECT_CALL(*connected, Connect(_)).Times(0);
    fake.Report(connected, Quenta::NetStateDiscoUpdate);
    Pump();
    // Updates are queued like any report but not logged as discoveries.
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_TRUE(log.Matching("\n::DISCO:: DISCO UPDATE").empty());
}

TEST_F(Discovery, ConnectedReportsAnIdentifyRecordAndEachStateItsName)
{
    std::vector<std::pair<Veyra::xLocateInfo, bool>> identified;
    facade.SetOnIdentify(
        [&](const Veyra::xLocateInfo& info, bool isLocate) { identified.emplace_back(info, isLocate); });
    auto speaker = MakeDevice("{s1}", "Left", "Speaker");
    // Pairs each driver state with the code subscribers get; the codes do not follow the order of
    // the states here. Lost has to stay last, because it drops the device's record, and New comes
    // first to create it.
    const std::pair<Quenta::DeviceNetState, int> states[] = {
        {Quenta::NetStateNew, 1},          {Quenta::NetStateConnecting, 8},   {Quenta::NetStateConnected, 2},
        {Quenta::NetStateUnresponsive, 7}, {Quenta::NetStateDisconnected, 3}, {Quenta::NetStateDescriptorWanted, 0},
        {Quenta::NetStateLost, 4}};
    for (const auto& [state, code] : states) {
        SCOPED_TRACE(code);
        // Emptied for each state, so the size check below shows that every report gives exactly
        // one message and that none is left over from the state before.
        seen.clear();
        fake.Report(speaker, state);
        Pump();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].info.netState, code);
        if (state == Quenta::NetStateConnected) {
            EXPECT_TRUE(seen[0].connected);
            EXPECT_EQ(seen[0].info.deviceState, "Running");
        }
        if (state == Quenta::NetStateDisconnected || state == Quenta::NetStateUnresponsive) {
            EXPECT_FALSE(seen[0].connected);
            EXPECT_EQ(seen[0].info.deviceState, "Not Running");
        }
    }
    // Seven reports give one identify record. Its flag is false, which tells it apart from the
    // answer to a locate request, where the same callback gets true.
    ASSERT_EQ(identified.size(), 1u);
    EXPECT_FALSE(identified[0].second);
    EXPECT_EQ(identified[0].first.guid, "{s1}");
    EXPECT_EQ(identified[0].first.timeout, "0");
    EXPECT_EQ(identified[0].first.port, 4000);
    // LOST dropped the record after its one message.
    EXPECT_EQ(fake.bridge->FindDiscoveredDevice("{s1}"), nullptr);
}

TEST_F(Discovery, InstallingTheCallbackReplaysTheKnownDevicesAtOnce)
{
    for (const char* guid : {"{a}", "{b}", "{c}"})
        fake.Report(MakeDevice(guid, guid, "Hub"), Quenta::NetStateNew);
    std::vector<std::string> replayed;
    // Nothing has been pumped, yet the three devices arrive: the replay calls the new callback
    // directly from within SubscribeDiscovery and does not go through the response queue. A caller
    // therefore has to be ready for callbacks before this call returns.
    facade.SubscribeDiscovery([&](const Veyra::CNetDeviceInfo& info, bool) { replayed.push_back(info.guid); });
    EXPECT_EQ(replayed.size(), 3u);
    std::vector<Veyra::CNetDeviceInfo> listed;
    EXPECT_TRUE(facade.GetDiscoveredDevices(listed));
    EXPECT_EQ(listed.size(), 3u);
}

TEST_F(Discovery, NetDeviceInfoKeepsTheCallersGuidAndClassAndNamesFindDevices)
{
    fake.Report(MakeDevice("{s1}", "Left", "Speaker"), Quenta::NetStateNew);
    // The first argument of GetNetDeviceInfo selects the device, not the GUID inside the record
    // passed in. That GUID and the class name keep the caller's values, while name and address are
    // filled in from the device.
    Veyra::CNetDeviceInfo info("{mine}");
    info.className = "Mine";
    ASSERT_TRUE(facade.GetNetDeviceInfo("{s1}", info));
    EXPECT_EQ(info.guid, "{mine}");
    EXPECT_EQ(info.className, "Mine");
    EXPECT_EQ(info.name, "Left");
    EXPECT_EQ(info.ip, "127.0.0.2");
    EXPECT_FALSE(facade.GetNetDeviceInfo("{none}", info));
    EXPECT_EQ(facade.FindGuidByName("Left", false), "{s1}");
    // A name that no device has gives an empty string, so callers have to check for that before
    // using the result as a GUID.
    EXPECT_EQ(facade.FindGuidByName("Nobody", false), "");
}

TEST_F(Discovery, DoNetDiscoveryForgetsEveryDeviceAndRestarts)
{
    fake.Report(MakeDevice("{s1}", "Left", "Speaker"), Quenta::NetStateNew);
    EXPECT_CALL(fake.discovery, RestartDiscovery()).Times(1);
    // The record is already gone when the call returns, with no pump in between. Code that holds
    // on to a GUID has to wait until the device is reported again.
    facade.DoNetDiscovery();
    EXPECT_EQ(fake.bridge->FindDiscoveredDevice("{s1}"), nullptr);
}

// ---------------------------------------------------------------- the cull

class Cull : public Discovery {
protected:
    // Puts the bridge on a hand-set clock before the first report, so that the times it notes and
    // the times it compares come from the same source. AddDevice makes the device known to the
    // fake driver, which the cull needs in order to disconnect it.
    void SetUp() override
    {
        Discovery::SetUp();
        fake.bridge->SetClock([this] { return now.load(); });
        fake.AddDevice(speaker);
        fake.Report(speaker, Quenta::NetStateNew);
    }
    // Moves the clock and then runs the response queue, which is where overdue devices are looked
    // for. The time has to be set first, or the check would still see the old one. No test has to
    // wait in real time.
    void At(std::int64_t ms)
    {
        now.store(ms);
        facade.ProcessResponseQueue();
    }
    // Atomic because the bridge reads it through the clock callback, which may happen on another
    // thread than the one that sets it.
    std::atomic<std::int64_t> now{1'000'000};
    std::shared_ptr<NiceMock<MockDevice>> speaker = MakeDevice("{s1}", "Left", "Speaker");
};

TEST_F(Cull, DisconnectsFiveSecondsAfterTheLastUnresponsiveReport)
{
    EXPECT_CALL(*speaker, Disconnect(_)).Times(0);
    At(1'000'000);
    fake.Report(speaker, Quenta::NetStateUnresponsive);
    At(1'004'000);
    // The second report restarts the wait. At 1'006'000 only 2000 ms have passed since it,
    // although 6000 have passed since the first one.
    fake.Report(speaker, Quenta::NetStateUnresponsive);
    At(1'006'000); // six seconds after the first report
    At(1'009'000); // exactly 5000 ms after the second: not yet
    ::testing::Mock::VerifyAndClearExpectations(speaker.get());
    EXPECT_CALL(*speaker, Disconnect(false)).Times(1);
    // Now 5001 ms after the second report. The limit itself does not count as overdue, so the
    // first millisecond past it is the earliest moment for the disconnect.
    At(1'009'001);
    At(1'020'000); // culled once only
    EXPECT_EQ(log.Matching("Culling Long Unresponsive {s1}").size(), 1u);
    // The record stays: the device reports its disconnection itself.
    EXPECT_NE(fake.bridge->FindDiscoveredDevice("{s1}"), nullptr);
}

TEST_F(Cull, AnyOtherReportInBetweenCancelsIt)
{
    EXPECT_CALL(*speaker, Disconnect(_)).Times(0);
    fake.Report(speaker, Quenta::NetStateUnresponsive);
    At(1'003'000);
    // Comes 3000 ms after the unresponsive report, within the limit. The wait is cancelled and not
    // just restarted: neither 7000 ms nor 97 seconds after this report is the device disconnected.
    fake.Report(speaker, Quenta::NetStateConnected);
    At(1'010'000);
    At(1'100'000);
}

TEST_F(Cull, ADeviceTheDriverForgotIsOnlyDropped)
{
    // Reported but not passed to AddDevice, so the bridge has a record of it while the fake driver
    // has no device to disconnect.
    auto gone = MakeDevice("{gone}", "Gone", "Hub");
    fake.Report(gone, Quenta::NetStateUnresponsive);
    At(1'006'000);
    EXPECT_EQ(log.Matching("Culling Long Unresponsive {gone}").size(), 1u);
    // Another 6000 ms later the log still holds one line: the entry was dropped at the first
    // attempt although there was nothing to disconnect, so it is not tried again on every pump.
    At(1'012'000);
    EXPECT_EQ(log.Matching("Culling Long Unresponsive {gone}").size(), 1u);
}

// ---------------------------------------------------------------- the value path

class ValuePath : public Discovery {
protected:
    // The stubs have to be in place before the first report, since that is when the bridge
    // installs its callbacks. The fixture keeps them, and a test then plays the device's part by
    // calling subscribeUpdate or publish with a tree.
    void SetUp() override
    {
        Discovery::SetUp();
        ON_CALL(*speaker, IsConnected()).WillByDefault(Return(true));
        ON_CALL(*speaker, SetSubscribeCallback(_)).WillByDefault([this](Quenta::ParamContainerCallback callback) {
            subscribeUpdate = std::move(callback);
        });
        ON_CALL(*speaker, SetPublishCallback(_)).WillByDefault([this](Quenta::ParamContainerCallback callback) {
            publish = std::move(callback);
        });
        fake.AddDevice(speaker);
        fake.Report(speaker, Quenta::NetStateNew);
        fake.Report(speaker, Quenta::NetStateConnected);
        Pump();
    }
    // Builds a tree with one object and its values. The path may be split anywhere: "/" with
    // "Audio/Gain" stands for /Audio/Gain, as "/Presets/Local" with "Last recalled" stands for
    // /Presets/Local/Last recalled.
    static Quenta::ObjectParamContainer Tree(const std::string& object,
                                             std::vector<std::pair<std::string, std::string>> values,
                                             const char* format = "number")
    {
        Quenta::ContainerFormatValue set;
        for (const auto& [name, value] : values)
            set.AddContainer(name, value, format, false, false);
        Quenta::ObjectParamContainer tree;
        tree.AddContainers(object, set);
        return tree;
    }
    // The handler shares ownership of the list it fills, so the list lives as long as the
    // subscription does. The handle is fixed to "h1"; a test that wants more subscriptions adds
    // them itself under other handles and writes to the same list.
    void Subscribe(const std::string& path, const char* format)
    {
        auto received = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
        received_ = received;
        EXPECT_TRUE(facade.SubscribeParameter(
            "{s1}", "h1", [received](std::string p, std::string v) { received->emplace_back(p, v); }, path, format));
    }
    std::vector<std::pair<std::string, std::string>> Received() const { return *received_; }

    std::shared_ptr<NiceMock<MockDevice>> speaker = MakeDevice("{s1}", "Left", "Speaker");
    Quenta::ParamContainerCallback subscribeUpdate;
    Quenta::ParamContainerCallback publish;
    std::shared_ptr<std::vector<std::pair<std::string, std::string>>> received_;
};

TEST_F(ValuePath, AFacadeWriteReachesTheDeviceAndItsAnswerTheSubscriber)
{
    Subscribe("/Audio/Gain", "number");
    std::string sentName, sentFormat, sentValue;
    EXPECT_CALL(*speaker, SetParameter(_, _, _, _))
        .WillOnce([&](Quenta::ObjectParamContainer& tree, Quenta::ParamReplyCallback reply, bool, std::string) {
            // The bridge sends a parameter as one entry below the root object, so the path
            // /Audio/Gain arrives as the name "Audio/Gain" without its leading slash.
            const auto* sets = tree.GetContainers("/");
            ASSERT_TRUE(sets && sets->size() == 1);
            const auto& [name, pairs] = *sets->front().parameters.begin();
            sentName = name;
            sentFormat = pairs.front().format;
            sentValue = pairs.front().value.asString();
            auto answer = Tree("/", {{"Audio/Gain", "-6"}});
            // Answers from within the write, as a device that replies at once would. The answer is
            // queued like a change reported by the device, and the pump below brings it to the
            // subscriber.
            reply(answer);
        });
    EXPECT_TRUE(facade.SetParameter("{s1}", "/Audio/Gain", "-6", "Number"));
    Pump();
    EXPECT_EQ(sentName, "Audio/Gain");
    // The caller wrote "Number": format names are accepted in any case here and go to the device
    // in lower case.
    EXPECT_EQ(sentFormat, "number");
    EXPECT_EQ(sentValue, "-6");
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "/Audio/Gain");
    // Only the beginning is compared, because the delivered number may carry decimals after the
    // -6.
    EXPECT_EQ(received[0].second.substr(0, 2), "-6");
}

// A write or read for a network device that is not connected (never known, or gone) fails at
// once instead of being dropped on the driver thread; once it is connected again it goes through.
TEST_F(ValuePath, RequestsForADeviceThatIsNotConnectedFail)
{
    std::string value;
    EXPECT_FALSE(facade.SetParameter("{nobody}", "/Audio/Gain", "-6", "number"));
    EXPECT_FALSE(facade.GetParameter("{nobody}", "/Audio/Gain", value, "number"));

    EXPECT_CALL(*speaker, SetParameter(_, _, _, _)).Times(0);
    EXPECT_CALL(*speaker, GetParameter(_, _, _, _)).Times(0);
    // The stub changes before the report, so that the bridge finds the same state whether it goes
    // by the report or asks the device.
    ON_CALL(*speaker, IsConnected()).WillByDefault(Return(false));
    fake.Report(speaker, Quenta::NetStateDisconnected);
    Pump();
    EXPECT_FALSE(facade.SetParameter("{s1}", "/Audio/Gain", "-6", "number"));
    EXPECT_FALSE(facade.GetParameter("{s1}", "/Audio/Gain", value, "number"));
    std::vector<std::string> failed;
    EXPECT_FALSE(facade.SetParametersByPath({{"{s1}", {{"number", "-6", "/Audio/Gain"}}}}, &failed));
    // The list of failures names the device and not the single parameter, so a caller learns whom
    // it could not reach but not which values were meant.
    EXPECT_EQ(failed, std::vector<std::string>{"{s1}"});
    // Lets the driver thread finish first, so that a request posted despite its false result would
    // still be caught by the Times(0) expectations.
    fake.Drain();
    ::testing::Mock::VerifyAndClearExpectations(speaker.get());

    std::promise<void> written;
    EXPECT_CALL(*speaker, SetParameter(_, _, _, _)).WillOnce([&](auto&&...) { written.set_value(); });
    ON_CALL(*speaker, IsConnected()).WillByDefault(Return(true));
    fake.Report(speaker, Quenta::NetStateConnected);
    Pump();
    EXPECT_TRUE(facade.SetParameter("{s1}", "/Audio/Gain", "-6", "number"));
    EXPECT_EQ(written.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A device keeps no subscription across its connections: when it connects again (paired or not),
// its callbacks are installed again and its own subscriptions, those asked while it was away
// included, are sent to it again; another device's are not.
TEST_F(ValuePath, SubscriptionsAreSentAgainWhenTheDeviceConnectsAgain)
{
    // A second connected device of the same class, there to show that sending again is limited to
    // the device that came back.
    auto other = MakeDevice("{s2}", "Right", "Speaker", "127.0.0.3");
    ON_CALL(*other, IsConnected()).WillByDefault(Return(true));
    fake.AddDevice(other);
    fake.Report(other, Quenta::NetStateNew);
    fake.Report(other, Quenta::NetStateConnected);
    Pump();
    std::mutex lock;
    std::vector<std::string> sent; // guid + " " + path, in the order the devices were asked
    const auto noting = [&](const std::string& guid) {
        return [&, guid](Quenta::ObjectParamContainer& tree) {
            std::lock_guard<std::mutex> guard(lock);
            sent.push_back(guid + " " + tree.GetContainers("/")->front().parameters.begin()->first);
        };
    };
    // Drains, then takes the list and leaves an empty one behind, so each check sees just the
    // requests made since the one before. The lock is needed because the devices are asked on the
    // driver thread.
    const auto taken = [&] {
        fake.Drain();
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(sent, {});
    };
    ON_CALL(*speaker, Subscribe(_)).WillByDefault(noting("{s1}"));
    ON_CALL(*other, Subscribe(_)).WillByDefault(noting("{s2}"));
    EXPECT_TRUE(facade.SubscribeNetworkParameter("{s1}", "/Audio/Mute", "variant"));
    EXPECT_TRUE(facade.SubscribeNetworkParameter("{s2}", "/Audio/Gain", "number"));
    EXPECT_EQ(taken(), (std::vector<std::string>{"{s1} Audio/Mute", "{s2} Audio/Gain"}));

    ON_CALL(*speaker, IsConnected()).WillByDefault(Return(false));
    fake.Report(speaker, Quenta::NetStateDisconnected);
    Pump();
    // Accepted although the device is away: true means that the subscription is remembered, not
    // that the device has heard of it. The next check shows that nothing was sent.
    EXPECT_TRUE(facade.SubscribeNetworkParameter("{s1}", "/configuration/device/location", "string"));
    EXPECT_TRUE(taken().empty());

    // Cleared so that the check below can tell a callback installed by the second connection from
    // the one left over from the first.
    subscribeUpdate = nullptr;
    ON_CALL(*speaker, IsConnected()).WillByDefault(Return(true));
    fake.Report(speaker, Quenta::NetStateConnected);
    Pump();
    // The subscription from before the break and the one asked during it are both sent, in the
    // order they were made. Nothing goes to {s2}, whose connection did not break.
    EXPECT_EQ(taken(), (std::vector<std::string>{"{s1} Audio/Mute", "{s1} configuration/device/location"}));
    ASSERT_TRUE(subscribeUpdate) << "the parameter callbacks were not installed again";

    // A further connected report of a device that stayed connected sends nothing again.
    fake.Report(speaker, Quenta::NetStateConnected);
    Pump();
    EXPECT_TRUE(taken().empty());
}

TEST_F(ValuePath, ADeviceSideChangeReachesTheSubscriberOnlyThroughThePump)
{
    Subscribe("/Presets/Local/Last recalled", "string");
    ASSERT_TRUE(subscribeUpdate);
    // The test calls in as the device would. The value is only queued at this point, so a
    // subscriber's code runs on the thread that pumps and not on the one that delivers.
    subscribeUpdate(Tree("/Presets/Local", {{"Last recalled", "Show A"}}, "string"));
    EXPECT_TRUE(Received().empty());
    facade.ProcessResponseQueue();
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0], (std::pair<std::string, std::string>{"/Presets/Local/Last recalled", "Show A"}));
}

TEST_F(ValuePath, ReadsAndSubscriptionsArePostedAsOneEntryTrees)
{
    std::promise<std::string> read;
    EXPECT_CALL(*speaker, GetParameter(_, _, _, _))
        .WillOnce([&](Quenta::ObjectParamContainer& tree, Quenta::ParamReplyCallback, bool, std::string) {
            read.set_value(tree.GetContainers("/")->front().parameters.begin()->first);
        });
    std::string value = "unchanged";
    facade.GetParameter("{s1}", "/configuration/device/name", value, "string");
    auto future = read.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), "configuration/device/name");
    // The read is only posted: the caller's string is left as it was. The device's answer arrives
    // later through the reply callback, so nobody should use the string as the result for a
    // network device.
    EXPECT_EQ(value, "unchanged");

    std::promise<void> subscribed;
    EXPECT_CALL(*speaker, Subscribe(_)).WillOnce([&](Quenta::ObjectParamContainer&) { subscribed.set_value(); });
    // An unknown format is refused before anything is posted. The expectation allows a single
    // Subscribe call, so a request sent for this line as well would fail the test.
    EXPECT_FALSE(facade.SubscribeNetworkParameter("{s1}", "/Audio/Mute", "percent"));
    EXPECT_TRUE(facade.SubscribeNetworkParameter("{s1}", "/Audio/Mute", "variant"));
    EXPECT_EQ(subscribed.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(fake.bridge->ParameterFormat("/Audio/Mute"), "variant");
}

TEST_F(ValuePath, AnInvalidFormatNameIsRefusedWithItsLine)
{
    EXPECT_FALSE(facade.SubscribeParameter(
        "{s1}", "h", [](std::string, std::string) {}, "/Audio/Gain", "percent"));
    // The line shows INVALID in place of the name that was given, since the text "percent" is not
    // a format the engine knows.
    EXPECT_EQ(log.Matching("Invalid Format, GUID:{s1}, Path:/Audio/Gain, Handle:h, Format:INVALID").size(), 1u);
    EXPECT_TRUE(facade.SubscribeParameter(
        "{s1}", "h", [](std::string, std::string) {}, "/Audio/Gain", "Variant"));
    // One subscription and not two: the refused one left no entry behind.
    EXPECT_EQ(facade.SubscriptionEngine().CountSubscriptions("{s1}"), 1u);
}

TEST_F(ValuePath, PublishedValuesAreFilteredBeforeTheyAreQueued)
{
    // Three subscribers, one for each published object, so that a missing value can only be due to
    // the filter and not to nobody listening.
    Subscribe("/Audio/User/Delay/Enable", "number");
    facade.SubscribeParameter(
        "{s1}", "h2", [this](std::string p, std::string v) { received_->emplace_back(p, v); }, "/Audio/User/Gain/Level",
        "number");
    facade.SubscribeParameter(
        "{s1}", "h3", [this](std::string p, std::string v) { received_->emplace_back(p, v); }, "/Audio/User/PEQ/1/Gain",
        "number");
    ASSERT_TRUE(publish);
    publish(Tree("/Audio/User/PEQ/1", {{"Gain", "3"}}));
    // Written without the leading slash on purpose: the filter has to recognise the object in this
    // form as well as in the one with the slash used for the PEQ object.
    publish(Tree("Audio/User/Gain", {{"Level", "-3"}}));
    publish(Tree("/Audio/User/Delay", {{"Enable", "1"}, {"Time", "4"}}));
    facade.ProcessResponseQueue();
    const auto received = Received();
    // Of the four published values one arrives. The PEQ and Gain values were filtered out, and
    // Time has no subscriber.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, "/Audio/User/Delay/Enable");
}

TEST_F(ValuePath, ATreeOfAnUnknownDeviceIsRefused)
{
    // Known to the driver but not reported to the bridge, the reverse of the culled {gone} device.
    // Without a discovery record the tree is refused with a log line.
    auto stranger = MakeDevice("{x}", "X", "Hub");
    fake.AddDevice(stranger);
    fake.bridge->DispatchParameterChange("{x}", Tree("/", {{"Audio/Gain", "1"}}));
    EXPECT_EQ(log.Matching("OnParameterChange: Unknown device id").size(), 1u);
}

TEST_F(ValuePath, ChecksumAndStepsAreExecCommandsWhoseAnswersComeBack)
{
    Subscribe("/Audio/Gain", "number");
    std::vector<std::string> commands;
    std::mutex commandsMutex;
    EXPECT_CALL(*speaker, Exec(_, _, ::testing::A<const std::vector<std::string>&>(), _, _))
        .WillRepeatedly([&](const char* path, const char* command, const std::vector<std::string>& arguments,
                            const std::string&, Quenta::ExecResultCallback reply) {
            {
                // The lock ends with this block, before the reply is made: the reply runs on into
                // the bridge, and no test lock should be held while it does.
                std::lock_guard<std::mutex> lock(commandsMutex);
                commands.push_back(std::string(path) + " " + command + " " + arguments.at(0));
            }
            reply(path, command, true, std::string(command) == "checksum" ? "0x1234" : "-4", "");
        });
    // Empty stands for "no answer yet", so a caller asks first and reads later. The answer is
    // there after a drain alone, because a checksum is stored in the bridge and not handed to a
    // subscriber.
    EXPECT_EQ(fake.bridge->GetNetworkChecksum("{s1}"), "");
    ASSERT_TRUE(fake.bridge->RequestNetworkChecksum("{s1}", "fnv1a"));
    fake.Drain();
    EXPECT_EQ(fake.bridge->GetNetworkChecksum("{s1}"), "0x1234");

    // The step count travels as text in a "bump" command on the parameter's own path. The device
    // works out the new value and answers with it, and that answer reaches the subscriber like any
    // other change.
    ASSERT_TRUE(fake.bridge->BumpParamBySteps("{s1}", "/Audio/Gain", -2));
    Pump();
    {
        std::lock_guard<std::mutex> lock(commandsMutex);
        EXPECT_EQ(commands, (std::vector<std::string>{"/ checksum fnv1a", "/Audio/Gain bump -2"}));
    }
    const auto received = Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].second.substr(0, 2), "-4");
}

TEST_F(ValuePath, AFileRequestForADisconnectedDeviceIsPostedAndDropped)
{
    auto quiet = MakeDevice("{q}", "Quiet", "Hub");
    ON_CALL(*quiet, IsConnected()).WillByDefault(Return(false));
    EXPECT_CALL(*quiet, GetFile(_, _, _, _)).Times(0);
    fake.AddDevice(quiet);
    bool called = false;
    // True says only that the request was posted. Unlike a parameter write, which fails at once, a
    // file request finds out on the driver thread that the device is not connected, and the
    // callback is then not called.
    EXPECT_TRUE(fake.bridge->GetFile("{q}", "/tmp/local", "remote", [&](bool, const std::string&) { called = true; }));
    fake.Drain();
    EXPECT_FALSE(called);
}

// File requests posted just before the driver stops never run: each caller still hears once,
// with a failure, instead of waiting for good. A request refused at once is only refused.
TEST_F(ValuePath, FileRequestsPostedJustBeforeTheStopCompleteOnceWithAFailure)
{
    std::mutex lock;
    std::vector<std::pair<std::string, bool>> completions;
    const auto noting = [&](const char* which) {
        return [&, which](bool ok, const std::string&) {
            std::lock_guard<std::mutex> guard(lock);
            completions.emplace_back(which, ok);
        };
    };
    EXPECT_CALL(*speaker, GetFile(_, _, _, _)).Times(0);
    EXPECT_CALL(*speaker, PutFile(_, _, _, _)).Times(0);
    // The driver thread is held until the stop has begun, so the requests wait behind it.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    boost::asio::post(fake.io, [opened] { opened.wait(); });
    EXPECT_TRUE(fake.bridge->GetFile("{s1}", "/tmp/local", "remote", noting("get")));
    EXPECT_TRUE(fake.bridge->SendFile("{s1}", "/tmp/local", "remote", noting("send")));
    EXPECT_TRUE(fake.bridge->FetchFiles({"{s1}"}, {{"/tmp/local", "remote"}}, noting("fetch")));
    EXPECT_TRUE(fake.bridge->TransmitFiles({"{s1}"}, {{"/tmp/local", "remote"}}, noting("transmit")));
    // A second thread has to open the gate: StopDriver waits for the driver thread, and that
    // thread is held by the gate. Opening it from this thread after the call would leave both
    // waiting for each other.
    std::thread opener([&] {
        TestSupport::WaitFor([&] { return !fake.bridge->IsRunning(); });
        gate.set_value();
    });
    fake.bridge->StopDriver();
    opener.join();
    {
        std::lock_guard<std::mutex> guard(lock);
        // Each of the four requests completes exactly once, with false and in the order they were
        // posted. The mocks above show that no file was touched.
        EXPECT_EQ(completions, (std::vector<std::pair<std::string, bool>>{
                                   {"get", false}, {"send", false}, {"fetch", false}, {"transmit", false}}));
        completions.clear();
    }
    // With the driver stopped the false result is the whole answer. Completing the callback too
    // would tell the caller twice about one request.
    EXPECT_FALSE(fake.bridge->GetFile("{s1}", "/tmp/local", "remote", noting("late")));
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_TRUE(completions.empty());
}

// ---------------------------------------------------------------- poll groups

TEST_F(ValuePath, APollGroupSubscribesPollsAtItsPeriodAndHandsOnTheResults)
{
    const std::vector<std::string> paths{"/Audio/Meter/1", "/Audio/Meter/2"};
    // The device known to the bridge has default periods, shorter for meters than for sensors. An
    // unknown device gives 0, which is no usable period.
    EXPECT_EQ(fake.bridge->GetMeterPollInterval("{s1}"), 50);
    EXPECT_EQ(fake.bridge->GetSensorPollInterval("{s1}"), 2000);
    EXPECT_EQ(fake.bridge->GetMeterPollInterval("{none}"), 0);
    std::mutex resultsMutex;
    std::vector<std::vector<std::string>> results;
    auto keep = [&](const std::string&, const char* key, const std::vector<std::string>& groupPaths,
                    const std::vector<std::string>& values) {
        // A group's key is the device GUID followed by the group's suffix. The same key names the
        // group to the device and in PollGroupState.
        EXPECT_STREQ(key, "{s1}_meters");
        EXPECT_EQ(groupPaths.size(), 2u);
        std::lock_guard<std::mutex> lock(resultsMutex);
        results.push_back(values);
    };
    // A group without paths is refused and leaves nothing behind, which is why starting it fails
    // as well.
    EXPECT_FALSE(fake.bridge->SubscribeGroup("{s1}", "_meters", {}, keep, "variant", 20, 1));
    EXPECT_FALSE(fake.bridge->StartGroupPoll("{s1}", "_meters", 20));

    Quenta::PollCallback pollResult;
    std::promise<std::string> subscribed;
    EXPECT_CALL(*speaker, SetPollCallback(_)).WillOnce([&](Quenta::PollCallback callback) {
        pollResult = std::move(callback);
    });
    EXPECT_CALL(*speaker, SubscribePoll(_, paths, _))
        .WillOnce([&](const char* name, const std::vector<std::string>&, const char* format) {
            subscribed.set_value(std::string(name) + " " + format);
        });
    // Counted on the driver thread and read here, hence atomic.
    std::atomic<int> polls{0};
    EXPECT_CALL(*speaker, Poll(_)).WillRepeatedly([&](const char* name) {
        EXPECT_STREQ(name, "{s1}_meters");
        ++polls;
    });
    ASSERT_TRUE(fake.bridge->SubscribeGroup("{s1}", "_meters", paths, keep, "variant", 20, 1));
    auto future = subscribed.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), "{s1}_meters variant");
    fake.Drain();
    EXPECT_EQ(polls.load(), 0); // made, not polling

    // Polling begins even though the period given is 0. Two polls are awaited instead of one, to
    // show that the poll repeats.
    ASSERT_TRUE(fake.bridge->StartGroupPoll("{s1}", "_meters", 0));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return polls.load() >= 2; }));
    // A running group only takes the new period.
    EXPECT_FALSE(fake.bridge->StartGroupPoll("{s1}", "_meters", 100));
    int period = 0;
    bool polling = false;
    ASSERT_TRUE(fake.bridge->PollGroupState("{s1}_meters", period, polling));
    EXPECT_EQ(period, 100);
    EXPECT_TRUE(polling);

    ASSERT_TRUE(pollResult);
    // One text and one number: the group's handler gets both as strings, so the number 2 arrives
    // as "2".
    Json::Value values(Json::arrayValue);
    values.append("-3.5");
    values.append(2);
    pollResult("{s1}_meters", values);
    pollResult("{s1}_sensors", values); // no such group
    {
        std::lock_guard<std::mutex> lock(resultsMutex);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], (std::vector<std::string>{"-3.5", "2"}));
    }

    EXPECT_TRUE(fake.bridge->StopGroupPoll("{s1}", "_meters"));
    EXPECT_FALSE(fake.bridge->StopGroupPoll("{s1}", "_sensors"));
    // A stopped group still exists and can be asked for its state. Only removing it makes this
    // call return false, as the check after the removal shows.
    ASSERT_TRUE(fake.bridge->PollGroupState("{s1}_meters", period, polling));
    EXPECT_FALSE(polling);

    std::promise<std::string> unsubscribed;
    EXPECT_CALL(*speaker, UnsubscribePoll(_)).WillOnce([&](const char* name) { unsubscribed.set_value(name); });
    EXPECT_TRUE(fake.bridge->RemoveMeterGroup("{s1}", "_meters"));
    auto gone = unsubscribed.get_future();
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(gone.get(), "{s1}_meters");
    EXPECT_FALSE(fake.bridge->PollGroupState("{s1}_meters", period, polling));
    // A result that arrives after the group went produces nothing.
    pollResult("{s1}_meters", values);
    std::lock_guard<std::mutex> lock(resultsMutex);
    EXPECT_EQ(results.size(), 1u);
}

// ---------------------------------------------------------------- set-IP, locate, files

TEST_F(ValuePath, SetIpSendsTheRequestAndOnlyTheRepliesForItsMac)
{
    std::vector<Quenta::NetworkSettings> replies;
    fake.bridge->SetOnSetIpReply([&](Quenta::NetworkSettings& settings) { replies.push_back(settings); });
    std::function<void(Quenta::NetworkSettings&)> replyCallback;
    std::promise<Quenta::NetworkSettings> sent;
    EXPECT_CALL(fake.discovery, SetSetIpReplyCallback(_))
        .WillOnce([&](std::function<void(Quenta::NetworkSettings&)> callback) { replyCallback = std::move(callback); });
    EXPECT_CALL(fake.discovery, SendSetIp(_)).WillOnce([&](Quenta::NetworkSettings& settings) {
        sent.set_value(settings);
    });
    EXPECT_TRUE(facade.SetIPRequest("00:11:22:33:44:55", false, "127.0.0.9", "255.0.0.0", "127.0.0.1", "{s1}"));
    auto future = sent.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto request = future.get();
    EXPECT_EQ(request.ip, "127.0.0.9");
    EXPECT_EQ(request.mac, "00:11:22:33:44:55");
    EXPECT_FALSE(request.success);
    Quenta::NetworkSettings other = request;
    other.mac = "66:77:88:99:aa:bb";
    // The MAC decides whether a reply belongs to the request. This one differs and is dropped, so
    // the single reply found later is the one below. The test also relies on the reply callback
    // being installed before the request is sent.
    replyCallback(other);
    Quenta::NetworkSettings applied = request;
    applied.success = true;
    replyCallback(applied);
    facade.ProcessResponseQueue();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].success);
}

TEST_F(ValuePath, LocateBroadcastsAndIdentifyReportsReachTheCallbackThroughThePump)
{
    std::promise<Quenta::LocateInfo> sent;
    EXPECT_CALL(fake.discovery, SendLocate(_)).WillOnce([&](Quenta::LocateInfo& info) { sent.set_value(info); });
    facade.Locate("30", "{s1}");
    auto future = sent.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto info = future.get();
    EXPECT_EQ(info.guid, "{s1}");
    EXPECT_EQ(info.timeout, "30");
    // Request and answer share one structure, and this flag tells them apart: false on the way
    // out, true in the answer built below.
    EXPECT_FALSE(info.isReply);

    std::function<bool(Quenta::LocateInfo&)> report;
    EXPECT_CALL(fake.discovery, SetLocateInfoCallback(_))
        .WillOnce([&](std::function<bool(Quenta::LocateInfo&)> callback) { report = std::move(callback); });
    std::vector<std::pair<Veyra::xLocateInfo, bool>> identified;
    facade.SetOnIdentify([&](const Veyra::xLocateInfo& got, bool isLocate) { identified.emplace_back(got, isLocate); });
    // With the driver already running, setting the identify callback hooks the driver's locate
    // answers at once.
    ASSERT_TRUE(report);
    Quenta::LocateInfo reply;
    reply.isReply = true;
    reply.guid = "{s1}";
    reply.address = boost::asio::ip::make_address("127.0.0.2");
    reply.port = 4197;
    // The driver gets its true straight away, while the program's callback has to wait for the
    // pump, as the empty list on the next line shows.
    EXPECT_TRUE(report(reply));
    EXPECT_TRUE(identified.empty());
    facade.ProcessResponseQueue();
    ASSERT_EQ(identified.size(), 1u);
    EXPECT_TRUE(identified[0].second);
    EXPECT_EQ(identified[0].first.ip, "127.0.0.2");
}

// The program installs its identify callback before the driver runs: Start still routes the
// driver's locate answers to it.
TEST_F(Facade, AnIdentifyCallbackSetBeforeStartHearsLocateAnswers)
{
    std::vector<std::pair<Veyra::xLocateInfo, bool>> identified;
    // Without a running driver there is nothing to hook yet, so the callback may only be
    // remembered. These expectations are cleared before Start, which then has to install the hook.
    EXPECT_CALL(fake.discovery, SetLocateInfoCallback(_)).Times(0);
    facade.SetOnIdentify([&](const Veyra::xLocateInfo& got, bool isLocate) { identified.emplace_back(got, isLocate); });
    ::testing::Mock::VerifyAndClearExpectations(&fake.discovery);

    std::function<bool(Quenta::LocateInfo&)> report;
    EXPECT_CALL(fake.discovery, SetLocateInfoCallback(_))
        .WillOnce([&](std::function<bool(Quenta::LocateInfo&)> callback) { report = std::move(callback); });
    // Everything after this needs a started bridge, so a failure inside the helper has to end the
    // test here as well.
    ASSERT_NO_FATAL_FAILURE(StartWith());
    ASSERT_TRUE(report) << "Start did not hook the locate answers";
    Quenta::LocateInfo reply;
    reply.isReply = true;
    reply.guid = "{s1}";
    reply.timeout = "30";
    EXPECT_TRUE(report(reply));
    Pump();
    ASSERT_EQ(identified.size(), 1u);
    EXPECT_TRUE(identified[0].second);
    EXPECT_EQ(identified[0].first.guid, "{s1}");
    EXPECT_EQ(identified[0].first.timeout, "30");
}

TEST_F(ValuePath, FileFetchGoesToTheDriversFileService)
{
    // The fake driver has no file service: the request is posted and nothing follows.
    bool called = false;
    EXPECT_TRUE(facade.FetchDeviceFiles({"{s1}"}, {{"/tmp/local", "remote"}},
                                        [&](bool, const std::string&) { called = true; }));
    fake.Drain();
    EXPECT_FALSE(called);
    std::promise<std::pair<std::string, std::string>> fetched;
    EXPECT_CALL(*speaker, GetFile(_, _, 64000, _))
        .WillOnce([&](const std::string& local, const std::string& remote, uint64_t, Quenta::FileCompletionCallback) {
            fetched.set_value({local, remote});
            return true;
        });
    // A request for a single device goes to that device's own GetFile, in contrast to the fetch
    // for a list of devices above, which goes to the driver's file service.
    EXPECT_TRUE(fake.bridge->GetFile("{s1}", "/tmp/local", "remote", [](bool, const std::string&) {}));
    auto future = fetched.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), (std::pair<std::string, std::string>{"/tmp/local", "remote"}));
}

} // namespace
