// The termination signals' platform layer: each of SIGTERM, SIGINT and SIGHUP reaches the owner on
// the main thread's event loop instead of ending the process; the previous actions come back with
// the object; a second signal while the first is handled ends the process by its default action.

#include "testsupport/qttestapp.h"

#include "Platform/termination_signals.h"

#include "testsupport/childprocess.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr const char* ChildVariable = "MALVENT_TERMINATION_CHILD";

// The action the process has for the signal now.
void (*ActionOf(int signal))(int)
{
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

TEST(TerminationSignals, EachSignalReachesTheEventLoopOnceAndThePreviousActionReturns)
{
    CoreTest::EnsureGuiApp();
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(TerminationSignals::Name(number));
        void (*const before)(int) = ActionOf(number);
        std::vector<int> heard;
        bool onMainThread = false;
        {
            TerminationSignals handled([&](int received) {
                heard.push_back(received);
                onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            });
            ASSERT_TRUE(handled.IsInstalled());
            ASSERT_EQ(::raise(number), 0);
            // The process is still here: the handler only wrote into the pipe.
            EXPECT_TRUE(heard.empty());
            ASSERT_TRUE(TestSupport::WaitFor(
                [&] {
                    CoreTest::Pump();
                    return !heard.empty();
                },
                5s));
            for (int turn = 0; turn < 10; ++turn)
                CoreTest::Pump();
        }
        EXPECT_EQ(heard, std::vector<int>{number});
        EXPECT_TRUE(onMainThread);
        EXPECT_EQ(ActionOf(number), before);
    }
    EXPECT_EQ(TerminationSignals::Name(SIGUSR1), "signal " + std::to_string(SIGUSR1));
}

TEST(TerminationSignals, OnlyOneObjectHandlesThemAtATime)
{
    CoreTest::EnsureGuiApp();
    TerminationSignals first([](int) {});
    TerminationSignals second([](int) {});
    EXPECT_TRUE(first.IsInstalled());
    EXPECT_FALSE(second.IsInstalled());
}

// In a child of its own: the first SIGTERM is held for the event loop, which never turns here;
// the second ends the process by SIGTERM's default action.
TEST(TerminationSignalsChild, DISABLED_ASecondSignalEndsTheProcess)
{
    if (!std::getenv(ChildVariable))
        GTEST_SKIP() << "runs in a child process";
    CoreTest::EnsureGuiApp();
    TerminationSignals handled([](int) { std::_Exit(3); });
    ASSERT_TRUE(handled.IsInstalled());
    ::raise(SIGTERM);
    ::raise(SIGTERM);
    std::_Exit(4); // not reached
}

TEST(TerminationSignals, ASecondSignalEndsTheProcessByItsDefaultAction)
{
    TestSupport::TempFolder folder("malvent-signals");
    const pid_t child = CoreTest::SpawnSelf("TerminationSignalsChild.DISABLED_ASecondSignalEndsTheProcess",
                                            {std::string(ChildVariable) + "=1"}, (folder / "child.log").string());
    ASSERT_GT(child, 0);
    int status = 0;
    if (!TestSupport::WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60s)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end\n" << TestSupport::ReadFile(folder / "child.log");
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n"
                                                                    << TestSupport::ReadFile(folder / "child.log");
}

} // namespace
