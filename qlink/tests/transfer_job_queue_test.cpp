// The queue of waiting transfer jobs: how requests merge into jobs, what a repeated request
// replaces, and which job may start while some devices are busy.

#include "services/transfer_job_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Quenta;

// The devices of each job, in queue order, as "file:blocksize:dev,dev".
std::vector<std::string> Shape(TransferJobList jobs)
{
    std::vector<std::string> out;
    for (const auto& job : jobs) {
        std::string text = job->localPath + ":" + std::to_string(job->blockSize) + ":";
        for (const auto& item : job->items)
            text += item->deviceKey + (item == job->items.back() ? "" : ",");
        out.push_back(text);
    }
    return out;
}

TEST(TransferJobQueue, RequestsMergeIntoOneJobPerFileAndBlockSize)
{
    TransferJobQueue queue;
    EXPECT_TRUE(queue.Add({"a", "b"}, {{"/f", "/r"}}, 512, nullptr, 0, "").empty());
    EXPECT_TRUE(queue.Add({"c"}, {{"/f", "/r2"}}, 512, nullptr, 0, "").empty());
    EXPECT_TRUE(queue.Add({"d"}, {{"/f", "/r"}}, 1024, nullptr, 0, "").empty());
    EXPECT_TRUE(queue.Add({"a"}, {{"/f", "/other"}}, 512, nullptr, 0, "").empty()); // a already takes /f
    EXPECT_TRUE(queue.Add({"a"}, {{"/f", "/r"}}, 512, nullptr, 1, "").empty());     // a get is another job
    EXPECT_EQ(queue.Count(), 4u);
    const std::vector<std::string> expected{"/f:512:a,b,c", "/f:1024:d", "/f:512:a", "/f:512:a"};
    EXPECT_EQ(Shape(queue.TakeAll()), expected);
    EXPECT_EQ(queue.Count(), 0u);
}

TEST(TransferJobQueue, ARepeatedRequestReplacesTheWaitingItemAndHandsBackItsCompletion)
{
    TransferJobQueue queue;
    std::vector<std::string> told;
    auto completion = [&](const std::string& name) {
        return TransferCompletion([&told, name](bool, const std::string&) { told.push_back(name); });
    };
    queue.Add({"a", "b"}, {{"/f", "/r"}}, 512, completion("first"), 0, "");
    const std::vector<TransferCompletion> replaced = queue.Add({"b"}, {{"/f", "/r"}}, 512, completion("second"), 0, "");
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_TRUE(told.empty()); // the caller tells them, outside the queue's lock
    replaced[0](false, "replaced");
    EXPECT_EQ(told, std::vector<std::string>{"first"});
    EXPECT_EQ(Shape(queue.TakeAll()), std::vector<std::string>{"/f:512:a,b"});
    // A request that replaces every item of a job leaves no empty job behind.
    queue.Add({"a"}, {{"/g", "/r"}}, 512, nullptr, 0, "");
    EXPECT_TRUE(queue.Add({"a"}, {{"/g", "/r"}}, 1024, nullptr, 0, "").empty());
    EXPECT_EQ(Shape(queue.TakeAll()), std::vector<std::string>{"/g:1024:a"});
}

TEST(TransferJobQueue, ABareLocalNameIsTakenUnderTheRoot)
{
    TransferJobQueue queue;
    queue.Add({"a"}, {{"name.bin", "/r"}, {"sub/name.bin", "/r"}, {"other.bin", "/r"}}, 512, nullptr, 0, "/root");
    queue.Add({"a"}, {{"plain.bin", "/r"}}, 512, nullptr, 0, "");
    const std::vector<std::string> expected{"/root/name.bin:512:a", "sub/name.bin:512:a", "/root/other.bin:512:a",
                                            "plain.bin:512:a"};
    EXPECT_EQ(Shape(queue.TakeAll()), expected);
}

TEST(TransferJobQueue, ABusyDeviceHoldsBackOnlyItsOwnJobs)
{
    struct Case {
        std::set<std::string> busy;
        std::string taken; // the first file taken, "" for none
    };
    // Waiting: /1 for a, /2 for a and b, /3 for c, /4 for b.
    const Case cases[] = {
        {{}, "/1"},    {{"a"}, "/3"},    // /2 waits behind a; /4 waits behind /2's b
        {{"c"}, "/1"}, {{"a", "c"}, ""}, // /4's b is held by /2, which waits for a
        {{"b"}, "/1"}, {{"x"}, "/1"},
    };
    for (const Case& c : cases) {
        TransferJobQueue queue;
        queue.Add({"a"}, {{"/1", "/r"}}, 512, nullptr, 0, "");
        queue.Add({"a", "b"}, {{"/2", "/r"}}, 512, nullptr, 0, "");
        queue.Add({"c"}, {{"/3", "/r"}}, 512, nullptr, 0, "");
        queue.Add({"b"}, {{"/4", "/r"}}, 512, nullptr, 0, "");
        const auto job = queue.TakeNextStartable({c.busy.begin(), c.busy.end()});
        EXPECT_EQ(job ? job->localPath : std::string(), c.taken) << c.busy.size();
        EXPECT_EQ(queue.Count(), job ? 3u : 4u);
    }
}

TEST(TransferJobQueue, JobsAreTakenInTheOrderAsked)
{
    TransferJobQueue queue;
    queue.Add({"a"}, {{"/1", "/r"}, {"/2", "/r"}}, 512, nullptr, 1, "");
    std::vector<std::string> order;
    while (auto job = queue.TakeNextStartable({}))
        order.push_back(job->localPath);
    EXPECT_EQ(order, (std::vector<std::string>{"/1", "/2"}));
    EXPECT_FALSE(queue.TakeNextStartable({}));
}

TEST(TransferJobQueue, ThreadsAddWhileTheIoThreadTakes)
{
    TransferJobQueue queue;
    std::atomic<int> taken{0};
    std::atomic<bool> adding{true};
    std::thread io([&] {
        while (adding.load() || queue.Count() > 0)
            if (queue.TakeNextStartable({}))
                ++taken;
    });
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&queue, t] {
            for (int i = 0; i < 200; ++i)
                queue.Add({"d" + std::to_string(t)}, {{"/f" + std::to_string(t) + "-" + std::to_string(i), "/r"}}, 512,
                          nullptr, 0, "");
        });
    for (auto& caller : callers)
        caller.join();
    adding = false;
    io.join();
    EXPECT_EQ(taken.load(), 600);
}

} // namespace
