#include "LogTestSupport.h"

#include "detail/LogQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace LogTest;

namespace {

using ManyThreads = CoreTest;

// The writer is woken only when a line finds the queue empty. Its wait here is an hour, so a
// wake-up lost between the callers and the writer would hang the test rather than pass late.
TEST(LogQueue, AWriterThatWaitsOnlyForLinesTakesEveryLineOfManyCallers)
{
    constexpr int kThreads = 8;
    constexpr int kLinesPerThread = 20000;
    TavrinShared::detail::LogQueue queue;
    std::atomic<int> ready{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {}
            for (int i = 0; i < kLinesPerThread; ++i) {
                queue.Push(std::to_string(t) + " " + std::to_string(i));
                if (i % 1000 == 0)
                    std::this_thread::yield(); // lets the writer empty the queue and wait again
            }
        });
    std::map<int, int> nextOf;
    std::size_t taken = 0;
    bool ordered = true;
    std::deque<std::string> batch;
    while (taken < std::size_t{kThreads} * kLinesPerThread) {
        taken += queue.WaitAndPopAll(batch, std::chrono::hours(1));
        for (const std::string& line : batch) {
            const auto blank = line.find(' ');
            const int thread = std::stoi(line.substr(0, blank));
            ordered = ordered && std::stoi(line.substr(blank + 1)) == nextOf[thread]++;
        }
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_TRUE(ordered);
    EXPECT_EQ(taken, std::size_t{kThreads} * kLinesPerThread);
    EXPECT_EQ(queue.Length(), 0u);
}

TEST_F(ManyThreads, NoLineIsLostOrReorderedWithinAThread)
{
    constexpr int kThreads = 16;
    constexpr int kLinesPerThread = 3000;
    StartLogger();
    ASSERT_TRUE(OpenLogFile());

    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {}
            for (int i = 0; i < kLinesPerThread; ++i)
                core->Log(TavrinShared::Severity::Information,
                          "worker " + std::to_string(t) + " line " + std::to_string(i), "Worker.cpp", "", "Worker::Run",
                          10, "Worker.cpp");
        });
    for (auto& thread : threads)
        thread.join();
    const auto lines = FinishAndRead("Malvent_2024-05-01_1.log");

    // Header, opening notice, then every worker line.
    ASSERT_EQ(lines.size(), 2u + kThreads * kLinesPerThread);
    const std::regex shape(R"re(2024-05-01 09:15:02\.007,I,Malvent,TID:(\d+),Worker\.cpp,"worker (\d+) line (\d+)",)re"
                           R"re(Worker::Run,10,Worker\.cpp)re");
    std::map<int, int> nextLine;
    std::map<int, std::string> threadIdOf;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, shape)) << lines[i];
        const int worker = std::stoi(match[2]);
        ASSERT_EQ(std::stoi(match[3]), nextLine[worker]) << "worker " << worker;
        ++nextLine[worker];
        auto [it, inserted] = threadIdOf.emplace(worker, match[1]);
        ASSERT_EQ(it->second, match[1].str()) << "one thread id per worker";
    }
    ASSERT_EQ(nextLine.size(), std::size_t{kThreads});
    for (const auto& [worker, count] : nextLine)
        EXPECT_EQ(count, kLinesPerThread) << worker;
    EXPECT_EQ(LinesWritten(), 1 + kThreads * kLinesPerThread);
}

} // namespace
