// The bridge's host interfaces on their own, over the real protocol driver on loopback: what is
// remembered without a driver, what a run listens on, and an end-point callback that reads the
// lists while the driver reports from under its own listener lock.

#include "bridge/bridgeinterfaces.h"
#include "bridge/driverlibrary.h"

#include "qlink/driver/iquenta_driver.h"

#include "testsupport/freeport.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Veyra::BridgeInterfaces;

std::vector<std::string> Registered(const BridgeInterfaces& interfaces)
{
    std::vector<std::string> texts;
    for (const auto& entry : interfaces.Interfaces())
        texts.push_back(entry.address + ":" + std::to_string(entry.port));
    return texts;
}

bool LoopbackActive(const BridgeInterfaces& interfaces)
{
    const auto adapters = interfaces.HostInterfaces();
    return std::any_of(adapters.begin(), adapters.end(), [](const Veyra::InterfaceAdapterInfo& adapter) {
        return adapter.ipv4 == "127.0.0.1" && adapter.isActive;
    });
}

// One run of the library's driver on a context of the test's; never run, only asked.
class RealDriver {
public:
    RealDriver() : driver(library.create(io)) {}
    ~RealDriver()
    {
        if (library.destroy)
            library.destroy();
        if (library.release)
            library.release();
    }
    boost::asio::io_context io;
    Veyra::DriverLibrary library = Veyra::DriverLibrary::Qlink();
    Quenta::IQuentaDriver* driver;
};

TEST(BridgeInterfaces, WithoutADriverWhatIsAskedForIsRememberedForTheNextRun)
{
    BridgeInterfaces interfaces;
    EXPECT_FALSE(interfaces.AddAll(nullptr, 5000));
    EXPECT_FALSE(interfaces.AddAll(nullptr, 5000));
    EXPECT_FALSE(interfaces.Add(nullptr, "127.0.0.1", 5001));
    EXPECT_FALSE(interfaces.Add(nullptr, "127.0.0.1", 5001));
    EXPECT_FALSE(interfaces.AddByMac(nullptr, "00:11:22:33:44:55", 5002));
    EXPECT_EQ(interfaces.Ports(), (std::vector<std::uint32_t>{5000}));
    EXPECT_EQ(Registered(interfaces), (std::vector<std::string>{"127.0.0.1:5001"}));
    std::vector<Veyra::InterfaceAdapterInfo> list;
    std::string hostName;
    EXPECT_FALSE(interfaces.List(nullptr, list, hostName));
    EXPECT_FALSE(interfaces.Remove(nullptr, "127.0.0.2", 5001)); // never added
    EXPECT_FALSE(interfaces.Remove(nullptr, "127.0.0.1", 5001)); // forgotten, though no driver took it
    EXPECT_TRUE(Registered(interfaces).empty());
    EXPECT_FALSE(interfaces.RemoveByMac(nullptr, "00:11:22:33:44:55"));
    interfaces.RemoveAll(nullptr);
    EXPECT_TRUE(interfaces.Ports().empty());
}

TEST(BridgeInterfaces, ARunListensOnLoopbackAndTheNextRunListensThereAgain)
{
    BridgeInterfaces interfaces;
    const std::uint16_t port = TestSupport::FreeLoopbackPort();
    {
        RealDriver run;
        ASSERT_NE(run.driver, nullptr);
        ASSERT_TRUE(interfaces.Add(run.driver, "127.0.0.1", port));
        EXPECT_TRUE(LoopbackActive(interfaces));
        std::vector<Veyra::InterfaceAdapterInfo> list;
        std::string hostName;
        ASSERT_TRUE(interfaces.List(run.driver, list, hostName));
        EXPECT_FALSE(list.empty());
        EXPECT_FALSE(interfaces.Add(run.driver, "192.0.2.1", port)); // no such local address
        ASSERT_TRUE(interfaces.Remove(run.driver, "192.0.2.1", port));
        ASSERT_TRUE(interfaces.Remove(run.driver, "127.0.0.1", port));
        EXPECT_FALSE(LoopbackActive(interfaces));
        ASSERT_TRUE(interfaces.Add(run.driver, "127.0.0.1", port));
    }
    {
        RealDriver next;
        interfaces.Restore(*next.driver);
        EXPECT_EQ(Registered(interfaces), (std::vector<std::string>{"127.0.0.1:" + std::to_string(port)}));
        EXPECT_TRUE(LoopbackActive(interfaces));
        interfaces.RemoveAll(next.driver);
        EXPECT_TRUE(Registered(interfaces).empty());
        EXPECT_TRUE(interfaces.HostInterfaces().empty());
    }
}

// The driver reports end-points holding its listener lock; the callback reads the lists then,
// which must not wait for a call that is inside the driver.
TEST(BridgeInterfaces, TheEndPointCallbackMayReadTheListsWhileTheDriverReports)
{
    BridgeInterfaces interfaces;
    std::atomic<int> added{0};
    std::atomic<std::size_t> seen{0};
    interfaces.SetListenerChange([&](const std::string&, std::uint16_t, bool wasAdded) {
        seen = interfaces.Interfaces().size() + interfaces.HostInterfaces().size();
        if (wasAdded)
            ++added;
    });
    EXPECT_TRUE(interfaces.NotifyListener("127.0.0.1", 1, true));
    RealDriver run;
    run.driver->SetListenerAddedCallback(
        [&](const std::string& address, std::uint16_t port) { interfaces.NotifyListener(address, port, true); });
    ASSERT_TRUE(interfaces.Add(run.driver, "127.0.0.1", TestSupport::FreeLoopbackPort()));
    EXPECT_TRUE(TestSupport::WaitFor([&] { return added.load() >= 2; }));
    EXPECT_GT(seen.load(), 0u);
    interfaces.SetListenerChange(nullptr);
    EXPECT_FALSE(interfaces.NotifyListener("127.0.0.1", 1, false));
}

} // namespace
