// The bridge's poll groups on their own, over a real timer list on an I/O thread: filing a group,
// its timer and ticks, the results and defaults its callback hears, and what a device's loss, its
// return and a stop of the driver do to the groups.

#include "bridge/bridgepollgroups.h"

#include "testsupport/waitfor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Veyra::BridgePollGroups;

class PollGroups : public ::testing::Test {
protected:
    PollGroups() : thread([this] { io.run(); }) {}
    ~PollGroups() override
    {
        work.reset();
        io.stop();
        thread.join();
    }

    // What the result callbacks heard, as "simulated key: values".
    std::vector<std::string> Heard()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }
    Veyra::MeterData::ResultCallback Recorder()
    {
        return [this](const std::string& simulated, const char* key, const std::vector<std::string>& paths,
                      const std::vector<std::string>& values) {
            std::string line = simulated + " " + key + ":";
            for (std::size_t i = 0; i < paths.size() && i < values.size(); ++i)
                line += " " + paths[i] + "=" + values[i];
            std::lock_guard<std::mutex> lock(mutex);
            heard.push_back(line);
        };
    }

    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::thread thread;
    Veyra::BridgeTimers timers{io};
    std::atomic<bool> running{true};
    std::atomic<int> posted{0};
    std::atomic<int> ticks{0};
    std::mutex mutex;
    std::vector<std::string> heard;
    // Posted work is counted, not run: it needs a driver, and the tests here are of the groups.
    BridgePollGroups polls{timers,
                           [this](std::function<void(Quenta::IQuentaDriver&)>) {
                               ++posted;
                               return running.load();
                           },
                           [](const std::string&) { return std::shared_ptr<Quenta::IDevice>(); },
                           [this] { return running.load(); },
                           [this](const std::string&, const std::string&) { ++ticks; }};
    const BridgePollGroups::DefaultValue defaults = [](const std::string&, const std::string& path,
                                                       const std::string& format, std::string& value) {
        if (path == "/none")
            return false;
        value = "rest(" + format + ")";
        return true;
    };
};

TEST_F(PollGroups, AGroupIsFiledWithAReadyTimerAndTicksOnceStarted)
{
    EXPECT_FALSE(polls.Subscribe("{n}", "{s}", "", {"/m"}, Recorder(), "variant", 5, 1));
    EXPECT_FALSE(polls.Subscribe("{n}", "{s}", "_meters", {}, Recorder(), "variant", 5, 1));
    EXPECT_FALSE(polls.Subscribe("{n}", "{s}", "_meters", {"/m"}, nullptr, "variant", 5, 1));
    EXPECT_EQ(posted.load(), 0);
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/m"}, Recorder(), nullptr, 5, 1));
    EXPECT_EQ(posted.load(), 1); // the poll subscription goes to the device
    EXPECT_EQ(timers.Count(), 1u);
    int period = 0;
    bool polling = true;
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_EQ(period, 5);
    EXPECT_FALSE(polling);
    EXPECT_FALSE(polls.State("{n}_sensors", period, polling));

    EXPECT_TRUE(polls.StartPoll("{n}_meters", 2, false));
    EXPECT_FALSE(polls.StartPoll("{n}_meters", 0, false)); // runs already
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_EQ(period, 2);
    EXPECT_TRUE(polling);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return ticks.load() >= 2; }));
    EXPECT_TRUE(polls.StopPoll("{n}_meters"));
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_FALSE(polling);
    EXPECT_FALSE(polls.StopPoll("{unknown}_meters"));
}

TEST_F(PollGroups, ResultsAndDefaultsReachTheGroupsCallback)
{
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/none"}, Recorder(), "number", 5, 1));
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_quiet", {"/q"}, Recorder(), "number", 5, 0));
    Json::Value values(Json::arrayValue);
    values.append("-3.5");
    values.append(Json::Value(Json::objectValue)); // not a text: empty
    polls.OnResult("{n}_meters", values);
    polls.OnResult("{n}_gone", values);
    polls.OnResult(nullptr, values);
    polls.PublishDeviceDefaults("{n}", defaults); // only the group that asks for them
    polls.PublishDefaults("{n}_meters", nullptr); // no simulated device: nothing
    running = false;
    polls.OnResult("{n}_meters", values); // the driver stopped
    EXPECT_EQ(Heard(),
              (std::vector<std::string>{"{s} {n}_meters: /a=-3.5 /none=", "{s} {n}_meters: /a=rest(number) /none="}));
}

// A poll every 50 ms of meters that move ten times a second brings each value twice: only what
// changed since the group's last answer reaches the callback, so each value is pushed once. After
// the meters fell back to rest, or the device came back, the next answer is news again.
TEST_F(PollGroups, AnAnswerHandsOnOnlyTheValuesThatChanged)
{
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/b"}, Recorder(), "variant", 5, 1));
    const auto answer = [&](std::vector<const char*> texts) {
        Json::Value values(Json::arrayValue);
        for (const char* text : texts)
            values.append(text);
        polls.OnResult("{n}_meters", values);
    };
    answer({"1", "1"});
    answer({"1", "1"});
    answer({"2", "1"});
    answer({"2", "3"});
    answer({"2", "3"});
    polls.PublishDefaults("{n}_meters", defaults);
    answer({"2", "3"});
    polls.Restore("{n}", false);
    answer({"2", "3"});
    answer({"4"}); // not one value per path: handed on whole, for the pump to refuse
    answer({"2", "3"});
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/b"}, Recorder(), "variant", 5, 1));
    answer({"2", "3"}); // a group made again starts afresh
    EXPECT_EQ(Heard(), (std::vector<std::string>{
                           "{s} {n}_meters: /a=1 /b=1", "{s} {n}_meters: /a=2", "{s} {n}_meters: /b=3",
                           "{s} {n}_meters: /a=rest(variant) /b=rest(variant)", "{s} {n}_meters: /a=2 /b=3",
                           "{s} {n}_meters: /a=2 /b=3", "{s} {n}_meters: /a=4", "{s} {n}_meters: /a=2 /b=3"}));
}

TEST_F(PollGroups, AGroupListsThePathsItPolls)
{
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/b"}, Recorder(), "variant", 5, 1));
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_sensors", {"/t"}, Recorder(), "variant", 5, 1));
    ASSERT_TRUE(polls.Subscribe("{n}x", "{s}", "_meters", {"/x"}, Recorder(), "variant", 5, 1));
    struct Case {
        const char* guid;
        const char* path;
        bool listed;
    };
    for (const Case& c : {Case{"{n}", "/a", true}, Case{"{n}", "/b", true}, Case{"{n}", "/t", true},
                          Case{"{n}", "/x", false}, Case{"{n}x", "/x", true}, Case{"{n}x", "/a", false},
                          Case{"{o}", "/a", false}, Case{"", "/a", false}, Case{"{n}", "/c", false}})
        EXPECT_EQ(polls.Lists(c.guid, c.path), c.listed) << c.guid << " " << c.path;
    EXPECT_TRUE(polls.Remove("{n}", "_meters", true, nullptr));
    EXPECT_FALSE(polls.Lists("{n}", "/a"));
    EXPECT_TRUE(polls.Lists("{n}", "/t"));
}

TEST_F(PollGroups, RemovingAGroupEndsItAndItsMetersFallBackToRest)
{
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a"}, Recorder(), "variant", 5, 1));
    ASSERT_TRUE(polls.StartPoll("{n}_meters", 0, false));
    const int before = posted.load();
    // No driver: the timer stops, the group stays.
    EXPECT_TRUE(polls.Remove("{n}", "_meters", false, defaults));
    int period = 0;
    bool polling = true;
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_FALSE(polling);
    EXPECT_EQ(posted.load(), before);
    EXPECT_TRUE(Heard().empty());

    EXPECT_TRUE(polls.Remove("{n}", "_meters", true, defaults));
    EXPECT_EQ(posted.load(), before + 1); // the device's poll subscription ends
    EXPECT_FALSE(polls.State("{n}_meters", period, polling));
    EXPECT_EQ(timers.Count(), 0u);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"{s} {n}_meters: /a=rest(variant)"}));
    EXPECT_FALSE(polls.Remove("{n}", "_meters", true, defaults));
    EXPECT_FALSE(polls.Remove("{n}", nullptr, true, defaults));
}

TEST_F(PollGroups, ALostDeviceLosesItsTimersAndGetsThemBackWhenItReturns)
{
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a"}, Recorder(), "variant", 5, 1));
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_sensors", {"/t"}, Recorder(), "variant", 5, 1));
    ASSERT_TRUE(polls.Subscribe("{o}", "{p}", "_meters", {"/a"}, Recorder(), "variant", 5, 1));
    ASSERT_TRUE(polls.StartPoll("{n}_meters", 0, false));
    polls.Disable("{n}");
    EXPECT_EQ(timers.Count(), 1u);                         // only the other device's
    EXPECT_FALSE(polls.StartPoll("{n}_meters", 0, false)); // no timer to start
    int period = 0;
    bool polling = true;
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_FALSE(polling);

    const int before = posted.load();
    polls.Restore("{n}", false); // back, not polling yet: timers made ready, subscriptions posted
    EXPECT_EQ(posted.load(), before + 2);
    EXPECT_EQ(timers.Count(), 3u);
    EXPECT_TRUE(polls.StartPoll("{n}_sensors", 0, false));

    polls.EndRun();
    EXPECT_EQ(timers.Count(), 0u);
    ASSERT_TRUE(polls.State("{n}_sensors", period, polling)); // the groups outlive the run
    EXPECT_FALSE(polling);
    EXPECT_TRUE(polls.StartPoll("{n}_sensors", 0, true)); // a later run makes a new timer
    EXPECT_EQ(timers.Count(), 1u);
}

// A callback runs without the lock: it may ask the groups again, as the meter pump does.
TEST_F(PollGroups, ACallbackMayCallBackIn)
{
    bool asked = false;
    ASSERT_TRUE(polls.Subscribe(
        "{n}", "{s}", "_meters", {"/a"},
        [&](const std::string&, const char* key, const std::vector<std::string>&, const std::vector<std::string>&) {
            int period = 0;
            bool polling = false;
            asked = polls.State(key, period, polling);
        },
        "variant", 5, 1));
    polls.Deliver("{n}_meters", {"1"});
    EXPECT_TRUE(asked);
}

} // namespace
