/*
 * Drives SubscriptionService over loopback connections and compares the protocol lines that come
 * out. In the fixture a device dispatcher serves a JSON store and a controller dispatcher sends
 * the requests; a change in the store passes through the service, leaves as a `publish` line from
 * the I/O thread and is answered with `@publish`. Tests that need full control over the request
 * text make the controller the serving side and write raw lines to it as a bare peer. Work on the
 * connections runs on another thread than the test, so checks follow a WaitFor, a blocking read or
 * a round trip through OnIo. The tests at the end use no connection and look at the lines a
 * dispatcher recorded.
 */
#include "log_capture.h"
#include "messages/folder_lookup.h"
#include "messages/log_messages.h"
#include "messages/subscribe_poll_worker.h"
#include "messages/subscription_messages.h"
#include "service_loopback.h"
#include "services/list_command_router.h"
#include "services/subscription_service.h"
#include "storage/jsonmodel.h"
#include "storage/storagemodel.h"
#include "storage_test_support.h"
#include "value_tree_support.h"

#include <boost/signals2/connection.hpp>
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

// The `.access` values decide the outcomes below: the rw and ro nodes can be polled, the wo and c
// nodes are dropped from a poll's targets. A plain subscribe to the c node `fixed` is still
// answered with its value.
const char* kDocument = R"({
  "audio": {
    ".kind": "obj",
    "gain":  {".kind": "param", ".type": "float", ".access": "rw", ".min": -80, ".max": 10, ".value": -6.5},
    "mute":  {".kind": "param", ".type": "boolean", ".access": "rw", ".value": false},
    "label": {".kind": "param", ".type": "string", ".access": "ro", ".value": "Main"},
    "code":  {".kind": "param", ".type": "string", ".access": "wo", ".value": "s3cr3t"},
    "fixed": {".kind": "param", ".type": "string", ".access": "c", ".value": "k"}
  }
})";

// A store whose reads of chosen paths fail, or throw, once armed.
class FlakyStore : public JsonModel {
public:
    using JsonModel::GetValueForPath;
    using JsonModel::JsonModel;
    // Only this overload is replaced; the using declaration keeps the inherited ones callable. A
    // failing path returns InvalidPath with `value` untouched, a throwing one raises, and other
    // paths go on to the JSON model.
    STATUS GetValueForPath(const char* path, const char* format, Json::Value& value) override
    {
        if (path && armed.load() && failing == path)
            return InvalidPath;
        if (path && armed.load() && throwing == path)
            throw std::runtime_error("disk gone");
        return JsonModel::GetValueForPath(path, format, value);
    }
    // Tested before the two strings are read. A test fills in a string first and arms afterwards,
    // so the I/O thread that sees `armed` set also sees the finished string.
    std::atomic<bool> armed{false};
    std::string failing;
    std::string throwing;
};

// What the program's handler on a word's signal saw: requests only, as lines and value trees.
class Seen {
public:
    // The handler keeps a pointer to this object. The tests declare the Seen ahead of the
    // scoped_connection, so on leaving the test the connection is cut before the object goes.
    MessageHandler Handler()
    {
        return [this](MessageSignalData& data) {
            const Message* message = data.Command();
            if (message->GetIsReply())
                return;
            // A request that is not a MultiSetGetWorker still adds an empty tree, so Count counts
            // the requests handed on, not the values in them.
            ObjectParamContainer tree;
            if (const auto* values = dynamic_cast<const MultiSetGetWorker*>(message))
                FolderLookup::BuildObjects(values->GetValues(), tree, true);
            // The tree is built before the lock is taken; the lock covers just the list, which the
            // I/O thread fills while the test thread reads it.
            std::lock_guard<std::mutex> lock(mutex_);
            trees_.push_back(tree);
        };
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return trees_.size();
    }
    // Returns a copy, so the caller can go on using it without the lock while more trees arrive.
    // An index that has not arrived yet throws from at(), so wait on Count first.
    ObjectParamContainer Tree(size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return trees_.at(index);
    }

private:
    std::mutex mutex_;
    std::vector<ObjectParamContainer> trees_;
};

} // namespace

class SubscriptionTest : public ServiceTest::ServiceLoopbackTest {
protected:
    // The device is the serving side with the store. The controller's service gets no storage,
    // which is enough for sending requests and answering publications. A test that wants the
    // controller to serve calls StartNode on it afterwards, which replaces this service.
    void SetUp() override
    {
        ServiceLoopbackTest::SetUp();
        StartNode(&device, deviceService);
        controllerService = std::make_unique<SubscriptionService>(&controller, nullptr);
        controllerService->GiveMessageMap(&controller);
    }

    // A serving node on the dispatcher with the store (and the router for "publishers").
    void StartNode(ServiceTest::LoopbackDispatcher* side, std::unique_ptr<SubscriptionService>& service)
    {
        // Starts from an empty map, so no entry of an earlier service on this side stays in it
        // when StartNode runs again after SetUp.
        side->combined = MessageMap();
        service = std::make_unique<SubscriptionService>(side, store);
        service->GiveMessageMap(side);
        // The fixture holds a single router: it belongs to the side that was started last.
        router = std::make_unique<ListCommandRouter>(side);
        router->GiveMessageMap(side);
        // The router is given a plain pointer, so the service has to exist for as long as `list`
        // requests for the publishers can come in.
        router->RegisterListHandler("publishers", service.get());
    }

    // Reads the tables on the I/O thread and waits for the result, so the counts include what was
    // posted there earlier.
    SubscriptionService::Counts Counts(SubscriptionService& service)
    {
        return OnIo([&] { return service.TableCounts(); });
    }

    // The lines the controller received with this word, from the word on.
    std::vector<std::string> Received(const std::string& word)
    {
        // The word has to match in full: "publish" does not pick up "@publish". A line without
        // parameters keeps the joining space, which is why an empty publication is compared with
        // "publish " further down.
        std::vector<std::string> lines;
        for (const auto& received : controller.Messages())
            if (received.command == word)
                lines.push_back(received.command + " " + received.params);
        return lines;
    }

    bool WaitForLines(const std::string& word, size_t count)
    {
        // Satisfied by `count` lines or more. A test that must rule out extra lines checks the
        // exact size afterwards.
        return WaitFor([&] { return Received(word).size() >= count; });
    }

    // Declared first and so destroyed last of these members: the services and the store are gone
    // before the working folder is switched back and the temporary one is dropped. The store
    // likewise outlives both services.
    qlinktest::TempWorkDir dir;
    std::shared_ptr<FlakyStore> store = std::make_shared<FlakyStore>(std::string(kDocument));
    std::unique_ptr<ListCommandRouter> router;
    std::unique_ptr<SubscriptionService> deviceService;
    std::unique_ptr<SubscriptionService> controllerService;
};

TEST_F(SubscriptionTest, SubscribePublishPollAndUnsubscribe)
{
    Seen published;
    const boost::signals2::scoped_connection publishHandler =
        controllerService->ConnectMessageHandler("publish", published.Handler());
    const SocketPtr connection = Connect().first;

    // Both parameters are asked for as numbers, although `label` holds text, to show what the
    // conversion gives.
    ObjectParamContainer tree = Ask("/audio", {"gain", "label"}, "number");
    controllerService->SendMultiSubscribe(connection.get(), tree, MessageForwardInfo());
    ASSERT_TRUE(WaitForLines("@subscribe", 1));
    // The request lists each path with its own format, while the answer below folds both into one
    // group under their common parent `/audio`.
    EXPECT_EQ(device.Messages().front().params,
              R"([{"format":"number","path":"/audio/gain"},{"format":"number","path":"/audio/label"}])");
    // `label` holds "Main", which has no numeric reading and comes back as 0 instead of an error;
    // `gain` keeps its -6.5.
    EXPECT_EQ(Received("@subscribe").front(),
              R"(@subscribe {"format":"number","path":"/audio","value":{"gain":-6.5,"label":0}})");
    EXPECT_EQ(Counts(*deviceService).valueEntries, 2u);

    // A change stored on the device's own thread is published from the I/O thread.
    ASSERT_EQ(store->SetValueForPath("/audio/gain", "number", "-3", false), IStorage::PathOk);
    ASSERT_TRUE(WaitFor([&] { return published.Count() == 1; }));
    ObjectParamContainer change = published.Tree(0);
    ASSERT_NE(Find(change, "/audio", "gain"), nullptr);
    // Json::Value compares the type as well as the value, so the text "-3" given to the store has
    // to arrive as an integer.
    EXPECT_EQ(Find(change, "/audio", "gain")->value, Json::Value(-3));
    // Both paths are subscribed, but a publication carries just what changed.
    EXPECT_EQ(Find(change, "/audio", "label"), nullptr);
    // The publication is answered by the controller's service.
    ASSERT_TRUE(WaitFor([&] {
        // The device has also received the earlier subscribe request, so the wait looks at the
        // last line, not at the number of lines.
        const auto lines = device.Messages();
        return !lines.empty() && lines.back().command == "@publish";
    }));
    EXPECT_EQ(device.Messages().back().params, "");
    // The discovery side hears of every change, subscribed or not.
    ASSERT_EQ(device.StorageChanges().size(), 1u);
    EXPECT_EQ(device.StorageChanges().front().first, "/audio/gain");

    // Polled values: refused targets are left out silently, unreadable ones named.
    controllerService->SendSubscribePoll(
        connection.get(), "meters", {"/audio/gain", "/audio/mute", "/audio/nothing", "/audio/code", "/audio/fixed"},
        MessageForwardInfo(), "variant");
    ASSERT_TRUE(WaitForLines("@subscribepoll", 1));
    // Two of the five targets stay. `/audio/nothing` is not in the tree, and the wo and c nodes
    // are refused; none of the three leaves an error entry.
    EXPECT_EQ(Received("@subscribepoll").front(),
              R"(@subscribepoll {"format":"variant","name":"meters","targets":[{"path":"/audio/gain","value":-3},)"
              R"({"path":"/audio/mute","value":false}]})");
    controllerService->SendPoll(connection.get(), "meters", MessageForwardInfo());
    ASSERT_TRUE(WaitForLines("@poll", 1));
    // A poll's answer has bare values without paths. The receiver matches them by position to the
    // targets named in the `@subscribepoll` answer, here -3 for gain and false for mute.
    EXPECT_EQ(Received("@poll").front(), R"(@poll {"format":"variant","name":"meters","targets":[-3,false]})");
    controllerService->SendPoll(connection.get(), "other", MessageForwardInfo());
    ASSERT_TRUE(WaitForLines("@poll", 2));
    EXPECT_EQ(Received("@poll").back(), R"(@poll {"error":"Polled Subscription Not Found"})");

    // Unsubscribed without a format: every format of the path goes; nothing more is published.
    controllerService->SendUnsubscribe(connection.get(), "/audio/gain");
    ASSERT_TRUE(WaitForLines("@unsubscribe", 1));
    // Of the two entries gain and label, label remains.
    EXPECT_EQ(Counts(*deviceService).valueEntries, 1u);
    ASSERT_EQ(store->SetValueForPath("/audio/gain", "number", "-4", false), IStorage::PathOk);
    // Polled subscriptions are kept apart from value subscriptions: gain is unsubscribed, yet the
    // poll still delivers its new -4. The answer also marks the point up to which no second
    // `publish` may have turned up.
    controllerService->SendPoll(connection.get(), "meters", MessageForwardInfo());
    ASSERT_TRUE(WaitForLines("@poll", 3));
    EXPECT_EQ(Received("@poll").back(), R"(@poll {"format":"variant","name":"meters","targets":[-4,false]})");
    EXPECT_EQ(published.Count(), 1u);
    EXPECT_TRUE(Received("publish").size() == 1u);
}

TEST_F(SubscriptionTest, ALostConnectionLeavesNothingBehind)
{
    // Two connections between the same two sides, so that closing one can be seen to leave the
    // other's entries alone.
    auto [connection, deviceSide] = Connect();
    auto [other, otherDeviceSide] = Connect();
    for (TcpSocket* socket : {connection.get(), other.get()}) {
        ObjectParamContainer tree = Ask("/audio", {"gain", "mute"}, nullptr);
        controllerService->SendMultiSubscribe(socket, tree, MessageForwardInfo());
        controllerService->SendSubscribePoll(socket, "m", {"/audio/gain"}, MessageForwardInfo(), nullptr);
        controllerService->SendSubLog(socket, 0, 0, MessageForwardInfo());
    }
    // `sublog` goes last on each connection, so its two answers show that the subscribe and
    // subscribepoll requests before it were handled too.
    ASSERT_TRUE(WaitForLines("@sublog", 2));
    SubscriptionService::Counts counts = Counts(*deviceService);
    // Paths are shared between connections, entries are not: gain and mute make 2 paths, and 2
    // paths on 2 connections make 4 entries. Polls and log subscriptions count once per
    // connection.
    EXPECT_EQ(counts.paths, 2u);
    EXPECT_EQ(counts.valueEntries, 4u);
    EXPECT_EQ(counts.pollConnections, 2u);
    EXPECT_EQ(counts.logSubscribers, 2u);

    connection->Close();
    // The tables are read after the device side has noticed the close; reading right after Close()
    // could still find the old counts.
    ASSERT_TRUE(WaitFor([&] { return device.Read(device.closed) == 1; }));
    counts = Counts(*deviceService);
    // The closed connection takes its 2 of the 4 entries with it, along with its poll and its log
    // subscription.
    EXPECT_EQ(counts.valueEntries, 2u);
    EXPECT_EQ(counts.pollConnections, 1u);
    EXPECT_EQ(counts.logSubscribers, 1u);

    // The same through an unsubscribe without targets, and through the discovery service's call.
    controllerService->SendUnsubscribe(other.get(), nullptr);
    // A null path asks for everything to go: value entries, polled subscriptions and the log
    // subscription of this connection. With the last entry of a path the path itself leaves the
    // table, hence 0 paths.
    ASSERT_TRUE(WaitForLines("@unsubscribe", 1));
    counts = Counts(*deviceService);
    EXPECT_EQ(counts.paths, 0u);
    EXPECT_EQ(counts.pollConnections, 0u);
    EXPECT_EQ(counts.logSubscribers, 0u);
    // Subscribes to the log once more, so that RemoveConnection has something to remove. It is
    // given the device's end of the connection, because that is the socket the device's service
    // knows.
    controllerService->SendSubLog(other.get(), 0, 0, MessageForwardInfo());
    ASSERT_TRUE(WaitForLines("@sublog", 3));
    deviceService->RemoveConnection(otherDeviceSide.get());
    EXPECT_EQ(Counts(*deviceService).logSubscribers, 0u);
}

TEST_F(SubscriptionTest, ChangesToldTogetherLeaveInOnePublication)
{
    Seen published;
    const boost::signals2::scoped_connection handler =
        controllerService->ConnectMessageHandler("publish", published.Handler());
    const SocketPtr connection = Connect().first;
    ObjectParamContainer tree = Ask("/audio", {"gain", "mute"}, "number");
    controllerService->SendMultiSubscribe(connection.get(), tree, MessageForwardInfo());
    ASSERT_TRUE(WaitForLines("@subscribe", 1));

    // Nested pairs: the changes leave at the outer end, the unsubscribed one left out, and a
    // change told on another thread meanwhile leaves on its own. The store takes no lock, so the
    // device's side writes it on the I/O thread, where the service reads it.
    const auto onIo = [this](const std::function<void()>& step) {
        // OnIo hands back a value, hence the dummy 0. It also waits for the step, so the steps
        // below run strictly one after the other.
        OnIo([&] {
            step();
            return 0;
        });
    };
    onIo([&] { store->BeginChanges(); });
    onIo([&] { EXPECT_EQ(store->SetValueForPath("/audio/mute", "variant", "true", false), IStorage::PathOk); });
    onIo([&] { store->BeginChanges(); });
    // Told to the service directly and for a path nobody subscribed to. It falls inside the open
    // pair, and must be missing from the joint publication.
    onIo([&] { deviceService->ValueChanged("/audio/code", "variant", "x", true); });
    onIo([&] { EXPECT_EQ(store->SetValueForPath("/audio/gain", "number", "-3", false), IStorage::PathOk); });
    // Closes the inner pair only. One BeginChanges is still open, so the changes of mute and gain
    // stay held back.
    onIo([&] { store->EndChanges(); });
    // Comes from a thread other than the one that opened the pair, so it is not collected with the
    // held changes and becomes the first `publish`, while the outer pair is still open.
    std::thread([&] { deviceService->ValueChanged("/audio/gain", "number", "-3", true); }).join();
    ASSERT_TRUE(WaitForLines("publish", 1));
    EXPECT_EQ(Received("publish").front(), R"(publish {"format":"number","path":"/audio/gain","value":-3})");
    onIo([&] { store->EndChanges(); });
    ASSERT_TRUE(WaitForLines("publish", 2));
    // Both in one object's group, numbers as numbers.
    EXPECT_EQ(Received("publish").back(),
              R"(publish {"format":"number","path":"/audio","value":{"gain":-3,"mute":1}})");

    // After the pair, each change leaves on its own again; an empty pair sends nothing.
    onIo([&] { store->BeginChanges(); });
    onIo([&] { store->EndChanges(); });
    onIo([&] { EXPECT_EQ(store->SetValueForPath("/audio/gain", "number", "-4", false), IStorage::PathOk); });
    onIo([&] { EXPECT_EQ(store->SetValueForPath("/audio/gain", "number", "-5", false), IStorage::PathOk); });
    ASSERT_TRUE(WaitForLines("publish", 4));
    ASSERT_TRUE(WaitFor([&] { return published.Count() == 4; }));
    const auto lines = Received("publish");
    // The total is one line from the other thread, one for the outer pair and two for the single
    // changes. A publication for the empty pair would make it five.
    ASSERT_EQ(lines.size(), 4u);
    // Each reads the value the store holds when it leaves: the first -4 or already -5.
    EXPECT_TRUE(lines[2] == R"(publish {"format":"number","path":"/audio/gain","value":-4})" ||
                lines[2] == R"(publish {"format":"number","path":"/audio/gain","value":-5})")
        << lines[2];
    EXPECT_EQ(lines[3], R"(publish {"format":"number","path":"/audio/gain","value":-5})");
    // Every publication is answered, the one with both values as one.
    ASSERT_TRUE(WaitFor([&] {
        // Four publications need four answers; the joint one with gain and mute gets a single
        // `@publish`.
        std::size_t answers = 0;
        for (const auto& line : device.Messages())
            answers += line.command == "@publish" ? 1 : 0;
        return answers == 4;
    }));
}

TEST_F(SubscriptionTest, AttributeChangesGoToTheSubscribersOfTheirObject)
{
    Seen published;
    const boost::signals2::scoped_connection handler =
        controllerService->ConnectMessageHandler("publish", published.Handler());
    const SocketPtr connection = Connect().first;
    ObjectParamContainer tree = Ask("/audio", {"gain"}, "number");
    controllerService->SendMultiSubscribe(connection.get(), tree, MessageForwardInfo());
    ASSERT_TRUE(WaitForLines("@subscribe", 1));

    // An attribute, and an element of an attribute array, of the subscribed node.
    deviceService->ValueChanged("/audio/gain/.min", "number", "-90", true);
    // The document has no `.flags` on this node. The report still counts as belonging to the
    // subscribed object, but nothing can be read for it.
    deviceService->ValueChanged("/audio/gain/.flags/0", "variant", "x", true);
    // A plain parameter elsewhere, and a non-attribute below the node: nobody's.
    deviceService->ValueChanged("/audio/mute", "variant", "true", true);
    deviceService->ValueChanged("/audio/gain/value", "variant", "1", true);
    ASSERT_TRUE(WaitForLines("publish", 2));
    // A later change proves the two in between were not published.
    deviceService->ValueChanged("/audio/gain", "number", "-1", true);
    ASSERT_TRUE(WaitForLines("publish", 3));
    // The handler runs on the I/O thread after the line is recorded; it must be done with
    // `published` before the test ends. The publication without entries is not handed on.
    ASSERT_TRUE(WaitFor([&] { return published.Count() == 2; }));
    const auto lines = Received("publish");
    // Five reports give three publications: the attribute, the array element and the last change
    // of the node itself. The handler saw two of them, since the one without entries is not passed
    // on.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"(publish {"format":"number","path":"/audio/gain/.min","value":-80})");
    EXPECT_EQ(lines[1], "publish ") << "the element cannot be read: a publication without entries";
    // The report said -1, but the store still holds -6.5, and the stored value is what goes out.
    EXPECT_EQ(lines[2], R"(publish {"format":"number","path":"/audio/gain","value":-6.5})");
}

TEST_F(SubscriptionTest, OneConnectionSubscribedInTwoFormatsGetsOnePublicationWithBoth)
{
    TransportTest::RawPeer peer(peerTls);
    // Makes the controller the serving side, with the store behind it, so the raw peer can send
    // requests with routing headers of its own choice.
    StartNode(&controller, controllerService);
    ConnectToPeer(peer);
    std::string line;
    ASSERT_TRUE(peer.Write("[spk][a] subscribe {\"path\":\"/audio/gain\",\"format\":\"number\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    // The path comes without its leading slash and is brought to the same form as the first one,
    // as the answer shows. Both formats therefore hang on one path and can share a publication.
    ASSERT_TRUE(peer.Write("[spk][b] subscribe {\"path\":\"audio/gain\",\"format\":\"string\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"([spk][b] @subscribe {"format":"string","path":"/audio/gain","value":"-6.5"})");
    // One report produces one line with an entry per format: -6.5 as a number and "-6.5" as text.
    controllerService->ValueChanged("/audio/gain", "number", "-6.5", true);
    ASSERT_TRUE(peer.ReadLine(line));
    // The last format's routing header goes with it.
    EXPECT_EQ(line, R"([spk][b] publish [{"format":"number","path":"/audio/gain","value":-6.5},)"
                    R"({"format":"string","path":"/audio/gain","value":"-6.5"}])");
    ASSERT_TRUE(peer.Write("@publish\n"));
    // Subscribing again replaces the header; the publishers list names both formats.
    ASSERT_TRUE(peer.Write("[spk][c] subscribe {\"path\":\"/audio/gain\",\"format\":\"number\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("list {\"command\":\"publishers\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    // JSON object keys come out sorted, which puts the path ahead of `command`.
    EXPECT_EQ(line, R"(@list {"/audio/gain":["number","string"],"command":"publishers"})");
    // Three subscribe requests leave two entries, because the repeated number format replaced the
    // existing entry instead of adding one.
    EXPECT_EQ(Counts(*controllerService).valueEntries, 2u);
}

TEST_F(SubscriptionTest, RequestsFromAPeerAndTheirRefusals)
{
    LogCapture capture;
    TransportTest::RawPeer peer(peerTls);
    StartNode(&controller, controllerService);
    ConnectToPeer(peer);
    // Sends one request and reads one line. Each request in the table has exactly one answer; a
    // second line would be taken for the answer to the next request.
    const auto ask = [&](const std::string& request) {
        EXPECT_TRUE(peer.Write(request + "\n"));
        std::string line;
        EXPECT_TRUE(peer.ReadLine(line)) << request;
        return line;
    };
    // The order matters, as later rows build on earlier ones. The first `m` has no usable target
    // and is not kept, so poll and unsubscribepoll find nothing. Then `m` and `n` are made: the
    // unknown name `x` now gets a different error, since the connection does hold polls. Removing
    // `n` leaves `m`, and unsubscribepoll without a name removes that too, so the last poll of `m`
    // fails.
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {R"(publish {"path":"/audio/gain","value":1})", "@publish"},
        {R"(subscribe [{"path":"/audio/nothing"},{"path":"/audio/fixed"}])",
         R"(@subscribe {"path":"/audio","value":{"fixed":"k","nothing":{"error":"Invalid Path"}}})"},
        {R"(subscribepoll {"name":"m","targets":["/audio/nothing","/audio/code",5]})",
         R"(@subscribepoll {"error":"No subscribable targets"})"},
        {R"(poll {"name":"m"})", R"(@poll {"error":"Polled Subscription Not Found"})"},
        {R"(unsubscribepoll {"name":"m"})", R"(@unsubscribepoll {"error":"No polled subscription found"})"},
        {R"(subscribepoll {"name":"m","format":"string","targets":["/audio/gain","/audio/label","/audio/mute"]})",
         R"(@subscribepoll {"format":"string","name":"m","targets":[{"path":"/audio/gain","value":"-6.5"},)"
         R"({"path":"/audio/label","value":"Main"},{"path":"/audio/mute","value":false}]})"},
        {R"(subscribepoll {"name":"n","targets":["/audio/gain"]})",
         R"(@subscribepoll {"format":"variant","name":"n","targets":[{"path":"/audio/gain","value":-6.5}]})"},
        {R"(unsubscribepoll {"name":"x"})", R"(@unsubscribepoll {"error":"Named polled subscription not found"})"},
        {R"(unsubscribepoll {"name":"n"})", "@unsubscribepoll"},
        {R"(poll {"name":"n"})", R"(@poll {"error":"Polled Subscription Not Found"})"},
        {R"(unsubscribepoll)", "@unsubscribepoll"},
        {R"(poll {"name":"m"})", R"(@poll {"error":"Polled Subscription Not Found"})"},
        {R"(unsubscribe {"path":"/audio/nothing"})",
         R"(@unsubscribe {"error":"Invalid Path","path":"/audio/nothing"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.request), c.answer) << c.request;
    // Replies are nobody's business here: no answer, nothing recorded.
    EXPECT_TRUE(peer.Write("@subscribe {\"path\":\"/audio/gain\"}\n@sublog {}\n"));
    // If either reply had been answered, that line would be read here in place of `@unsublog`.
    EXPECT_EQ(ask(R"(unsublog)"), "@unsublog");
    EXPECT_EQ(Counts(*controllerService).logSubscribers, 0u);
    // What remains is `/audio/fixed`. The invalid path was refused with an error entry and never
    // entered, and the `@subscribe` reply for gain added nothing.
    EXPECT_EQ(Counts(*controllerService).valueEntries, 1u) << "the constant path";
    EXPECT_NE(LogCapture::All().find("SUBS QN6500I AddSubscriptionPrepareReply path (/audio/fixed)"),
              std::string::npos);
}

TEST_F(SubscriptionTest, PollsKeepTheOrderOfTheirPathsWhenAReadFails)
{
    LogCapture capture;
    TransportTest::RawPeer peer(peerTls);
    StartNode(&controller, controllerService);
    ConnectToPeer(peer);
    std::string line;
    ASSERT_TRUE(peer.Write(R"(subscribepoll {"name":"m","targets":["/audio/gain","/audio/label","/audio/mute"]})"
                           "\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    // The path is set before `armed`, and the subscription was made with the store still working,
    // so label is a regular target whose later read fails.
    store->failing = "/audio/label";
    store->armed = true;
    ASSERT_TRUE(peer.Write("poll {\"name\":\"m\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    // The failed read holds its place with an empty string, so mute's false is still the third
    // value for the third target.
    EXPECT_EQ(line, R"(@poll {"format":"variant","name":"m","targets":[-6.5,"",false]})");
    store->failing.clear();
    store->armed = false;
    store->throwing = "/audio/label";
    store->armed = true;
    ASSERT_TRUE(peer.Write("poll {\"name\":\"m\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    // A read that throws adds no entry: three targets give two values, and false moves from the
    // third place to the second. The values that remain keep their order.
    EXPECT_EQ(line, R"(@poll {"format":"variant","name":"m","targets":[-6.5,false]})");
    // Both cases are logged: the refused read as a warning with path, format and status, the
    // exception as an error with its text.
    const std::string log = LogCapture::All();
    EXPECT_NE(log.find("SUBS QN6502W Storage layer returned non-zero result from GetValueForPath path: "
                       "(/audio/label) format: (variant) value: () result: (3)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("SUBS QN6503E GetValueForPath error (disk gone)"), std::string::npos) << log;
}

TEST_F(SubscriptionTest, APeerCannotHoldUnboundedPolledSubscriptions)
{
    TransportTest::RawPeer peer(peerTls);
    StartNode(&controller, controllerService);
    ConnectToPeer(peer);
    std::string line;
    std::string many = R"(subscribepoll {"name":"big","targets":[)";
    // Counting up to and including the limit makes one target more than is allowed. `/a` is not in
    // the tree, yet the answer speaks of the number, so the count is checked ahead of the paths.
    for (size_t i = 0; i <= SubscriptionService::kMaxPollTargets; ++i)
        many += std::string(i ? "," : "") + "\"/a\"";
    ASSERT_TRUE(peer.Write(many + "]}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(@subscribepoll {"error":"Too many targets"})");
    for (size_t i = 0; i < SubscriptionService::kMaxPolledSubscriptions; ++i)
        ASSERT_TRUE(
            peer.Write("subscribepoll {\"name\":\"p" + std::to_string(i) + "\",\"targets\":[\"/audio/gain\"]}\n"));
    // Reads off the answers of the whole batch; otherwise the next ReadLine would get one of these
    // instead of the answer to "one more".
    for (size_t i = 0; i < SubscriptionService::kMaxPolledSubscriptions; ++i)
        ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("subscribepoll {\"name\":\"one more\",\"targets\":[\"/audio/gain\"]}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(@subscribepoll {"error":"Too many polled subscriptions"})");
    // Replacing one it holds is still allowed.
    ASSERT_TRUE(peer.Write("subscribepoll {\"name\":\"p0\",\"targets\":[\"/audio/mute\"]}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line,
              R"(@subscribepoll {"format":"variant","name":"p0","targets":[{"path":"/audio/mute","value":false}]})");
}

TEST_F(SubscriptionTest, AfterFinalizeNothingIsAnsweredOrPublished)
{
    TransportTest::RawPeer peer(peerTls);
    StartNode(&controller, controllerService);
    const SocketPtr connection = ConnectToPeer(peer);
    std::string line;
    ASSERT_TRUE(peer.Write("subscribe {\"path\":\"/audio/gain\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    // From here on the subscription to gain is still in the table, but neither the change report
    // nor the second subscribe may produce a line.
    controllerService->Finalize();
    controllerService->ValueChanged("/audio/gain", "variant", "1", true);
    ASSERT_TRUE(peer.Write("subscribe {\"path\":\"/audio/mute\"}\n"));
    // The two deliveries are the two subscribe lines. Waiting for the second makes sure the
    // request really arrived, so that the silence checked below means it was ignored, not late.
    ASSERT_TRUE(WaitFor([&] { return controller.Delivered() >= 2; }));
    EXPECT_EQ(OnIo([] { return 0; }), 0); // what was posted before has run
    EXPECT_FALSE(peer.DataWaiting());
    // A lost connection still cleans the tables.
    peer.Shutdown();
    ASSERT_TRUE(WaitFor([&] { return controller.Read(controller.closed) == 1; }));
    // The entry was made before Finalize; losing the connection still removes it.
    EXPECT_EQ(Counts(*controllerService).valueEntries, 0u);
}

TEST_F(SubscriptionTest, StorageChecksOfAChangeReport)
{
    LogCapture capture;
    // A different store than the one the service works on, for a report whose source does not
    // match.
    auto other = std::make_shared<JsonModel>(std::string("{}"));
    deviceService->ValueChanged("/audio/gain", "number", "1", "float", true, other);
    // An empty weak pointer stands for a source that cannot be resolved to a store.
    deviceService->ValueChanged("/audio/gain", "number", "1", "float", true, std::weak_ptr<IStorage>());
    SubscriptionService without(&device, nullptr);
    without.ValueChanged("/audio/gain", "number", "1", true, store);
    // A wrapper that exists but has no storage inside. It is told apart from a service without any
    // storage and has its own message.
    auto emptyWrapper = std::make_shared<StorageModel>(std::shared_ptr<IStorage>());
    SubscriptionService wrapped(&device, emptyWrapper);
    wrapped.ValueChanged("/audio/gain", "number", "1", true, store);
    deviceService->ValueChanged(nullptr, "number", "1", true);
    deviceService->ValueChanged("/audio/gain", "number", nullptr, true);
    // Lets the work posted to the I/O thread finish, so its log lines and the discovery report are
    // there before the checks.
    EXPECT_EQ(OnIo([] { return 0; }), 0);
    const std::string log = LogCapture::All();
    // Nobody has subscribed in this test, which is why the line about the empty subscription map
    // is expected as well.
    for (const char* expected :
         {"SUBS QN6530W Original storage address differs from current address",
          "SUBS QN6528W SubscriptionService::ValueChanged(D) storage is nullptr",
          "SUBS QN6526W SubscriptionService::_storage is null", "SUBS QN6527W StorageModel::GetStorage returned null",
          "SUBS QN6521W SubscriptionService::ValueChanged(B) no path",
          "SUBS QN6522W SubscriptionService::ValueChanged(B) no value",
          "SUBS QN6510I Onchange subscription map is empty"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
    // Only the report that passed its checks reached the discovery side.
    EXPECT_EQ(device.StorageChanges().size(), 1u);
}

TEST_F(SubscriptionTest, AServiceThatGoesUnhooksItselfFromTheStorage)
{
    auto own = std::make_shared<JsonModel>(std::string(kDocument));
    {
        SubscriptionService service(&device, own);
        ASSERT_EQ(own->SetValueForPath("/audio/gain", "number", "1", false), IStorage::PathOk);
        // Flushes the I/O thread while the service still exists, so the first change is counted
        // before the scope ends.
        EXPECT_EQ(OnIo([] { return 0; }), 0);
        EXPECT_EQ(device.StorageChanges().size(), 1u);
    }
    // A change after the service is gone reaches nobody (and nothing freed).
    ASSERT_EQ(own->SetValueForPath("/audio/gain", "number", "2", false), IStorage::PathOk);
    EXPECT_EQ(OnIo([] { return 0; }), 0);
    EXPECT_EQ(device.StorageChanges().size(), 1u);
}

TEST(SubscriptionSending, RequestLines)
{
    ServiceTest::LoopbackDispatcher dispatcher;
    SubscriptionService service(&dispatcher, nullptr);
    MessageForwardInfo none;
    // Thirteen sends give ten lines. A null path for subscribe, or a null name for subscribepoll
    // and poll, sends nothing. For the two unsubscribe requests a missing path or name is
    // meaningful, and the bare command goes out.
    service.SendSubscribe(nullptr, "/a/b", "number");
    service.SendSubscribe(nullptr, nullptr, "number");
    service.SendUnsubscribe(nullptr, "/a/b");
    service.SendUnsubscribe(nullptr, nullptr);
    service.SendSubscribePoll(nullptr, "m", {"/a/b", "/a/c"}, none, nullptr);
    service.SendSubscribePoll(nullptr, nullptr, {"/a/b"}, none, "number");
    service.SendUnsubscribePoll(nullptr, none, nullptr);
    service.SendPoll(nullptr, "m", none);
    service.SendPoll(nullptr, nullptr, none);
    service.SendListPublishers(nullptr, none);
    // A log row's numbers are sent as text, the -1 included, while the mark and priority of
    // `sublog` go out as JSON numbers.
    LOGROW row;
    row.seqno = 3;
    row.time = -1;
    row.priority = 2;
    row.category = "amp";
    row.event = "clip";
    service.SendLogRow(nullptr, row, none);
    service.SendSubLog(nullptr, -10, 3, none);
    service.SendUnsubLog(nullptr, none);
    EXPECT_EQ(dispatcher.Sent(),
              (std::vector<std::string>{
                  "subscribe {\"format\":\"number\",\"path\":\"/a/b\"}\n",
                  "unsubscribe {\"path\":\"/a/b\"}\n",
                  "unsubscribe\n",
                  "subscribepoll {\"name\":\"m\",\"targets\":[\"/a/b\",\"/a/c\"]}\n",
                  "unsubscribepoll\n",
                  "poll {\"name\":\"m\"}\n",
                  "list {\"command\":\"publishers\"}\n",
                  "log {\"category\":\"amp\",\"event\":\"clip\",\"priority\":\"2\",\"seqno\":\"3\",\"time\":\"-1\"}\n",
                  "sublog {\"mark\":-10,\"priority\":3}\n",
                  "unsublog\n",
              }));
}

// A group's poll is made once and sent again each period: every line is still the one a poll made
// afresh for its name and header gives, whatever came between.
TEST(SubscriptionSending, APollSentAgainCarriesItsNameAndTheHeaderOfNow)
{
    ServiceTest::LoopbackDispatcher dispatcher;
    SubscriptionService service(&dispatcher, nullptr);
    MessageForwardInfo none;
    MessageForwardInfo routed("router&dev", "ctl", "ctl");
    MessageForwardInfo redundant;
    redundant.IsRedundant(true);
    redundant.SetHash("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    // Covers a plain repeat, a changed header, a changed name under the same header, the return to
    // an earlier pair and a repeat with the redundant header. The quote in the second name has to
    // be escaped in the JSON text, so the name cannot simply be pasted into a stored line.
    const std::vector<std::pair<const char*, MessageForwardInfo*>> sends = {
        {"m", &none}, {"m", &none},      {"m", &routed},    {"n\"", &routed},
        {"m", &none}, {"m", &redundant}, {"m", &redundant}, {"n\"", &none}};
    std::vector<std::string> expected;
    for (const auto& [name, header] : sends) {
        service.SendPoll(nullptr, name, *header);
        // The expected line comes from a new message for each send, so nothing can carry over from
        // the previous name or header.
        PollSubscription fresh;
        fresh.SetParameter(PARAM_NAME, name);
        fresh.SetMessageForwardInfo(*header);
        expected.push_back(fresh.Build(true));
    }
    EXPECT_EQ(dispatcher.Sent(), expected);
    // Ties the expectation to a literal line, since the fresh messages are built by the program's
    // own code. The two checks after it make sure that the headers really change the text; without
    // that, a service ignoring them could pass.
    EXPECT_EQ(expected[0], "poll {\"name\":\"m\"}\n");
    EXPECT_NE(expected[2], expected[0]);
    EXPECT_NE(expected[5], expected[0]);
}

TEST(SubscriptionWithoutStorage, RequestsAreAnsweredWithTheReason)
{
    ServiceTest::LoopbackDispatcher dispatcher;
    SubscriptionService service(&dispatcher, nullptr);
    // Hands the message straight to OnSignal without a socket, so the answer is recorded by the
    // dispatcher before the call is over and no waiting is needed.
    const auto deliver = [&](std::unique_ptr<Message> message) {
        MessageSignalData record(nullptr, nullptr, true, "", std::move(message));
        service.OnSignal(record);
    };
    auto subscribe = std::make_unique<Subscribe>();
    subscribe->AddValue("/audio/gain", "", "number", "string", nullptr, false);
    deliver(std::move(subscribe));
    auto poll = std::make_unique<SubscribePoll>();
    poll->SetParameter(PARAM_NAME, "m");
    poll->AddTargets({"/audio/gain"});
    deliver(std::move(poll));
    auto sublog = std::make_unique<SubLog>();
    sublog->SetParameter(PARAM_MARK, "-10");
    deliver(std::move(sublog));
    // Subscribe and subscribepoll need a store and are refused with the reason, the former with
    // its path and format repeated. The log subscription does not depend on storage and gets a
    // normal answer.
    EXPECT_EQ(dispatcher.Sent(),
              (std::vector<std::string>{
                  "@subscribe {\"error\":\"No storage layer found\",\"format\":\"number\",\"path\":\"/audio/gain\"}\n",
                  "@subscribepoll {\"error\":\"No storage layer found\"}\n", "@sublog {}\n"}));
    // The refused subscribe must not leave an entry behind.
    EXPECT_EQ(service.TableCounts().valueEntries, 0u);
}
