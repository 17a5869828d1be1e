// The theme watch on its own: the reading of the desktop's answer, the poll that a subscription
// starts and the last unsubscription stops, and the callback that hears every change. The
// subscribers here have no client of the control API, as the shell bridge has none.

#include "systemthemewatch.h"

#include "testsupport/qttestapp.h"

#include "controlapi/clientmanager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <optional>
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

} // namespace
