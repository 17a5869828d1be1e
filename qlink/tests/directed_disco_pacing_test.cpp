// Directed disco requests to many devices leave in paced batches, each target once however often
// it is asked while it waits, and every one of them arrives.

#include "discovery/discovery_service.h"
#include "driver/driver_services.h"
#include "qlink_testsupport/device_loopback.h"

#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kAddresses = 100; // 127.0.0.2 .. 127.0.0.101
constexpr int kPorts = 5;

// Counts the datagrams arriving on one port of every loopback address.
class Counter {
public:
    Counter(boost::asio::io_context& io)
        : socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::address_v4::any(), 0))
    {
        Receive();
    }
    uint16_t Port() const { return socket.local_endpoint().port(); }
    std::atomic<int> received{0};

private:
    void Receive()
    {
        socket.async_receive_from(boost::asio::buffer(buffer), from,
                                  [this](boost::system::error_code error, std::size_t) {
                                      if (error)
                                          return;
                                      ++received;
                                      Receive();
                                  });
    }
    boost::asio::ip::udp::socket socket;
    boost::asio::ip::udp::endpoint from;
    char buffer[4096];
};

TEST(DirectedDisco, ManyTargetsAreAskedInPacedBatchesEachOnce)
{
    Quenta::DriverServiceFactories::SetDiscovery({});
    boost::asio::io_context io;
    std::vector<std::unique_ptr<Counter>> counters;
    for (int p = 0; p < kPorts; ++p)
        counters.push_back(std::make_unique<Counter>(io));
    std::thread receiving([&io] { io.run(); });

    DeviceTest::Node controller(DeviceTest::Tree("ctl-1", "0b6ef2d4-1c3a-4f5e-9d8c-7a6b5c4d3e2f"), "127.0.0.1");
    ASSERT_TRUE(controller.listening);
    const auto service = controller.Discovery();
    ASSERT_TRUE(service);
    service->SetPort(std::to_string(controller.port));
    const std::string network =
        controller.driver->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
    std::vector<std::pair<boost::asio::ip::address, uint16_t>> targets;
    const uint32_t first = boost::asio::ip::make_address_v4("127.0.0.2").to_uint();
    for (int a = 0; a < kAddresses; ++a)
        for (const auto& counter : counters)
            targets.emplace_back(boost::asio::ip::address_v4(first + static_cast<uint32_t>(a)), counter->Port());
    const std::size_t total = targets.size();

    service->SendDiscoRequestsTo(targets, network);
    // One batch left at once; the rest wait their turn.
    EXPECT_EQ(service->DirectedPending(), total - Quenta::DiscoveryService::kDirectedBatch);
    // Asked again while they wait: only the batch already sent is queued again, nothing twice.
    service->SendDiscoRequestsTo(targets, network);
    EXPECT_EQ(service->DirectedPending(), total);

    ASSERT_TRUE(TestSupport::WaitFor([&] { return service->DirectedPending() == 0; }, std::chrono::seconds(20)));
    const int expected = kAddresses * kPorts;
    // The first batch went twice; every other target once.
    const int repeatedFirstBatch = static_cast<int>(Quenta::DiscoveryService::kDirectedBatch);
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        int received = 0;
        for (const auto& counter : counters)
            received += counter->received.load();
        return received == expected + repeatedFirstBatch;
    }));
    int received = 0;
    for (const auto& counter : counters)
        received += counter->received.load();
    EXPECT_EQ(received, expected + repeatedFirstBatch);

    io.stop();
    receiving.join();
}

TEST(DirectedDisco, TheWaitingRequestsAreBounded)
{
    Quenta::DriverServiceFactories::SetDiscovery({});
    DeviceTest::Node controller(DeviceTest::Tree("ctl-1", "0b6ef2d4-1c3a-4f5e-9d8c-7a6b5c4d3e2f"), "127.0.0.1");
    const auto service = controller.Discovery();
    ASSERT_TRUE(service);
    std::vector<std::pair<boost::asio::ip::address, uint16_t>> targets;
    const uint32_t first = boost::asio::ip::make_address_v4("127.1.0.1").to_uint();
    for (uint32_t a = 0; a < Quenta::DiscoveryService::kMaxDirectedPending + 1000; ++a)
        targets.emplace_back(boost::asio::ip::address_v4(first + a), 9);
    service->SendDiscoRequestsTo(targets, "");
    EXPECT_LE(service->DirectedPending(), Quenta::DiscoveryService::kMaxDirectedPending);
}

} // namespace
