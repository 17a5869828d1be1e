// RawSocket inside network namespaces the test makes: frames written onto one end of a veth
// pair are read by the raw socket on the other end, through each of its filters.

#include "datagram_fixture.h"
#include "network_namespace.h"
#include "runtime_test_support.h"
#include "transport/rawsocket.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstdio>

using namespace TransportTest;
using qlinktest::LogRecorder;
using Quenta::RawSocket;
using TestSupport::WaitFor;
namespace asio = boost::asio;

namespace {

constexpr unsigned short kPort = 4197;

void PutMac(std::vector<unsigned char>& out, const std::string& text)
{
    unsigned int b[6] = {};
    std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (unsigned int byte : b)
        out.push_back(static_cast<unsigned char>(byte));
}

void Put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void PutAddress(std::vector<unsigned char>& out, const std::string& text)
{
    const auto bytes = asio::ip::make_address_v4(text).to_bytes();
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// One Ethernet frame carrying IPv4 and UDP, every field settable.
struct Frame {
    std::string destinationMac = "ff:ff:ff:ff:ff:ff";
    std::string sourceMac = VethPair::kMacB;
    unsigned etherType = 0x0800;
    unsigned protocol = 17;
    std::string source = VethPair::kAddressB;
    std::string destination = "255.255.255.255";
    unsigned sourcePort = 5000;
    unsigned destinationPort = kPort;
    std::string payload;
    int udpLength = -1;     // the header's length field; -1 = header and payload
    std::size_t padTo = 60; // zeros after the payload up to this frame length
    std::size_t cutTo = 0;  // when set, the frame is cut to this length

    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> out;
        PutMac(out, destinationMac);
        PutMac(out, sourceMac);
        Put16(out, etherType);
        const std::size_t udp = 8 + payload.size();
        out.push_back(0x45);
        out.push_back(0);
        Put16(out, static_cast<unsigned>(20 + udp));
        Put16(out, 0);
        Put16(out, 0x4000);
        out.push_back(64);
        out.push_back(static_cast<unsigned char>(protocol));
        Put16(out, 0);
        PutAddress(out, source);
        PutAddress(out, destination);
        Put16(out, sourcePort);
        Put16(out, destinationPort);
        Put16(out, udpLength < 0 ? static_cast<unsigned>(udp) : static_cast<unsigned>(udpLength));
        Put16(out, 0);
        out.insert(out.end(), payload.begin(), payload.end());
        if (out.size() < padTo)
            out.resize(padTo, 0);
        if (cutTo)
            out.resize(cutTo);
        return out;
    }
};

class RawSocketTest : public DatagramFixture {
protected:
    void SetUp() override
    {
        DatagramFixture::SetUp();
        if (!pair.Make())
            GTEST_SKIP() << "needs a network namespace with a veth pair, which cannot be made here: " << pair.Error();
        // The writer of frames sits on the far end of the pair.
        writer = pair.b.Run([] {
            const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            sockaddr_ll address{};
            address.sll_family = AF_PACKET;
            address.sll_ifindex = static_cast<int>(::if_nametoindex("vq1"));
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return -1;
            }
            return fd;
        });
        ASSERT_GE(writer, 0) << "a frame writer on vq1";
    }

    void TearDown() override
    {
        if (writer >= 0)
            ::close(writer);
        DatagramFixture::TearDown();
    }

    std::shared_ptr<RawSocket> Raw(const std::string& mac = VethPair::kMacA)
    {
        auto socket = Make<RawSocket>(sink, kPort);
        socket->MAC(mac);
        pair.a.Run([&] { return socket->BindTo(asio::ip::make_address(VethPair::kAddressA), kPort, "vq0"); });
        return socket;
    }

    void Write(const Frame& frame)
    {
        const auto bytes = frame.Bytes();
        ASSERT_EQ(::send(writer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

    // Writes the frame, then a marker that is always delivered: once the marker is in, the
    // frame has been through every filter.
    void WriteAndSettle(const Frame& frame)
    {
        const std::size_t before = sink.LineCount();
        Write(frame);
        Frame marker;
        marker.payload = "senddisco {\"marker\":\"1\"}\n";
        Write(marker);
        ASSERT_TRUE(WaitFor([&] {
            const auto lines = sink.Lines();
            for (std::size_t i = before; i < lines.size(); ++i)
                if (lines[i].params == "{\"marker\":\"1\"}")
                    return true;
            return false;
        }));
    }

    // The lines delivered, markers left out.
    std::vector<std::string> Delivered()
    {
        std::vector<std::string> out;
        for (const auto& line : sink.Lines())
            if (line.params != "{\"marker\":\"1\"}")
                out.push_back(line.command + (line.params.empty() ? "" : " " + line.params));
        return out;
    }

    VethPair pair;
    int writer = -1;
};

} // namespace

TEST_F(RawSocketTest, BroadcastFramesToItsPortAreDeliveredWithTheirSender)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    auto raw = Raw();
    Frame frame;
    frame.payload = "disco {\"replyport\":5000}\n";
    WriteAndSettle(frame);
    ASSERT_EQ(Delivered(), std::vector<std::string>{"disco {\"replyport\":5000}"});
    const auto line = sink.Lines().front();
    EXPECT_EQ(line.sender, udp::endpoint(asio::ip::make_address(VethPair::kAddressB), 5000));
    EXPECT_EQ(raw->GetRemotePort(), 5000);
    EXPECT_EQ(sink.Read(sink.interfaceQueries), 0) << "the limited broadcast needs no interface records";
    EXPECT_TRUE(log.Has("RAWS QN7404I RAW packet accepted"));
    EXPECT_TRUE(log.Has("RAWS QN7406I RAW source IP (10.77.0.2)"));
    EXPECT_EQ(sink.UdpTraces().front(), "in 10.77.0.2:5000 disco {\"replyport\":5000}\n");
    EXPECT_EQ(raw->LogModuleName(), "RAWS");
}

TEST_F(RawSocketTest, FramesFailingAHeaderCheckAreDropped)
{
    auto raw = Raw("0a:00:00:77:00:0b");
    struct Case {
        const char* why;
        std::function<void(Frame&)> change;
        bool delivered;
    };
    const Case cases[] = {
        {"59 bytes",
         [](Frame& f) {
             f.payload = "x\n";
             f.padTo = 59;
         },
         false},
        {"60 bytes",
         [](Frame& f) {
             f.payload = "x\n";
             f.padTo = 60;
         },
         true},
        {"not IPv4", [](Frame& f) { f.etherType = 0x86dd; }, false},
        {"not UDP", [](Frame& f) { f.protocol = 6; }, false},
        {"another port", [](Frame& f) { f.destinationPort = kPort + 1; }, false},
        {"another MAC", [](Frame& f) { f.destinationMac = "0a:00:00:77:00:0c"; }, false},
        {"the socket's MAC", [](Frame& f) { f.destinationMac = "0a:00:00:77:00:0b"; }, true},
        {"a unicast address of the host", [](Frame& f) { f.destination = VethPair::kAddressA; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        sink.Clear();
        Frame frame;
        frame.payload = "identify {}\n";
        c.change(frame);
        WriteAndSettle(frame);
        EXPECT_EQ(Delivered().size(), c.delivered ? 1u : 0u);
    }
    // The MAC text is compared exactly: a socket given the upper-case spelling drops the frame.
    raw->Close();
    auto upper = Raw("0A:00:00:77:00:0B");
    sink.Clear();
    Frame frame;
    frame.destinationMac = "0a:00:00:77:00:0b";
    frame.payload = "identify {}\n";
    WriteAndSettle(frame);
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(RawSocketTest, DirectedBroadcastsNeedAnInterfaceWithTheSocketsMac)
{
    auto raw = Raw();
    Quenta::InterfaceAddress broken;
    broken.mac = VethPair::kMacA;
    broken.ipv4 = "not an address";
    broken.subnetMask = VethPair::kMask;
    Quenta::InterfaceAddress other;
    other.mac = "02:00:00:00:00:99";
    other.ipv4 = VethPair::kAddressA;
    other.subnetMask = VethPair::kMask;
    sink.SetInterfaces({broken, other});
    Frame frame;
    frame.destination = VethPair::kBroadcast;
    frame.payload = "identify {}\n";
    WriteAndSettle(frame);
    EXPECT_TRUE(Delivered().empty()) << "no record with this MAC and a readable address";
    EXPECT_GT(sink.Read(sink.interfaceQueries), 0);

    Quenta::InterfaceAddress own = other;
    own.mac = VethPair::kMacA;
    sink.SetInterfaces({broken, own});
    WriteAndSettle(frame);
    EXPECT_EQ(Delivered(), std::vector<std::string>{"identify {}"});
    // The host's own unicast address is not a broadcast, whatever the records say.
    frame.destination = VethPair::kAddressA;
    WriteAndSettle(frame);
    EXPECT_EQ(Delivered().size(), 1u);
}

TEST_F(RawSocketTest, AShortUdpLengthIsLoggedAndDropped)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    auto raw = Raw();
    Frame frame;
    frame.payload = "identify {}\n";
    frame.udpLength = 9;
    WriteAndSettle(frame);
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(log.Has("RAWS QN7405I RAW UDP length (9)"));
}

TEST_F(RawSocketTest, ThePayloadEndsWhereTheUdpLengthSays)
{
    auto raw = Raw();
    Frame frame;
    frame.payload = "identify {}\nlocate {}\n";
    frame.udpLength = 8 + 12; // only the first line
    WriteAndSettle(frame);
    EXPECT_EQ(Delivered(), std::vector<std::string>{"identify {}"});
    // A length past the frame stops at the bytes received.
    Frame longer;
    longer.sourcePort = 5001; // its padding stays behind as unfinished text of this sender
    longer.payload = "reboot {}\n";
    longer.udpLength = 1400;
    WriteAndSettle(longer);
    EXPECT_EQ(Delivered().back(), "reboot {}");
}

TEST_F(RawSocketTest, OwnSendersAndTheSubnetSwitchStopDelivery)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    auto raw = Raw();
    sink.SetOwn(udp::endpoint(asio::ip::make_address(VethPair::kAddressB), 6000));
    Frame own;
    own.sourcePort = 6000;
    own.payload = "identify {}\n";
    WriteAndSettle(own);
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(log.Has("RAWS QN7408I RAW local source (10.77.0.2:6000)"));

    raw->Close();
    auto quiet = Make<RawSocket>(sink, kPort);
    quiet->MAC(VethPair::kMacA);
    quiet->SubnetUDP(false);
    pair.a.Run([&] { return quiet->BindTo(asio::ip::make_address(VethPair::kAddressA), kPort, "vq0"); });
    Frame frame;
    frame.payload = "identify {}\n";
    Write(frame);
    EXPECT_TRUE(WaitFor([&] { return log.Has("RAWS QN7409I RAW subnet-udp disabled"); }));
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(RawSocketTest, EveryLineOfAPayloadIsDeliveredAndUnfinishedTextWaits)
{
    LogRecorder log(Quenta::LogLevel::Detail);
    auto raw = Raw();
    Frame two;
    two.payload = "a\nb\n";
    WriteAndSettle(two);
    EXPECT_EQ(Delivered(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.Count("RAWS QN7410I RAW read 3 bytes ("), 2u);

    Frame start;
    start.payload = "ide";
    start.sourcePort = 7000;
    WriteAndSettle(start);
    EXPECT_EQ(Delivered().size(), 2u);
    Frame rest;
    rest.payload = "ntify {}\n";
    rest.sourcePort = 7000;
    WriteAndSettle(rest);
    EXPECT_EQ(Delivered().back(), "identify {}");
}

TEST_F(RawSocketTest, ClosingEndsTheLoopAndTheDescriptor)
{
    auto raw = Raw();
    Frame frame;
    frame.payload = "identify {}\n";
    WriteAndSettle(frame);
    raw->Close();
    raw->Close();
    sink.Clear();
    Write(frame);
    // A second raw socket on the same interface sees the frame; the closed one does not.
    auto second = Raw();
    WriteAndSettle(frame);
    EXPECT_EQ(Delivered().size(), 1u);
}

TEST_F(RawSocketTest, BindingAnUnknownInterfaceFails)
{
    auto raw = Make<RawSocket>(sink, kPort);
    const std::string what = pair.a.Run([&] {
        try {
            raw->BindTo(asio::ip::make_address(VethPair::kAddressA), kPort, "no-such-if");
        } catch (const boost::system::system_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    });
    EXPECT_EQ(what.rfind("bind", 0), 0u) << what;
}
