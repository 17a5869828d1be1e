// The queue under many pushing threads: lines taken in the one order they were pushed in, across
// the callers' shards; the bound held while threads push and the writer takes at once, and every
// line either taken or counted as dropped.
#include "detail/LogQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using TavrinShared::detail::LogQueue;

namespace {

std::vector<std::string> TakeAll(LogQueue& queue)
{
    LogQueue::Batch batch;
    queue.WaitAndPopAll(batch, std::chrono::milliseconds(0));
    return batch.lines;
}

// Threads take turns: line n is pushed by thread n % threads once line n - 1 is in, so the pushes
// have one order, whichever shard each thread pushes into; a take in the middle must not upset it.
TEST(LogQueueThreads, LinesOfSeveralThreadsComeOutInTheOrderTheyWentIn)
{
    for (const int threads : {3, 20}) {
        constexpr int kLines = 800;
        LogQueue queue;
        std::atomic<int> turn{0};
        std::vector<std::thread> pushers;
        for (int t = 0; t < threads; ++t)
            pushers.emplace_back([&, t] {
                for (int n = t; n < kLines; n += threads) {
                    while (turn.load() != n)
                        std::this_thread::yield();
                    queue.Push("line " + std::to_string(n), n % 3 == 0);
                    turn.store(n + 1);
                }
            });
        std::vector<std::string> taken;
        while (turn.load() < kLines) {
            const auto part = TakeAll(queue);
            taken.insert(taken.end(), part.begin(), part.end());
        }
        for (auto& pusher : pushers)
            pusher.join();
        const auto rest = TakeAll(queue);
        taken.insert(taken.end(), rest.begin(), rest.end());
        ASSERT_EQ(taken.size(), std::size_t{kLines}) << threads << " threads";
        for (int n = 0; n < kLines; ++n)
            ASSERT_EQ(taken[static_cast<std::size_t>(n)], "line " + std::to_string(n)) << threads << " threads";
        EXPECT_EQ(queue.Bytes(), 0u);
        EXPECT_EQ(queue.Length(), 0u);
    }
}

TEST(LogQueueThreads, TheBoundHoldsWhileThreadsPushAndNothingIsLostUncounted)
{
    constexpr int kThreads = 16;
    constexpr int kLinesPerThread = 5000;
    const std::string filler(100, '.');
    LogQueue queue(64 * 1024); // a few hundred lines: the pushers outrun the taker
    std::atomic<int> running{kThreads};
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t)
        pushers.emplace_back([&, t] {
            for (int i = 0; i < kLinesPerThread; ++i)
                queue.Push(std::to_string(t) + " " + std::to_string(i) + " " + filler, i % 2 == 0);
            --running;
        });
    std::size_t taken = 0, dropped = 0, droppedDebug = 0, important = 0;
    std::map<int, int> lastOf; // per thread, the last line number taken
    bool inOrder = true, withinBound = true;
    const auto take = [&] {
        LogQueue::Batch batch;
        queue.WaitAndPopAll(batch, std::chrono::milliseconds(1));
        withinBound = withinBound && queue.Bytes() <= queue.MaxBytes();
        dropped += batch.dropped;
        droppedDebug += batch.droppedDebug;
        for (const std::string& line : batch.lines) {
            const int thread = std::stoi(line);
            const int number = std::stoi(line.substr(line.find(' ') + 1));
            const auto last = lastOf.find(thread);
            inOrder = inOrder && (last == lastOf.end() || last->second < number);
            lastOf[thread] = number;
            important += number % 2 == 1 ? 1 : 0;
        }
        taken += batch.lines.size();
    };
    while (running.load() > 0)
        take();
    for (auto& pusher : pushers)
        pusher.join();
    take();
    EXPECT_TRUE(withinBound);
    EXPECT_TRUE(inOrder) << "a thread's lines came out of their order";
    EXPECT_EQ(taken + dropped, std::size_t{kThreads} * kLinesPerThread);
    EXPECT_LE(droppedDebug, dropped);
    EXPECT_GT(dropped, 0u) << "the bound was never reached: the case tries nothing";
    EXPECT_GT(important, 0u);
}

} // namespace
