// The event service of a running driver, over real loopback connections: subscriptions by path,
// by parent path and to every event, publications reaching exactly the subscribed peers once,
// the answers to the three words, and the line form of the event words.

#include "driver_fixture.h"
#include "messages/event_messages.h"
#include "services/event_subscription_service.h"

#include <future>

using namespace DriverTest;
using TestSupport::WaitFor;

namespace {

class EventServiceTest : public RunningDriver {
protected:
    EventServiceTest() : RunningDriver(RealDiscovery) {}
    Quenta::IEventSubscriptionService* events()
    {
        auto* service = driver->GetEventSubscriptionService();
        EXPECT_NE(service, nullptr);
        return service;
    }

    // A peer that asks one thing and gets the first line back.
    static std::string Ask(LineClient& client, const std::string& line)
    {
        client.Send(line + "\n");
        return client.NextLine();
    }

    // The next event the peer receives; it acknowledges it, as a node does, so that the
    // driver's lock-step lets the next request through.
    static std::string NextEvent(LineClient& client)
    {
        std::string line = client.NextLine();
        Quenta::EventCommand event;
        std::string error;
        if (event.FromNetworkFormat(true, line, error)) {
            Quenta::EventCommand ack;
            ack.SetParameter(Quenta::PARAM_PATH, event.GetParamValue(Quenta::PARAM_PATH).c_str());
            client.Send(ack.Build(false));
        }
        return line;
    }

    // The number of subscribing connections, read on the driver's I/O thread.
    std::size_t SubscriberCount()
    {
        auto* service = dynamic_cast<Quenta::EventSubscriptionService*>(events());
        std::promise<std::size_t> count;
        driver->RunOnIoThread([&] { count.set_value(service->Subscriptions().Subscribers().size()); });
        return count.get_future().get();
    }

    // Publishes each path with a value and then a closing mark, and returns the paths of the
    // events the peer received before the mark (which it always receives).
    std::vector<std::string> Received(LineClient& client, const std::vector<std::string>& paths)
    {
        for (const auto& path : paths)
            events()->PublishEvent(path.c_str(), "v");
        events()->PublishEvent("/mark", nullptr);
        std::vector<std::string> got;
        for (int i = 0; i <= static_cast<int>(paths.size()); ++i) {
            const std::string line = NextEvent(client);
            if (line == R"(event {"path":"/mark"})")
                return got;
            Quenta::EventCommand event;
            std::string error;
            EXPECT_TRUE(event.FromNetworkFormat(true, line, error)) << line;
            got.push_back(event.GetParamValue(Quenta::PARAM_PATH));
        }
        ADD_FAILURE() << "the mark never came";
        return got;
    }
};

TEST_F(EventServiceTest, APathSubscriptionReceivesItsOwnAndDeeperEventsOnce)
{
    struct Case {
        std::vector<std::string> subscribe;
        std::vector<std::string> published;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        {{"/a"}, {"/a", "/a/b", "/a/b/c", "/ab", "/b"}, {"/a", "/a/b", "/a/b/c"}},
        {{"/"}, {"/a", "/x/y"}, {"/a", "/x/y"}},
        {{"/a", "/a/b"}, {"/a/b/c", "/a"}, {"/a/b/c", "/a"}},
        {{"/a"}, {"\\a\\b"}, {"\\a\\b"}},
    };
    for (const auto& c : cases) {
        LineClient client;
        ASSERT_TRUE(client.Connect(port));
        for (const auto& path : c.subscribe)
            EXPECT_EQ(Ask(client, R"(subscribeevent {"path":")" + path + R"("})"),
                      R"(@subscribeevent {"path":")" + path + R"("})");
        // The mark reaches it only through a subscription of its own.
        EXPECT_EQ(Ask(client, R"(subscribeevent {"path":"/mark"})"), R"(@subscribeevent {"path":"/mark"})");
        EXPECT_EQ(Received(client, c.published), c.received) << c.subscribe.front();
    }
}

TEST_F(EventServiceTest, AllEventsUntilAPathNarrowsIt)
{
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(Ask(client, "subscribeevent"), "@subscribeevent");
    EXPECT_EQ(Received(client, {"/a", "/b/c"}), (std::vector<std::string>{"/a", "/b/c"}));
    // A path subscription leaves the all-events set.
    EXPECT_EQ(Ask(client, R"(subscribeevent {"path":"/mark"})"), R"(@subscribeevent {"path":"/mark"})");
    EXPECT_EQ(Received(client, {"/a", "/b/c"}), std::vector<std::string>{});
}

TEST_F(EventServiceTest, PublicationsCarryValuesAndArgumentsAndReachOnlySubscribers)
{
    LineClient subscriber, bystander;
    ASSERT_TRUE(subscriber.Connect(port));
    ASSERT_TRUE(bystander.Connect(port));
    // The route of the subscribing request is the route of every event to it.
    EXPECT_EQ(Ask(subscriber, R"([spk-1][ctl] subscribeevent {"path":"/fault"})"),
              R"([ctl][spk-1] @subscribeevent {"path":"/fault"})");
    EXPECT_EQ(Ask(bystander, R"(subscribeevent {"path":"/other"})"), R"(@subscribeevent {"path":"/other"})");

    events()->PublishEvent("/fault/amp", "hot");
    EXPECT_EQ(NextEvent(subscriber), R"([ctl][spk-1] event {"path":"/fault/amp","value":"hot"})");
    events()->PublishEventWithList("/fault/amp", {"1", "2"});
    EXPECT_EQ(NextEvent(subscriber), R"([ctl][spk-1] event {"arguments":["1","2"],"path":"/fault/amp"})");
    events()->PublishEventWithMap("/fault", {{"b", "2"}, {"a", "1"}});
    EXPECT_EQ(NextEvent(subscriber), R"([ctl][spk-1] event {"arguments":{"a":"1","b":"2"},"path":"/fault"})");
    // An empty value is written, a null one is not.
    events()->PublishEvent("/fault", "");
    EXPECT_EQ(NextEvent(subscriber), R"([ctl][spk-1] event {"path":"/fault","value":""})");
    // Nothing for an event nobody follows, and the bystander never got any of the above.
    events()->PublishEvent("/nobody", "x");
    events()->PublishEvent("/other", nullptr);
    EXPECT_EQ(NextEvent(bystander), R"(event {"path":"/other"})");
}

TEST_F(EventServiceTest, UnsubscribingAndClosingEndSubscriptions)
{
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    Ask(client, R"(subscribeevent {"path":"/mark"})");
    Ask(client, R"(subscribeevent {"path":"/a"})");
    // Leaving a path never subscribed looks like success and changes nothing.
    EXPECT_EQ(Ask(client, R"(unsubscribeevent {"path":"/zzz"})"), R"(@unsubscribeevent {"path":"/zzz"})");
    EXPECT_EQ(Received(client, {"/a"}), std::vector<std::string>{"/a"});
    EXPECT_EQ(Ask(client, R"(unsubscribeevent {"path":"/a"})"), R"(@unsubscribeevent {"path":"/a"})");
    EXPECT_EQ(Received(client, {"/a"}), std::vector<std::string>{});
    // Without a path every subscription of the connection ends.
    EXPECT_EQ(Ask(client, "unsubscribeevent"), "@unsubscribeevent");
    EXPECT_EQ(SubscriberCount(), 0u);

    // A closed connection loses its subscriptions at once.
    LineClient second;
    ASSERT_TRUE(second.Connect(port));
    Ask(second, R"(subscribeevent {"path":"/"})");
    Ask(second, "subscribeevent");
    EXPECT_EQ(SubscriberCount(), 1u);
    second.client.Close();
    EXPECT_TRUE(WaitFor([&] { return SubscriberCount() == 0; }));
    events()->PublishEvent("/a", "after");
    EXPECT_EQ(client.Rest(), "");
}

TEST_F(EventServiceTest, EventRequestsAreAcknowledgedAndReachObservers)
{
    std::promise<std::string> seen;
    auto handler = events()->ConnectMessageHandler("event", [&](Quenta::MessageSignalData& data) {
        if (!data.Command()->GetIsReply())
            seen.set_value(data.Command()->GetParamValue(Quenta::PARAM_VALUE));
    });
    ASSERT_TRUE(handler.connected());
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_EQ(Ask(client, R"(event {"path":"/x","value":"1","arguments":{"k":"v"}})"), R"(@event {"path":"/x"})");
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), "1");
    handler.disconnect();
    // Refused by the reader: an event needs a path.
    EXPECT_EQ(Ask(client, R"(event {"value":"1"})"), R"(@event {"error":"Name is required"})");
    EXPECT_EQ(Ask(client, R"(event ["x"])"), R"(@event {"error":"Name is required"})");
}

TEST_F(EventServiceTest, SubscriptionsPastTheLimitsAreRefused)
{
    LineClient client;
    ASSERT_TRUE(client.Connect(port));
    const std::string longPath(Quenta::EventSubscriptions::kMaxPathLength + 1, 'p');
    EXPECT_EQ(Ask(client, R"(subscribeevent {"path":")" + longPath + R"("})"),
              R"(@subscribeevent {"error":"SubscribeEvent failed.","path":")" + longPath + R"("})");
    for (std::size_t i = 0; i < Quenta::EventSubscriptions::kMaxPathsPerConnection; ++i)
        Ask(client, R"(subscribeevent {"path":"/p)" + std::to_string(i) + R"("})");
    EXPECT_EQ(Ask(client, R"(subscribeevent {"path":"/one-more"})"),
              R"(@subscribeevent {"error":"SubscribeEvent failed.","path":"/one-more"})");
    // Paths already held stay accepted.
    EXPECT_EQ(Ask(client, R"(subscribeevent {"path":"/p0"})"), R"(@subscribeevent {"path":"/p0"})");
}

TEST(EventLines, RequestsAndRepliesOfTheEventWords)
{
    Quenta::EventCommand event;
    EXPECT_EQ(event.Build(true), "\n") << "a request without a path has no network form";
    event.SetParameter(Quenta::PARAM_PATH, "/a");
    event.SetParameter(Quenta::PARAM_VALUE, "1");
    EXPECT_EQ(event.Build(false), "@event {\"path\":\"/a\",\"value\":\"1\"}\n");

    Quenta::EventCommand read;
    std::string error;
    EXPECT_FALSE(read.FromNetworkFormat(true, R"(event {"path":""})", error));
    EXPECT_EQ(error, "Name is required");
    EXPECT_FALSE(read.FromNetworkFormat(true, R"(event {"path":)", error));
    Quenta::EventCommand reply;
    EXPECT_TRUE(reply.FromNetworkFormat(false, R"(@event {"value":""})", error)) << "a reply needs no path";
    EXPECT_EQ(reply.GetParameter(Quenta::PARAM_VALUE), nullptr);

    Quenta::SubscribeEvent subscribe;
    EXPECT_EQ(subscribe.Build(true), "subscribeevent\n");
    subscribe.SetParameter(Quenta::PARAM_PATH, "/a");
    EXPECT_EQ(subscribe.Build(true), "subscribeevent {\"path\":\"/a\"}\n");
}

} // namespace
