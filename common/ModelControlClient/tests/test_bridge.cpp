// The bridge against fakes of the protocol library: driver life cycle and thread, gateway keys,
// posted calls, host interfaces, timers and the two queues.

#include "bridge_test_support.h"

#include "bridge/statenames.h"
#include "bridge/xtimer.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

using namespace BridgeTest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

// Runs the real bridge on a driver library built from lambdas over mocks. Each successful Start
// makes a new MockDriver whose Run serves the fixture's io until destroy is called, so there is a
// real driver thread but no network. Tests set the plain members, such as adapters or
// listenResult, to choose what the driver answers, and read the counters and recorded calls to see
// what the bridge did with it.
class BridgeFixture : public ::testing::Test {
protected:
    BridgeFixture()
    {
        Veyra::DriverLibrary library;
        library.create = [this](boost::asio::io_context&) -> Quenta::IQuentaDriver* {
            if (refuseCreate)
                return nullptr;
            // Older drivers stay in the vector after a stop, so a test can compare the drivers of
            // two runs without one address being used twice.
            drivers.push_back(std::make_unique<NiceMock<MockDriver>>());
            auto* driver = drivers.back().get();
            // Cleared for every new driver; left true from an earlier run, it would end the new
            // driver's Run after its first pass.
            destroyed.store(false);
            ON_CALL(*driver, GetCryptoInfo()).WillByDefault(Return(&crypto));
            ON_CALL(*driver, GetInterfaces(_, _))
                .WillByDefault([this](std::vector<Quenta::InterfaceAddress>& rows, std::string& host) {
                    // Read anew on every query, so a test changes the network by assigning
                    // adapters between two listings.
                    rows = adapters;
                    host = "stage-host";
                });
            ON_CALL(*driver, AddAllInterfaces(_, _))
                .WillByDefault([this](uint16_t port, std::vector<std::string>& added) {
                    record("all:" + std::to_string(port));
                    added = addedByAll;
                    return 0;
                });
            ON_CALL(*driver, AddListener(_, _)).WillByDefault([this](const std::string& address, uint16_t port) {
                record("listen:" + address + ":" + std::to_string(port));
                return listenResult;
            });
            ON_CALL(*driver, SetListenerAddedCallback(_)).WillByDefault([this](Quenta::ListenerCallback callback) {
                // Keeping the callbacks lets a test play the driver and report an added or removed
                // listener itself.
                addedCallback = std::move(callback);
            });
            ON_CALL(*driver, SetListenerRemovedCallback(_)).WillByDefault([this](Quenta::ListenerCallback callback) {
                removedCallback = std::move(callback);
            });
            ON_CALL(*driver, Run()).WillByDefault([this] {
                runThread = std::this_thread::get_id();
                // Without the guard run() would return as soon as no handler is waiting, and the
                // loop would spin.
                auto guard = boost::asio::make_work_guard(io);
                for (;;) {
                    io.run();
                    if (destroyed.load())
                        break;
                    // A stopped io_context returns from run() at once until it is restarted. Only
                    // the destroyed flag ends the loop; any other return goes back to serving.
                    io.restart();
                }
            });
            return driver;
        };
        library.destroy = [this] {
            ++destroyCount;
            // The flag has to be set before io stops. The other way round, the driver thread could
            // wake, find it false, restart and then serve forever, and the stop would never
            // finish.
            destroyed.store(true);
            io.stop();
        };
        library.release = [this] { ++releaseCount; };
        library.discovery = [this](Quenta::IQuentaDriver&) -> Veyra::IDiscoveryControl* { return &discovery; };
        gateway = std::make_shared<Veyra::FirmwareGatewayStandIn>();
        bridge = std::make_unique<Veyra::quentaDriverInterface>(library, gateway, io, storage);
        configuration.configured = true;
        configuration.guid = "{gw-guid}";
        configuration.container = "Venue";
        configuration.label = "Label";
        configuration.model = "Model";
        configuration.name = "Malvent";
        configuration.className = "Malvent.Gateway";
        configuration.version = "1.2.3";
        configuration.manufacturer = "Maker";
        configuration.family = "Family";
    }
    // Ends the driver thread while the mocks, the io and the record of calls it uses still exist.
    // It also runs for tests that never started a driver.
    ~BridgeFixture() override { bridge->StopDriver(); }

    // The newest driver. It needs a Start that succeeded before, because back() on an empty vector
    // is undefined.
    MockDriver& Driver() { return *drivers.back(); }
    // What was posted to the driver thread before this has run.
    void DrainDriverThread()
    {
        // Handlers run in the order they were posted on the single driver thread, so when this one
        // has run, the earlier ones have too. It needs a running driver, otherwise it waits
        // forever, and it does not cover work that those handlers post in turn.
        std::promise<void> done;
        boost::asio::post(io, [&] { done.set_value(); });
        done.get_future().wait();
    }
    void record(const std::string& call)
    {
        // The calls can come from the driver thread while the test thread reads the list, hence
        // the lock here and the copy in DriverCalls.
        std::lock_guard<std::mutex> lock(callsMutex);
        driverCalls.push_back(call);
    }
    std::vector<std::string> DriverCalls()
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        return driverCalls;
    }

    boost::asio::io_context io;
    std::shared_ptr<RecordingStorage> storage = std::make_shared<RecordingStorage>();
    NiceMock<MockCrypto> crypto;
    NiceMock<MockDiscovery> discovery;
    std::vector<std::unique_ptr<NiceMock<MockDriver>>> drivers;
    std::vector<Quenta::InterfaceAddress> adapters;
    std::atomic<bool> destroyed{false};
    std::atomic<int> destroyCount{0};
    std::atomic<int> releaseCount{0};
    // The default id means that Run has not been entered yet; tests wait for it to change before
    // they rely on the driver thread.
    std::atomic<std::thread::id> runThread{};
    bool refuseCreate = false;
    std::vector<std::string> addedByAll;
    int listenResult = 0;
    Quenta::ListenerCallback addedCallback;
    Quenta::ListenerCallback removedCallback;
    std::mutex callsMutex;
    std::vector<std::string> driverCalls;
    std::shared_ptr<Veyra::FirmwareGatewayStandIn> gateway;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    InterfaceConfiguration configuration;
};

// An adapter that is up; an empty ipv4 describes one that has no address at the moment.
Quenta::InterfaceAddress Adapter(const std::string& name, const std::string& mac, const std::string& ipv4)
{
    Quenta::InterfaceAddress row;
    row.name = name;
    row.mac = mac;
    row.ipv4 = ipv4;
    row.up = true;
    return row;
}

// Blocks the driver thread until released, so that work posted meanwhile stays queued.
class DriverThreadBlocker {
public:
    // Returns only after its handler has started on the driver thread, so everything posted
    // afterwards is sure to queue behind it. Without a running driver it would not return at all.
    explicit DriverThreadBlocker(boost::asio::io_context& io)
    {
        boost::asio::post(io, [this] {
            entered.set_value();
            release.get_future().wait();
        });
        entered.get_future().wait();
    }
    // Call it once, as a second set_value throws. The object has to live until then, because the
    // waiting handler uses its members.
    void Release() { release.set_value(); }

private:
    std::promise<void> entered;
    std::promise<void> release;
};

} // namespace

TEST_F(BridgeFixture, StartWritesTheGatewayKeysInOrderAndConfiguresTheDriver)
{
    // The expectations stand before Start because the bridge makes these calls while it starts.
    EXPECT_CALL(crypto, SetConnectMode(0u));
    EXPECT_CALL(discovery, SetController(true));
    EXPECT_CALL(discovery, SetSpareSwitch(false));
    EXPECT_CALL(discovery, SetLockStepTimeout(Veyra::quentaDriverInterface::kDefaultLockStepTimeoutMs));
    bridge->Start(configuration);
    ASSERT_TRUE(bridge->IsRunning());

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"/configuration/device/guid", "{gw-guid}"}, {"/configuration/device/container", "Venue"},
        {"/configuration/device/label", "Label"},    {"/configuration/device/model", "Model"},
        {"/configuration/device/name", "Malvent"},   {"/configuration/device/classname", "Malvent.Gateway"},
        {"/configuration/device/version", "1.2.3"},  {"/configuration/device/manufacturer", "Maker"},
        {"/configuration/device/family", "Family"},  {"/configuration/network/rules/connect/maxtodevice", "1"},
        {"/gateway/log/loglevel", "default"},
    };
    const auto writes = storage->Writes();
    ASSERT_EQ(writes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(writes[i].path, expected[i].first) << i;
        EXPECT_EQ(writes[i].value, expected[i].second) << i;
        // Row 9 is the connect rule, the only key written as an integer. A row inserted above it
        // shifts this index.
        EXPECT_EQ(writes[i].format, i == 9 ? "integer" : "variant") << i;
    }
    // The driver runs on its own thread.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return runThread.load() != std::thread::id(); }));
    EXPECT_NE(runThread.load(), std::this_thread::get_id());
}

TEST_F(BridgeFixture, StartTwiceMakesOneDriverAndARefusedCreateLeavesItStopped)
{
    refuseCreate = true;
    bridge->Start(configuration);
    EXPECT_FALSE(bridge->IsRunning());
    // With no driver created nothing may be written to storage, so a refused start leaves no
    // half-made configuration behind.
    EXPECT_TRUE(storage->Writes().empty());
    refuseCreate = false;
    bridge->Start(configuration);
    bridge->Start(configuration);
    // The refused create added nothing to the vector and the second successful Start made no
    // further driver, which leaves the single one from the first.
    EXPECT_EQ(drivers.size(), 1u);
    EXPECT_TRUE(bridge->IsRunning());
}

TEST_F(BridgeFixture, PostedCallRunsOnTheDriverThreadWhileRunning)
{
    bridge->Start(configuration);
    std::promise<std::thread::id> ranOn;
    // Looking up the device is the first thing seen of the posted call. The null result ends the
    // call there, so no device mock is needed.
    EXPECT_CALL(discovery, GetDevice("{dev}")).WillOnce([&] {
        ranOn.set_value(std::this_thread::get_id());
        return nullptr;
    });
    EXPECT_TRUE(bridge->BumpParamBySteps("{dev}", "/Audio/Gain", 2));
    auto future = ranOn.get_future();
    // The wait is bounded, so a call that never runs fails the test instead of hanging it.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST_F(BridgeFixture, CallPostedJustBeforeStopRunsBeforeTheDriverGoesAndDoesNothing)
{
    bridge->Start(configuration);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return runThread.load() != std::thread::id(); }));
    EXPECT_CALL(discovery, GetDevice(_)).Times(0);
    // With the driver thread held, the bump that follows stays in the queue until the stop has
    // begun. Without it the call could run before the stop and look up the device.
    DriverThreadBlocker blocker(io);
    ASSERT_TRUE(bridge->BumpParamBySteps("{dev}", "/Audio/Gain", 1));
    // StopDriver waits for the driver thread, which is blocked here, so it needs a thread of its
    // own; called on the test thread it would never reach the release.
    std::thread stopper([&] { bridge->StopDriver(); });
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !bridge->IsRunning(); }));
    // The bridge already counts as stopped while the driver is still there. The queued call runs
    // in between, sees the stop and returns without a lookup, and only then is the driver
    // destroyed.
    EXPECT_EQ(destroyCount.load(), 0);
    blocker.Release();
    stopper.join();
    EXPECT_EQ(destroyCount.load(), 1);
    EXPECT_EQ(releaseCount.load(), 1);
    // After the stop nothing is posted any more, which the caller learns from the false.
    EXPECT_FALSE(bridge->BumpParamBySteps("{dev}", "/Audio/Gain", 1));
}

TEST_F(BridgeFixture, StopThenStartGivesAFreshDriverWithEmptyLists)
{
    adapters = {Adapter("eth0", "00:11:22:33:44:55", "10.0.0.2")};
    bridge->AddAllInterfaces(4197);
    // Adding the same port again does not register it twice.
    bridge->AddAllInterfaces(4197);
    EXPECT_EQ(bridge->RegisteredPorts(), std::vector<std::uint32_t>{4197});
    EXPECT_FALSE(bridge->AddInterface("10.0.0.2", 5000)); // no driver yet: remembered

    // The remembered port and address are applied by Start, ports first.
    addedByAll = {"10.0.0.2"};
    bridge->Start(configuration);
    // The first entry is the remembered port, the second the address remembered with port 5000,
    // and the third the address that addedByAll reported for port 4197.
    EXPECT_EQ(DriverCalls(), (std::vector<std::string>{"all:4197", "listen:10.0.0.2:5000", "listen:10.0.0.2:4197"}));
    std::vector<Veyra::InterfaceAdapterInfo> list;
    std::string host;
    ASSERT_TRUE(bridge->ListInterfaces(list, host));
    EXPECT_EQ(host, "stage-host");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].isActive);

    bridge->StopDriver();
    EXPECT_FALSE(bridge->IsRunning());
    // A stop forgets ports and addresses, so the next run begins without listeners unless they are
    // added again.
    EXPECT_TRUE(bridge->RegisteredPorts().empty());
    EXPECT_TRUE(bridge->RegisteredInterfaces().empty());
    EXPECT_FALSE(bridge->ListInterfaces(list, host));

    bridge->Start(configuration);
    EXPECT_TRUE(bridge->IsRunning());
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_NE(drivers[0].get(), drivers[1].get());
    // Set after the second Start, so it covers the listing that follows: asking for the adapters
    // must not bring the forgotten port back.
    EXPECT_CALL(Driver(), AddAllInterfaces(_, _)).Times(0);
    ASSERT_TRUE(bridge->ListInterfaces(list, host));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_FALSE(list[0].isActive);
}

TEST_F(BridgeFixture, AddListenerNonZeroIsAFailureAndTheEntryStaysRegistered)
{
    LogLines log;
    bridge->Start(configuration);
    listenResult = 1;
    EXPECT_FALSE(bridge->AddInterface("10.0.0.9", 4197));
    EXPECT_EQ(log.Matching("Interface Add: \"10.0.0.9\" [4197] failed").size(), 1u);
    // A failed listener keeps its entry, so a later attempt with the same address and port can
    // succeed without adding another one.
    ASSERT_EQ(bridge->RegisteredInterfaces().size(), 1u);
    listenResult = 0;
    EXPECT_TRUE(bridge->AddInterface("10.0.0.9", 4197));
    EXPECT_EQ(bridge->RegisteredInterfaces().size(), 1u); // no second entry
    EXPECT_EQ(log.Matching("Interface Added: \"10.0.0.9\" [4197]").size(), 1u);
}

TEST_F(BridgeFixture, RemovingInterfaces)
{
    adapters = {Adapter("eth0", "00:11:22:33:44:55", "10.0.0.2")};
    LogLines log;
    EXPECT_FALSE(bridge->RemoveInterfacebyMac("00:11:22:33:44:55")); // no driver
    bridge->Start(configuration);
    // An address that was never registered is refused and logged, and the driver is not needed to
    // find that out.
    EXPECT_FALSE(bridge->RemoveInterface("10.0.0.3", 4197));
    EXPECT_EQ(log.Matching("Interface : \"10.0.0.3\" [4197]doesn't exists within registered interfaces").size(), 1u);
    ASSERT_TRUE(bridge->AddInterface("10.0.0.2", 4197));
    // The driver has to be told as well; dropping the entry alone would leave it listening on the
    // address.
    EXPECT_CALL(Driver(), RemoveListener("10.0.0.2", 4197)).WillOnce(Return(true));
    EXPECT_TRUE(bridge->RemoveInterface("10.0.0.2", 4197));
    std::vector<Veyra::InterfaceAdapterInfo> list;
    std::string host;
    ASSERT_TRUE(bridge->ListInterfaces(list, host));
    ASSERT_EQ(list.size(), 1u);
    // The adapter is still listed after its listener is gone, as the rows come from the driver's
    // adapters and only the active mark from the registration.
    EXPECT_FALSE(list[0].isActive);
    // A MAC the driver does not know still succeeds while a driver exists.
    EXPECT_TRUE(bridge->RemoveInterfacebyMac("aa:bb:cc:dd:ee:ff"));
}

TEST_F(BridgeFixture, AnAdapterThatLosesItsAddressIsListedTwice)
{
    adapters = {Adapter("eth0", "00:11:22:33:44:55", "10.0.0.2")};
    bridge->Start(configuration);
    std::vector<Veyra::InterfaceAdapterInfo> list;
    std::string host;
    ASSERT_TRUE(bridge->ListInterfaces(list, host));
    adapters = {Adapter("eth0", "00:11:22:33:44:55", "")};
    // The row with the old address stays beside the new one without an address, so the same MAC
    // gives two rows.
    ASSERT_TRUE(bridge->ListInterfaces(list, host));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ipv4, "10.0.0.2");
    EXPECT_EQ(list[1].ipv4, "");
    adapters = {Adapter("eth0", "00:11:22:33:44:55", "10.0.0.7")};
    // With a new address there is one row again: neither the old address nor the empty one is left
    // over.
    ASSERT_TRUE(bridge->ListInterfaces(list, host));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].ipv4, "10.0.0.7");
}

TEST_F(BridgeFixture, ListenerRemovedResetsDiscoveryOnlyWithACallback)
{
    bridge->Start(configuration);
    ASSERT_TRUE(removedCallback);
    bridge->SetDiscoveredDevice(std::make_shared<Veyra::CDiscoveredDevice>("{dev}"));
    // No host callback is installed yet, so the removal must neither restart discovery nor drop
    // the known device.
    EXPECT_CALL(discovery, RestartDiscovery()).Times(0);
    removedCallback("10.0.0.2", 4197);
    // A reset would be posted to the driver thread, so the check only means something once that
    // queue has run.
    DrainDriverThread();
    EXPECT_EQ(bridge->DiscoveredDeviceCount(), 1u);
    ::testing::Mock::VerifyAndClearExpectations(&discovery);

    std::vector<std::string> changes;
    bridge->SetOnAddRemoveListener([&](const std::string& address, std::uint16_t port, bool added) {
        changes.push_back(address + ":" + std::to_string(port) + (added ? "+" : "-"));
    });
    // Once for the removal alone; the added listener is reported to the host but does not restart
    // discovery.
    EXPECT_CALL(discovery, RestartDiscovery()).Times(1);
    addedCallback("10.0.0.2", 4197);
    {
        // The driver calls back holding its own listener lock, which the bridge takes under its
        // mutex: the callback must not wait for that mutex, here held by the driver thread.
        std::promise<void> held;
        std::promise<void> release;
        // A shared future can be copied into the posted function, which a plain future would
        // prevent.
        std::shared_future<void> released = release.get_future().share();
        ASSERT_TRUE(bridge->PostedCall([&held, released](Quenta::IQuentaDriver&) {
            held.set_value();
            released.wait();
        }));
        // From here the driver thread is inside the posted call and holds the bridge's mutex, the
        // situation the callback must cope with.
        held.get_future().wait();
        // Made on another thread so that a callback that blocks shows up as a timeout after two
        // seconds.
        auto call = std::async(std::launch::async, [&] { removedCallback("10.0.0.2", 4197); });
        const bool returned = call.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        // Released before the result is checked, so that both threads can finish whether or not
        // the callback returned in time.
        release.set_value();
        call.wait();
        EXPECT_TRUE(returned);
    }
    EXPECT_EQ(changes, (std::vector<std::string>{"10.0.0.2:4197+", "10.0.0.2:4197-"}));
    DrainDriverThread();
    // The removal only posts the reset of the records, hence the drain before this count.
    EXPECT_EQ(bridge->DiscoveredDeviceCount(), 0u);
}

TEST_F(BridgeFixture, QueuedWhileStoppedIsHandledAfterStartInOrder)
{
    std::vector<std::string> seen;
    bridge->SetSubscribeDiscovery([&](const Veyra::CNetDeviceInfo& info, bool connected) {
        seen.push_back(info.guid + (connected ? "+" : "-"));
    });
    bridge->SetGoOnlineHandling([&](const std::string& guid, bool) { seen.push_back("online " + guid); });
    bridge->PushResponse(std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{a}"), true));
    bridge->PushResponse(std::make_shared<Veyra::GoOnlineMessage>("{a}", false));
    // No handler exists for this result, so it is taken off the queue without a trace between the
    // online message and the discovery of {b}.
    bridge->PushResponse(std::make_shared<Veyra::ExecResultQueueMessage>("{a}", "checksum", true, "x"));
    bridge->PushResponse(std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{b}"), false));
    bridge->ProcessResponseQueue();
    // While the bridge is stopped the pump leaves the queue as it is, so nothing that arrives
    // early is lost.
    EXPECT_TRUE(seen.empty());
    bridge->Start(configuration);
    bridge->ProcessResponseQueue();
    EXPECT_EQ(seen, (std::vector<std::string>{"{a}+", "online {a}", "{b}-"}));
    EXPECT_FALSE(bridge->PopResponse());
}

TEST_F(BridgeFixture, ADiscoveryWithoutACallbackIsLostAndInstallingOneReplaysTheRecords)
{
    bridge->Start(configuration);
    bridge->SetDiscoveredDevice(std::make_shared<Veyra::CDiscoveredDevice>("{known}"));
    bridge->PushResponse(std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{queued}"), true));
    // The message is taken from the queue although nobody receives it, so a callback installed
    // later does not see {queued}.
    bridge->ProcessResponseQueue();
    EXPECT_FALSE(bridge->PopResponse());
    std::vector<std::string> seen;
    bridge->SetSubscribeDiscovery([&](const Veyra::CNetDeviceInfo& info, bool) { seen.push_back(info.guid); });
    // Installing the callback reports the known device at once, before any pump. The queue holds
    // nothing more, so the next pump adds no second report.
    EXPECT_EQ(seen, std::vector<std::string>{"{known}"});
    bridge->ProcessResponseQueue();
    EXPECT_EQ(seen, std::vector<std::string>{"{known}"});
}

TEST_F(BridgeFixture, MessageAppendedDuringADrainIsHandledByThatDrain)
{
    int calls = 0;
    bridge->SetSubscribeDiscovery([&](const Veyra::CNetDeviceInfo& info, bool) {
        ++calls;
        // The handler pushes into the queue being drained, which works only if the pump does not
        // hold the queue's lock while it calls out. The guid check keeps {b} from pushing again
        // without end.
        if (info.guid == "{a}")
            bridge->PushResponse(std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{b}"), true));
    });
    bridge->Start(configuration);
    bridge->PushResponse(std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{a}"), true));
    bridge->ProcessResponseQueue();
    EXPECT_EQ(calls, 2);
}

TEST_F(BridgeFixture, ResponseQueueDepthLinesOnlyForNewHighs)
{
    LogLines log;
    // The bridge is never started here, so the pump notes the depth but takes nothing out, and
    // only PopResponse shortens the queue.
    const auto push = [&](int count) {
        for (int i = 0; i < count; ++i)
            bridge->PushResponse(std::make_shared<Veyra::GoOnlineMessage>("{a}", false));
    };
    push(3);
    bridge->ProcessResponseQueue(); // 3
    bridge->PopResponse();
    bridge->ProcessResponseQueue(); // 2
    push(3);
    bridge->ProcessResponseQueue(); // 5
    bridge->ProcessResponseQueue(); // 5
    // The depths seen are 3, 2, 5 and 5. Only 3 and the later 5 exceed the highest so far, so two
    // lines are logged.
    EXPECT_EQ(log.Matching("Maximum Response Queue Depth: "),
              (std::vector<std::string>{"Maximum Response Queue Depth: 3", "Maximum Response Queue Depth: 5"}));
}

TEST_F(BridgeFixture, MeterQueueDrainsThroughTheHandlerOnlyWhileRunning)
{
    std::vector<std::string> applied;
    bridge->SetMeterHandling([&](const Veyra::MeterQueueMessage& message) { applied.push_back(message.guid); });
    auto meter = std::make_shared<Veyra::MeterQueueMessage>();
    meter->guid = "{m}";
    // Paths and values belong together by position, so a message counts only when both lists have
    // the same length.
    meter->paths = {"/Meters/Input Level"};
    meter->values = {"-7"};
    bridge->PushMeter(meter);
    auto uneven = std::make_shared<Veyra::MeterQueueMessage>(); // values without paths: dropped
    uneven->guid = "{uneven}";
    uneven->values = {"-7"};
    bridge->PushMeter(uneven);
    bridge->PushMeter(std::make_shared<Veyra::GoOnlineMessage>("{x}", false)); // no handler: dropped
    bridge->ProcessMeterQueue();
    EXPECT_TRUE(applied.empty());
    bridge->Start(configuration);
    bridge->ProcessMeterQueue();
    // Only the well-formed message arrives: the uneven one and the one of a foreign kind are
    // dropped, and neither stops the pump.
    EXPECT_EQ(applied, std::vector<std::string>{"{m}"});
}

// A flood from the devices cannot hold the pump: each tick hands over at most the batch limit,
// counting what arrives during the drain, and the rest follows on later ticks in order.
TEST_F(BridgeFixture, EachTickHandsOverAtMostTheBatchLimit)
{
    std::vector<std::string> seen;
    bridge->SetSubscribeDiscovery([&](const Veyra::CNetDeviceInfo& info, bool) {
        seen.push_back(info.guid);
        if (info.guid == "{0}") // arrives during the drain
            bridge->PushResponse(std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{late}"), true));
    });
    std::vector<std::string> metered;
    bridge->SetMeterHandling([&](const Veyra::MeterQueueMessage& message) { metered.push_back(message.guid); });
    bridge->Start(configuration);
    bridge->SetQueueBatchLimit(4);
    for (int i = 0; i < 9; ++i) {
        bridge->PushResponse(
            std::make_shared<Veyra::DiscoQueueMessage>(Veyra::CNetDeviceInfo("{" + std::to_string(i) + "}"), true));
        auto meter = std::make_shared<Veyra::MeterQueueMessage>();
        meter->guid = "{m" + std::to_string(i) + "}";
        meter->paths = {"/Meters/Input Level"};
        meter->values = {"-7"};
        bridge->PushMeter(meter);
    }
    // Nine responses plus {late} make ten, handed over as 4, 4, 2 and 0. {late} is pushed during
    // the first tick, behind {8}, and therefore comes last.
    const std::vector<std::size_t> expected = {4, 8, 10, 10};
    for (std::size_t tick = 0; tick < expected.size(); ++tick) {
        bridge->ProcessResponseQueue();
        bridge->ProcessMeterQueue();
        EXPECT_EQ(seen.size(), expected[tick]) << "tick " << tick;
        // The meters have no late arrival, so their count ends at 9 while the responses reach 10.
        EXPECT_EQ(metered.size(), std::min<std::size_t>(expected[tick], 9)) << "tick " << tick;
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"{0}", "{1}", "{2}", "{3}", "{4}", "{5}", "{6}", "{7}", "{8}", "{late}"}));
    EXPECT_EQ(metered.back(), "{m8}");
}

TEST_F(BridgeFixture, StartTimerOnARunningTimerKeepsItsPeriod)
{
    bridge->Start(configuration);
    const auto timer = bridge->CreateTimer("{dev}_meters");
    EXPECT_EQ(bridge->TimerCount(), 1u);
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    std::atomic<bool> offThread{true};
    const auto testThread = std::this_thread::get_id();
    bridge->StartTimer(timer, 20, [&] {
        ++first;
        if (std::this_thread::get_id() == testThread)
            offThread = false;
    });
    // A start on a running timer is ignored as a whole: both the longer period and the new
    // callback are dropped, so second stays at zero.
    bridge->StartTimer(timer, 500, [&] { ++second; });
    EXPECT_EQ(timer->Period(), 20u);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return first.load() >= 3; }));
    // The callbacks come on the driver thread, so whatever they touch must bear being used from
    // there; here the counters are atomic.
    EXPECT_TRUE(offThread.load());
    EXPECT_EQ(second.load(), 0);

    // Created after the starts so that it gathers only what the two stops log.
    LogLines log;
    bridge->StopTimer(timer);
    bridge->StopTimer(timer); // stopped already: nothing logged
    EXPECT_EQ(log.Matching("Timer Stopped :").size(), 1u);
    // Let any expiry that was already queued run out, then nothing more may come.
    std::promise<void> drained;
    boost::asio::post(io, [&] { drained.set_value(); });
    drained.get_future().wait();
    const int afterStop = first.load();
    // 80 ms is four periods of the 20 ms timer, long enough for one that still ran to raise the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(first.load(), afterStop);

    bridge->RemoveTimer(timer);
    EXPECT_EQ(bridge->TimerCount(), 0u);
    EXPECT_FALSE(timer->IsRunning());
}

TEST(XTimer, StoppedBeforeItsExpiryIsHandledNeverCallsBack)
{
    boost::asio::io_context io;
    const auto timer = std::make_shared<Veyra::XTimer>(io, "t");
    int calls = 0;
    timer->Start(2, [&] { ++calls; });
    // No driver thread serves this io, so the test decides exactly when each handler runs.
    io.poll_one(); // arms it and runs nothing else, however slowly this thread runs
    std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the wait has expired
    // The expiry is due but its handler has not run yet. Cancelling the wait may come too late at
    // this point, so the timer itself has to notice the stop.
    timer->Stop();
    // Gives the overdue handler its chance to run, without which the zero below would prove
    // nothing.
    io.run_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(timer->IsRunning());
}

TEST_F(BridgeFixture, StopDriverStopsTheTimersOfTheRun)
{
    bridge->Start(configuration);
    const auto timer = bridge->CreateTimer("{dev}_sensors");
    bridge->StartTimer(timer, 10, [] {});
    // The timer's owner does not stop it; StopDriver finds it through the bridge's list and
    // empties that list.
    bridge->StopDriver();
    EXPECT_FALSE(timer->IsRunning());
    EXPECT_EQ(bridge->TimerCount(), 0u);
}

TEST_F(BridgeFixture, StopDriverRemovesTheTimerOfEveryPollGroup)
{
    bridge->Start(configuration);
    const auto noop = [](const std::string&, const char*, const std::vector<std::string>&,
                         const std::vector<std::string>&) {};
    ASSERT_TRUE(bridge->SubscribeGroup("{dev}", "_meters", {"/Meters/Level"}, noop, "variant", 20, 1));
    ASSERT_TRUE(bridge->StartGroupPoll("{dev}", "_meters", 0));
    int period = 0;
    bool polling = false;
    // A group is looked up by guid and group name joined, here "{dev}" and "_meters".
    ASSERT_TRUE(bridge->PollGroupState("{dev}_meters", period, polling));
    EXPECT_TRUE(polling);

    LogLines log;
    bridge->StopDriver();
    EXPECT_EQ(log.Matching("Timer Removed :").size(), 1u);
    EXPECT_EQ(bridge->TimerCount(), 0u);
    // Stopping ends the polling but keeps the group, so its state can still be asked for while the
    // driver is gone.
    ASSERT_TRUE(bridge->PollGroupState("{dev}_meters", period, polling)); // the group stays
    EXPECT_FALSE(polling);

    // The next run starts the group's polling only through a restore that makes a new timer, and
    // the stop after it finds that timer again.
    bridge->Start(configuration);
    // The group outlived the stop but its timer did not, so polling cannot simply go on in the new
    // run; subscribing again supplies the timer.
    EXPECT_FALSE(bridge->StartGroupPoll("{dev}", "_meters", 0));
    ASSERT_TRUE(bridge->SubscribeGroup("{dev}", "_meters", {"/Meters/Level"}, noop, "variant", 20, 1));
    ASSERT_TRUE(bridge->StartGroupPoll("{dev}", "_meters", 0));
    bridge->StopDriver();
    ASSERT_TRUE(bridge->PollGroupState("{dev}_meters", period, polling));
    EXPECT_FALSE(polling);
}

TEST_F(BridgeFixture, TheProgramsDeviceStateAnswers)
{
    Quenta::IDeviceState& state = *bridge;
    EXPECT_EQ(state.GetDeviceState(), "devicestate");
    EXPECT_EQ(state.GetPresetPath(), "");
    std::string ip = "10.0.0.1", mask = "255.0.0.0", gw = "10.0.0.254", mac = "00:11:22:33:44:55";
    bool dhcp = true;
    // The arguments are references that could be overwritten; on refusal they must come back as
    // given, as the address shows.
    EXPECT_FALSE(state.SetNetworkSettings(ip, mask, gw, mac, dhcp));
    EXPECT_EQ(ip, "10.0.0.1");
    std::string error;
    EXPECT_FALSE(state.FirmwareUpdate(error, "anything"));
    EXPECT_EQ(error, "Firmware update not supported");
}

TEST_F(BridgeFixture, FirmwareSettingsKeepStoredValuesForEmptyTexts)
{
    Veyra::FwUpgradeConfiguration given;
    given.cryptoAlgorithm = "RS512";
    given.maxRetry = "";
    given.publicKey = "";
    EXPECT_TRUE(bridge->SetFwUpgradeConfiguration(&given));
    EXPECT_EQ(storage->Read("/gateway/crypto/algorithm"), "RS512");
    // The empty maxRetry is not stored as an empty text: the key reads 3, although the test never
    // set it.
    EXPECT_EQ(storage->Read("/gateway/filedownload/maxretry"), "3");
    EXPECT_EQ(storage->Read("/gateway/datapath"), "./storage");
    EXPECT_EQ(storage->Read("/gateway/filedownload/blocksize"), "102400");
    EXPECT_EQ(storage->Read("/gateway/filedownload/retryenable"), "1");
    EXPECT_EQ(storage->Read("/gateway/filedownload/retrytimeout"), "10000");
    EXPECT_EQ(storage->Read("/gateway/log/loglevel"), "default");
    given.maxRetry = "7";
    EXPECT_TRUE(bridge->SetFwUpgradeConfiguration(&given));
    // A null configuration is accepted and changes nothing, so the 7 written just before is still
    // there.
    EXPECT_TRUE(bridge->SetFwUpgradeConfiguration(nullptr));
    EXPECT_EQ(storage->Read("/gateway/filedownload/maxretry"), "7");
}

TEST_F(BridgeFixture, FwUpgradeLogsTheListAndRefusesADeviceAlreadyUpgrading)
{
    LogLines log;
    // Refused because no driver has started, yet the list and the address are logged before that,
    // so this call counts in the totals below.
    EXPECT_FALSE(bridge->FwUpgrade({"{a}"}, "https://127.0.0.1/fw.zip", {})); // no gateway yet
    bridge->Start(configuration);
    // Keeps the first upgrade waiting on the driver thread, so {c} is sure to be busy when it is
    // asked for again.
    DriverThreadBlocker blocker(io); // the accepted upgrade stays in progress
    std::vector<std::string> progress;
    EXPECT_TRUE(bridge->FwUpgrade({"{a}", "{b}", "{c}"}, "https://127.0.0.1/fw.zip",
                                  [&](std::string text) { progress.push_back(text); }));
    EXPECT_FALSE(bridge->FwUpgrade({"{c}"}, "https://127.0.0.1/fw.zip", {}));
    // One line per device of each call, refused or not: 1 from the call before the start, 3 from
    // the accepted one and 1 from the repeated {c}.
    EXPECT_EQ(log.Matching("deviceList -> ").size(), 4u + 1u);
    EXPECT_EQ(log.Matching("URL= https://127.0.0.1/fw.zip").size(), 3u);
    blocker.Release();
    // Accepted again once the blocked upgrade has finished, which happens on the driver thread at
    // an unknown moment, so the call is repeated until it succeeds. That also means the progress
    // text has arrived before it is read.
    ASSERT_TRUE(TestSupport::WaitFor([&] { return bridge->FwUpgrade({"{c}"}, "u", {}); }));
    EXPECT_EQ(progress, std::vector<std::string>{"Firmware upgrade not available"});
}

// A gateway installed before the driver starts is the one Start hands the context to; while the
// driver runs the installed one stays.
TEST_F(BridgeFixture, AFirmwareGatewaySetBeforeStartIsTheOneStarted)
{
    auto installed = std::make_shared<Veyra::FirmwareGatewayStandIn>();
    EXPECT_FALSE(bridge->SetFirmwareGateway(nullptr));
    EXPECT_TRUE(bridge->SetFirmwareGateway(installed));
    bridge->Start(configuration);
    EXPECT_FALSE(bridge->SetFirmwareGateway(std::make_shared<Veyra::FirmwareGatewayStandIn>()));
    EXPECT_EQ(installed->Storage(), storage);
    // The gateway given to the constructor was replaced before the start and so never received the
    // storage.
    EXPECT_EQ(gateway->Storage(), nullptr);
    EXPECT_TRUE(bridge->FwUpgrade({"{a}"}, "https://127.0.0.1/fw.zip", {}));
    bridge->StopDriver();
    // After the stop the gateway can be exchanged again.
    EXPECT_TRUE(bridge->SetFirmwareGateway(gateway));
}

TEST(BridgeSettings, FirmwarePublicKeyComesFromTheSetting)
{
    TestSupport::TempFolder temp;
    const auto key = temp.Path() / "fw-public.pem";
    const auto priv = temp.Path() / "fw-private.pem";
    // Makes a key pair with the openssl program, which must be on the path. The single quotes keep
    // a temporary path with blanks in one piece.
    const std::string make = "openssl genrsa -out '" + priv.string() + "' 2048 2>/dev/null && openssl rsa -in '" +
                             priv.string() + "' -pubout -out '" + key.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string pem = TestSupport::ReadFile(key);
    // Checks that the text begins with the header: rfind from position 0 can match only there.
    ASSERT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
    ASSERT_EQ(setenv("MALVENT_FW_PUBLIC_KEY_FILE", key.c_str(), 1), 0);
    EXPECT_EQ(Veyra::FwUpgradeConfiguration::DefaultPublicKey(), pem);
    // The variable and its file are read at each call, not once per process, which is why the
    // changes below take effect at once.
    EXPECT_EQ(Veyra::FwUpgradeConfiguration::Defaults().publicKey, pem);
    // Something far larger than a key is not taken.
    ASSERT_TRUE(TestSupport::WriteFile(key, std::string(64 * 1024, 'A')));
    EXPECT_EQ(Veyra::FwUpgradeConfiguration::DefaultPublicKey(), "");
    // The environment belongs to the whole process, so the variable is removed here, both for the
    // last check and for the tests that follow.
    unsetenv("MALVENT_FW_PUBLIC_KEY_FILE");
    EXPECT_EQ(Veyra::FwUpgradeConfiguration::DefaultPublicKey(), "");
}

TEST(BridgeStateNames, NetStateNames)
{
    // Covers the codes 0 to 8 and the neighbours on both sides, 9 and -1, which must not reach
    // outside the known names.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "UNKNOWN"},    {1, "NEW"},          {2, "CONNECTED"}, {3, "DISCONNECTED"},
        {4, "LOST"},       {5, "DISCO UPDATE"}, {6, "REMOVED"},   {7, "UNRESPONSIVE"},
        {8, "CONNECTING"}, {9, "UNKNOWN"},      {-1, "UNKNOWN"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_EQ(Veyra::DeviceNetStateName(code), name) << code;
}

TEST(BridgeStateNames, PresetTypeFromName)
{
    // The name has to match exactly, including case and blanks; anything else gives 0. The known
    // names have the codes 1, 2, 4 and 8, a bit of its own for each.
    const std::vector<std::pair<std::string, int>> cases = {
        {"Local", 1}, {"Speaker", 2}, {"Scene", 4}, {"System", 8},
        {"local", 0}, {" Local", 0},  {"", 0},      {"Provisioning", 0},
    };
    for (const auto& [name, code] : cases)
        EXPECT_EQ(Veyra::PresetTypeFromName(name), code) << name;
}

TEST(BridgeStateNames, AdapterText)
{
    Veyra::InterfaceAdapterInfo adapter;
    adapter.isUp = true;
    adapter.isActive = false;
    adapter.dhcp = true;
    adapter.name = "eth0";
    adapter.mac = "00:11:22:33:44:55";
    adapter.ipv4 = "10.0.0.2";
    adapter.subnetMask = "255.255.255.0";
    adapter.gateway = "10.0.0.1";
    // The ipv6 is left unset on purpose: its label still appears, followed by nothing. Flags are
    // printed as 1 and 0.
    EXPECT_EQ(adapter.ToText(), " ==Interface Adapter== Is UP: 1, Active::0, DHCP:1, Name: eth0\n\t MAC: "
                                "00:11:22:33:44:55, IPv4: 10.0.0.2, IPv6: , Mask: 255.255.255.0, GW: 10.0.0.1");
}

TEST_F(BridgeFixture, DriverLogPathNeedsARunningDriverAndSetsPathThenLevel)
{
    // The strict order below starts only after this call, which has no driver to act on and must
    // not be remembered for the later start.
    bridge->SetDriverLogPath("/tmp/logs", 4); // no driver: nothing happens
    bridge->Start(configuration);
    ::testing::InSequence order;
    // The path has to come before the level; InSequence fails the test if the two calls are
    // swapped.
    EXPECT_CALL(Driver(), SetLogPath("/tmp/logs"));
    EXPECT_CALL(Driver(), SetLogLevel(::testing::Eq(std::uint64_t{4})));
    bridge->SetDriverLogPath("/tmp/logs", 4);
}

TEST_F(BridgeFixture, SubscriptionsOnlyForDiscoveredDevicesWithAnEngine)
{
    const ValueCallback callback = [](std::string, std::string) {};
    EXPECT_FALSE(bridge->AddSubscription("{dev}", "h1", callback, "/Audio/Gain", 1));
    bridge->SetDiscoveredDevice(std::make_shared<Veyra::CDiscoveredDevice>("{dev}"));
    // A known device alone is not enough, as the subscription has to be kept by an engine.
    EXPECT_FALSE(bridge->AddSubscription("{dev}", "h1", callback, "/Audio/Gain", 1)); // no engine yet
    Veyra::veyraClientSubscriptionEngine engine;
    Veyra::veyraClientSubscriptionEngine other;
    bridge->SetSubscriptionEngine(&engine);
    bridge->SetSubscriptionEngine(&other); // the first one stays
    EXPECT_TRUE(bridge->AddSubscription("{dev}", "h1", callback, "/Audio/Gain", 1));
    // Unsubscribing succeeds only where the handle is registered, so the two answers show that the
    // first engine took it and the second did not.
    EXPECT_TRUE(engine.Unsubscribe("{dev}", "h1"));
    EXPECT_FALSE(other.Unsubscribe("{dev}", "h1"));
    // The engine is there now, so this refusal is due to the device, which was never discovered.
    EXPECT_FALSE(bridge->AddSubscription("{other}", "h2", callback, "/Audio/Gain", 1));
}
