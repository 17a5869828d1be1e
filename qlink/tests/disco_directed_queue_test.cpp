// The paced directed disco requests on their own: a first batch at once, the rest a batch per
// timer turn on the I/O context, no target queued twice while it waits, a bound on the waiting,
// and nothing more once the owner is gone or the service stopped.

#include "discovery/directed_disco_queue.h"
#include "discovery/discovery_settings.h"
#include "discovery_test_support.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using Quenta::DirectedDiscoQueue;

class DirectedQueueTest : public ::testing::Test {
protected:
    void SetUp() override { driver.ioContext = &io; }

    static std::vector<std::pair<Address, uint16_t>> Targets(int from, int count)
    {
        std::vector<std::pair<Address, uint16_t>> out;
        for (int i = from; i < from + count; ++i)
            out.emplace_back(Ip("127.0.0.9"), static_cast<uint16_t>(10000 + i));
        return out;
    }

    asio::io_context io;
    RecordingQuentaDriver driver;
    Quenta::DiscoverySettings settings;
    std::vector<uint16_t> sent;
    DirectedDiscoQueue queue{&driver, settings, [this](const Address&, uint16_t port, const std::string& network) {
                                 EXPECT_EQ(network, "lo");
                                 sent.push_back(port);
                             }};
    std::shared_ptr<int> owner = std::make_shared<int>(0);
};

TEST_F(DirectedQueueTest, ABatchGoesAtOnceAndTheRestABatchPerTurnInOrder)
{
    queue.Enqueue(Targets(0, 120), "lo", owner);
    EXPECT_EQ(sent.size(), DirectedDiscoQueue::kBatch);
    EXPECT_EQ(queue.Pending(), 120 - DirectedDiscoQueue::kBatch);
    io.run();
    ASSERT_EQ(sent.size(), 120u);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], 10000 + i);
    EXPECT_EQ(queue.Pending(), 0u);
    // Idle again: the next call starts at once.
    queue.Enqueue(Targets(500, 1), "lo", owner);
    EXPECT_EQ(sent.size(), 121u);
}

TEST_F(DirectedQueueTest, AWaitingTargetIsNotQueuedTwiceAndTheWaitIsBounded)
{
    queue.Enqueue(Targets(0, 60), "lo", owner);
    ASSERT_EQ(queue.Pending(), 10u);
    // The first 50 went and may be asked again; the 10 still waiting are not queued twice.
    queue.Enqueue(Targets(0, 60), "lo", owner);
    EXPECT_EQ(queue.Pending(), 60u);
    queue.Enqueue(Targets(1000, static_cast<int>(DirectedDiscoQueue::kMaxPending) + 100), "lo", owner);
    EXPECT_EQ(queue.Pending(), DirectedDiscoQueue::kMaxPending);
    EXPECT_EQ(sent.size(), DirectedDiscoQueue::kBatch);
}

TEST_F(DirectedQueueTest, NothingMoreGoesOnceTheOwnerIsGone)
{
    queue.Enqueue(Targets(0, 120), "lo", owner);
    owner.reset();
    io.run();
    EXPECT_EQ(sent.size(), DirectedDiscoQueue::kBatch);
}

TEST_F(DirectedQueueTest, AStoppedServiceDropsWhatWaits)
{
    settings.stopped.store(true);
    queue.Enqueue(Targets(0, 10), "lo", owner);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(queue.Pending(), 0u);
}

} // namespace
} // namespace DiscoveryTest
