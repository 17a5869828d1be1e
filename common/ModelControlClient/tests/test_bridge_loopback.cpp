// The bridge over the real protocol driver on loopback: start, listen on 127.0.0.1, stop, and
// again, so that every run makes a fresh driver on the same I/O context.

#include "bridge/quentadriverinterface.h"
#include "gateway/gwmemorymodel.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::uint16_t FreeLoopbackPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

bool Connects(std::uint16_t port)
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    return !error;
}

} // namespace

TEST(BridgeLoopback, StartListenStopRepeatedOnTheRealDriver)
{
    boost::asio::io_context io;
    auto storage = std::make_shared<Veyra::GWMemoryModel>();
    Veyra::quentaDriverInterface bridge(Veyra::DriverLibrary::Qlink(),
                                        std::make_shared<Veyra::FirmwareGatewayStandIn>(), io, storage);
    InterfaceConfiguration configuration;
    configuration.configured = true;
    configuration.guid = "{3f2a0c11-0000-4000-8000-000000000001}";
    configuration.name = "Malvent";

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::uint16_t port = FreeLoopbackPort();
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
