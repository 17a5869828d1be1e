// The discovery requests on their own, over the discovery fake the bridge's tests use: each
// request reaches the service on the driver thread's turn, a set-IP reply is only heard for the
// MAC asked for (in any spelling), and locate reports go to the response queue while running.

#include "bridge/discoveryrequests.h"

#include "bridge_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::_;
using Veyra::DiscoveryRequests;

struct Fixture {
    ::testing::NiceMock<BridgeTest::MockDriver> driver;
    ::testing::NiceMock<BridgeTest::MockDiscovery> discovery;
    bool running = true;
    bool hasDiscovery = true;
    std::vector<std::function<void(Quenta::IQuentaDriver&)>> posted;
    std::vector<std::shared_ptr<Veyra::QueueMessage>> pushed;
    std::vector<std::string> replies;
    DiscoveryRequests requests{
        [this](std::function<void(Quenta::IQuentaDriver&)> work) {
            if (!running)
                return false;
            posted.push_back(std::move(work));
            return true;
        },
        [this]() -> Veyra::IDiscoveryControl* { return hasDiscovery ? &discovery : nullptr; },
        [this] { return running; },
        [this](const std::shared_ptr<Veyra::QueueMessage>& message) { pushed.push_back(message); },
        [this](const std::string& guid, const Quenta::NetworkSettings& reply) {
            replies.push_back(guid + " " + reply.ip);
        }};

    void RunPosted()
    {
        auto work = std::move(posted);
        posted.clear();
        for (auto& item : work)
            item(driver);
    }
};

TEST(DiscoveryRequests, RequestsReachTheServiceOnTheDriversTurn)
{
    Fixture fixture;
    EXPECT_CALL(fixture.discovery, SendDiscoRequest(30303)).Times(1);
    Quenta::LocateInfo sent;
    EXPECT_CALL(fixture.discovery, SendLocate(_)).WillOnce([&](Quenta::LocateInfo& info) { sent = info; });
    EXPECT_TRUE(fixture.requests.SendDisco(30303));
    EXPECT_TRUE(fixture.requests.Locate("{n}", "30"));
    fixture.RunPosted();
    EXPECT_EQ(sent.guid, "{n}");
    EXPECT_EQ(sent.timeout, "30");
    EXPECT_FALSE(sent.isReply);

    fixture.hasDiscovery = false; // the run ended before the turn came: nothing is sent
    EXPECT_TRUE(fixture.requests.SendDisco(30303));
    fixture.RunPosted();
    fixture.running = false;
    EXPECT_FALSE(fixture.requests.Locate("{n}", "0"));
}

TEST(DiscoveryRequests, ASetIpReplyIsHeardOnlyForTheMacAskedFor)
{
    Fixture fixture;
    Quenta::NetworkSettings asked;
    std::function<void(Quenta::NetworkSettings&)> reply;
    EXPECT_CALL(fixture.discovery, SetSetIpReplyCallback(_)).WillOnce([&](auto callback) { reply = callback; });
    EXPECT_CALL(fixture.discovery, SendSetIp(_)).WillOnce([&](Quenta::NetworkSettings& settings) { asked = settings; });
    ASSERT_TRUE(fixture.requests.SetIp("00-1A-2B-3C-4D-5E", false, "127.0.0.9", "255.0.0.0", "127.0.0.1", "{n}"));
    fixture.RunPosted();
    ASSERT_TRUE(reply);
    EXPECT_EQ(asked.mac, "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(asked.ip, "127.0.0.9");
    const struct {
        const char* mac;
        bool heard;
    } answers[] = {{"00:1a:2b:3c:4d:5e", true}, {"00:1A:2B:3C:4D:5E", true}, {"00:1a:2b:3c:4d:5f", false}, {"", false}};
    for (const auto& c : answers) {
        fixture.replies.clear();
        Quenta::NetworkSettings answer;
        answer.mac = c.mac;
        answer.ip = "127.0.0.9";
        reply(answer);
        EXPECT_EQ(fixture.replies.size(), c.heard ? 1u : 0u) << c.mac;
    }
    fixture.running = false;
    fixture.replies.clear();
    Quenta::NetworkSettings late;
    late.mac = "00:1a:2b:3c:4d:5e";
    reply(late);
    EXPECT_TRUE(fixture.replies.empty());
}

TEST(DiscoveryRequests, LocateReportsGoToTheResponseQueueWhileRunning)
{
    Fixture fixture;
    std::function<bool(Quenta::LocateInfo&)> report;
    EXPECT_CALL(fixture.discovery, SetLocateInfoCallback(_)).WillOnce([&](auto callback) { report = callback; });
    fixture.requests.HookLocateReplies(fixture.discovery);
    ASSERT_TRUE(report);
    Quenta::LocateInfo info;
    info.isReply = true;
    info.guid = "{n}";
    info.address = boost::asio::ip::make_address("127.0.0.7");
    info.port = 30303;
    EXPECT_TRUE(report(info));
    info.address = boost::asio::ip::address();
    EXPECT_TRUE(report(info));
    fixture.running = false;
    EXPECT_TRUE(report(info));
    ASSERT_EQ(fixture.pushed.size(), 2u);
    const auto* first = dynamic_cast<const Veyra::LocateResponseMessage*>(fixture.pushed[0].get());
    const auto* second = dynamic_cast<const Veyra::LocateResponseMessage*>(fixture.pushed[1].get());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->isLocate);
    EXPECT_EQ(first->info.guid, "{n}");
    EXPECT_EQ(first->info.ip, "127.0.0.7");
    EXPECT_EQ(first->info.port, 30303);
    EXPECT_TRUE(second->info.ip.empty());
}

} // namespace
