#include "Utils/utils.h"

#include "qttestapp.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

class RunOnMainThread : public ::testing::Test {
protected:
    void SetUp() override { CoreTest::EnsureGuiApp(); }
};

TEST_F(RunOnMainThread, AWorkerWaitsUntilTheTaskHasRunOnTheMainThread)
{
    QThread* const mainThread = QCoreApplication::instance()->thread();
    std::atomic<bool> returned{false};
    QThread* ranOn = nullptr;
    int result = 0;
    std::thread worker([&] {
        Utils::runOnMainThreadAndWait([&] {
            ranOn = QThread::currentThread();
            result = 7;
        });
        // What the task wrote is visible once the call returns.
        EXPECT_EQ(result, 7);
        returned = true;
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return returned.load();
    }));
    worker.join();
    EXPECT_EQ(ranOn, mainThread);
}

TEST_F(RunOnMainThread, TheWorkerIsBlockedWhileTheTaskRuns)
{
    std::atomic<bool> taskStarted{false};
    std::atomic<bool> releaseTask{false};
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        Utils::runOnMainThreadAndWait([&] {
            taskStarted = true;
            // Holds the main thread (as a modal dialog would) until the test lets go.
            while (!releaseTask)
                QThread::msleep(1);
        });
        returned = true;
    });
    // The task runs inside this turn of the main loop; a helper thread checks the worker meanwhile.
    std::atomic<bool> stillWaiting{false};
    std::thread watcher([&] {
        TestSupport::WaitFor([&] { return taskStarted.load(); });
        stillWaiting = !returned;
        releaseTask = true;
    });
    ASSERT_TRUE(TestSupport::WaitFor([&] {
        CoreTest::Pump();
        return returned.load();
    }));
    watcher.join();
    worker.join();
    EXPECT_TRUE(stillWaiting);
}

TEST_F(RunOnMainThread, OnTheMainThreadItRunsTheTaskBeforeReturning)
{
    int calls = 0;
    Utils::runOnMainThreadAndWait([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    CoreTest::Pump();
    EXPECT_EQ(calls, 1);
}

TEST_F(RunOnMainThread, AnEmptyTaskReturnsAtOnce)
{
    Utils::runOnMainThreadAndWait({});
    SUCCEED();
}

} // namespace
