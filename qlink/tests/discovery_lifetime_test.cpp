// The parts' timers and callbacks against the service's end: a service destroyed with its
// maintenance timer and its paced directed requests pending runs nothing more, and a device
// that outlives the service reports its changes to nobody. Run under the sanitizer builds too.

#include "discovery_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace DiscoveryTest {
namespace {

class LifetimeTest : public DiscoveryFixture {
protected:
    // Waits until the I/O thread has run what was queued before this call.
    void Drain()
    {
        std::promise<void> ran;
        asio::post(io, [&] { ran.set_value(); });
        ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
};

TEST_F(LifetimeTest, AServiceGoneWithItsTimersPendingRunsNothingMore)
{
    driver.ioContext = &io;
    auto clockCalls = std::make_shared<std::atomic<int>>(0);
    service->SetClock([clockCalls] {
        clockCalls->fetch_add(1);
        return int64_t{1000};
    });
    std::vector<std::pair<Address, uint16_t>> targets;
    for (int i = 0; i < 3 * static_cast<int>(Quenta::DiscoveryService::kDirectedBatch); ++i)
        targets.emplace_back(Ip("127.0.0.9"), static_cast<uint16_t>(20000 + i));
    // Both start on this thread and leave a timer waiting on the I/O thread.
    asio::post(io, [this, targets] {
        service->StartMaintenance();
        service->SendDiscoRequestsTo(targets, "lo");
    });
    Drain();
    EXPECT_GT(clockCalls->load(), 0);
    EXPECT_EQ(service->DirectedPending(), 2 * Quenta::DiscoveryService::kDirectedBatch);
    const std::size_t sentBefore = driver.Sent("to").size();

    // Destroyed on the I/O thread between two turns: the cancelled waits find no owner.
    std::weak_ptr<Quenta::DiscoveryService> weak = service;
    asio::post(io, [this] { service.reset(); });
    Drain();
    EXPECT_TRUE(weak.expired());
    const int callsAtEnd = clockCalls->load();
    Drain();
    EXPECT_EQ(clockCalls->load(), callsAtEnd);
    EXPECT_EQ(driver.Sent("to").size(), sentBefore);
}

TEST_F(LifetimeTest, ADeviceOutlivingTheServiceReportsToNobody)
{
    boost::uuids::uuid id{};
    ASSERT_TRUE(Quenta::DiscoveryService::ParseGuid(kGuidA, id));
    Quenta::DeviceInfo info(id);
    info.values.name = "Left";
    info.values.classname = "ab.cd";
    int heard = 0;
    service->AddStateListener(Quenta::IDeviceList::StateListener([&](auto, DeviceNetState) { ++heard; }));
    const auto device = std::dynamic_pointer_cast<RecordingDeviceImpl>(service->AddDiscoveredDevice(info));
    ASSERT_TRUE(device);
    driver.RunPosted();
    EXPECT_EQ(heard, 1);

    service.reset();
    device->SetNetState(Quenta::NetStateConnected); // its callback still set: nobody is there
    EXPECT_EQ(driver.RunPosted(), 0u);
    EXPECT_EQ(heard, 1);
}

} // namespace
} // namespace DiscoveryTest
