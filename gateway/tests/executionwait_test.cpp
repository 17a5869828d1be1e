// Waiting for a device's reply: slices, time-outs, early replies and stale unlockers. A logged
// millisecond lasts a microsecond here; the tests count slices, never time.

#include "gateway_fixture.h"

#include "executionwait.h"

#include <thread>

using namespace GatewayTest;

namespace {
constexpr std::chrono::microseconds kUnit{1};
}

class ExecutionWaitTest : public GatewayFixture {};

TEST_F(ExecutionWaitTest, UnansweredWaitsRunTheirSlicesAndTimeOut)
{
    struct Row {
        int seconds;
        uint64_t slices;
        std::string started; // the start record's limit; empty: none
    };
    for (const Row& row : std::vector<Row>{{1, 1, "1000"}, {3, 1, "3000"}, {5, 2, "5000"}, {-1, 0, "-1000"}}) {
        SCOPED_TRACE(row.seconds);
        console.str("");
        auto wait = std::make_shared<ExecutionWait>("dev-w", kUnit);
        EXPECT_FALSE(wait->WaitForExecution(row.seconds));
        EXPECT_EQ(wait->Slices(), row.slices);
        EXPECT_TRUE(Logged("INFO FWUPGRADE: Wait for execution started. Max duration(ms): " + row.started +
                           " For device: dev-w"));
        EXPECT_TRUE(Logged("CRITICAL FWUPGRADE: Wait For Execution Timed out : Condition failed dev-w"));
    }
}

TEST_F(ExecutionWaitTest, AReplyFromAnotherThreadEndsTheWait)
{
    for (const int seconds : {0, 5}) {
        SCOPED_TRACE(seconds);
        // Long slices: only the reply can end this wait.
        auto wait = std::make_shared<ExecutionWait>("dev-r", std::chrono::milliseconds(1000));
        const auto unlock = wait->Arm();
        std::thread reply([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            unlock();
        });
        EXPECT_TRUE(wait->WaitForExecution(seconds));
        reply.join();
        EXPECT_FALSE(Mentions("Timed out"));
    }
}

TEST_F(ExecutionWaitTest, AReplyFasterThanTheWaitIsKept)
{
    auto wait = std::make_shared<ExecutionWait>("dev-e", std::chrono::milliseconds(1000));
    const auto unlock = wait->Arm(); // raised before the request goes out
    unlock();                        // the reply comes before the script waits
    EXPECT_TRUE(wait->WaitForExecution(0));
}

TEST_F(ExecutionWaitTest, UnlockersOfAnEndedWaitOrAGoneHostDoNothing)
{
    auto wait = std::make_shared<ExecutionWait>("dev-s", kUnit);
    const auto first = wait->Arm();
    EXPECT_FALSE(wait->WaitForExecution(1)); // the first request's reply never came in time
    const auto second = wait->Arm();
    first(); // ... and comes now: it must not end the second wait
    EXPECT_FALSE(wait->WaitForExecution(1));

    const auto late = wait->Arm();
    wait.reset();
    late(); // the host is gone: nothing to touch
}
