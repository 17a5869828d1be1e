// The model timer: steps what it holds, runs the watchdog over it, survives a failing step.
#include "client_test_support.h"

#include "impl/modeltimer.h"
#include "impl/xclient.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

using TestSupport::WaitFor;
using Veyra::ModelTimer;
using Veyra::xClient;

namespace {

// Counts the calls per record GUID; the timer thread writes, the test reads.
class CallCounts {
public:
    void note(const xClient& record)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++counts[record.info.guid];
    }
    // A GUID not seen yet reads as 0, because the map lookup inserts a zero count. That makes this
    // a write too, so it needs the lock as much as note does.
    int of(const std::string& guid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return counts[guid];
    }

private:
    std::mutex mutex;
    std::map<std::string, int> counts;
};

class ModelTimerTest : public ClientTest::ClientModelTest {
protected:
    // Nothing but the caller holds the new record, so its use count shows whether the timer still
    // keeps a reference.
    std::shared_ptr<xClient> record(const std::string& guid)
    {
        return std::make_shared<xClient>(guid, *context, "./storage", modelMutex);
    }

    Veyra::ModelMutex modelMutex;
    CallCounts steps;
    CallCounts watchdogs;
};

TEST_F(ModelTimerTest, AddedRecordsAreSteppedUntilTheyAreRemoved)
{
    // The watchdog period is so much longer than the step period of 2 that no watchdog round comes
    // due during the test.
    ModelTimer timer(
        2, 1000000, [&](xClient& r) { steps.note(r); }, [&](xClient& r) { watchdogs.note(r); });
    timer.start();
    const auto first = record("A");
    const auto second = record("B");
    timer.add(first);
    ASSERT_TRUE(WaitFor([&] { return steps.of("A") >= 3; }));
    timer.remove(first);
    timer.add(second);
    // Requests are taken in order: once B is stepped, A's removal was taken before.
    ASSERT_TRUE(WaitFor([&] { return steps.of("B") >= 1; }));
    const int stepsOfA = steps.of("A");
    // Four more steps of B give the timer time to step A again, if it still held it.
    ASSERT_TRUE(WaitFor([&] { return steps.of("B") >= 5; }));
    EXPECT_EQ(steps.of("A"), stepsOfA);
    EXPECT_EQ(watchdogs.of("A"), 0);
    timer.stop();
    // The timer let go of the records it held.
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(second.use_count(), 1);
}

TEST_F(ModelTimerTest, TheWatchdogRunsOverEveryRecordAtItsPeriod)
{
    ModelTimer timer(
        2, 10, [&](xClient& r) { steps.note(r); }, [&](xClient& r) { watchdogs.note(r); });
    timer.start();
    // The test keeps no reference to these two records, so the timer's own keeps them alive.
    timer.add(record("A"));
    timer.add(record("B"));
    ASSERT_TRUE(WaitFor([&] { return watchdogs.of("A") >= 2 && watchdogs.of("B") >= 2; }));
    // Five time steps to one watchdog round.
    EXPECT_GT(steps.of("A"), watchdogs.of("A"));
}

TEST_F(ModelTimerTest, AStepThatThrowsLeavesTheTimerRunning)
{
    // Only the step callback touches this flag, so it needs no lock. It is declared before the
    // timer because locals are destroyed in reverse order: the timer goes first.
    bool thrown = false;
    ModelTimer timer(
        2, 1000000,
        [&](xClient& r) {
            steps.note(r);
            if (!thrown) {
                thrown = true;
                throw std::runtime_error("step failed");
            }
        },
        [&](xClient& r) { watchdogs.note(r); });
    timer.start();
    timer.add(record("A"));
    EXPECT_TRUE(WaitFor([&] { return steps.of("A") >= 3; }));
}

TEST_F(ModelTimerTest, ACallbackMayQueueRequestsAndStopEndsWithRequestsLeft)
{
    const auto added = record("LATE");
    ModelTimer* self = nullptr;
    ModelTimer timer(
        2, 1000000,
        [&](xClient& r) {
            // The step is counted before the check, so the count is 1 exactly on A's first step
            // and LATE is queued once. The add comes from inside a callback, so the timer must not
            // hold its request lock while it calls out.
            steps.note(r);
            if (r.info.guid == "A" && steps.of("A") == 1)
                self->add(added);
        },
        [&](xClient& r) { watchdogs.note(r); });
    // Set before the start, because the callback uses the pointer as soon as A is stepped.
    self = &timer;
    timer.start();
    timer.add(record("A"));
    EXPECT_TRUE(WaitFor([&] { return steps.of("LATE") >= 1; }));
    timer.stop();
    // A request queued after the stop is never carried out, and a second stop must still return
    // with it left over.
    timer.add(record("AFTER"));
    timer.stop();
    EXPECT_EQ(steps.of("AFTER"), 0);
    EXPECT_EQ(added.use_count(), 1);
}

} // namespace
