// The theme watch on its own: the reading of the desktop's answer, the poll that a subscription
// starts and the last unsubscription stops, and the callback that hears every change. The
// subscribers here have no client of the control API, as the shell bridge has none.

#include "systemthemewatch.h"

#include "testsupport/qttestapp.h"

#include "controlapi/clientmanager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

class SystemThemeWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        watch.SetSource([this]() -> std::optional<quint32> {
            return answer.load() < 0 ? std::nullopt : std::optional<quint32>(answer.load());
        });
        watch.SetCallback([this](bool dark) { heard.push_back(dark); });
        watch.SetPollInterval(10ms);
    }
    void TearDown() override { CoreTest::Pump(); }

    // Runs the event loop until the callback heard so many themes, for up to 5 s.
    bool WaitHeard(std::size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (heard.size() < count && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return heard.size() >= count;
    }

    ClientManager clients; // empty: nobody is a client
    SystemThemeWatch watch{clients};
    std::atomic<int> answer{1}; // "AppsUseLightTheme"; negative: the desktop gives no answer
    std::vector<bool> heard;
    const MessageInfo bridge{"", "FILE_MANAGEMENT"};
};

TEST_F(SystemThemeWatchTest, OnlyAnExplicitZeroIsTheDarkTheme)
{
    const std::vector<std::pair<int, bool>> cases{{1, false}, {0, true}, {-1, false}, {7, false}};
    for (const auto& [value, dark] : cases) {
        answer = value;
        EXPECT_EQ(watch.Read(), dark) << value;
    }
}

TEST_F(SystemThemeWatchTest, TheFirstSubscriptionStartsThePollAndTheLastOneLeavingStopsIt)
{
    EXPECT_FALSE(watch.IsPollRunning());
    watch.Subscribe(bridge);
    EXPECT_TRUE(watch.IsPollRunning());
    // Without a client nothing is told at once: the theme goes out on a change only.
    EXPECT_TRUE(heard.empty());

    answer = 0;
    ASSERT_TRUE(WaitHeard(1));
    EXPECT_EQ(heard, std::vector<bool>{true});
    answer = 1;
    ASSERT_TRUE(WaitHeard(2));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    watch.Unsubscribe(bridge);
    EXPECT_FALSE(watch.IsPollRunning());
    answer = 0;
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(heard.size(), 2u);
}

TEST_F(SystemThemeWatchTest, AConnectionThatGoesLeavesThePollRunning)
{
    watch.Subscribe(bridge);
    watch.RemoveObserver("gone");
    EXPECT_TRUE(watch.IsPollRunning());
    // A second subscription does not start a second poll: one change, one call.
    watch.Subscribe(bridge);
    answer = 0;
    ASSERT_TRUE(WaitHeard(1));
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(heard, std::vector<bool>{true});
}

TEST_F(SystemThemeWatchTest, AnUnsubscriptionWithoutSubscriptionChangesNothing)
{
    watch.Unsubscribe(bridge);
    EXPECT_FALSE(watch.IsPollRunning());
    EXPECT_TRUE(heard.empty());
}

// Qt's messages while the object lives; the handler may be called on any thread.
class QtMessages {
public:
    QtMessages() : previous(qInstallMessageHandler(&QtMessages::Keep)) {}
    ~QtMessages() { qInstallMessageHandler(previous); }
    static bool Has(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return std::any_of(lines().begin(), lines().end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    static void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
    }

private:
    static void Keep(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().push_back(message.toStdString());
    }
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static std::vector<std::string>& lines()
    {
        static std::vector<std::string> kept;
        return kept;
    }
    QtMessageHandler previous;
};

// The poll lives on the thread the subscription came on (the server's processing thread). Ended
// there before that thread ends, the watch goes later on another thread without Qt's warning that
// a timer was stopped from another thread; left running, it gets that warning.
TEST_F(SystemThemeWatchTest, StoppedOnItsThreadThePollLeavesNoTimerToAnother)
{
    QtMessages messages;
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stopped on its thread" : "left running");
        QtMessages::Clear();
        QThread processing;
        QObject anchor; // runs work on that thread
        anchor.moveToThread(&processing);
        processing.start();
        auto watched = std::make_unique<SystemThemeWatch>(clients);
        watched->SetSource([] { return std::optional<quint32>(1); });
        const auto onThread = [&](const std::function<void()>& work) {
            QMetaObject::invokeMethod(&anchor, work, Qt::BlockingQueuedConnection);
        };
        onThread([&] { watched->Subscribe(bridge); });
        onThread([&] { EXPECT_TRUE(watched->IsPollRunning()); });
        if (stopFirst)
            onThread([&] { watched->Stop(); });
        processing.quit();
        processing.wait();
        watched.reset();
        EXPECT_EQ(QtMessages::Has("Timers cannot be stopped from another thread"), !stopFirst);
    }
}

} // namespace
