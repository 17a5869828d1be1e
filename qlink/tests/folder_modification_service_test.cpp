#include "log_capture.h"
#include "messages/get_set_messages.h"
#include "service_loopback.h"
#include "services/folder_modification_service.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"
#include "util/json_text.h"
#include "value_tree_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Quenta;
using ServiceTest::Ask;
using ServiceTest::Find;
using ServiceTest::SocketPtr;
using TestSupport::WaitFor;

namespace {

const char* kDocument = R"({
  "configuration": {
    ".kind": "obj",
    "device": {
      ".kind": "obj",
      "name":  {".kind": "param", ".type": "string", ".access": "rw", ".value": "spk-1"},
      "label": {".kind": "param", ".type": "string", ".access": "ro", ".value": "Main L"},
      "protocolversion": {".kind": "param", ".type": "string", ".access": "ro", ".value": "0.9"},
      "accesscode": {".kind": "param", ".type": "string", ".access": "wo", ".value": "s3cr3t-code"},
      ".pin": {".kind": "param", ".type": "string", ".flags": ["lock"], ".value": "s3cr3t-pin"}
    },
    "audio": {
      ".kind": "obj",
      "gain": {".kind": "param", ".type": "float", ".access": "rw", ".min": -80, ".max": 10, ".value": -6.5},
      "mute": {".kind": "param", ".type": "boolean", ".access": "rw", ".value": false},
      "protocolversion": {".kind": "param", ".type": "string", ".value": "stored"}
    },
    "bulk": {
      ".kind": "obj",
      "p0": {".kind": "param", ".value": "v0"}, "p1": {".kind": "param", ".value": "v1"},
      "p2": {".kind": "param", ".value": "v2"}, "p3": {".kind": "param", ".value": "v3"},
      "p4": {".kind": "param", ".value": "v4"}, "p5": {".kind": "param", ".value": "v5"},
      "p6": {".kind": "param", ".value": "v6"}, "p7": {".kind": "param", ".value": "v7"},
      "p8": {".kind": "param", ".value": "v8"}, "p9": {".kind": "param", ".value": "v9"}
    }
  }
})";

constexpr const char* kSecret = "s3cr3t";
constexpr const char* kCode = "s3cr3t-code"; // the write-only node's value

// A tree carrying (name, text) values under one object path in one format.
ObjectParamContainer Values(const std::string& objectPath,
                            std::initializer_list<std::pair<const char*, const char*>> values,
                            const char* format = "string")
{
    ContainerFormatValue set;
    for (const auto& [name, text] : values)
        set.AddContainer(name, std::string(text), format, false, false);
    ObjectParamContainer tree;
    tree.AddContainers(objectPath, set);
    return tree;
}

// Collects the trees that reply handlers receive (on the I/O thread), tagged by handler.
class Replies {
public:
    GetSetReplyHandler Handler(std::string tag)
    {
        return [this, tag](ObjectParamContainer& tree) {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.emplace_back(tag, tree);
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.size();
    }
    std::vector<std::string> Tags()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> tags;
        for (const auto& [tag, tree] : received_)
            tags.push_back(tag);
        return tags;
    }
    ObjectParamContainer Tree(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_.at(index).second;
    }
    bool WaitFor(size_t count)
    {
        return TestSupport::WaitFor([&] { return Count() >= count; });
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, ObjectParamContainer>> received_;
};

// Records the words a service hands over, in order, into a map of its own.
class LoopbackDispatcherProbe : public ICombineMessageSignalMaps {
public:
    void CombineMessageSignalMap(const MessageMapEntry& entry) override
    {
        words.push_back(entry.Word());
        CombineEntry(map, entry);
    }
    std::vector<std::string> words;
    MessageMap map;
};

// A store whose value-tree calls fail, as a broken storage layer would.
class FailingStore : public JsonModel {
public:
    using JsonModel::JsonModel;
    void GetObjectsParameters(ObjectParamContainer&, bool) override { throw std::runtime_error("disk gone"); }
    void SetObjectsParameters(ObjectParamContainer&) override { throw std::runtime_error("disk gone"); }
};

} // namespace

class FolderModificationTest : public ServiceTest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ServiceLoopbackTest::SetUp();
        StartDevice(store);
        controllerService = std::make_unique<FolderModificationService>(&controller, nullptr);
        controllerService->GiveMessageMap(&controller);
    }

    // Replaces the device's service before any connection exists (the combined map keeps the
    // first registration of a word, so it starts afresh).
    void StartDevice(std::shared_ptr<IStorage> storage)
    {
        device.combined = MessageMap();
        deviceService.reset();
        deviceService = std::make_unique<FolderModificationService>(&device, std::move(storage));
        deviceService->GiveMessageMap(&device);
    }

    // The reply lines the controller received, from the command word on.
    std::vector<std::string> ReplyLines()
    {
        std::vector<std::string> lines;
        for (const auto& received : controller.Messages())
            lines.push_back(received.command + " " + received.params);
        return lines;
    }

    std::string LastReplyLine()
    {
        const auto lines = ReplyLines();
        return lines.empty() ? std::string() : lines.back();
    }

    // Sends a get or set with a handler and waits for the handler to run.
    ObjectParamContainer RoundTrip(bool isSet, ObjectParamContainer tree)
    {
        const size_t before = replies.Count();
        if (isSet)
            controllerService->SendMultiSetValue(connection.get(), tree, MessageForwardInfo(), replies.Handler("r"),
                                                 true, "test");
        else
            controllerService->SendMultiGetValue(connection.get(), tree, MessageForwardInfo(), replies.Handler("r"),
                                                 true, "test");
        EXPECT_TRUE(replies.WaitFor(before + 1));
        return replies.Count() > before ? replies.Tree(before) : ObjectParamContainer();
    }

    qlinktest::TempWorkDir dir;
    std::shared_ptr<JsonModel> store = std::make_shared<JsonModel>(std::string(kDocument));
    Replies replies;
    std::unique_ptr<FolderModificationService> deviceService;
    std::unique_ptr<FolderModificationService> controllerService;
    SocketPtr connection;
};

TEST_F(FolderModificationTest, GetAnswersFromTheStoreGroupedWhenTheFormatsAgree)
{
    connection = Connect().first;
    ObjectParamContainer tree = RoundTrip(false, Ask("/configuration/device", {"name", "label", "missing"}));
    EXPECT_EQ(device.Messages().front().command, "get");
    EXPECT_EQ(device.Messages().front().params, R"([{"format":"string","path":"/configuration/device/label"},)"
                                                R"({"format":"string","path":"/configuration/device/missing"},)"
                                                R"({"format":"string","path":"/configuration/device/name"}])");
    EXPECT_EQ(LastReplyLine(), R"(@get {"format":"string","path":"/configuration/device",)"
                               R"("value":{"label":"Main L","missing":{"error":"Invalid Path"},"name":"spk-1"}})");

    ASSERT_NE(Find(tree, "/configuration/device", "name"), nullptr);
    EXPECT_EQ(Find(tree, "/configuration/device", "name")->value, Json::Value("spk-1"));
    EXPECT_EQ(Find(tree, "/configuration/device", "label")->value, Json::Value("Main L"));
    EXPECT_EQ(Find(tree, "/configuration/device", "missing")->error, "Invalid Path");
    EXPECT_TRUE(Find(tree, "/configuration/device", "name")->error.empty());
}

TEST_F(FolderModificationTest, GetAnswersEntryByEntryWhenTheFormatsDiffer)
{
    connection = Connect().first;
    ObjectParamContainer ask = Ask("/configuration/audio", {"gain"}, "number");
    ask.GetContainers("/configuration/audio")->front().AddContainer("mute", nullptr, 0, true);
    ObjectParamContainer tree = RoundTrip(false, ask);
    EXPECT_EQ(LastReplyLine(), R"(@get [{"format":"number","path":"/configuration/audio/gain","value":-6.5},)"
                               R"({"path":"/configuration/audio/mute","value":false}])");
    EXPECT_EQ(Find(tree, "/configuration/audio", "gain")->value, Json::Value(-6.5));
    EXPECT_EQ(Find(tree, "/configuration/audio", "mute")->value, Json::Value(false));
    // No format was asked for mute: none comes back, and the tree marks it so.
    EXPECT_TRUE(Find(tree, "/configuration/audio", "mute")->defaultFormat);
}

TEST_F(FolderModificationTest, GetOfAnObjectAnswersEveryParameterBelowIt)
{
    connection = Connect().first;
    ObjectParamContainer tree = RoundTrip(false, Ask("/configuration", {"audio"}, "string"));
    for (const char* name : {"gain", "mute", "protocolversion"})
        EXPECT_NE(Find(tree, "/configuration/audio", name), nullptr) << name;
    EXPECT_EQ(Find(tree, "/configuration/audio", "gain")->value, Json::Value("-6.5"));
    EXPECT_EQ(Find(tree, "/configuration", "audio"), nullptr); // replaced by what lies below it
}

TEST_F(FolderModificationTest, ProtocolVersionIsTheLibrarysOnlyUnderTheDeviceObject)
{
    connection = Connect().first;
    ObjectParamContainer ask = Ask("/configuration/device", {"protocolversion"});
    ContainerFormatValue audio;
    audio.AddContainer("protocolversion", "string", 0, false);
    ask.AddContainers("/configuration/audio", audio);
    ObjectParamContainer tree = RoundTrip(false, ask);
    EXPECT_EQ(Find(tree, "/configuration/device", "protocolversion")->value, Json::Value(kProtocolVersion));
    EXPECT_EQ(Find(tree, "/configuration/audio", "protocolversion")->value, Json::Value("stored"));
}

TEST_F(FolderModificationTest, SetWritesTheStoreAndAnswersEachEntryWithItsOutcome)
{
    connection = Connect().first;
    ObjectParamContainer tree =
        RoundTrip(true, Values("/configuration/device", {{"name", "spk-2"}, {"label", "X"}, {"nothing", "1"}}));
    EXPECT_EQ(
        device.Messages().front().params,
        R"({"format":"string","path":"/configuration/device","value":{"label":"X","name":"spk-2","nothing":"1"}})");
    EXPECT_EQ(LastReplyLine(),
              R"(@set {"format":"string","path":"/configuration/device","value":)"
              R"({"label":{"error":"Path Readonly"},"name":"spk-2","nothing":{"error":"Invalid Path"}}})");
    EXPECT_EQ(Find(tree, "/configuration/device", "name")->value, Json::Value("spk-2"));
    EXPECT_EQ(Find(tree, "/configuration/device", "label")->error, "Path Readonly");
    EXPECT_EQ(Find(tree, "/configuration/device", "nothing")->error, "Invalid Path");

    std::string stored;
    EXPECT_EQ(store->GetValueForPath("/configuration/device/name", "variant", stored), IStorage::PathOk);
    EXPECT_EQ(stored, "spk-2");
    EXPECT_EQ(store->GetValueForPath("/configuration/device/label", "variant", stored), IStorage::PathOk);
    EXPECT_EQ(stored, "Main L");

    tree = RoundTrip(true, Values("/configuration/audio", {{"gain", "99"}}, "number"));
    EXPECT_EQ(Find(tree, "/configuration/audio", "gain")->error, "Value Out Of Range/Invalid Value");
    tree = RoundTrip(true, Values("/configuration/audio", {{"gain", "-3"}}, "number"));
    EXPECT_EQ(Find(tree, "/configuration/audio", "gain")->value, Json::Value(-3));
    EXPECT_TRUE(Find(tree, "/configuration/audio", "gain")->error.empty());
}

TEST_F(FolderModificationTest, OneValueRequestsAndNullArguments)
{
    connection = Connect().first;
    controllerService->SetDefaultGetReplyHandler(replies.Handler("get"));
    controllerService->SetDefaultSetReplyHandler(replies.Handler("set"));
    controllerService->SendGetValue(connection.get(), nullptr, true, "string");
    controllerService->SendSetValue(connection.get(), "/configuration/device/name", nullptr, true, "string");
    controllerService->SendSetValue(connection.get(), nullptr, "x", true, "string");
    controllerService->SendGetValue(connection.get(), "/configuration/device/name", true, "string");
    ASSERT_TRUE(replies.WaitFor(1));
    controllerService->SendSetValue(connection.get(), "/configuration/device/name", "spk-3", true, nullptr);
    ASSERT_TRUE(replies.WaitFor(2));
    const auto requests = device.Messages();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].params, R"({"format":"string","path":"/configuration/device/name"})");
    EXPECT_EQ(requests[1].params, R"({"path":"/configuration/device/name","value":"spk-3"})");
    EXPECT_EQ(replies.Tags(), (std::vector<std::string>{"get", "set"}));
    ObjectParamContainer got = replies.Tree(0);
    EXPECT_EQ(Find(got, "/configuration/device", "name")->value, Json::Value("spk-1"));
    ObjectParamContainer set = replies.Tree(1);
    EXPECT_EQ(Find(set, "/configuration/device", "name")->value, Json::Value("spk-3"));
}

TEST_F(FolderModificationTest, WithoutStorageEveryEntryCarriesTheError)
{
    StartDevice(nullptr);
    connection = Connect().first;
    ObjectParamContainer tree = RoundTrip(false, Ask("/configuration/device", {"name", "label"}));
    EXPECT_EQ(LastReplyLine(),
              R"(@get {"format":"string","path":"/configuration/device","value":)"
              R"({"label":{"error":"No storage layer found"},"name":{"error":"No storage layer found"}}})");
    EXPECT_EQ(Find(tree, "/configuration/device", "name")->error, "No storage layer found");
    EXPECT_EQ(Find(tree, "/configuration/device", "label")->error, "No storage layer found");
}

TEST_F(FolderModificationTest, AFailingStorageIsLoggedAndAnsweredAsSuch)
{
    LogCapture capture;
    StartDevice(std::make_shared<FailingStore>(std::string(kDocument)));
    connection = Connect().first;
    ObjectParamContainer tree = RoundTrip(true, Values("/configuration/device", {{"name", "x"}}));
    EXPECT_EQ(Find(tree, "/configuration/device", "name")->error, "Exception in storage layer");
    tree = RoundTrip(false, Ask("/configuration/device", {"name"}));
    EXPECT_EQ(Find(tree, "/configuration/device", "name")->error, "Exception in storage layer");
    const std::string log = LogCapture::All();
    EXPECT_NE(log.find("FMOD QN6318E SetObjectsParameters error (disk gone)"), std::string::npos) << log;
    EXPECT_NE(log.find("FMOD QN6321E GetObjectsParameters error (disk gone)"), std::string::npos) << log;
}

TEST_F(FolderModificationTest, SecretsNeverLeaveTheStore)
{
    connection = Connect().first;
    // Asked by name, by its attributes, through its object and from the root.
    ObjectParamContainer byName = RoundTrip(false, Ask("/configuration/device", {"accesscode"}));
    EXPECT_TRUE(Find(byName, "/configuration/device", "accesscode")->value.isNull());
    ObjectParamContainer attributes =
        RoundTrip(false, Ask("/configuration/device/accesscode", {".value", ".type"}, nullptr));
    EXPECT_EQ(Find(attributes, "/configuration/device/accesscode", ".value"), nullptr);
    attributes = RoundTrip(false, Ask("/configuration/device/accesscode", {".value"}, "string"));
    EXPECT_TRUE(Find(attributes, "/configuration/device/accesscode", ".value")->value.isNull());
    RoundTrip(false, Ask("/configuration", {"device"}, nullptr));
    // Locked against remote reads, under a name the line writer would otherwise always fill.
    RoundTrip(false, Ask("/configuration/device", {".pin"}));
    RoundTrip(false, Ask("", {"/"}, nullptr));
    // Written remotely: accepted, but the new code is not echoed either.
    ObjectParamContainer written =
        RoundTrip(true, Values("/configuration/device", {{"accesscode", "n3w-s3cr3t"}, {"name", "spk-9"}}));
    EXPECT_EQ(Find(written, "/configuration/device", "name")->value, Json::Value("spk-9"));
    RoundTrip(true, Values("/configuration/device/accesscode", {{".value", "n3w-s3cr3t"}}));
    EXPECT_EQ(store->GetRoot()["configuration"]["device"]["accesscode"][".value"], Json::Value("n3w-s3cr3t"));

    const auto lines = ReplyLines();
    ASSERT_EQ(lines.size(), 8u);
    for (const auto& line : lines)
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    // What was asked for by name comes back without a value, not as an error.
    EXPECT_EQ(lines[0], R"(@get {"format":"string","path":"/configuration/device/accesscode"})");
}

TEST(JsonModelSecrets, ListingsReadsAndDumpsLeaveOutWriteOnlyValues)
{
    qlinktest::TempWorkDir dir;
    auto store = std::make_shared<JsonModel>(std::string(kDocument));
    const std::string node = "/configuration/device/accesscode";
    // What folder listings do: every path below a folder, each read as text.
    for (const unsigned depth : {0u, 1u}) {
        for (const char* folder : {"/", "/configuration", "/configuration/device"}) {
            for (const std::string& path : store->GetDescriptorForPath(folder, depth)) {
                std::string text;
                store->GetValueForPath(path.c_str(), "variant", text);
                EXPECT_EQ(text.find(kCode), std::string::npos) << path;
            }
        }
    }
    for (const std::string attribute : {"/.value", "/.access", "/.type"}) {
        std::string text;
        Json::Value json;
        EXPECT_EQ(store->GetValueForPath((node + attribute).c_str(), "variant", text), IStorage::PathWriteonly)
            << attribute;
        EXPECT_EQ(store->GetValueForPath((node + attribute).c_str(), nullptr, json), IStorage::PathWriteonly);
        EXPECT_EQ(store->VerifyPath((node + attribute).c_str(), "variant"), IStorage::PathWriteonly);
    }
    Json::Value unchanged("before");
    EXPECT_EQ(store->GetValueForPath((node + "/.missing").c_str(), nullptr, unchanged), IStorage::InvalidPath);
    EXPECT_EQ(unchanged, Json::Value("before"));
    Json::Value attributes;
    EXPECT_TRUE(store->GetAttributesForPath("/configuration", attributes));
    EXPECT_EQ(CompactJson(attributes).find(kCode), std::string::npos);
    EXPECT_EQ(attributes["device"]["accesscode"][".access"], Json::Value("wo"));
    EXPECT_EQ(attributes["device"]["name"][".value"], Json::Value("spk-1"));
    std::ostringstream dump;
    store->Stream(dump);
    EXPECT_EQ(dump.str().find(kCode), std::string::npos);
    EXPECT_NE(dump.str().find("spk-1"), std::string::npos);
    // The program's own write still reaches it.
    EXPECT_EQ(store->SetValueForPath(node.c_str(), "string", "other", false), IStorage::PathOk);
    EXPECT_EQ(store->GetRoot()["configuration"]["device"]["accesscode"][".value"], Json::Value("other"));
}

TEST_F(FolderModificationTest, RepliesMeetTheirHandlersByOrderAndWordOnly)
{
    TransportTest::RawPeer peer(peerTls);
    connection = ConnectToPeer(peer);
    controllerService->SetDefaultGetReplyHandler(replies.Handler("default get"));
    controllerService->SetDefaultSetReplyHandler(replies.Handler("default set"));
    ObjectParamContainer name = Ask("/configuration/device", {"name"});
    ObjectParamContainer label = Ask("/configuration/device", {"label"});
    controllerService->SendMultiGetValue(connection.get(), name, MessageForwardInfo(), replies.Handler("A"), true, "A");
    controllerService->SendMultiGetValue(connection.get(), label, MessageForwardInfo(), replies.Handler("B"), true,
                                         "B");
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(get {"format":"string","path":"/configuration/device/name"})");
    // The peer answers the second question first: the reply still goes to the first handler.
    ASSERT_TRUE(peer.Write("@get {\"path\":\"/configuration/device/label\",\"value\":\"L\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(get {"format":"string","path":"/configuration/device/label"})");
    ASSERT_TRUE(peer.Write("@get {\"path\":\"/configuration/device/name\",\"value\":\"N\"}\n"));
    ASSERT_TRUE(replies.WaitFor(2));
    ObjectParamContainer first = replies.Tree(0);
    EXPECT_EQ(Find(first, "/configuration/device", "label")->value, Json::Value("L"));

    // A set reply never takes a get handler, and a reply with nothing queued goes to the default.
    controllerService->QueueGetReplyHandler(connection.get(), replies.Handler("C"), "C");
    ASSERT_TRUE(peer.Write("@set {\"path\":\"/configuration/device/name\",\"value\":\"S\"}\n"));
    ASSERT_TRUE(peer.Write("@get {\"path\":\"/configuration/device/name\",\"value\":\"G1\"}\n"));
    ASSERT_TRUE(peer.Write("@get {\"path\":\"/configuration/device/name\",\"value\":\"G2\"}\n"));
    ASSERT_TRUE(replies.WaitFor(5));
    EXPECT_EQ(replies.Tags(), (std::vector<std::string>{"A", "B", "default set", "C", "default get"}));
    ObjectParamContainer last = replies.Tree(4);
    EXPECT_EQ(Find(last, "/configuration/device", "name")->value, Json::Value("G2"));
}

TEST_F(FolderModificationTest, EmptyHandlersAndDefaultHandlers)
{
    LogCapture capture;
    TransportTest::RawPeer peer(peerTls);
    connection = ConnectToPeer(peer);
    const std::string reply = "@get {\"path\":\"/configuration/device/name\",\"value\":\"x\"}\n";
    auto delivered = [&](size_t n) { return WaitFor([&] { return controller.Delivered() >= n; }); };

    // Nothing queued and no default: dropped.
    ASSERT_TRUE(peer.Write("@set {\"path\":\"/a/b\",\"value\":1}\n"));
    ASSERT_TRUE(delivered(1));
    // An empty handler queued while there is no default uses up one reply; the default set
    // afterwards is not called for it.
    controllerService->QueueGetReplyHandler(connection.get(), GetSetReplyHandler(), "empty");
    controllerService->SetDefaultGetReplyHandler(replies.Handler("first default"));
    ASSERT_TRUE(peer.Write(reply));
    ASSERT_TRUE(delivered(2));
    EXPECT_EQ(replies.Count(), 0u);
    // An empty handler queued while a default is set takes a copy of that default.
    controllerService->QueueGetReplyHandler(connection.get(), GetSetReplyHandler(), "copy");
    controllerService->SetDefaultGetReplyHandler(replies.Handler("second default"));
    ASSERT_TRUE(peer.Write(reply));
    ASSERT_TRUE(peer.Write(reply));
    ASSERT_TRUE(replies.WaitFor(2));
    EXPECT_EQ(replies.Tags(), (std::vector<std::string>{"first default", "second default"}));
    // A null connection queues nothing.
    controllerService->QueueGetReplyHandler(nullptr, replies.Handler("never"), "never");

    const std::string log = LogCapture::All();
    for (const char* expected : {"FMOD QN6302W Set reply has no handler", "FMOD QN6309W Get reply has null handler",
                                 "FMOD QN6310I Get reply has handler", "FMOD QN6308I Get reply has default handler"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
}

TEST_F(FolderModificationTest, ALostConnectionEndsItsWaitingHandlersWithAFailure)
{
    TransportTest::RawPeer peer(peerTls);
    connection = ConnectToPeer(peer);
    auto token = std::make_shared<int>(0);
    ObjectParamContainer name = Ask("/configuration/device", {"name"});
    controllerService->SendMultiGetValue(
        connection.get(), name, MessageForwardInfo(),
        [token, this](ObjectParamContainer& tree) { replies.Handler("get")(tree); }, true, "get");
    controllerService->QueueSetReplyHandler(
        connection.get(), [token, this](ObjectParamContainer& tree) { replies.Handler("set")(tree); }, "set");
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(token.use_count(), 3); // here and in the two queued entries
    peer.Shutdown();
    ASSERT_TRUE(WaitFor([&] { return controller.Read(controller.closed) == 1; }));
    // Each called once, then dropped: the get with what it asked, failed; the set with nothing.
    ASSERT_TRUE(replies.WaitFor(2));
    EXPECT_EQ(replies.Tags(), (std::vector<std::string>{"get", "set"}));
    ObjectParamContainer failed = replies.Tree(0);
    const FormatValuePair* entry = Find(failed, "/configuration/device", "name");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->error, kConnectionLostError);
    EXPECT_TRUE(entry->value.isNull());
    EXPECT_TRUE(replies.Tree(1).objects.empty());
    EXPECT_TRUE(WaitFor([&] { return token.use_count() == 1; }));

    TransportTest::RawPeer next(peerTls);
    connection = ConnectToPeer(next);
    controllerService->SetDefaultGetReplyHandler(replies.Handler("default"));
    ASSERT_TRUE(next.Write("@get {\"path\":\"/configuration/device/name\",\"value\":\"x\"}\n"));
    ASSERT_TRUE(replies.WaitFor(3));
    EXPECT_EQ(replies.Tags(), (std::vector<std::string>{"get", "set", "default"}));
}

TEST_F(FolderModificationTest, HandlersLogTheirNameAndConnection)
{
    LogCapture capture;
    connection = Connect().first;
    RoundTrip(false, Ask("/configuration/device", {"name"}));
    RoundTrip(true, Values("/configuration/device", {{"name", "n"}}));
    const std::string tag = ConnectionTag(connection.get());
    ASSERT_EQ(tag.size(), 4u);
    const std::string log = LogCapture::All();
    for (const std::string& expected : {"FMOD QN6335I Get request handler (test) saved for connection " + tag,
                                        "FMOD QN6329I Set request handler (test) saved for connection " + tag,
                                        "FMOD QN6312I get request handler (test) called for connection " + tag,
                                        "FMOD QN6312I set request handler (test) called for connection " + tag,
                                        std::string("FMOD QN6313I ProcessGetSetValue begin"),
                                        std::string("FMOD QN6319I Calling GetObjectsParameters"),
                                        std::string("FMOD QN6317I Returned from SetObjectsParameters"),
                                        std::string("FMOD QN6322I ProcessGetSetValue end")})
        EXPECT_NE(log.find(expected), std::string::npos) << expected;
}

TEST_F(FolderModificationTest, SendersOnManyThreadsEachGetTheirOwnReply)
{
    connection = Connect().first;
    constexpr int kThreads = 4;
    constexpr int kEach = 25;
    std::atomic<int> answered{0};
    std::atomic<int> mismatched{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "p" + std::to_string((t * kEach + i) % 10);
                ObjectParamContainer tree = Ask("/configuration/bulk", {name.c_str()});
                controllerService->SendMultiGetValue(
                    connection.get(), tree, MessageForwardInfo(),
                    [&, name](ObjectParamContainer& reply) {
                        const FormatValuePair* entry = Find(reply, "/configuration/bulk", name);
                        if (!entry || entry->value != Json::Value("v" + name.substr(1)))
                            ++mismatched;
                        ++answered;
                    },
                    true, name);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(WaitFor([&] { return answered.load() == kThreads * kEach; }, std::chrono::seconds(20)));
    EXPECT_EQ(mismatched.load(), 0);
}

TEST_F(FolderModificationTest, EachWordReachesOnlyItsOwnSignal)
{
    connection = Connect().first;
    std::atomic<int> getRequests{0}, setRequests{0}, getReplies{0}, setReplies{0};
    auto count = [](std::atomic<int>& requests, std::atomic<int>& answers) {
        return [&](MessageSignalData& data) { ++(data.Command()->GetIsReply() ? answers : requests); };
    };
    const auto deviceGet = deviceService->ConnectMessageHandler("get", count(getRequests, getReplies));
    deviceService->AddMessageHandler("@SET", count(setRequests, setReplies));
    const auto controllerGet = controllerService->ConnectMessageHandler("GET", count(getRequests, getReplies));
    EXPECT_TRUE(deviceGet.connected());
    EXPECT_FALSE(deviceService->ConnectMessageHandler("subscribe", count(getRequests, getReplies)).connected());

    RoundTrip(false, Ask("/configuration/device", {"name"}));
    RoundTrip(true, Values("/configuration/device", {{"name", "n"}}));
    EXPECT_EQ(getRequests.load(), 1);
    EXPECT_EQ(getReplies.load(), 1);
    EXPECT_EQ(setRequests.load(), 1);
    EXPECT_EQ(setReplies.load(), 0);
    EXPECT_EQ(device.Unrouted(), 0);
    EXPECT_EQ(controller.Unrouted(), 0);

    // The map holds exactly the two words, each with its own signal and message class.
    LoopbackDispatcherProbe probe;
    deviceService->GiveMessageMap(&probe);
    deviceService->GiveMessageMap(nullptr);
    ASSERT_EQ(probe.words.size(), 2u);
    EXPECT_EQ(probe.words[0], "get");
    EXPECT_EQ(probe.words[1], "set");
    EXPECT_EQ(probe.map.Find("@Get").Signal(), &deviceService->GetRequestSignal());
    EXPECT_EQ(probe.map.Find("set").Signal(), &deviceService->SetRequestSignal());
    EXPECT_STREQ(probe.map.Find("get").Creator()()->CommandName(), "get");
    EXPECT_STREQ(probe.map.Find("set").Creator()()->CommandName(), "set");
}

TEST_F(FolderModificationTest, TheFirstServiceToRegisterAWordAnswersIt)
{
    FolderModificationService second(&device, nullptr);
    second.GiveMessageMap(&device); // after the first: ignored
    connection = Connect().first;
    ObjectParamContainer tree = RoundTrip(false, Ask("/configuration/device", {"name"}));
    EXPECT_EQ(Find(tree, "/configuration/device", "name")->value, Json::Value("spk-1"));
}

TEST(FolderModificationWithoutDriver, SendsNothingAndAnswersNothing)
{
    LogCapture capture;
    qlinktest::TempWorkDir dir;
    FolderModificationService service(nullptr, std::make_shared<JsonModel>(std::string(kDocument)));
    auto token = std::make_shared<int>(0);
    ObjectParamContainer tree = Ask("/configuration/device", {"name"});
    service.SendMultiGetValue(
        nullptr, tree, MessageForwardInfo(), [token](ObjectParamContainer&) {}, true, "x");
    service.SendMultiSetValue(nullptr, tree, MessageForwardInfo(), true);
    service.SendGetValue(nullptr, "/a/b", true, nullptr);
    EXPECT_EQ(token.use_count(), 1); // the handler was not kept

    MessageSignalData empty(nullptr, nullptr, true, "", nullptr);
    service.OnSignal(empty);
    auto request = std::make_unique<MultiGetValue>(true);
    request->AddValue("/configuration/device/name", "", "string", nullptr, false);
    MessageSignalData data(nullptr, nullptr, true, "", std::move(request));
    service.OnSignal(data);
    const std::string log = LogCapture::All();
    EXPECT_NE(log.find("FMOD QN6314E No message structure found"), std::string::npos) << log;
    EXPECT_NE(log.find("FMOD QN6315E No _sender in folder modification service"), std::string::npos) << log;
    EXPECT_NE(log.find("FMOD QN6333I SendMultiGetValue begin"), std::string::npos);
    EXPECT_NE(log.find("FMOD QN6336I SendMultiGetValue end"), std::string::npos);
}
