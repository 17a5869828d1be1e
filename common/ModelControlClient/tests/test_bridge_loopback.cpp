// The bridge over the real protocol driver on loopback: start, listen on 127.0.0.1, stop, and
// again, so that every run makes a fresh driver on the same I/O context; what a peer asks of the
// node the program presents.

#include "bridge_test_support.h"

#include "bridge/quentadriverinterface.h"
#include "gateway/gwmemorymodel.h"

#include "testsupport/freeport.h"
#include "testsupport/rawtcpclient.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

bool Connects(std::uint16_t port)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    return !error;
}

// A bridge of its own over the library's driver, on an I/O context of the test's.
class BridgeLoopback : public ::testing::Test {
protected:
    BridgeLoopback()
    {
        configuration.configured = true;
        configuration.guid = "{3f2a0c11-0000-4000-8000-000000000001}";
        configuration.name = "Malvent";
    }
    ~BridgeLoopback() override { bridge.StopDriver(); }

    boost::asio::io_context io;
    std::shared_ptr<Veyra::GWMemoryModel> storage = std::make_shared<Veyra::GWMemoryModel>();
    Veyra::quentaDriverInterface bridge{Veyra::DriverLibrary::Qlink(),
                                        std::make_shared<Veyra::FirmwareGatewayStandIn>(), io, storage};
    InterfaceConfiguration configuration;
};

} // namespace

TEST_F(BridgeLoopback, StartListenStopRepeatedOnTheRealDriver)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::uint16_t port = TestSupport::FreeLoopbackPort();
        bridge.Start(configuration);
        ASSERT_TRUE(bridge.IsRunning());
        EXPECT_EQ(storage->Size() > 0, true);
        ASSERT_TRUE(bridge.AddInterface("127.0.0.1", port));
        EXPECT_TRUE(Connects(port));
        std::vector<Veyra::InterfaceAdapterInfo> adapters;
        std::string host;
        ASSERT_TRUE(bridge.ListInterfaces(adapters, host));
        bool loopbackActive = false;
        for (const auto& adapter : adapters)
            loopbackActive = loopbackActive || (adapter.ipv4 == "127.0.0.1" && adapter.isActive);
        EXPECT_TRUE(loopbackActive);
        // A posted call made now runs on the driver thread or is dropped by the stop; either way
        // the stop returns.
        EXPECT_TRUE(bridge.BumpParamBySteps("{nobody}", "/Audio/Gain", 1));
        bridge.StopDriver();
        EXPECT_FALSE(bridge.IsRunning());
        EXPECT_TRUE(bridge.RegisteredInterfaces().empty());
    }
}

TEST_F(BridgeLoopback, APeerAsksTheProgramsNodeForItsStateAndTheStorageRootIsChecked)
{
    BridgeTest::LogLines log;
    bridge.Start(configuration);
    ASSERT_TRUE(bridge.IsRunning());
    const std::uint16_t port = TestSupport::FreeLoopbackPort();
    ASSERT_TRUE(bridge.AddInterface("127.0.0.1", port));

    TestSupport::RawTcpClient peer;
    ASSERT_TRUE(peer.Connect(port));
    ASSERT_TRUE(peer.Send("getdevicestate\n"));
    const std::string answer = R"(@getdevicestate {"devicestate":"devicestate"})";
    EXPECT_TRUE(TestSupport::WaitFor([&] {
        peer.Poll();
        return peer.Received().find(answer) != std::string::npos;
    })) << peer.Received();

    TestSupport::TempFolder folder{"malvent-storage-root"};
    bridge.SetStorageRoot((folder.Path() / "missing").string());
    EXPECT_EQ(log.Matching("Storage Root set to: Does Not Exist").size(), 1u);
    bridge.SetStorageRoot(folder.Path().string());
    EXPECT_EQ(log.Matching("Storage Root set to: ").size(), 2u);
    bridge.StopDriver();
    bridge.SetStorageRoot(folder.Path().string()); // without a driver the path is dropped
    EXPECT_EQ(log.Matching("Storage Root set to: ").size(), 2u);
}
