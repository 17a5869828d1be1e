// The refresh over real lists and loopback sockets: listeners follow the wishes both ways, each
// change is published and reported, reports come after the refresh's lock is released, and
// concurrent refreshes make one listener per network.

#include "driver/listener_refresh.h"
#include "listener_sockets_fixture.h"

#include <future>
#include <mutex>
#include <vector>

using namespace ListenerTest;

namespace {

class ListenerRefreshTest : public ListenerParts {
protected:
    Quenta::ListenerRefresh::Hooks Hooks()
    {
        return {[this] { ++beforeBinds; },
                [this](const std::vector<Quenta::NetworkInfo>& networks) {
                    std::lock_guard<std::mutex> lock(mutex);
                    published = networks.size();
                },
                [this](bool added, const std::string& address, uint16_t port) {
                    if (onReport)
                        onReport();
                    std::lock_guard<std::mutex> lock(mutex);
                    reports.push_back((added ? "+" : "-") + address + ":" + std::to_string(port));
                }};
    }
    std::vector<std::string> Reports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    void Want(uint16_t wanted)
    {
        bool refresh = false;
        ASSERT_EQ(lists.AddListener("127.0.0.1", wanted, refresh), 0);
    }

    std::atomic<int> beforeBinds{0};
    std::function<void()> onReport;
    std::mutex mutex;
    std::size_t published = 0;
    std::vector<std::string> reports;
    Quenta::ListenerRefresh refresher{lists, sockets, finalized, Hooks()};
    const uint16_t port = TestSupport::FreeLoopbackPort();
};

} // namespace

TEST_F(ListenerRefreshTest, ListenersFollowTheWishesBothWays)
{
    Want(port);
    refresher.Refresh();
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Reports(), (std::vector<std::string>{"+" + endpoint}));
    EXPECT_EQ(beforeBinds.load(), 1);
    EXPECT_EQ(sockets.TcpServerCount(), 1u);
    EXPECT_TRUE(lists.IsOwnEndpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    EXPECT_EQ(published, 1u);

    // Nothing changed: nothing opened or reported.
    refresher.Refresh();
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(sockets.TcpServerCount(), 1u);

    lists.RemoveListener("127.0.0.1", port);
    refresher.Refresh();
    EXPECT_EQ(Reports(), (std::vector<std::string>{"+" + endpoint, "-" + endpoint}));
    EXPECT_EQ(sockets.TcpServerCount(), 0u);
    EXPECT_EQ(lists.ListenedCount(), 0u);
    EXPECT_FALSE(lists.IsOwnEndpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    EXPECT_EQ(published, 0u);

    // Excluded: a direct Listen does not open it either.
    refresher.Listen("00:00:00:00:00:00", "lo", "127.0.0.1", port, "255.0.0.0", "", false);
    EXPECT_EQ(sockets.TcpServerCount(), 0u);
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(ListenerRefreshTest, ReportsComeAfterTheRefreshLockIsReleased)
{
    Want(port);
    // A report that waits for another refresh would never see it finish if the report ran
    // under the refresh's lock.
    std::future_status other = std::future_status::deferred;
    onReport = [&] {
        onReport = nullptr;
        auto second = std::async(std::launch::async, [&] { refresher.Refresh(); });
        other = second.wait_for(std::chrono::seconds(5));
    };
    refresher.Refresh();
    EXPECT_EQ(other, std::future_status::ready);
    EXPECT_EQ(sockets.TcpServerCount(), 1u);
}

TEST_F(ListenerRefreshTest, ConcurrentRefreshesMakeOneListenerPerNetwork)
{
    Want(port);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([this] { refresher.Refresh(); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sockets.TcpServerCount(), 1u);
    EXPECT_EQ(lists.ListenedCount(), 1u);
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(ListenerRefreshTest, NothingIsOpenedAfterTheShutDown)
{
    Want(port);
    finalized = true;
    refresher.Refresh();
    refresher.Listen("00:00:00:00:00:00", "lo", "127.0.0.1", port, "255.0.0.0", "", false);
    EXPECT_EQ(sockets.TcpServerCount(), 0u);
    EXPECT_TRUE(Reports().empty());
}
