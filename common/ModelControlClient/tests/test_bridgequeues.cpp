// The bridge's hand-over queues on their own: order, the batch limit, pushes from handlers and
// from other threads, and the high-water marks.

#include "bridge/bridgequeues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Veyra::BridgeQueues;
using Kind = BridgeQueues::Kind;

std::shared_ptr<Veyra::QueueMessage> Named(const std::string& name)
{
    return std::make_shared<Veyra::GoOnlineMessage>(name, false);
}

std::string NameOf(const BridgeQueues::Message& message)
{
    const auto* online = dynamic_cast<const Veyra::GoOnlineMessage*>(message.get());
    return online ? online->guid : std::string("?");
}

std::vector<std::string> DrainNames(BridgeQueues& queues, Kind kind)
{
    std::vector<std::string> names;
    queues.Drain(kind, [&](const BridgeQueues::Message& message) { names.push_back(NameOf(message)); });
    return names;
}

TEST(BridgeQueues, EachQueueKeepsItsOrderAndADrainStopsAtTheLimit)
{
    BridgeQueues queues;
    queues.SetBatchLimit(2);
    for (const char* name : {"r0", "r1", "r2", "r3", "r4"})
        queues.Push(Kind::Response, Named(name));
    queues.Push(Kind::Meter, Named("m0"));
    EXPECT_EQ(DrainNames(queues, Kind::Response), (std::vector<std::string>{"r0", "r1"}));
    EXPECT_EQ(DrainNames(queues, Kind::Response), (std::vector<std::string>{"r2", "r3"}));
    EXPECT_EQ(queues.Depth(Kind::Meter), 1u);
    EXPECT_EQ(DrainNames(queues, Kind::Response), (std::vector<std::string>{"r4"}));
    EXPECT_TRUE(DrainNames(queues, Kind::Response).empty());
    EXPECT_EQ(NameOf(queues.Pop(Kind::Meter)), "m0");
    EXPECT_FALSE(queues.Pop(Kind::Meter));
}

// The handler runs without the lock: a push from it neither deadlocks nor escapes the limit.
TEST(BridgeQueues, WhatAHandlerPushesCountsTowardTheSameDrain)
{
    BridgeQueues queues;
    queues.SetBatchLimit(3);
    queues.Push(Kind::Response, Named("a"));
    queues.Push(Kind::Response, Named("b"));
    std::vector<std::string> seen;
    const std::size_t handed = queues.Drain(Kind::Response, [&](const BridgeQueues::Message& message) {
        seen.push_back(NameOf(message));
        if (seen.size() <= 2)
            queues.Push(Kind::Response, Named("late" + std::to_string(seen.size())));
    });
    EXPECT_EQ(handed, 3u);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "late1"}));
    EXPECT_EQ(DrainNames(queues, Kind::Response), (std::vector<std::string>{"late2"}));
}

// A handler that throws ends the drain there; the messages behind its own wait, in order.
TEST(BridgeQueues, AHandlerThatThrowsLeavesTheRestQueued)
{
    BridgeQueues queues;
    for (const char* name : {"a", "b", "c", "d"})
        queues.Push(Kind::Response, Named(name));
    std::vector<std::string> seen;
    EXPECT_THROW(queues.Drain(Kind::Response,
                              [&](const BridgeQueues::Message& message) {
                                  seen.push_back(NameOf(message));
                                  if (seen.size() == 2)
                                      throw std::runtime_error("handler failed");
                              }),
                 std::runtime_error);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    queues.Push(Kind::Response, Named("e"));
    EXPECT_EQ(DrainNames(queues, Kind::Response), (std::vector<std::string>{"c", "d", "e"}));
}

std::shared_ptr<Veyra::MeterQueueMessage> Meter(const std::string& device,
                                                const std::vector<std::pair<std::string, std::string>>& values)
{
    auto meter = std::make_shared<Veyra::MeterQueueMessage>();
    meter->guid = device;
    meter->target = device;
    for (const auto& [path, value] : values) {
        meter->paths.push_back(path);
        meter->values.push_back(value);
    }
    return meter;
}

// A meter message as "device: path=value ...", any other by its name.
std::string MeterText(const BridgeQueues::Message& message)
{
    const auto* meter = dynamic_cast<const Veyra::MeterQueueMessage*>(message.get());
    if (!meter)
        return NameOf(message);
    std::string text = meter->target + ":";
    for (std::size_t i = 0; i < meter->paths.size(); ++i)
        text += " " + meter->paths[i] + "=" + (i < meter->values.size() ? meter->values[i] : "?");
    return text;
}

// A device's poll results that wait for the pump become one message in the place of the first,
// each path with its newest value; other devices' messages keep theirs and the order.
TEST(BridgeQueues, AMeterMessageMergesIntoItsDevicesWaitingOneWithTheNewestValues)
{
    BridgeQueues queues;
    queues.PushMeter(Meter("A", {{"/a", "1"}, {"/b", "1"}}));
    queues.PushMeter(Meter("B", {{"/a", "1"}}));
    queues.Push(Kind::Meter, Named("x"));
    queues.PushMeter(Meter("A", {{"/a", "2"}, {"/c", "2"}}));
    queues.PushMeter(Meter("A", {{"/b", "3"}}));
    EXPECT_EQ(queues.Depth(Kind::Meter), 3u);
    // Taken by the pump, a message takes nothing more: what comes meanwhile waits behind it.
    std::vector<std::string> seen;
    queues.Drain(Kind::Meter, [&](const BridgeQueues::Message& message) {
        seen.push_back(MeterText(message));
        if (seen.size() == 1) {
            queues.PushMeter(Meter("A", {{"/a", "4"}}));
            queues.PushMeter(Meter("A", {{"/a", "5"}}));
        }
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"A: /a=2 /b=3 /c=2", "B: /a=1", "x", "A: /a=5"}));
    EXPECT_EQ(queues.Depth(Kind::Meter), 0u);

    // Popped, the same: the next message of the device is a message of its own.
    queues.PushMeter(Meter("A", {{"/a", "6"}}));
    EXPECT_EQ(MeterText(queues.Pop(Kind::Meter)), "A: /a=6");
    queues.PushMeter(Meter("A", {{"/a", "7"}}));
    queues.PushMeter(Meter("A", {{"/a", "8"}}));
    EXPECT_EQ(DrainNames(queues, Kind::Meter).size(), 1u);
}

// A message that is not one value per path is left whole for the pump to refuse; nothing
// merges into it, nor it into another.
TEST(BridgeQueues, AnUnevenMeterMessageIsNotMerged)
{
    BridgeQueues queues;
    auto uneven = Meter("A", {{"/a", "1"}});
    uneven->values.clear();
    queues.PushMeter(uneven);
    queues.PushMeter(Meter("A", {{"/a", "2"}}));
    auto unevenToo = Meter("A", {{"/a", "3"}});
    unevenToo->paths.push_back("/b");
    queues.PushMeter(unevenToo);
    queues.PushMeter(nullptr);
    std::vector<std::string> seen;
    queues.Drain(Kind::Meter, [&](const BridgeQueues::Message& message) { seen.push_back(MeterText(message)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"A: /a=?", "A: /a=2", "A: /a=3 /b=?"}));
}

TEST(BridgeQueues, ANewHighIsToldOnceAndOnlyAboveEveryEarlierDepth)
{
    BridgeQueues queues;
    struct Step {
        int push;
        int pop;
        std::size_t told; // 0: nothing
    };
    const std::vector<Step> steps = {{3, 0, 3}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 0, 4}, {0, 4, 0}, {5, 0, 5}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        for (int n = 0; n < steps[i].push; ++n)
            queues.Push(Kind::Meter, Named("x"));
        for (int n = 0; n < steps[i].pop; ++n)
            queues.Pop(Kind::Meter);
        EXPECT_EQ(queues.NewHigh(Kind::Meter), steps[i].told) << "step " << i;
    }
    EXPECT_EQ(queues.NewHigh(Kind::Response), 0u); // each queue has its own mark
}

TEST(BridgeQueues, ALimitBelowOneIsOne)
{
    BridgeQueues queues;
    EXPECT_EQ(queues.BatchLimit(), BridgeQueues::kDefaultBatchLimit);
    queues.SetBatchLimit(0);
    EXPECT_EQ(queues.BatchLimit(), 1u);
    queues.Push(Kind::Response, Named("a"));
    queues.Push(Kind::Response, Named("b"));
    EXPECT_EQ(DrainNames(queues, Kind::Response), std::vector<std::string>{"a"});
}

// Driver threads push while the pump drains: every message comes out once, each thread's in the
// order it pushed them.
TEST(BridgeQueues, MessagesPushedFromManyThreadsWhileDrainingComeOutOnceInTheirOrder)
{
    BridgeQueues queues;
    queues.SetBatchLimit(7);
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&, t] {
            for (int n = 0; n < kEach; ++n)
                queues.Push(n % 2 ? Kind::Meter : Kind::Response, Named(std::to_string(t) + ":" + std::to_string(n)));
            ++done;
        });
    std::map<int, std::vector<int>> seen;
    std::size_t total = 0;
    const auto take = [&](const BridgeQueues::Message& message) {
        const std::string name = NameOf(message);
        const auto colon = name.find(':');
        ASSERT_NE(colon, std::string::npos);
        seen[std::stoi(name.substr(0, colon))].push_back(std::stoi(name.substr(colon + 1)));
        ++total;
    };
    while (done.load() < kThreads || queues.Depth(Kind::Response) + queues.Depth(Kind::Meter) > 0) {
        queues.Drain(Kind::Response, take);
        queues.Drain(Kind::Meter, take);
    }
    for (auto& producer : producers)
        producer.join();
    EXPECT_EQ(total, static_cast<std::size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        std::vector<int> evens;
        std::vector<int> odds;
        for (int n : seen[t])
            (n % 2 ? odds : evens).push_back(n);
        ASSERT_EQ(evens.size() + odds.size(), static_cast<std::size_t>(kEach)) << "thread " << t;
        EXPECT_TRUE(std::is_sorted(evens.begin(), evens.end())) << "thread " << t;
        EXPECT_TRUE(std::is_sorted(odds.begin(), odds.end())) << "thread " << t;
    }
}

} // namespace
