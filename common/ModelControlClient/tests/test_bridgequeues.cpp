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
#include <tuple>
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

// ---------------------------------------------------------------- publications

// A publication of one device: (object path, name, format, text) per value, objects in the order
// first named.
std::shared_ptr<Veyra::PublishedQueueMessage>
Published(const std::string& guid,
          const std::vector<std::tuple<std::string, std::string, std::string, std::string>>& values)
{
    Veyra::PublishedValues published;
    for (const auto& [path, name, format, text] : values) {
        auto object = std::find_if(published.objects.begin(), published.objects.end(),
                                   [&](const auto& kept) { return kept.path == path; });
        if (object == published.objects.end())
            object = published.objects.insert(published.objects.end(), Veyra::PublishedValues::Object{path, {}});
        object->values.push_back({name, format, text});
    }
    return std::make_shared<Veyra::PublishedQueueMessage>(guid, std::move(published));
}

// "G: /path/name(format)=text ..." of a publication, the GUID of a parameter change as "G: change",
// the name of a named message.
std::string Described(const BridgeQueues::Message& message)
{
    if (const auto* published = dynamic_cast<const Veyra::PublishedQueueMessage*>(message.get())) {
        std::string text = published->guid + ":";
        for (const auto& object : published->values.objects)
            for (const auto& value : object.values)
                text += " " + object.path + "/" + value.name + "(" + value.format + ")=" + value.text;
        return text;
    }
    if (const auto* change = dynamic_cast<const Veyra::ParamChangeQueueMessage*>(message.get()))
        return change->guid + ": change";
    return NameOf(message);
}

std::vector<std::string> DrainDescribed(BridgeQueues& queues, Kind kind)
{
    std::vector<std::string> seen;
    queues.Drain(kind, [&](const BridgeQueues::Message& message) { seen.push_back(Described(message)); });
    return seen;
}

// A parameter change of one device carrying (path, format, value) entries.
std::shared_ptr<Veyra::ParamChangeQueueMessage>
Change(const std::string& guid, const std::vector<std::tuple<std::string, std::string, std::string>>& entries)
{
    Quenta::ObjectParamContainer tree;
    for (const auto& [object, name, format] : entries) {
        Quenta::ContainerFormatValue values;
        values.AddContainer(name, "1", format.c_str(), false, false);
        tree.AddContainers(object, values);
    }
    return std::make_shared<Veyra::ParamChangeQueueMessage>(tree, guid);
}

// However many waves a device pushes while the pump is away, one publication of it waits, with
// the newest text of each path and format, the paths it did not carry before added; another
// device's keeps its own and its place. Once taken, a publication takes nothing more.
TEST(BridgeQueues, ADevicesPublicationsMergeWhileTheyWaitNewestTextPerPathAndFormat)
{
    BridgeQueues queues;
    queues.PushPublished(Published("A", {{"/Meters", "In", "number", "1"}, {"/Meters", "Out", "number", "1"}}));
    queues.PushPublished(Published("B", {{"/Meters", "In", "number", "1"}}));
    for (int wave = 2; wave <= 50; ++wave)
        queues.PushPublished(Published("A", {{"/Meters", "In", "number", std::to_string(wave)},
                                             {"/Meters", "Out", "number", std::to_string(wave)}}));
    queues.PushPublished(Published("A", {{"/Meters", "In", "norm", "0.5"}, {"/Amp", "Temp", "number", "40"}}));
    queues.PushPublished(Published("B", {{"/Meters", "In", "number", "2"}}));
    EXPECT_EQ(queues.Depth(Kind::Published), 2u);

    std::vector<std::string> seen;
    queues.Drain(Kind::Published, [&](const BridgeQueues::Message& message) {
        seen.push_back(Described(message));
        if (seen.size() == 1) // A is taken: its next wave waits behind B, as a message of its own
            queues.PushPublished(Published("A", {{"/Meters", "In", "number", "51"}}));
    });
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "A: /Meters/In(number)=50 /Meters/Out(number)=50 /Meters/In(norm)=0.5 /Amp/Temp(number)=40",
                        "B: /Meters/In(number)=2", "A: /Meters/In(number)=51"}));
    EXPECT_EQ(queues.Depth(Kind::Published), 0u);
    queues.PushPublished(Published("A", {{"/Meters", "In", "number", "52"}}));
    EXPECT_EQ(Described(queues.Pop(Kind::Published)), "A: /Meters/In(number)=52");
    queues.PushPublished(nullptr);
    EXPECT_FALSE(queues.Pop(Kind::Published));
}

// A parameter change of a device came after its waiting publication: the publication loses the
// values the change carries (path and format alike, the format in any letter case), keeps the
// others, and another device's publication keeps all of its own. Nothing else of the queues moves.
TEST(BridgeQueues, AParameterChangeTakesItsValuesOutOfTheDevicesWaitingPublication)
{
    BridgeQueues queues;
    queues.PushPublished(Published("A", {{"/Audio/Gain", "Level", "number", "-3"},
                                         {"/Audio/Gain", "Level", "norm", "0.4"},
                                         {"/Meters", "In", "number", "7"}}));
    queues.PushPublished(Published("B", {{"/Audio/Gain", "Level", "number", "-9"}}));
    queues.Push(Kind::Response, Change("A", {{"Audio/Gain", "Level", "Number"}}));
    queues.Push(Kind::Response, Change("C", {{"Audio/Gain", "Level", "number"}}));
    EXPECT_EQ(DrainDescribed(queues, Kind::Response), (std::vector<std::string>{"A: change", "C: change"}));
    EXPECT_EQ(DrainDescribed(queues, Kind::Published),
              (std::vector<std::string>{"A: /Audio/Gain/Level(norm)=0.4 /Meters/In(number)=7",
                                        "B: /Audio/Gain/Level(number)=-9"}));

    // A change that takes every value leaves an empty publication, which delivers nothing.
    queues.PushPublished(Published("A", {{"/Meters", "In", "number", "8"}}));
    queues.Push(Kind::Response, Change("A", {{"/Meters", "In", "number"}}));
    EXPECT_EQ(DrainDescribed(queues, Kind::Response), (std::vector<std::string>{"A: change"}));
    EXPECT_EQ(DrainDescribed(queues, Kind::Published), (std::vector<std::string>{"A:"}));
}

// Any other response (a device's connection, its discovery line, an answer to an exec) keeps its
// place after what the devices pushed before it: the waiting publications go ahead of it into
// the responses, in their order, and merge no more.
TEST(BridgeQueues, AnotherResponseTakesTheWaitingPublicationsAheadOfItself)
{
    BridgeQueues queues;
    queues.PushPublished(Published("A", {{"/Meters", "In", "number", "1"}}));
    queues.PushPublished(Published("B", {{"/Meters", "In", "number", "1"}}));
    queues.Push(Kind::Response, Named("A offline"));
    queues.PushPublished(Published("A", {{"/Meters", "In", "number", "2"}}));
    EXPECT_EQ(DrainDescribed(queues, Kind::Response),
              (std::vector<std::string>{"A: /Meters/In(number)=1", "B: /Meters/In(number)=1", "A offline"}));
    EXPECT_EQ(DrainDescribed(queues, Kind::Published), (std::vector<std::string>{"A: /Meters/In(number)=2"}));
    // Pushed as a publication through the plain push, the same as PushPublished.
    queues.Push(Kind::Published, Published("A", {{"/Meters", "In", "number", "3"}}));
    queues.Push(Kind::Published, Published("A", {{"/Meters", "In", "number", "4"}}));
    EXPECT_EQ(DrainDescribed(queues, Kind::Published), (std::vector<std::string>{"A: /Meters/In(number)=4"}));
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
