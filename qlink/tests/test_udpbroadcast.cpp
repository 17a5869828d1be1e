// UdpSocket broadcasts and IPv6 multicast between two network namespaces the test makes,
// joined by a veth pair: nothing of this reaches a real interface.

#include "datagram_fixture.h"
#include "network_namespace.h"
#include "runtime_test_support.h"
#include "transport/rawsocket.h"

using namespace TransportTest;
using qlinktest::LogRecorder;
using Quenta::UdpSocket;
using TestSupport::WaitFor;
namespace asio = boost::asio;

namespace {

constexpr unsigned short kPort = 4197;

class UdpBroadcastTest : public DatagramFixture {
protected:
    void SetUp() override
    {
        DatagramFixture::SetUp();
        if (!pair.Make())
            GTEST_SKIP() << "needs a network namespace with a veth pair, which cannot be made here: " << pair.Error();
    }

    template <class SocketType = UdpSocket>
    std::shared_ptr<SocketType> Bound(NamespaceThread& where, DatagramSink& to, const std::string& address,
                                      const std::string& interfaceName = "")
    {
        auto socket = Make<SocketType>(to, kPort);
        where.Run([&] { return socket->BindTo(asio::ip::make_address(address), kPort, interfaceName); });
        return socket;
    }

    VethPair pair;
    DatagramSink far;    // what the far end's UDP socket receives
    DatagramSink frames; // what the far end's raw socket receives
};

} // namespace

TEST_F(UdpBroadcastTest, LimitedAndDirectedBroadcastsReachTheOtherNamespace)
{
    auto sender = Bound(pair.a, sink, VethPair::kAddressA);
    sender->SetSubnet(asio::ip::make_address(VethPair::kMask));
    EXPECT_EQ(sender->GetSubnet(), asio::ip::make_address(VethPair::kBroadcast));
    auto receiver = Bound(pair.b, far, "0.0.0.0");
    // Without interface records the raw socket keeps only frames to 255.255.255.255, so it
    // tells the two kinds of broadcast apart.
    auto raw = Bound<Quenta::RawSocket>(pair.b, frames, VethPair::kAddressB, "vq1");
    raw->MAC(VethPair::kMacB);

    struct Case {
        bool limited, directed;
        std::size_t datagrams, limitedFrames;
    };
    const Case cases[] = {{true, true, 2, 1}, {true, false, 1, 1}, {false, true, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.limited) + std::to_string(c.directed));
        far.Clear();
        frames.Clear();
        sender->SendMulticastMessage("senddisco {\"replyport\":4197}\n", asio::ip::make_address("255.255.255.255"),
                                     kPort, c.limited, c.directed);
        // A last limited broadcast marks the end of the case at both receivers. (Frames under
        // 60 bytes are not read by the raw socket, and veth pads nothing: lines stay long.)
        sender->SendMulticastMessage("senddisco {\"end\":\"1\"}\n", asio::ip::make_address("255.255.255.255"), kPort,
                                     true, false);
        ASSERT_TRUE(WaitFor([&] { return far.LineCount() == c.datagrams + 1; }));
        ASSERT_TRUE(WaitFor([&] { return frames.LineCount() == c.limitedFrames + 1; }));
        for (const auto& line : far.Lines())
            EXPECT_EQ(line.sender, udp::endpoint(asio::ip::make_address(VethPair::kAddressA), kPort));
    }
}

TEST_F(UdpBroadcastTest, TheRawSocketTakesDirectedBroadcastsForItsInterface)
{
    auto sender = Bound(pair.a, sink, VethPair::kAddressA);
    sender->SetSubnet(asio::ip::make_address(VethPair::kMask));
    auto raw = Bound<Quenta::RawSocket>(pair.b, frames, VethPair::kAddressB, "vq1");
    raw->MAC(VethPair::kMacB);
    Quenta::InterfaceAddress row;
    row.mac = VethPair::kMacB;
    row.ipv4 = VethPair::kAddressB;
    row.subnetMask = VethPair::kMask;
    frames.SetInterfaces({row});
    sender->SendMulticastMessage("senddisco {\"replyport\":4197}\n", asio::ip::make_address("255.255.255.255"), kPort,
                                 true, true);
    ASSERT_TRUE(WaitFor([&] { return frames.LineCount() == 2; }));
    EXPECT_EQ(frames.Lines()[0].command, "senddisco");
}

TEST_F(UdpBroadcastTest, Ipv6SocketsUseTheDiscoveryGroup)
{
    LogRecorder log(Quenta::LogLevel::Warning);
    auto sender = Bound(pair.a, sink, VethPair::kAddress6A);
    EXPECT_TRUE(sender->SocketIsOpen());
    EXPECT_EQ(sender->GetLocalPort(), kPort);
    auto receiver = Bound(pair.b, far, "::");

    // A device's address is replaced by the group; the limited broadcast is refused.
    sender->SendMulticastMessage("senddisco\n", asio::ip::make_address("255.255.255.255"), kPort, true, true);
    EXPECT_TRUE(log.Has("UDPS QN7322W Cannot send to IPv4 from IPv6"));
    sender->SendMulticastMessage("identify {}\n", asio::ip::make_address(VethPair::kAddress6B), kPort, false, false);
    ASSERT_TRUE(WaitFor([&] { return far.LineCount() == 1; }));
    EXPECT_EQ(far.Lines()[0].command, "identify");
    const auto traces = sink.UdpTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "out ff12::1:4197 identify {}\n");
    EXPECT_EQ(far.Lines()[0].sender.address(), asio::ip::make_address(VethPair::kAddress6A));
}
