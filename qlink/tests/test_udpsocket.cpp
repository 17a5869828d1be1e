// UdpSocket over real loopback sockets: one line per datagram, lines split across datagrams
// from several senders, the receive filters, the send rules and the socket's lifecycle.

#include "datagram_fixture.h"
#include "runtime_test_support.h"
#include "transport/datagramlines.h"
#include "transport/deviceinfo.h"

#include <boost/uuid/uuid.hpp>

using namespace TransportTest;
using qlinktest::LogRecorder;
using Quenta::UdpSocket;
using TestSupport::WaitFor;
namespace asio = boost::asio;

namespace {

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

class UdpSocketTest : public DatagramFixture {
protected:
    // A socket bound to an ephemeral loopback port, receiving.
    std::shared_ptr<UdpSocket> Receiver()
    {
        auto socket = Make(sink);
        EXPECT_TRUE(socket->BindTo(kLoopback, 0, "lo"));
        socket->Interface("lo");
        target = BoundEndpoint(socket);
        return socket;
    }

    void Send(udp::socket& from, const std::string& text) { from.send_to(asio::buffer(text), target); }

    udp::endpoint target;
};

} // namespace

TEST_F(UdpSocketTest, DeliversTheLineOfEachDatagramWithItsSender)
{
    auto receiver = Receiver();
    auto a = Sender("127.0.0.1");
    Send(*a, "disco {\"params\":[\"name\"]}\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
    const auto line = sink.Lines().front();
    EXPECT_EQ(line.command, "disco");
    EXPECT_EQ(line.params, "{\"params\":[\"name\"]}");
    EXPECT_EQ(line.sender, a->local_endpoint());
    EXPECT_EQ(receiver->GetRemoteIP(), a->local_endpoint().address());
    EXPECT_EQ(receiver->GetRemotePort(), a->local_endpoint().port());
    EXPECT_FALSE(receiver->IsReliableTransport());
}

TEST_F(UdpSocketTest, OnlyTheFirstLineOfADatagramCounts)
{
    Receiver();
    auto a = Sender("127.0.0.1");
    Send(*a, "identify {}\nlocate {}\nreboot {}\n");
    Send(*a, "senddisco\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 2; }));
    const auto lines = sink.Lines();
    EXPECT_EQ(lines[0].command, "identify");
    EXPECT_EQ(lines[1].command, "senddisco");
}

TEST_F(UdpSocketTest, SplitLinesAreJoinedOnlyWithTheSameSendersNextDatagram)
{
    Receiver();
    auto a = Sender("127.0.0.1");
    auto b = Sender("127.0.0.2");
    auto c = Sender("127.0.0.3");
    // Interleaved halves from two senders, and a third that never finishes its line.
    Send(*a, "@disco {\"name\":\"al");
    Send(*b, "@disco {\"name\":\"bo");
    Send(*c, "garbage without end");
    Send(*a, "pha\"}\n");
    Send(*b, "b\"}\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 2; }));
    auto lines = sink.Lines();
    EXPECT_EQ(lines[0].params, "{\"name\":\"alpha\"}");
    EXPECT_EQ(lines[0].sender, a->local_endpoint());
    EXPECT_EQ(lines[1].params, "{\"name\":\"bob\"}");
    EXPECT_EQ(lines[1].sender, b->local_endpoint());

    // The third sender's next datagram continues its own text, nobody else's.
    Send(*c, " senddisco\n");
    Send(*a, "senddisco\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 3; }));
    lines = sink.Lines();
    EXPECT_EQ(lines[2].command, "senddisco");
    EXPECT_EQ(lines[2].sender, a->local_endpoint());
}

TEST_F(UdpSocketTest, ABareNewlineCompletesALineWithoutAReadLogLine)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    Receiver();
    auto a = Sender("127.0.0.1");
    Send(*a, "senddisco");
    ASSERT_TRUE(WaitFor([&] { return log.Has("QN7315I UDP read 8 bytes on lo at 127.0.0.1 from 127.0.0.1"); }));
    Send(*a, "\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
    EXPECT_EQ(sink.Lines().front().command, "senddisco");
    EXPECT_EQ(log.Count("QN7315I"), 1u);
}

TEST_F(UdpSocketTest, ReceiveFiltersDropDatagrams)
{
    struct Case {
        const char* why;
        bool broadcastUdp, subnetUdp, ownSender;
    };
    const Case cases[] = {
        {"broadcast-UDP off", false, true, false},
        {"subnet-UDP off", true, false, false},
        {"the driver's own endpoint", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        DatagramSink local;
        auto socket = Make(local);
        socket->BroadcastUDP(c.broadcastUdp);
        socket->SubnetUDP(c.subnetUdp);
        ASSERT_TRUE(socket->BindTo(kLoopback, 0, ""));
        target = BoundEndpoint(socket);
        auto a = Sender("127.0.0.1");
        if (c.ownSender)
            local.SetOwn(a->local_endpoint());
        Send(*a, "senddisco\n");
        // The sender is recorded before the filters, so it shows when the datagram was seen.
        ASSERT_TRUE(WaitFor([&] { return socket->GetRemotePort() == a->local_endpoint().port(); }));
        Settle();
        socket->Close();
        EXPECT_EQ(local.LineCount(), 0u);
    }
}

TEST_F(UdpSocketTest, WithoutASinkNothingIsDelivered)
{
    LogRecorder log(Quenta::LogLevel::Error);
    auto socket = std::make_shared<UdpSocket>(io, 4197);
    sockets.push_back(socket);
    ASSERT_TRUE(socket->BindTo(kLoopback, 0, ""));
    target = BoundEndpoint(socket);
    auto a = Sender("127.0.0.1");
    Send(*a, "senddisco\n");
    EXPECT_TRUE(WaitFor([&] { return log.Has("UDPS QN7314E A UdpSocket has no driver"); }));
}

TEST_F(UdpSocketTest, SendsOneDatagramPerLineAndTracesIt)
{
    LogRecorder log(Quenta::LogLevel::Detail);
    auto sender = Receiver();
    auto peer = Sender("127.0.0.1");
    sender->SendDataTo("@disco {\"code\":\"1234\",\"name\":\"x\"}\n", kLoopback, peer->local_endpoint().port());
    std::array<char, 512> buffer{};
    udp::endpoint from;
    const std::size_t n = peer->receive_from(asio::buffer(buffer), from);
    EXPECT_EQ(std::string(buffer.data(), n), "@disco {\"code\":\"1234\",\"name\":\"x\"}\n");
    EXPECT_EQ(from, target);
    const auto traces = sink.UdpTraces();
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "out 127.0.0.1:" + std::to_string(peer->local_endpoint().port()) +
                             " @disco {\"code\":\"***\",\"name\":\"x\"}\n");
    const std::string written = std::to_string(std::string("@disco {\"code\":\"1234\",\"name\":\"x\"}").size());
    ASSERT_TRUE(WaitFor([&] { return log.Has("QN7326I UDP wrote " + written + " bytes on lo to 127.0.0.1 (@disco"); }));
    EXPECT_FALSE(log.Has("1234")) << "secrets never reach the log";
}

TEST_F(UdpSocketTest, SendRulesRefuseWrongFamiliesAndLoopbackBroadcasts)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    auto socket = Receiver();
    const auto broadcast = asio::ip::make_address("255.255.255.255");

    socket->SendDataTo("x\n", asio::ip::make_address("::1"), 4197);
    EXPECT_TRUE(log.Has("UDPS QN7323W Cannot send to IPv6 from IPv4"));

    // Broadcasting from loopback is allowed until the flag says otherwise.
    socket->SendDataTo("x\n", broadcast, 4197);
    EXPECT_FALSE(log.Has("QN7334I"));
    EXPECT_EQ(sink.UdpTraces().size(), 1u);
    socket->LocalhostBroadcast(false);
    socket->SendDataTo("x\n", broadcast, 4197);
    EXPECT_TRUE(log.Has("UDPS QN7334I Broadcast from localhost is disabled"));
    EXPECT_EQ(sink.UdpTraces().size(), 1u);
    socket->SendDataTo("x\n", kLoopback, 4197);
    EXPECT_EQ(sink.UdpTraces().size(), 2u) << "other destinations still go out";
}

TEST_F(UdpSocketTest, BeforeBindingTheSocketCountsAsIpv4AndClosed)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    auto socket = Make(sink);
    EXPECT_FALSE(socket->SocketIsOpen());
    EXPECT_EQ(socket->GetLocalPort(), 0);
    socket->SendDataTo("x\n", asio::ip::make_address("::1"), 4197);
    EXPECT_TRUE(log.Has("QN7323W Cannot send to IPv6 from IPv4"));
    socket->SendDataTo("x\n", kLoopback, 4197);
    EXPECT_TRUE(WaitFor([&] { return log.Has("UDPS QN7324I UDP write failed from 0.0.0.0 to 127.0.0.1:4197 ("); }));
    socket->SendMulticastMessage("x\n", kLoopback, 4197, true, true);
    EXPECT_TRUE(log.Has("UDPS QN7328I UdpSocket is closed"));
}

TEST_F(UdpSocketTest, BindingReportsThePortAndRefusesASecondBind)
{
    auto socket = Make(sink);
    udp::socket probe(peerIo, udp::endpoint(kLoopback, 0));
    const unsigned short port = probe.local_endpoint().port();
    probe.close();
    ASSERT_TRUE(socket->BindTo(kLoopback, port, ""));
    EXPECT_TRUE(socket->SocketIsOpen());
    EXPECT_EQ(socket->GetLocalPort(), port);
    EXPECT_EQ(socket->GetLocalIP(), kLoopback);
    try {
        socket->BindTo(kLoopback, port, "");
        ADD_FAILURE() << "a second bind must fail";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("open", 0), 0u) << e.what();
    }
    socket->Close();
    EXPECT_FALSE(socket->SocketIsOpen());
    socket->Close(); // a second close only marks it finalized again
    EXPECT_FALSE(socket->SocketIsOpen());
}

TEST_F(UdpSocketTest, BindingAnAddressOfNoInterfaceFailsAtBind)
{
    auto socket = Make(sink);
    try {
        socket->BindTo(asio::ip::make_address("192.0.2.55"), 4197, "");
        ADD_FAILURE() << "the bind must fail";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("bind", 0), 0u) << e.what();
    }
}

TEST_F(UdpSocketTest, LimitedBroadcastGoesToTheSubnetAndThenToAll)
{
    auto socket = Receiver();
    socket->SetSubnet(asio::ip::make_address("255.0.0.0"));
    EXPECT_EQ(socket->GetSubnet(), asio::ip::make_address("127.255.255.255"));
    EXPECT_EQ(socket->GetSubnetMask(), asio::ip::make_address("255.0.0.0"));

    struct Case {
        bool limited, directed;
        std::vector<std::string> destinations;
    };
    const Case cases[] = {
        {true, true, {"127.255.255.255", "255.255.255.255"}},
        {true, false, {"255.255.255.255"}},
        {false, true, {"127.255.255.255"}},
        {false, false, {}},
    };
    for (const Case& c : cases) {
        sink.Clear();
        socket->SendMulticastMessage("senddisco\n", asio::ip::make_address("255.255.255.255"), 4197, c.limited,
                                     c.directed);
        std::vector<std::string> seen;
        for (const auto& trace : sink.UdpTraces())
            seen.push_back(trace.substr(4, trace.find(':') - 4));
        EXPECT_EQ(seen, c.destinations) << c.limited << c.directed;
    }
    // A device's own address is sent to as it is.
    sink.Clear();
    socket->SendMulticastMessage("senddisco\n", asio::ip::make_address("127.0.0.9"), 4197, false, false);
    ASSERT_EQ(sink.UdpTraces().size(), 1u);
    EXPECT_EQ(sink.UdpTraces()[0].rfind("out 127.0.0.9:4197 ", 0), 0u);
}

TEST_F(UdpSocketTest, WithoutAKnownSubnetOnlyTheLimitedBroadcastGoesOut)
{
    auto socket = Receiver();
    socket->SendMulticastMessage("senddisco\n", asio::ip::make_address("255.255.255.255"), 4197, true, true);
    ASSERT_EQ(sink.UdpTraces().size(), 1u);
    EXPECT_EQ(sink.UdpTraces()[0].rfind("out 255.255.255.255:4197", 0), 0u);
}

TEST_F(UdpSocketTest, IsPeerComparesTheLastSenders)
{
    auto one = Receiver();
    const auto first = target;
    auto two = Receiver();
    const auto second = target;
    EXPECT_TRUE(one->IsPeer(two)) << "neither has received anything yet";
    EXPECT_FALSE(one->IsPeer(nullptr));
    auto a = Sender("127.0.0.1");
    auto b = Sender("127.0.0.1");
    a->send_to(asio::buffer(std::string("senddisco\n")), first);
    b->send_to(asio::buffer(std::string("senddisco\n")), second);
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 2; }));
    EXPECT_FALSE(one->IsPeer(two)) << "same address, other port";
    a->send_to(asio::buffer(std::string("senddisco\n")), second);
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 3; }));
    EXPECT_TRUE(one->IsPeer(two));
}

TEST_F(UdpSocketTest, ClosingAfterASendClosesTheSocket)
{
    auto socket = Receiver();
    auto peer = Sender("127.0.0.1");
    socket->CloseAfterSend(true);
    socket->SendDataTo("@senddisco\n", kLoopback, peer->local_endpoint().port());
    EXPECT_TRUE(WaitFor([&] { return !socket->SocketIsOpen(); }));
    LogRecorder log(Quenta::LogLevel::Debug);
    socket->SendDataTo("@senddisco\n", kLoopback, peer->local_endpoint().port());
    EXPECT_TRUE(log.Has("UDPS QN7321I UdpSocket is finalized"));
}

TEST_F(UdpSocketTest, AClosedSocketReceivesNothingMore)
{
    auto socket = Receiver();
    auto a = Sender("127.0.0.1");
    Send(*a, "senddisco\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
    socket->Close();
    Send(*a, "senddisco\n");
    // A fresh socket on the same port would see it: the closed one must not.
    auto again = Make(sink);
    ASSERT_TRUE(again->BindTo(kLoopback, target.port(), ""));
    Send(*a, "identify {}\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 2; }));
    EXPECT_EQ(sink.Lines()[1].command, "identify");
}

TEST_F(UdpSocketTest, DiscoReplyValuesRoundTripThroughADatagram)
{
    Receiver();
    boost::uuids::uuid id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id.data[i] = static_cast<uint8_t>(0x10 + i);
    Quenta::DeviceInfo sent(id);
    sent.ip = asio::ip::make_address("10.1.2.3");
    sent.subnetmask = asio::ip::make_address("255.255.0.0");
    sent.gateway = asio::ip::make_address("10.1.0.1");
    sent.values.name = "Stage \"left\" \\ 1";
    sent.values.classname = "loudspeaker.array";
    sent.values.model = "Odalin 12";
    sent.values.mac = "00:1a:2b:3c:4d:5e";
    sent.values.port = 4197;
    sent.values.dhcp = false;
    sent.values.locating = true;
    sent.values.protocolversion = "1.9.0.2";
    sent.values.inclusions = "a|redundant|b";
    sent.BuildReplyText();

    auto a = Sender("127.0.0.1");
    Send(*a, "@disco {" + sent.replyText + "}\n");
    ASSERT_TRUE(WaitFor([&] { return sink.LineCount() == 1; }));
    const auto line = sink.Lines().front();
    EXPECT_EQ(line.command, "@disco");

    Quenta::DeviceInfo received(asio::ip::make_address("127.0.0.1"), 0);
    ASSERT_TRUE(received.ReadDiscoReply(line.root));
    EXPECT_EQ(received.replyText, sent.replyText);
    EXPECT_EQ(received.guid, id);
    EXPECT_EQ(received.ip, sent.ip);
    EXPECT_EQ(received.values.name, sent.values.name);
    EXPECT_FALSE(received.values.dhcp);
    EXPECT_TRUE(received.values.locating);
    EXPECT_TRUE(received.values.redundant);
    EXPECT_FALSE(received.legacyProtocol);
}

// --- the framing of datagrams alone ------------------------------------------------------

TEST(DatagramLines, UnfinishedTextIsBoundedPerSenderAndInSenders)
{
    using Quenta::DatagramLines;
    DatagramLines lines;
    const udp::endpoint a(kLoopback, 1), b(kLoopback, 2);
    std::string line;
    const std::string chunk(DatagramLines::kMaxPending / 2, 'x');
    EXPECT_EQ(lines.TakeFirstLine(a, chunk, line), DatagramLines::Result::Waiting);
    EXPECT_EQ(lines.TakeFirstLine(a, chunk, line), DatagramLines::Result::Waiting);
    EXPECT_EQ(lines.Pending(a), DatagramLines::kMaxPending);
    EXPECT_EQ(lines.TakeFirstLine(a, "y", line), DatagramLines::Result::Overflowed);
    EXPECT_EQ(lines.Pending(a), 0u);
    EXPECT_EQ(lines.TakeFirstLine(a, "ok\n", line), DatagramLines::Result::Line);
    EXPECT_EQ(line, "ok\n") << "after an overflow the sender starts afresh";

    // Past the number of senders the one heard from longest ago gives way.
    for (unsigned short port = 100; port < 100 + DatagramLines::kMaxSenders; ++port)
        lines.TakeFirstLine(udp::endpoint(kLoopback, port), "part", line);
    EXPECT_EQ(lines.Senders(), DatagramLines::kMaxSenders);
    lines.TakeFirstLine(b, "newest", line);
    EXPECT_EQ(lines.Senders(), DatagramLines::kMaxSenders);
    EXPECT_EQ(lines.Pending(udp::endpoint(kLoopback, 100)), 0u);
    EXPECT_EQ(lines.Pending(b), 6u);
    EXPECT_EQ(lines.Dropped(), 2u);
}

TEST(DatagramLines, APayloadCanCarrySeveralLines)
{
    using Quenta::DatagramLines;
    DatagramLines lines;
    const udp::endpoint a(kLoopback, 1);
    std::vector<std::string> seen;
    auto collect = [&](const std::string& line) { seen.push_back(line); };
    EXPECT_EQ(lines.TakeAllLines(a, "abc", collect), DatagramLines::Result::Waiting);
    EXPECT_EQ(lines.TakeAllLines(a, "def\nx\ny", collect), DatagramLines::Result::Line);
    EXPECT_EQ(seen, (std::vector<std::string>{"abcdef\n", "x\n"}));
    EXPECT_EQ(lines.Pending(a), 1u);
}
