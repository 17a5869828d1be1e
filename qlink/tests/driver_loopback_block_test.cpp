// The loopback interface holds 127.0.0.1 but answers the whole of 127.0.0.0/8: a driver can
// listen on any address of that block (a simulated device each), and nowhere else that no
// interface holds.

#include "driver_fixture.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

using namespace DriverTest;
using TestSupport::WaitFor;

namespace {

class LoopbackBlockListen : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = std::make_shared<Quenta::QuentaDriver>(io);
        driver->InitDiscovery(std::make_shared<Quenta::JsonModel>(std::string(kTree)));
        driver->InitDeviceState(&host);
        runner = std::thread([this] {
            auto guard = boost::asio::make_work_guard(io);
            io.run();
        });
    }
    void TearDown() override
    {
        // On the context's thread, as Run would have it: no handler of the driver may run meanwhile.
        boost::asio::post(io, [this] { driver->Shutdown(); });
        runner.join();
    }
    bool Listening(const std::string& address, uint16_t port)
    {
        std::vector<std::pair<std::string, uint16_t>> endpoints;
        driver->GetListeningEndpoints(endpoints);
        return std::find(endpoints.begin(), endpoints.end(), std::make_pair(address, port)) != endpoints.end();
    }

    qlinktest::TempWorkDir workDir;
    StandInRegistration registration;
    HostState host;
    boost::asio::io_context io;
    std::shared_ptr<Quenta::QuentaDriver> driver;
    std::thread runner;
};

TEST_F(LoopbackBlockListen, AnyAddressOfTheBlockIsListenedOnAndKeptAcrossRefreshes)
{
    const uint16_t port = FreePort("127.0.0.9");
    ASSERT_EQ(driver->AddListener("127.0.0.9", port), 0);
    const uint16_t second = FreePort("127.0.0.10");
    ASSERT_EQ(driver->AddListener("127.0.0.10", second), 0);
    EXPECT_TRUE(Listening("127.0.0.9", port));
    EXPECT_TRUE(Listening("127.0.0.10", second));
    TestSupport::RawTcpClient client;
    EXPECT_TRUE(client.Connect(port, "127.0.0.9"));

    // A new interface enumeration (another listener added) keeps the block's addresses.
    ASSERT_EQ(driver->AddListener("127.0.0.1", FreePort("127.0.0.1")), 0);
    EXPECT_TRUE(Listening("127.0.0.9", port));
    EXPECT_TRUE(Listening("127.0.0.10", second));
}

TEST_F(LoopbackBlockListen, AnAddressOfTheBlockReportsTheMacGivenForIt)
{
    const std::string mac = "02:11:22:33:44:55";
    driver->SetLoopbackMac("127.0.0.11", mac);
    ASSERT_EQ(driver->AddListener("127.0.0.11", FreePort("127.0.0.11")), 0);
    ASSERT_EQ(driver->AddListener("127.0.0.12", FreePort("127.0.0.12")), 0);
    EXPECT_TRUE(driver->IsLocalMacAddress(mac));
    // A new enumeration keeps it; the other address keeps the loopback interface's MAC.
    ASSERT_EQ(driver->AddListener("127.0.0.1", FreePort("127.0.0.1")), 0);
    EXPECT_TRUE(driver->IsLocalMacAddress(mac));
    std::vector<Quenta::InterfaceAddress> rows;
    std::string hostName;
    driver->GetInterfaces(rows, hostName);
    std::string first, second;
    for (const auto& row : rows) {
        if (row.ipv4 == "127.0.0.11")
            first = row.mac;
        if (row.ipv4 == "127.0.0.12")
            second = row.mac;
    }
    EXPECT_EQ(first, mac);
    EXPECT_FALSE(second.empty());
    EXPECT_NE(second, mac);
}

TEST_F(LoopbackBlockListen, AnAddressNoInterfaceHoldsOutsideTheBlockIsRefused)
{
    EXPECT_NE(driver->AddListener("10.99.0.1", 4000), 0);
    EXPECT_NE(driver->AddListener("128.0.0.1", 4000), 0);
    EXPECT_FALSE(Listening("10.99.0.1", 4000));
}

} // namespace
