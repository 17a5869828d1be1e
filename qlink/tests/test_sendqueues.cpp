// The send queues of a connection on their own: the order lines leave in, the limits, the
// goodbye that overtakes held requests, and what a half-closed peer still gets.

#include "messages/message_forward_info.h"
#include "transport/connectionwork.h"
#include "transport/roundtriptimes.h"
#include "transport/sendqueues.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Quenta::OutgoingLine;
using Quenta::OutgoingLineMaker;
using Quenta::SendQueues;

namespace {

// The key is set to the whole text, so a test can ask RequestQueued for the very word it pushed.
// The request and goodbye flags are free of the queue the line goes into: a gate word may be a
// request ("starttls") or a reply ("@starttls"), and DropRequests tells the two apart.
SendQueues::Line MakeLine(const std::string& text, bool request, bool goodbye = false)
{
    auto line = std::make_shared<OutgoingLine>();
    line->line = text;
    line->key = text;
    line->request = request;
    line->goodbye = goodbye;
    return line;
}

// Takes lines until Next answers null. Null means that nothing may leave under the two flags, not
// that the queues are empty: the first test drains one gate word and still has four lines held
// afterwards.
std::vector<std::string> Drain(SendQueues& queues, bool gateWordsOnly, bool lockStep)
{
    std::vector<std::string> out;
    while (auto next = queues.Next(gateWordsOnly, lockStep))
        out.push_back(next->line);
    return out;
}

} // namespace

TEST(SendQueues, GateWordsGoFirstThenRepliesThenRequestsUnlessOneWaits)
{
    SendQueues queues;
    // The lines go in with the queues mixed, so the order they come out in can only come from the
    // queues' own ranking. Push answers an empty refusal when it takes the line, which is why
    // success reads as ASSERT_FALSE.
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Request, MakeLine("r1", true), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Reply, MakeLine("@a", false), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Gate, MakeLine("starttls", true), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Request, MakeLine("r2", true), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Reply, MakeLine("@b", false), true));

    // Before authentication only gate words go; a request waiting for its reply holds the rest.
    EXPECT_EQ(Drain(queues, true, false), (std::vector<std::string>{"starttls"}));
    // With lockStep set, replies still pass but "r1" and "r2" stay. Two peers that each wait for
    // an answer would otherwise hold back the very replies the other needs.
    EXPECT_EQ(Drain(queues, false, true), (std::vector<std::string>{"@a", "@b"}));
    // The gate word "starttls" was a request too, but it has already left, so only "r1" and "r2"
    // are counted.
    EXPECT_EQ(queues.RequestCount(), 2u);
    EXPECT_TRUE(queues.RequestQueued("r2"));
    EXPECT_FALSE(queues.RequestQueued("r3"));
    EXPECT_EQ(Drain(queues, false, false), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(queues.Next(false, false), nullptr);
}

TEST(SendQueues, LimitsRefuseWithWhatWasHeldAndAnEmptyQueueTakesAnyLine)
{
    // One row for each limit. The trusted field is handed to Push as its last argument, and
    // replies is both the kind of line to push and what the refusal must report.
    struct Case {
        const char* name;
        SendQueues::Queue queue;
        bool trusted;
        std::size_t maxLines;
        bool replies;
    };
    const Case cases[] = {
        {"replies before authentication", SendQueues::Queue::Reply, false, SendQueues::kMaxQueuedRepliesUnauthenticated,
         true},
        {"requests", SendQueues::Queue::Request, true, SendQueues::kMaxQueuedRequests, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendQueues queues;
        // Fills the queue with exactly maxLines lines, all of which must be taken, so the limit
        // itself is still allowed and only the line after it is refused.
        for (std::size_t i = 0; i < c.maxLines; ++i)
            ASSERT_FALSE(queues.Push(c.queue, MakeLine("x", !c.replies), c.trusted));
        const auto refusal = queues.Push(c.queue, MakeLine("x", !c.replies), c.trusted);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->replies, c.replies);
        EXPECT_EQ(refusal->lines, c.maxLines);
        // The refusal reports what was held, without the refused line: after maxLines lines of "x"
        // it is maxLines times the cost of one. The sample line is built as a reply in both rows,
        // so the request flag must not change what a line costs.
        EXPECT_EQ(refusal->bytes, c.maxLines * MakeLine("x", false)->Cost());
    }
    // Bytes: an empty queue takes a line past the byte limit; the next one is refused.
    SendQueues queues;
    // The text alone is one byte past the limit, so the line is too big whatever else its cost
    // includes. It is still taken, because a line larger than the limit could otherwise never be
    // sent, even with nothing ahead of it.
    const std::string huge(SendQueues::kMaxQueuedReplyBytesUnauthenticated + 1, 'y');
    EXPECT_FALSE(queues.Push(SendQueues::Queue::Reply, MakeLine(huge, false), false));
    // This line is tiny and the line limit is far off; it is refused only because the bytes
    // already held are past the limit.
    EXPECT_TRUE(queues.Push(SendQueues::Queue::Reply, MakeLine("@z", false), false));
    // Trusted, the same reply fits beside it.
    EXPECT_FALSE(queues.Push(SendQueues::Queue::Reply, MakeLine("@z", false), true));
}

// Gate words and requests share one line limit although they wait in separate queues. If each
// queue kept its own count, the last request here would be taken.
TEST(SendQueues, GateWordsCountAgainstTheRequestLimit)
{
    SendQueues queues;
    // The "i + 1" stops one short of the limit, leaving a single place. The gate word takes it,
    // and the request after that must be refused.
    for (std::size_t i = 0; i + 1 < SendQueues::kMaxQueuedRequests; ++i)
        ASSERT_FALSE(queues.Push(SendQueues::Queue::Request, MakeLine("r", true), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Gate, MakeLine("starttls", true), true));
    const auto refusal = queues.Push(SendQueues::Queue::Request, MakeLine("r", true), true);
    ASSERT_TRUE(refusal);
    // The count in the refusal includes the gate word: kMaxQueuedRequests - 1 requests plus
    // "starttls" make the full limit.
    EXPECT_EQ(refusal->lines, SendQueues::kMaxQueuedRequests);
}

TEST(SendQueues, AGoodbyeGoesAfterTheRepliesAndAheadOfHeldRequests)
{
    SendQueues queues;
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Request, MakeLine("r1", true), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Reply, MakeLine("@a", false), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Reply, MakeLine("@b", false), true));
    EXPECT_FALSE(queues.GoodbyeQueued());
    // Until a goodbye is queued there is nothing to lead up to, so this answers null although two
    // replies and a request are waiting.
    EXPECT_EQ(queues.TakeTowardsGoodbye(), nullptr);
    queues.PushGoodbye(MakeLine("goodbye", true, true));
    EXPECT_TRUE(queues.GoodbyeQueued());
    // Once the goodbye is in, the replies ahead of it no longer show here, yet they are not lost:
    // the loop below still gets "@a" and "@b" before the goodbye. Code that asks RepliesQueued
    // after a goodbye must not read false as "all replies have left".
    EXPECT_FALSE(queues.RepliesQueued());

    std::vector<std::string> out;
    // The loop ends by itself after the goodbye, since null comes back while "r1" is still held.
    // The request is neither sent nor dropped on this path, hence the count of one.
    while (auto next = queues.TakeTowardsGoodbye())
        out.push_back(next->line);
    EXPECT_EQ(out, (std::vector<std::string>{"@a", "@b", "goodbye"}));
    EXPECT_EQ(queues.RequestCount(), 1u);
}

// What DropRequests removes depends on the line's request flag rather than on its queue. "r1"
// goes, and so does "authenticate" from the gate queue, while "@starttls" from that same queue
// stays. The goodbye is flagged as a request as well but is kept.
TEST(SendQueues, AHalfClosedPeerStillGetsRepliesAndTheGoodbyeButNoRequests)
{
    SendQueues queues;
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Request, MakeLine("r1", true), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Gate, MakeLine("authenticate", true), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Gate, MakeLine("@starttls", false), true));
    ASSERT_FALSE(queues.Push(SendQueues::Queue::Reply, MakeLine("@a", false), true));
    queues.PushGoodbye(MakeLine("goodbye", true, true));
    queues.DropRequests();
    EXPECT_EQ(queues.RequestCount(), 0u);
    EXPECT_EQ(Drain(queues, false, false), (std::vector<std::string>{"@starttls", "@a", "goodbye"}));
    // The byte count followed: a full queue's worth fits again.
    for (std::size_t i = 0; i < SendQueues::kMaxQueuedRequests; ++i)
        ASSERT_FALSE(queues.Push(SendQueues::Queue::Request, MakeLine("r", true), true));
    // Clear is called on a queue filled to its limit, and afterwards Next has nothing to give even
    // with both restrictions off.
    queues.Clear();
    EXPECT_EQ(queues.Next(false, false), nullptr);
}

TEST(RoundTripTimes, OnlyARepliedRequestCountsAndItsFiguresFollow)
{
    using Quenta::SocketTime;
    Quenta::RoundTripTimes times;
    // Any start other than zero will do; zero is the value the times use for "none yet", so a
    // start of zero could not be told from it.
    const SocketTime start = Quenta::RoundTripTimes::FromTicks(1'000'000'000);
    // A reply with no request waiting is no round trip.
    times.ReplyReceived(start);
    EXPECT_EQ(times.Count(), 0u);
    // The time of the reply is kept even though it made no round trip, so LastReply alone does not
    // prove that a request was answered.
    EXPECT_EQ(times.LastReply(), start);

    // One tick is 100 nanoseconds, so a millisecond is 10000 of them: a trip of 30 is 300000
    // ticks, which the figures below give as 0.030 seconds.
    const auto ms = [](int n) { return SocketTime::duration(n * 10000); };
    // The shortest and the longest trip are not the last one, so figures that merely followed the
    // latest trip would fail. The average is (30 + 10 + 20) / 3 = 20 ms.
    for (int trip : {30, 10, 20}) {
        times.RequestSent(start);
        // Sending a request wipes the previous reply time. A reader therefore never sees an old
        // reply beside a newer request.
        EXPECT_EQ(times.LastReply(), Quenta::RoundTripTimes::FromTicks(0));
        times.ReplyReceived(start + ms(trip));
        // This closes the request. Without it the later reply at 500 ms would still find a request
        // waiting.
        times.RequestAnswered();
    }
    EXPECT_EQ(times.Count(), 3u);
    EXPECT_DOUBLE_EQ(times.Minimum().count(), 0.010);
    EXPECT_DOUBLE_EQ(times.Maximum().count(), 0.030);
    EXPECT_NEAR(times.Average().count(), 0.020, 1e-9);
    // A reply after the answer, or one dated before its request, counts nothing.
    times.ReplyReceived(start + ms(500));
    times.RequestSent(start + ms(100));
    // The reply is dated 50 ms and its request 100 ms, which would give a trip of minus 50 ms and
    // spoil the minimum and the average.
    times.ReplyReceived(start + ms(50));
    EXPECT_EQ(times.Count(), 3u);
    times.Clear();
    EXPECT_EQ(times.LastRequest(), Quenta::RoundTripTimes::FromTicks(0));
}

TEST(ConnectionWork, APieceEnteredWhileAnotherRunsIsLeftToItsThreadInOrder)
{
    std::vector<std::string> reports;
    Quenta::ConnectionWork work([&](const char* what) { reports.emplace_back(what); });
    // A plain vector is enough: the holder adds to it only after release is set, and this thread
    // reads it before that and again after the join.
    std::vector<int> order;
    std::atomic<bool> inside{false}, release{false};
    std::thread::id ranOn;
    std::thread holder([&] {
        work.Enter([&] {
            EXPECT_TRUE(work.InsideOnThisThread());
            // Set from within the piece, so once this thread sees it the work is certainly
            // occupied and the next two pieces cannot run here.
            inside = true;
            while (!release.load())
                std::this_thread::yield();
            order.push_back(1);
        });
    });
    while (!inside.load())
        std::this_thread::yield();
    // The question is about the calling thread, not about whether anybody is inside: the holder
    // is, and the answer here is still false.
    EXPECT_FALSE(work.InsideOnThisThread());
    // Neither call waits for the holder: both pieces are left to it, in their order.
    work.Enter([&] {
        order.push_back(2);
        ranOn = std::this_thread::get_id();
        // The exception must reach neither this caller, whose Enter has long returned, nor the
        // holder's thread. Its text goes to the report function, and the piece that adds 3 still
        // runs.
        throw std::runtime_error("piece failed");
    });
    work.Enter([&] { order.push_back(3); });
    EXPECT_TRUE(order.empty());
    release = true;
    // Joining first makes order, ranOn and reports readable without a lock, and means the holder
    // has finished the pieces left to it.
    holder.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(reports, (std::vector<std::string>{"piece failed"}));
    // With nobody inside, a piece runs at once on the caller.
    work.Enter([&] { order.push_back(4); });
    EXPECT_EQ(order.back(), 4);
}

// Completions bound to the executor, finished by two I/O threads at once, run one at a time as
// pieces; a piece that enters again goes on at once; move-only work left for the holder runs.
TEST(ConnectionWork, ItsExecutorRunsAsiosCompletionsAsPieces)
{
    Quenta::ConnectionWork work([](const char*) {});
    boost::asio::io_context io;
    // The executor ties the two together: the io_context supplies the threads, and the
    // ConnectionWork decides when a completion may run.
    const Quenta::ConnectionWork::Executor executor(io, work);
    EXPECT_EQ(&boost::asio::query(executor, boost::asio::execution::context), &io);

    constexpr int kTimers = 2000;
    int ran = 0; // no atomic: only the exclusion keeps it whole
    int nested = 0;
    // Counts every breach: a timer that ended with an error, a completion outside the work, or a
    // nested piece that did not run at once. Checks go through a counter because thousands of
    // completions share them.
    int outside = 0;
    std::vector<std::unique_ptr<boost::asio::steady_timer>> timers;
    for (int i = 0; i < kTimers; ++i) {
        // The expiry is the present moment, so all the timers are due by the time the threads
        // start and the completions crowd together. The vector keeps each timer alive, since
        // destroying one would cancel its wait and deliver an error.
        timers.push_back(std::make_unique<boost::asio::steady_timer>(io, std::chrono::steady_clock::now()));
        timers.back()->async_wait(boost::asio::bind_executor(executor, [&](const boost::system::error_code& error) {
            if (error || !work.InsideOnThisThread())
                ++outside;
            ++ran;
            // The value is taken before the nested Enter and compared straight after it. Had the
            // inner piece been left for later, nested would still equal before.
            const int before = nested;
            work.Enter([&] { ++nested; });
            if (nested != before + 1)
                ++outside;
        }));
    }
    // Both threads run the same io_context, and run returns once no timer is left. The join below
    // has to come before the plain counters are read.
    std::thread second([&] { io.run(); });
    io.run();
    second.join();
    EXPECT_EQ(ran, kTimers);
    EXPECT_EQ(nested, kTimers);
    EXPECT_EQ(outside, 0);

    std::atomic<bool> inside{false}, release{false};
    std::thread holder([&] {
        work.Enter([&] {
            inside = true;
            while (!release.load())
                std::this_thread::yield();
        });
    });
    while (!inside.load())
        std::this_thread::yield();
    // A lambda that owns a unique_ptr can be moved but not copied, so storing the waiting work in
    // a std::function would not even compile.
    auto value = std::make_unique<int>(7);
    int seen = 0;
    executor.execute([value = std::move(value), &seen] { seen = *value; });
    // The holder is still spinning, so the work has been stored and not run; after the join it has
    // run with its own value, 7.
    EXPECT_EQ(seen, 0);
    release = true;
    holder.join();
    EXPECT_EQ(seen, 7);
}

TEST(OutgoingLine, TheKeyReadsABodyOnlyWhereTheKeyDecidesMoreThanALogLine)
{
    struct Case {
        const char* line;
        bool gated;
        bool encrypted;
        const char* key;
    };
    // The two authenticate rows differ only in the encrypted flag: the same unreadable body costs
    // the key when it is set and is ignored when it is not. "@block" is a reply, not a hand-off,
    // and keeps its key.
    const Case cases[] = {
        {"[a][b] set {\"path\":\"/x\"}\n", false, false, "set"},
        // A body that is no JSON does not cost an ordinary line its key...
        {"set {not json\n", false, false, "set"},
        // ... but a block hand-off, a poll or a gate word before authentication keep the empty key.
        {"block {not json\n", false, false, ""},
        {"poll {not json\n", false, false, ""},
        {"authenticate {not json\n", true, true, ""},
        {"authenticate {not json\n", true, false, "authenticate"},
        {"@block [1]\n", false, false, "@block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Quenta::MessageForwardInfo header;
        // The request flag is passed as true for every row, even for "@block [1]". It must come
        // back as given, so it is the caller's word that counts and not the text of the line.
        const auto line = OutgoingLine::Make(c.line, true, c.gated, c.encrypted, header);
        EXPECT_EQ(line->key, c.key);
        // The line is kept whole, with its address prefix and its newline; only the key is cut
        // down to the command.
        EXPECT_EQ(line->line, c.line);
        EXPECT_TRUE(line->request);
    }
}

// A connection's maker gives each line what a fresh read of it gives, whether the line is the
// one before again (kept), differs from it in its text, its header or how it is sent, or is too
// long to keep.
TEST(OutgoingLineMaker, EachLineGetsWhatAFreshReadGives)
{
    struct Step {
        std::string line;
        bool request;
        bool gated;
        bool encrypted;
    };
    // The name alone is kMaxKeptLine characters long, so with the command, the quotes and the
    // braces the line is sure to pass the limit.
    const std::string longPoll = "poll {\"name\":\"" + std::string(OutgoingLineMaker::kMaxKeptLine, 'g') + "\"}\n";
    // The order of the steps is the test, as each is judged against the one before it. Equal
    // neighbours try reuse; "[a&b]" against "[a&d]" changes one letter of the header; the three
    // authenticate lines change only the encrypted flag. The short poll at the end follows a line
    // too long to keep.
    const std::vector<Step> steps = {
        {"poll {\"name\":\"g\"}\n", true, false, false},
        {"poll {\"name\":\"g\"}\n", true, false, false},
        {"[a&b][c] poll {\"name\":\"g\"}\n", true, false, false},
        {"[a&b][c] poll {\"name\":\"g\"}\n", true, false, false},
        {"[a&d][c] poll {\"name\":\"g\"}\n", true, false, false},
        {"7-ab12 poll {\"name\":\"g\"}\n", true, false, false},
        {"poll {not json\n", true, false, false},
        {"poll {not json\n", true, false, false},
        {"poll {\"name\":\"g\"}\n", false, false, false},
        {"authenticate {not json\n", true, true, true},
        {"authenticate {not json\n", true, true, false},
        {"authenticate {not json\n", true, true, true},
        {"@block [1]\n", false, false, false},
        {"@block [1]\n", false, false, false},
        {longPoll, true, false, false},
        {longPoll, true, false, false},
        {"poll {\"name\":\"h\"}\n", true, false, false},
    };
    // One maker serves all the steps, because what it remembers from the previous line is what is
    // being tried. A new maker for each step would never have anything to reuse.
    OutgoingLineMaker maker;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        // Both headers start out empty at each step, so a maker that recognised the line but
        // forgot to fill in the header would show up in the comparisons below.
        Quenta::MessageForwardInfo kept;
        Quenta::MessageForwardInfo fresh;
        const auto made = maker.Make(step.line, step.request, step.gated, step.encrypted, kept);
        const auto read = OutgoingLine::Make(step.line, step.request, step.gated, step.encrypted, fresh);
        EXPECT_EQ(made->key, read->key);
        EXPECT_EQ(made->line, step.line);
        EXPECT_EQ(made->request, step.request);
        EXPECT_EQ(kept.GetTargetPaths(), fresh.GetTargetPaths());
        EXPECT_EQ(kept.GetSourcePaths(), fresh.GetSourcePaths());
        EXPECT_EQ(kept.GetIdHash(), fresh.GetIdHash());
        EXPECT_EQ(kept.IsRedundant(), fresh.IsRedundant());
        EXPECT_EQ(kept.GetCommand(), fresh.GetCommand());
        EXPECT_EQ(kept.GetParamsText(), fresh.GetParamsText());
    }
}
