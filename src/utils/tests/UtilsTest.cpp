#include "utils.h"
#include "loadangularview.h"
#include "portrecoverymanager.h"

#include "testsupport/qttestapp.h"

#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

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

TEST(ShellUtils, FromUserInputFallsBackToAboutBlank)
{
    Utils utils;
    const QUrl blank = QUrl::fromUserInput("about:blank");
    ASSERT_TRUE(blank.isValid());
    EXPECT_EQ(utils.fromUserInput(QString()), blank);
    // Qt's reader gives no valid address for a lone percent sign.
    ASSERT_FALSE(QUrl::fromUserInput("%").isValid());
    EXPECT_EQ(utils.fromUserInput("%"), blank);
    // Anything else is exactly Qt's reading.
    for (const char* text : {"example.org", "/tmp/page.html", "http://127.0.0.1:9090/index.html?casPort=8090"})
        EXPECT_EQ(utils.fromUserInput(text), QUrl::fromUserInput(text)) << text;
    EXPECT_EQ(utils.fromUserInput("example.org"), QUrl("http://example.org"));
}

TEST(ShellUtils, TheShellReachesTheObjectsByTheirPointerTypes)
{
    Utils utils;
    LoadAngularView view;
    EXPECT_NE(QMetaType::fromName("Utils*").id(), 0);
    EXPECT_NE(QMetaType::fromName("LoadAngularView*").id(), 0);
}

TEST(ShellUtils, LoadAngularUIComponentEmitsOncePerCall)
{
    CoreTest::EnsureGuiApp();
    LoadAngularView view;
    int emitted = 0;
    QObject::connect(&view, &LoadAngularView::loadAngularView, [&] { ++emitted; });
    view.loadAngularUIComponent();
    EXPECT_EQ(emitted, 1);
    // As the shell calls it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&view, "loadAngularUIComponent"));
    EXPECT_EQ(emitted, 2);
}

TEST(ShellUtils, OneRecoveryObjectCarriesTheNewPort)
{
    CoreTest::EnsureGuiApp();
    PortRecoveryManager* manager = PortRecoveryManager::instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, PortRecoveryManager::instance());
    EXPECT_EQ(manager->parent(), nullptr);
    std::vector<int> ports;
    const auto connection = QObject::connect(manager, &PortRecoveryManager::recoveryPortAvailable,
                                             [&](int port) { ports.push_back(port); });
    emit manager->recoveryPortAvailable(41234);
    QObject::disconnect(connection);
    EXPECT_EQ(ports, std::vector<int>{41234});
}

} // namespace
