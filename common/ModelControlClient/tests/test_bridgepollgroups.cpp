// The bridge's poll groups on their own, over a real timer list on an I/O thread: filing a group,
// its ticks from the one timer of its period, the results and defaults its callback hears, and
// what a device's loss, its return and a stop of the driver do to the groups.

#include "bridge/bridgepollgroups.h"

#include "testsupport/waitfor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>
#include <random>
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
    int TicksOf(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = tickedKeys.find(key);
        return found == tickedKeys.end() ? 0 : found->second;
    }
    // The device's answer to the "_meters" group's poll, its values as texts.
    void AnswerMeters(const std::vector<const char*>& texts)
    {
        Json::Value values(Json::arrayValue);
        for (const char* text : texts)
            values.append(text);
        polls.OnResult("{n}_meters", values);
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
    std::map<std::string, int> tickedKeys; // polls by group key
    // Posted work is counted, not run: it needs a driver, and the tests here are of the groups.
    BridgePollGroups polls{timers,
                           [this](std::function<void(Quenta::IQuentaDriver&)>) {
                               ++posted;
                               return running.load();
                           },
                           [](const std::string&) { return std::shared_ptr<Quenta::IDevice>(); },
                           [this] { return running.load(); },
                           [this](const std::string&, const std::string& key) {
                               ++ticks;
                               std::lock_guard<std::mutex> lock(mutex);
                               ++tickedKeys[key];
                           }};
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
    EXPECT_EQ(posted.load(), 1);   // the poll subscription goes to the device
    EXPECT_EQ(timers.Count(), 0u); // no timer runs for a group that does not poll
    int period = 0;
    bool polling = true;
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_EQ(period, 5);
    EXPECT_FALSE(polling);
    EXPECT_FALSE(polls.State("{n}_sensors", period, polling));

    EXPECT_TRUE(polls.StartPoll("{n}_meters", 2, false));
    EXPECT_FALSE(polls.StartPoll("{n}_meters", 0, false)); // runs already
    EXPECT_EQ(timers.Count(), 1u);
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_EQ(period, 2);
    EXPECT_TRUE(polling);
    EXPECT_TRUE(TestSupport::WaitFor([&] { return ticks.load() >= 2; }));
    EXPECT_TRUE(polls.StopPoll("{n}_meters"));
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_FALSE(polling);
    EXPECT_EQ(timers.Count(), 0u); // the period's timer went with its last group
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
    AnswerMeters({"1", "1"});
    AnswerMeters({"1", "1"});
    AnswerMeters({"2", "1"});
    AnswerMeters({"2", "3"});
    AnswerMeters({"2", "3"});
    polls.PublishDefaults("{n}_meters", defaults);
    AnswerMeters({"2", "3"});
    polls.Restore("{n}", false);
    AnswerMeters({"2", "3"});
    AnswerMeters({"4"}); // not one value per path: handed on whole, for the pump to refuse
    AnswerMeters({"2", "3"});
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/b"}, Recorder(), "variant", 5, 1));
    AnswerMeters({"2", "3"}); // a group made again starts afresh
    EXPECT_EQ(Heard(), (std::vector<std::string>{
                           "{s} {n}_meters: /a=1 /b=1", "{s} {n}_meters: /a=2", "{s} {n}_meters: /b=3",
                           "{s} {n}_meters: /a=rest(variant) /b=rest(variant)", "{s} {n}_meters: /a=2 /b=3",
                           "{s} {n}_meters: /a=2 /b=3", "{s} {n}_meters: /a=4", "{s} {n}_meters: /a=2 /b=3"}));
}

// Values are compared with the last answer's before their texts are made: a value that reads the
// same but is held apart (0.0 and -0.0, 1 and 1.0) is news; the same text in another type is not.
TEST_F(PollGroups, AnAnswerIsComparedByItsValuesAndHandedOnInTheLibrarysTexts)
{
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/b"}, Recorder(), "variant", 5, 1));
    struct Case {
        Json::Value a, b;
        const char* heard; // "" when nothing changed
    };
    Json::Value list(Json::arrayValue);
    list.append(1);
    const std::vector<Case> cases = {
        {0.0, "x", "/a=0.0 /b=x"},
        {0.0, "x", ""},
        {-0.0, "x", "/a=-0.0"},
        {-0.0, Json::Value(), "/b="},
        {Json::Value(-0.0), Json::Value(Json::nullValue), ""},
        {Json::Value(Json::Int64(1)), "", "/a=1"}, // a null and an empty text read the same
        {Json::Value(Json::UInt64(1)), "", ""},    // a whole number of another type reads the same
        {"1", "", ""},                             // and so does its text
        {1.0, true, "/a=1.0 /b=true"},
        {0.51229999999999998, true, "/a=0.51229999999999998"},
        {0.5123, false, "/b=false"}, // the same double written shorter
        {1e21, list, "/a=1e+21 /b="},
        {1e21, list, ""}, // a list reads "" like the last one
    };
    std::size_t heardBefore = 0;
    for (const Case& c : cases) {
        Json::Value values(Json::arrayValue);
        values.append(c.a);
        values.append(c.b);
        polls.OnResult("{n}_meters", values);
        const auto heardNow = Heard();
        if (*c.heard) {
            ASSERT_EQ(heardNow.size(), heardBefore + 1) << c.heard;
            EXPECT_EQ(heardNow.back(), std::string("{s} {n}_meters: ") + c.heard);
        } else {
            EXPECT_EQ(heardNow.size(), heardBefore) << heardNow.back();
        }
        heardBefore = heardNow.size();
    }
}

// The text of a double is the JSON library's own, for every kind of double a device may send.
TEST(PollValueText, IsTheJsonLibrarysTextOfEveryScalar)
{
    std::vector<Json::Value> values = {0.0,
                                       -0.0,
                                       1.0,
                                       -1.0,
                                       0.1,
                                       0.5123,
                                       1.0 / 3,
                                       123456789012345678.0,
                                       1e21,
                                       1e22,
                                       1e-5,
                                       1e-7,
                                       5e-324,
                                       1.7976931348623157e308,
                                       -2.5e-310,
                                       std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN(),
                                       Json::Value(Json::Int64(-7)),
                                       Json::Value(Json::UInt64(18446744073709551615ULL)),
                                       true,
                                       "text",
                                       Json::Value()};
    std::mt19937_64 random(139);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t bits = random();
        double number = 0;
        std::memcpy(&number, &bits, sizeof number);
        values.emplace_back(number);
        values.emplace_back(std::ldexp(static_cast<double>(bits % 100000), -static_cast<int>(bits % 40)));
    }
    for (const Json::Value& value : values)
        ASSERT_EQ(Veyra::PollValueText(value), value.asString()) << value.type();
    EXPECT_EQ(Veyra::PollValueText(Json::Value(Json::arrayValue)), "");
    EXPECT_EQ(Veyra::PollValueText(Json::Value(Json::objectValue)), "");
}

// The lists a callback is handed are its own: one that takes them away leaves the group's paths
// and its last answer as they were, for the next answer, the next defaults and a changed group.
TEST_F(PollGroups, ACallbackMayKeepTheListsItIsHanded)
{
    std::vector<std::vector<std::string>> kept;
    const auto keeper = [&](const std::string&, const char*, std::vector<std::string> paths,
                            std::vector<std::string> values) {
        paths.insert(paths.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
        kept.push_back(std::move(paths));
    };
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/b"}, keeper, "variant", 5, 1));
    AnswerMeters({"1", "1"});
    AnswerMeters({"2", "1"});
    polls.Deliver("{n}_meters", {"x", "y"});
    AnswerMeters({"2", "5"});
    AnswerMeters({"2", "5"});
    polls.PublishDefaults("{n}_meters", defaults);
    // The group changed between a poll and its answer: an answer of the old length is refused
    // whole by the pump, and the new group's first answer of its own length is news.
    ASSERT_TRUE(polls.Subscribe("{n}", "{s}", "_meters", {"/a", "/b", "/c"}, keeper, "variant", 5, 1));
    AnswerMeters({"2", "5"});
    AnswerMeters({"2", "5", "6"});
    EXPECT_EQ(kept, (std::vector<std::vector<std::string>>{{"/a", "/b", "1", "1"},
                                                           {"/a", "2"},
                                                           {"/a", "/b", "x", "y"},
                                                           {"/b", "5"},
                                                           {"/a", "/b", "rest(variant)", "rest(variant)"},
                                                           {"/a", "/b", "/c", "2", "5"},
                                                           {"/a", "/b", "/c", "2", "5", "6"}}));
    EXPECT_TRUE(polls.Lists("{n}", "/c"));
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
    ASSERT_TRUE(polls.StartPoll("{o}_meters", 0, false));
    EXPECT_EQ(timers.Count(), 1u); // one period, one timer
    polls.Disable("{n}");
    int period = 0;
    bool polling = false;
    ASSERT_TRUE(polls.State("{o}_meters", period, polling));
    EXPECT_TRUE(polling);                                  // the other device polls on
    EXPECT_EQ(timers.Count(), 1u);                         // on the period's timer
    EXPECT_FALSE(polls.StartPoll("{n}_meters", 0, false)); // no timer to start
    ASSERT_TRUE(polls.State("{n}_meters", period, polling));
    EXPECT_FALSE(polling);

    const int before = posted.load();
    polls.Restore("{n}", false); // back, not polling yet: timers made ready, subscriptions posted
    EXPECT_EQ(posted.load(), before + 2);
    EXPECT_TRUE(polls.StartPoll("{n}_sensors", 0, false));
    EXPECT_EQ(timers.Count(), 1u); // the period's one timer polls both devices

    polls.EndRun();
    EXPECT_EQ(timers.Count(), 0u);
    ASSERT_TRUE(polls.State("{n}_sensors", period, polling)); // the groups outlive the run
    EXPECT_FALSE(polling);
    EXPECT_FALSE(polls.StartPoll("{o}_meters", 0, false)); // its timer went with the run
    EXPECT_TRUE(polls.StartPoll("{n}_sensors", 0, true));  // a later run makes a new timer
    EXPECT_EQ(timers.Count(), 1u);
}

// The groups that poll are polled from one timer a period: every group of it at each tick, a
// thousand devices' groups waking the driver thread once a period instead of once a group. A
// stopped group, or a lost device's, is polled no more while the others carry on; a group made
// anew in place of one that polls does not poll until started.
TEST_F(PollGroups, OneTimerAPeriodPollsEveryGroupOfItUntilItStops)
{
    constexpr int kDevices = 40;
    const auto guid = [](int i) { return "{d" + std::to_string(i) + "}"; };
    for (int i = 0; i < kDevices; ++i) {
        ASSERT_TRUE(polls.Subscribe(guid(i), "{s}", "_meters", {"/m"}, Recorder(), "variant", 2, 1));
        ASSERT_TRUE(polls.Subscribe(guid(i), "{s}", "_sensors", {"/t"}, Recorder(), "variant", 20, 1));
        ASSERT_TRUE(polls.StartPoll(guid(i) + "_meters", 0, false));
        ASSERT_TRUE(polls.StartPoll(guid(i) + "_sensors", 0, false));
    }
    EXPECT_EQ(timers.Count(), 2u);
    const auto allPolled = [&](int times) {
        for (int i = 0; i < kDevices; ++i)
            if (TicksOf(guid(i) + "_meters") < times || TicksOf(guid(i) + "_sensors") < times)
                return false;
        return true;
    };
    ASSERT_TRUE(TestSupport::WaitFor([&] { return allPolled(3); }));
    // The shorter period is due whenever the longer one is: never polled less often.
    for (int i = 0; i < kDevices; ++i)
        EXPECT_GE(TicksOf(guid(i) + "_meters"), TicksOf(guid(i) + "_sensors")) << guid(i);

    EXPECT_TRUE(polls.StopPoll(guid(0) + "_meters"));
    polls.Disable(guid(1));
    ASSERT_TRUE(polls.Subscribe(guid(2), "{s}", "_meters", {"/m"}, Recorder(), "variant", 2, 1));
    int period = 0;
    bool polling = true;
    ASSERT_TRUE(polls.State(guid(2) + "_meters", period, polling));
    EXPECT_FALSE(polling);
    // A tick that had begun may still finish: at most one poll after the stop.
    const int stopped[] = {TicksOf(guid(0) + "_meters"), TicksOf(guid(1) + "_meters"), TicksOf(guid(1) + "_sensors"),
                           TicksOf(guid(2) + "_meters")};
    const int other = TicksOf(guid(3) + "_meters");
    const int sensors = TicksOf(guid(0) + "_sensors");
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        return TicksOf(guid(3) + "_meters") >= other + 10 && TicksOf(guid(0) + "_sensors") > sensors;
    })); // its sensors poll on
    EXPECT_LE(TicksOf(guid(0) + "_meters"), stopped[0] + 1);
    EXPECT_LE(TicksOf(guid(1) + "_meters"), stopped[1] + 1);
    EXPECT_LE(TicksOf(guid(1) + "_sensors"), stopped[2] + 1);
    EXPECT_LE(TicksOf(guid(2) + "_meters"), stopped[3] + 1);

    for (int i = 0; i < kDevices; ++i)
        polls.StopPoll(guid(i) + "_meters");
    EXPECT_EQ(timers.Count(), 1u); // the sensors' period alone
    for (int i = 0; i < kDevices; ++i)
        EXPECT_TRUE(polls.Remove(guid(i), "_sensors", true, nullptr));
    EXPECT_EQ(timers.Count(), 0u);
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
