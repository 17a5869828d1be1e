// The bridge's status events on their own: a change waits for the outermost scope of the thread
// that made it, handlers may call back in, and a handler that throws stops only its own event.

#include "bridge/bridgestatusevents.h"
#include "status_sender.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Veyra::BridgeStatusEvents;
using Kind = BridgeStatusEvents::Kind;

using Sender = BridgeTest::StatusSender;

// Every event of the sender as "kind:guid:state", with the sender each named.
struct Recorder {
    explicit Recorder(Sender& sender)
    {
        subscriptions.push_back(sender.status.Connection().Do(
            [this](Veyra::quentaDriverEvents* from, const Veyra::ConnectionStatusChangedEventArgs& args) {
                add(from, "connection", args.guid, args.connected);
            }));
        subscriptions.push_back(sender.status.Match().Do(
            [this](Veyra::quentaDriverEvents* from, const Veyra::MatchStatusChangedEventArgs& args) {
                add(from, "match", args.guid, args.matched);
            }));
        subscriptions.push_back(sender.status.Online().Do(
            [this](Veyra::quentaDriverEvents* from, const Veyra::OnlineStatusChangedEventArgs& args) {
                add(from, "online", args.guid, args.online);
            }));
    }
    void add(Veyra::quentaDriverEvents* from, const char* kind, const std::string& guid, bool state)
    {
        senders.push_back(from);
        threads.push_back(std::this_thread::get_id());
        seen.push_back(std::string(kind) + ":" + guid + ":" + (state ? "1" : "0"));
    }

    std::vector<std::string> seen;
    std::vector<Veyra::quentaDriverEvents*> senders;
    std::vector<std::thread::id> threads;
    std::vector<Veyra::Subscription> subscriptions;
};

TEST(BridgeStatusEvents, ChangesWaitForTheOutermostScopeAndKeepTheirOrder)
{
    Sender sender;
    Recorder recorder(sender);
    {
        BridgeStatusEvents::Scope outer;
        sender.status.Queue(Kind::Match, "{a}", true);
        {
            BridgeStatusEvents::Scope inner;
            sender.status.Queue(Kind::Connection, "{a}", false);
        }
        EXPECT_TRUE(recorder.seen.empty()); // the inner scope's end raises nothing
        sender.status.Queue(Kind::Online, "{b}", true);
    }
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"match:{a}:1", "connection:{a}:0", "online:{b}:1"}));
    for (auto* from : recorder.senders)
        EXPECT_EQ(from, &sender);
}

// A change is raised by the thread that made it, never by another thread whose scope ends first.
TEST(BridgeStatusEvents, EachThreadRaisesItsOwnChanges)
{
    Sender sender;
    Recorder recorder(sender);
    std::thread::id other;
    BridgeStatusEvents::Scope held;
    std::thread worker([&] {
        other = std::this_thread::get_id();
        BridgeStatusEvents::Scope scope;
        sender.status.Queue(Kind::Connection, "{w}", true);
    });
    worker.join();
    ASSERT_EQ(recorder.seen, (std::vector<std::string>{"connection:{w}:1"}));
    EXPECT_EQ(recorder.threads.front(), other);
}

TEST(BridgeStatusEvents, AHandlerMayQueueAgainAndAThrowingOneStopsOnlyItsEvent)
{
    Sender sender;
    Recorder recorder(sender);
    auto again =
        sender.status.Match().Do([&](Veyra::quentaDriverEvents*, const Veyra::MatchStatusChangedEventArgs& args) {
            if (!args.matched)
                return;
            BridgeStatusEvents::Scope scope; // a call back into the bridge
            sender.status.Queue(Kind::Online, args.guid, true);
        });
    auto thrower =
        sender.status.Connection().Do([](Veyra::quentaDriverEvents*, const Veyra::ConnectionStatusChangedEventArgs&) {
            throw std::runtime_error("handler failed");
        });
    {
        BridgeStatusEvents::Scope scope;
        sender.status.Queue(Kind::Connection, "{x}", true);
        sender.status.Queue(Kind::Match, "{x}", true);
    }
    EXPECT_EQ(recorder.seen, (std::vector<std::string>{"connection:{x}:1", "match:{x}:1", "online:{x}:1"}));
}

// Two owners' changes on one thread each go out through their own events.
TEST(BridgeStatusEvents, ChangesOfTwoOwnersGoToTheirOwnEvents)
{
    Sender first;
    Sender second;
    Recorder one(first);
    Recorder two(second);
    {
        BridgeStatusEvents::Scope scope;
        first.status.Queue(Kind::Online, "{1}", true);
        second.status.Queue(Kind::Online, "{2}", false);
    }
    EXPECT_EQ(one.seen, (std::vector<std::string>{"online:{1}:1"}));
    EXPECT_EQ(two.seen, (std::vector<std::string>{"online:{2}:0"}));
}

} // namespace
