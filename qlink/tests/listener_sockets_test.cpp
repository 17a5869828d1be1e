// The listening sockets over real loopback sockets: one server and UDP socket per network, the
// any-address pair shared per port, closing, bind failures, the shut-down race, and UDP sends.

#include "listener_sockets_fixture.h"

#include <boost/asio/ip/tcp.hpp>

using namespace ListenerTest;
using TestSupport::WaitFor;

namespace {

using ListenerSocketsTest = ListenerParts;

} // namespace

TEST_F(ListenerSocketsTest, EachNetworkGetsAServerAndAUdpSocketAndAPortSharesItsAnyAddressPair)
{
    const uint16_t port = TestSupport::FreeLoopbackPort();
    int hooks = 0;
    ASSERT_TRUE(sockets.Open(LoopbackNetwork("127.0.0.1", port), "127.0.0.1", [&] { ++hooks; }));
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(sockets.TcpServerCount(), 1u);
    EXPECT_EQ(sockets.UdpSocketCount(), 1u);
    const std::size_t pair = sockets.AnyAddressSocketCount();
    EXPECT_GE(pair, 1u);

    TestSupport::RawTcpClient client;
    ASSERT_TRUE(client.Connect(port));
    EXPECT_TRUE(WaitFor([&] { return sink.accepted.load() == 1; }));

    ASSERT_TRUE(sockets.Open(LoopbackNetwork("127.0.0.2", port), "127.0.0.2", {}));
    EXPECT_EQ(sockets.TcpServerCount(), 2u);
    EXPECT_EQ(sockets.UdpSocketCount(), 2u);
    EXPECT_EQ(sockets.AnyAddressSocketCount(), pair);

    // The pair stays while another network uses the port.
    sockets.Close("127.0.0.1", port);
    EXPECT_EQ(sockets.TcpServerCount(), 1u);
    EXPECT_EQ(sockets.UdpSocketCount(), 1u);
    EXPECT_EQ(sockets.AnyAddressSocketCount(), pair);
    TestSupport::RawTcpClient refused;
    EXPECT_FALSE(refused.Connect(port));
    TestSupport::RawTcpClient second;
    EXPECT_TRUE(second.Connect(port, "127.0.0.2"));

    sockets.Close("127.0.0.2", port);
    sockets.Close("not an address", port);
    EXPECT_EQ(sockets.TcpServerCount(), 0u);
    EXPECT_EQ(sockets.UdpSocketCount(), 0u);
    EXPECT_EQ(sockets.AnyAddressSocketCount(), 0u);
}

TEST_F(ListenerSocketsTest, ABindFailureLeavesNothingOpen)
{
    LogCapture capture(Quenta::LogLevel::Warning);
    boost::asio::io_context other;
    boost::asio::ip::tcp::acceptor taken(other, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const uint16_t port = taken.local_endpoint().port();
    EXPECT_FALSE(sockets.Open(LoopbackNetwork("127.0.0.1", port), "127.0.0.1", {}));
    EXPECT_TRUE(LogCapture::Has("QN7899W Listen TCP bind error"));
    EXPECT_EQ(sockets.TcpServerCount(), 0u);
    EXPECT_EQ(sockets.UdpSocketCount(), 0u);
    EXPECT_EQ(sockets.AnyAddressSocketCount(), 0u);
}

TEST_F(ListenerSocketsTest, SocketsOpenedAfterTheShutDownAreClosedAtOnce)
{
    const uint16_t port = TestSupport::FreeLoopbackPort();
    finalized = true;
    // Recorded (the shut-down's detach may still come), but not listening.
    EXPECT_TRUE(sockets.Open(LoopbackNetwork("127.0.0.1", port), "127.0.0.1", {}));
    TestSupport::RawTcpClient client;
    EXPECT_FALSE(client.Connect(port));
    EXPECT_EQ(sink.accepted.load(), 0);
}

TEST_F(ListenerSocketsTest, UdpGoesOutThroughTheNamedNetworksSocket)
{
    const uint16_t port = TestSupport::FreeLoopbackPort();
    ASSERT_TRUE(sockets.Open(LoopbackNetwork("127.0.0.1", port, "lo"), "127.0.0.1", {}));
    UdpReceiver receiver;
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    sockets.SendVia("locate {}\n", loopback, receiver.Port(), "lo");
    EXPECT_EQ(receiver.Next(), "locate {}\n");
    // No socket of that name: nothing is sent.
    sockets.SendVia("identify {}\n", loopback, receiver.Port(), "eth9");
    sockets.SendVia("second {}\n", loopback, receiver.Port(), "lo");
    EXPECT_EQ(receiver.Next(), "second {}\n");
    // A single frame from a socket of its own, closed after the send.
    sockets.SendFrame("frame {}\n", loopback, receiver.Port(), 0);
    EXPECT_EQ(receiver.Next(), "frame {}\n");
}
