/*
 * Checks that sixteen threads logging at once lose no line and that each thread's lines keep their
 * order. The workers start together and log numbered lines through one shared core; the finished
 * file is then parsed back, with a map holding the next number expected from each worker.
 */
#include "LogTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

using namespace LogTest;

namespace {

using ManyThreads = CoreTest;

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
            // Spins until all workers have counted themselves in, so that they log at the same
            // time and not one after another.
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
        // A worker's entry starts at 0, so its lines must read 0, 1, 2 and so on; lines of
        // different workers may interleave freely.
        ASSERT_EQ(std::stoi(match[3]), nextLine[worker]) << "worker " << worker;
        ++nextLine[worker];
        auto [it, inserted] = threadIdOf.emplace(worker, match[1]);
        ASSERT_EQ(it->second, match[1].str()) << "one thread id per worker";
    }
    ASSERT_EQ(nextLine.size(), std::size_t{kThreads});
    for (const auto& [worker, count] : nextLine)
        EXPECT_EQ(count, kLinesPerThread) << worker;
    // The opening notice counts as a line, the header does not: 1 + 16 x 3000 = 48001.
    EXPECT_EQ(LinesWritten(), 1 + kThreads * kLinesPerThread);
}

} // namespace
