// The bridge's value path on its own, with a host of the test's: requests refused for a device that
// is not connected, posted for one that is, their answers queued for the processing thread and
// mirrored; subscriptions remembered; exec answers for checksums and steps; the followed formats.

#include "bridge/bridgevaluepath.h"
#include "bridge/parametertrees.h"
#include "device_test_support.h"
#include "modelcontract/formats/valueformats.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using BridgeTest::MakeDevice;
using ::testing::_;
using ::testing::Return;

namespace {

using namespace Veyra;

// Every host the value path and its tables need: the run and the devices are the test's, posted
// work waits for the test to run it, and the mirror and the presets find nothing to do.
class World : public ValuePathHost, public PresetHost, public MirrorHost {
public:
    bool ValuesRunning() override { return running; }
    bool ValuesDelivering() override { return running && delivering; }
    bool ValuesPost(std::function<void(Quenta::IQuentaDriver&)> work) override
    {
        if (!running)
            return false;
        posted.push_back(std::move(work));
        return true;
    }
    std::shared_ptr<Quenta::IDevice> ValuesDevice(const std::string& guid) override
    {
        const auto found = devices.find(guid);
        return found == devices.end() ? nullptr : found->second;
    }
    bool ValuesMirrored(const std::string& guid) override { return mirroredPairs.count(guid) > 0; }
    std::vector<std::string> ValuesPolled(const std::string& guid) override
    {
        const auto found = polled.find(guid);
        return found == polled.end() ? std::vector<std::string>() : found->second;
    }
    // Runs what was posted, in order, as the driver thread would.
    void runPosted()
    {
        ::testing::NiceMock<BridgeTest::MockDriver> driver;
        auto work = std::move(posted);
        posted.clear();
        for (auto& step : work)
            step(driver);
    }

    std::shared_ptr<CDiscoveredDevice> PresetRecord(const std::string&) override { return nullptr; }
    bool PresetMatch(const std::string&, DeviceMatchInfo&) override { return false; }
    bool PresetPaired(const std::string&) override { return false; }
    bool PresetOnline(const std::string&) override { return false; }
    bool PresetDriverRunning() override { return running; }
    bool PresetExec(const std::string&, const std::string&, const std::string&, const std::string&,
                    const std::string&) override
    {
        return false;
    }
    bool PresetPost(std::function<void(Quenta::IQuentaDriver&)>) override { return false; }
    std::shared_ptr<Quenta::IDevice> PresetDevice(const std::string&) override { return nullptr; }
    void PresetExecAnswer(const std::string&, const std::string&, const std::string&, bool, const std::string&,
                          const std::string&) override
    {}
    void PresetSyncComplete(const std::string&) override {}
    void PresetSyncFailed(const std::string&) override {}
    void PresetWatch(const std::string&, std::int64_t) override {}
    void PresetUnwatch(const std::string&) override {}

    bool MirrorRunning() override { return running; }
    // The mirror asks for the record first: that it asked shows the tree reached it.
    std::shared_ptr<CDiscoveredDevice> MirrorRecord(const std::string& guid) override
    {
        mirrored.push_back(guid);
        return nullptr;
    }
    bool MirrorMatch(const std::string&, DeviceMatchInfo&) override { return false; }
    bool MirrorPaired(const std::string&) override { return false; }
    bool MirrorFollowed(const std::string&) override { return false; }
    bool MirrorPolled(const std::string&, const std::string&) override { return false; }
    void MirrorFingerprintChanged(const std::string&) override {}
    void MirrorPresetsChanged(const std::string&, int) override {}

    bool running = true;
    bool delivering = true;
    std::vector<std::function<void(Quenta::IQuentaDriver&)>> posted;
    std::map<std::string, std::shared_ptr<::testing::NiceMock<BridgeTest::MockDevice>>> devices;
    std::vector<std::string> mirrored;
    std::set<std::string> mirroredPairs;                    // devices whose simulated device mirrors them now
    std::map<std::string, std::vector<std::string>> polled; // the paths each device's groups poll
};

class BridgeValuePathTest : public ::testing::Test {
protected:
    // A device with its record, connected or not.
    std::shared_ptr<::testing::NiceMock<BridgeTest::MockDevice>> device(const std::string& guid, bool connected)
    {
        auto made = MakeDevice(guid, "Left", "tavrin.t4");
        ON_CALL(*made, IsConnected()).WillByDefault(Return(connected));
        world.devices[guid] = made;
        auto record = std::make_shared<CDiscoveredDevice>(guid);
        record->connected = connected;
        records.Put(record);
        return made;
    }
    // The GUIDs of the value changes queued for the processing thread, the queue emptied.
    std::vector<std::string> changes()
    {
        std::vector<std::string> guids;
        while (const auto message = queues.Pop(BridgeQueues::Kind::Response))
            if (message->type == ParamChangeMessageType)
                guids.push_back(static_cast<const ParamChangeQueueMessage&>(*message).guid);
        return guids;
    }
    static Quenta::ObjectParamContainer answer(const std::string& path, const std::string& value)
    {
        return ParameterTrees::ValueTree(path, value, "number");
    }

    std::mutex mutex;
    World world;
    DeviceRecordRegistry records;
    RememberedSubscriptions remembered;
    BridgeQueues queues;
    BridgePresets presets{world};
    ParameterMirror mirror{world};
    SubscriptionEngineLink engine;
    BridgeValuePath path{mutex, {records, remembered, queues, presets, mirror, engine}, world};
};

TEST_F(BridgeValuePathTest, ARequestGoesOnlyToAConnectedDeviceWhileARunGoes)
{
    device("G-ON", true);
    device("G-OFF", false);
    EXPECT_FALSE(path.Request(true, "G-OFF", {{"number", "1", "/Audio/Gain"}}));
    EXPECT_FALSE(path.Request(true, "G-NONE", {{"number", "1", "/Audio/Gain"}}));
    EXPECT_FALSE(path.Get("G-OFF", "/Audio/Gain", "number"));
    EXPECT_TRUE(world.posted.empty());
    world.running = false;
    EXPECT_FALSE(path.Request(true, "G-ON", {{"number", "1", "/Audio/Gain"}}));
    EXPECT_TRUE(world.posted.empty());
}

// The set goes to the device on the driver thread; its answer is queued for the processing thread
// and handed to the mirror, but only while answers are delivered.
TEST_F(BridgeValuePathTest, ASetsAnswerIsQueuedAndMirroredWhileAnswersAreDelivered)
{
    auto handle = device("G-1", true);
    Quenta::ParamReplyCallback reply;
    EXPECT_CALL(*handle, SetParameter(_, _, false, std::string()))
        .WillOnce([&](Quenta::ObjectParamContainer& tree, Quenta::ParamReplyCallback callback, bool, std::string) {
            EXPECT_FALSE(tree.objects.empty());
            reply = std::move(callback);
        });
    ASSERT_TRUE(path.Request(true, "G-1", {{"number", "-3", "/Audio/Gain"}}));
    world.runPosted();
    ASSERT_TRUE(reply);
    Quenta::ObjectParamContainer tree = answer("/Audio/Gain", "-3");
    reply(tree);
    EXPECT_EQ(changes(), std::vector<std::string>{"G-1"});
    EXPECT_EQ(world.mirrored, std::vector<std::string>{"G-1"});

    world.delivering = false;
    reply(tree);
    EXPECT_TRUE(changes().empty());
}

// The entries of a request tree as "path format", in order.
std::vector<std::string> Entries(const Quenta::ObjectParamContainer& tree)
{
    std::vector<std::string> entries;
    ParameterTrees::ForEachPair(tree, [&](const std::string& where, const Quenta::FormatValuePair& pair) {
        entries.push_back(where + " " + pair.format);
    });
    return entries;
}

// A set to a device its simulated device mirrors is read back right behind it in the mirror's own
// form. The set's answer holds the value as the written format renders it (an enumerated mute as
// the number of its text, 0 for "Muted" on some devices): it is delivered but not mirrored; the
// read's answer is.
TEST_F(BridgeValuePathTest, ASetToAMirroredDeviceIsReadBackInTheMirrorsFormWhichAloneIsMirrored)
{
    auto handle = device("G-1", true);
    world.mirroredPairs.insert("G-1");
    std::vector<std::string> order;
    Quenta::ParamReplyCallback setReply, getReply;
    Quenta::ObjectParamContainer read;
    EXPECT_CALL(*handle, SetParameter(_, _, false, std::string()))
        .WillOnce([&](Quenta::ObjectParamContainer&, Quenta::ParamReplyCallback callback, bool, std::string) {
            order.push_back("set");
            setReply = std::move(callback);
        });
    EXPECT_CALL(*handle, GetParameter(_, _, false, std::string()))
        .WillOnce([&](Quenta::ObjectParamContainer& tree, Quenta::ParamReplyCallback callback, bool, std::string) {
            order.push_back("get");
            read = tree;
            getReply = std::move(callback);
        });
    ASSERT_TRUE(path.Request(true, "G-1", {{"number", "1", "/Audio/Mute"}}));
    world.runPosted();
    EXPECT_EQ(order, (std::vector<std::string>{"set", "get"}));
    EXPECT_EQ(Entries(read), std::vector<std::string>{"/Audio/Mute variant"});
    ASSERT_TRUE(setReply && getReply);

    Quenta::ObjectParamContainer rendered = answer("/Audio/Mute", "0");
    setReply(rendered);
    EXPECT_EQ(changes(), std::vector<std::string>{"G-1"});
    EXPECT_TRUE(world.mirrored.empty());
    Quenta::ObjectParamContainer own = ParameterTrees::ValueTree("/Audio/Mute", "Muted", "variant");
    getReply(own);
    EXPECT_EQ(changes(), std::vector<std::string>{"G-1"});
    EXPECT_EQ(world.mirrored, std::vector<std::string>{"G-1"});
}

// Written in the mirror's own form, or to a device nobody follows otherwise: nothing is read back
// and the answer is mirrored.
TEST_F(BridgeValuePathTest, ASetInTheMirrorsFormOrToADeviceFollowedInNoOtherFormIsNotReadBack)
{
    const struct {
        const char* format;
        bool mirroredPair;
    } cases[] = {{"variant", true}, {"number", false}, {"string", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        auto handle = device("G-1", true);
        world.mirroredPairs.clear();
        if (c.mirroredPair)
            world.mirroredPairs.insert("G-1");
        world.mirrored.clear();
        Quenta::ParamReplyCallback reply;
        EXPECT_CALL(*handle, SetParameter(_, _, false, std::string()))
            .WillOnce([&](Quenta::ObjectParamContainer&, Quenta::ParamReplyCallback callback, bool, std::string) {
                reply = std::move(callback);
            });
        EXPECT_CALL(*handle, GetParameter(_, _, _, _)).Times(0);
        ASSERT_TRUE(path.Request(true, "G-1", {{c.format, "30", "/configuration/device/appconnectionstatustimer"}}));
        world.runPosted();
        ASSERT_TRUE(reply);
        Quenta::ObjectParamContainer tree =
            ParameterTrees::ValueTree("/configuration/device/appconnectionstatustimer", "30", c.format);
        reply(tree);
        EXPECT_EQ(changes(), std::vector<std::string>{"G-1"});
        EXPECT_EQ(world.mirrored, std::vector<std::string>{"G-1"});
    }
}

// Pages follow a loudspeaker's gain in several formats: a set in one is read back in the others,
// so that each subscriber hears the change; a path nobody follows is not read.
TEST_F(BridgeValuePathTest, ASetIsReadBackInEveryOtherFormatThatHasSubscribers)
{
    veyraClientSubscriptionEngine subscriptions;
    std::recursive_mutex subscriptionsMutex;
    engine.Set(&subscriptions, &subscriptionsMutex);
    const veyraClientSubscriptionEngine::Callback ignore = [](std::string, std::string) {};
    subscriptions.Subscribe("G-1", "text", "/Audio/Gain", Veyra::ValueFormat::String, ignore);
    subscriptions.Subscribe("G-1", "fader", "/Audio/Gain", Veyra::ValueFormat::Number, ignore);
    subscriptions.Subscribe("G-1", "knob", "/Audio/Gain", Veyra::ValueFormat::Norm, ignore);
    subscriptions.Subscribe("G-2", "text", "/Audio/Other", Veyra::ValueFormat::String, ignore); // another device
    auto handle = device("G-1", true);
    Quenta::ObjectParamContainer read;
    EXPECT_CALL(*handle, SetParameter(_, _, false, std::string())).Times(1);
    EXPECT_CALL(*handle, GetParameter(_, _, false, std::string()))
        .WillOnce(
            [&](Quenta::ObjectParamContainer& tree, Quenta::ParamReplyCallback, bool, std::string) { read = tree; });
    ASSERT_TRUE(path.Request(true, "G-1", {{"number", "-3", "/Audio/Gain"}, {"number", "1", "/Audio/Other"}}));
    world.runPosted();
    EXPECT_EQ(Entries(read), (std::vector<std::string>{"/Audio/Gain string", "/Audio/Gain norm"}));
    EXPECT_EQ(subscriptions.SubscribedFormats("G-1", "/Audio/Gain"),
              Veyra::ValueFormat::Number | Veyra::ValueFormat::String | Veyra::ValueFormat::Norm);
    EXPECT_EQ(subscriptions.SubscribedFormats("G-1", "/Audio/Other"), 0u);
    engine.Clear(&subscriptions);
}

TEST_F(BridgeValuePathTest, ATreeOfAnUnknownDeviceIsNotQueued)
{
    auto handle = MakeDevice("G-X", "Ghost", "tavrin.t4");
    world.devices["G-X"] = handle;
    path.Dispatch("G-X", answer("/Audio/Gain", "1"));
    EXPECT_TRUE(changes().empty());
    EXPECT_TRUE(world.mirrored.empty());
}

// Remembered even when the device is not connected now, so that it is subscribed when it comes back.
TEST_F(BridgeValuePathTest, ASubscriptionIsRememberedAndPostedOnlyWhileARunGoes)
{
    auto handle = device("G-1", false);
    EXPECT_CALL(*handle, Subscribe(_)).Times(0);
    ASSERT_TRUE(path.Subscribe("G-1", "/Audio/Gain", "variant"));
    world.runPosted();
    EXPECT_EQ(remembered.CountOf("G-1"), 1u);

    world.running = false;
    EXPECT_FALSE(path.Subscribe("G-1", "/Audio/Mute", "variant"));
    EXPECT_EQ(remembered.CountOf("G-1"), 1u);
}

// The device's polled paths come by poll: a subscription of "/" is followed by an unsubscription
// of them alone, so that the device does not publish them too; a subscription that takes in no
// polled path, or a device that polls nothing, is followed by none.
TEST_F(BridgeValuePathTest, ASubscriptionOfTheWholeDeviceLeavesOutWhatItsGroupsPoll)
{
    auto handle = device("G-1", true);
    world.polled["G-1"] = {"/Meters/Input Level", "/Amplifier/Thermal Percent"};
    std::vector<std::string> sent;
    const auto paths = [](const char* word, Quenta::ObjectParamContainer& tree, std::vector<std::string>& into) {
        std::string line = word;
        ParameterTrees::ForEachPair(
            tree, [&](const std::string& full, const auto& pair) { line += " " + pair.format + ":" + full; });
        into.push_back(line);
    };
    ON_CALL(*handle, Subscribe(_)).WillByDefault([&](Quenta::ObjectParamContainer& tree) {
        paths("subscribe", tree, sent);
    });
    ON_CALL(*handle, Unsubscribe(_)).WillByDefault([&](Quenta::ObjectParamContainer& tree) {
        paths("unsubscribe", tree, sent);
    });
    ASSERT_TRUE(path.Subscribe("G-1", "/Audio/Gain", "variant"));
    ASSERT_TRUE(path.Subscribe("G-1", "/", "variant"));
    auto other = device("G-2", true);
    EXPECT_CALL(*other, Unsubscribe(_)).Times(0);
    ASSERT_TRUE(path.Subscribe("G-2", "/", "variant"));
    world.runPosted();
    EXPECT_EQ(
        sent,
        (std::vector<std::string>{
            "subscribe variant:/Audio/Gain", "subscribe variant:/",
            "unsubscribe variant:/Amplifier/Thermal Percent variant:/Meters/Input Level"})); // in the tree's order
}

TEST_F(BridgeValuePathTest, ExecAnswersKeepTheChecksumAndDeliverAStepsNewValue)
{
    auto handle = device("G-1", true);
    std::vector<Quenta::ExecResultCallback> replies;
    std::vector<std::string> asked;
    ON_CALL(*handle, Exec(_, _, ::testing::An<const std::vector<std::string>&>(), _, _))
        .WillByDefault([&](const char* where, const char* command, const std::vector<std::string>& arguments,
                           const std::string&, Quenta::ExecResultCallback callback) {
            asked.push_back(std::string(where) + " " + command + " " + arguments.at(0));
            replies.push_back(std::move(callback));
        });
    ASSERT_TRUE(path.RequestChecksum("G-1", "fnv1a"));
    ASSERT_TRUE(path.Bump("G-1", "/Audio/Gain", -2));
    world.runPosted();
    EXPECT_EQ(asked, (std::vector<std::string>{"/ checksum fnv1a", "/Audio/Gain bump -2"}));
    ASSERT_EQ(replies.size(), 2u);

    replies[0]("/", "checksum", false, "refused", "");
    EXPECT_EQ(path.Checksum("G-1"), "");
    replies[0]("/", "checksum", true, "0badf00d", "");
    EXPECT_EQ(path.Checksum("G-1"), "0badf00d");
    EXPECT_TRUE(changes().empty());

    replies[1]("/Audio/Gain", "bump", true, "-5", "");
    EXPECT_EQ(changes(), std::vector<std::string>{"G-1"});
    world.running = false;
    EXPECT_EQ(path.Checksum("G-1"), "");
    EXPECT_FALSE(path.Bump("G-1", "/Audio/Gain", 1));
}

TEST_F(BridgeValuePathTest, PublishedValuesPassTheFilterOnlyWhileAnswersAreDelivered)
{
    device("G-1", true);
    world.delivering = false;
    path.FilterPublished("G-1", answer("/Audio/Gain", "1"));
    EXPECT_TRUE(changes().empty());
}

// What the program follows of a push is queued once, as text, and handed from there to the
// subscribers of its paths; a device without a record queues nothing.
TEST_F(BridgeValuePathTest, PublishedValuesAreQueuedAsTextAndReachTheirSubscribers)
{
    veyraClientSubscriptionEngine subscriptions;
    std::recursive_mutex subscriptionsMutex;
    engine.Set(&subscriptions, &subscriptionsMutex);
    std::vector<std::string> heard;
    const veyraClientSubscriptionEngine::Callback note = [&](std::string at, std::string value) {
        heard.push_back(at + "=" + value);
    };
    subscriptions.Subscribe("G-1", "in", "/Meters/Input Level", Veyra::ValueFormat::Number, note);
    subscriptions.Subscribe("G-1", "limit", "/Meters/Limiter Ch-1", Veyra::ValueFormat::Number, note);
    subscriptions.Subscribe("G-1", "peq", "/Audio/User/PEQ/Band 1/Gain", Veyra::ValueFormat::Number, note);
    device("G-1", true);

    Quenta::ObjectParamContainer pushed;
    Quenta::ContainerFormatValue meters;
    meters.AddContainer("Input Level", Json::Value(-20.25), "number", false, false);
    meters.AddContainer("Limiter Ch-1", Json::Value(3.0), "number", false, false);
    pushed.AddContainers("/Meters", meters);
    Quenta::ContainerFormatValue band;
    band.AddContainer("Gain", Json::Value(1.5), "number", false, false);
    pushed.AddContainers("/Audio/User/PEQ/Band 1", band);
    path.FilterPublished("G-1", pushed);

    // On the publications' queue, not among the responses.
    EXPECT_FALSE(queues.Pop(BridgeQueues::Kind::Response));
    std::vector<std::shared_ptr<QueueMessage>> queued;
    while (auto message = queues.Pop(BridgeQueues::Kind::Published))
        queued.push_back(std::move(message));
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(queued[0]->type, PublishedMessageType);
    const auto& published = static_cast<const PublishedQueueMessage&>(*queued[0]);
    EXPECT_EQ(published.guid, "G-1");
    path.Deliver(published.guid, published.values);
    EXPECT_EQ(heard, (std::vector<std::string>{"/Meters/Input Level=-20.25", "/Meters/Limiter Ch-1=3"}));

    world.devices["G-X"] = MakeDevice("G-X", "Ghost", "tavrin.t4");
    path.FilterPublished("G-X", pushed);
    EXPECT_FALSE(queues.Pop(BridgeQueues::Kind::Response));
    EXPECT_FALSE(queues.Pop(BridgeQueues::Kind::Published));
    engine.Clear(&subscriptions);
}

TEST_F(BridgeValuePathTest, TheFollowedFormatsAreKeptByPath)
{
    EXPECT_FALSE(path.Followed("/Audio/Gain"));
    EXPECT_EQ(path.Format("/Audio/Gain"), "");
    path.SetFormat("/Audio/Gain", "number");
    path.SetFormat("/Audio/Gain", "norm");
    EXPECT_TRUE(path.Followed("/Audio/Gain"));
    EXPECT_EQ(path.Format("/Audio/Gain"), "norm");
    EXPECT_FALSE(path.Followed("/Audio"));
}

} // namespace
