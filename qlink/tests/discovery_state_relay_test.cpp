// The state relay on its own: a device's change reaches the listeners only on the I/O context,
// by their GUID filter; nothing is relayed after Stop or once the relay is gone; and a listener
// may change the listeners while it is being called.

#include "discovery/device_state_relay.h"
#include "discovery_test_support.h"

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using Quenta::DeviceStateRelay;

class StateRelayTest : public ::testing::Test {
protected:
    std::shared_ptr<RecordingDeviceImpl> Device(int n)
    {
        boost::uuids::uuid id{};
        EXPECT_TRUE(Quenta::ParseUuidText(NumberedGuidFor(n), id));
        auto device = std::make_shared<RecordingDeviceImpl>(Quenta::DeviceInfo(id));
        relay->Install(device);
        return device;
    }

    RecordingQuentaDriver driver;
    std::shared_ptr<DeviceStateRelay> relay = std::make_shared<DeviceStateRelay>(&driver);
};

TEST_F(StateRelayTest, AChangeReachesTheMatchingListenersOnTheIoContextOnly)
{
    const auto device = Device(1);
    std::vector<std::string> heard;
    relay->AddListener(NumberedGuidFor(1), Quenta::IDeviceList::StateListener([&](auto, DeviceNetState state) {
                           heard.push_back("mine " + std::to_string(state));
                       }));
    relay->AddListener(NumberedGuidFor(2),
                       Quenta::IDeviceList::StateListener([&](auto, DeviceNetState) { heard.push_back("other"); }));
    relay->AddListener(std::string(),
                       Quenta::IDeviceList::StateChangeListener([&](auto, DeviceNetState state, DeviceNetState old) {
                           heard.push_back("all " + std::to_string(state) + " from " + std::to_string(old));
                       }));

    device->SetNetState(Quenta::NetStateNew);
    EXPECT_TRUE(heard.empty()); // posted, not yet run
    EXPECT_EQ(driver.RunPosted(), 1u);
    const std::vector<std::string> expected = {"mine " + std::to_string(Quenta::NetStateNew),
                                               "all " + std::to_string(Quenta::NetStateNew) + " from " +
                                                   std::to_string(Quenta::NetStateNone)};
    EXPECT_EQ(heard, expected);
}

TEST_F(StateRelayTest, NothingIsRelayedAfterStopOrOnceTheRelayIsGone)
{
    const auto device = Device(3);
    int heard = 0;
    relay->AddListener(std::string(), Quenta::IDeviceList::StateListener([&](auto, DeviceNetState) { ++heard; }));

    device->SetNetState(Quenta::NetStateNew); // posted before the stop, run after it
    relay->Stop();
    device->SetNetState(Quenta::NetStateConnected);
    EXPECT_EQ(driver.RunPosted(), 1u);
    EXPECT_EQ(heard, 0);

    auto other = std::make_shared<DeviceStateRelay>(&driver);
    other->Install(device);
    other.reset();
    device->SetNetState(Quenta::NetStateDisconnected);
    EXPECT_EQ(driver.RunPosted(), 0u);
}

TEST_F(StateRelayTest, AListenerMayChangeTheListenersWhileItIsCalled)
{
    const auto device = Device(4);
    int first = 0, second = 0;
    // The first listener takes itself away and adds another, from inside its call.
    relay->AddListener(NumberedGuidFor(4), Quenta::IDeviceList::StateListener([&](auto, DeviceNetState) {
                           ++first;
                           relay->RemoveListeners(NumberedGuidFor(4));
                           relay->AddListener(std::string(), Quenta::IDeviceList::StateListener(
                                                                 [&](auto, DeviceNetState) { ++second; }));
                       }));
    device->SetNetState(Quenta::NetStateNew);
    driver.RunPosted();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0); // added during the call: heard from the next change on
    device->SetNetState(Quenta::NetStateConnected);
    driver.RunPosted();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

} // namespace
} // namespace DiscoveryTest
