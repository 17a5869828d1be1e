// Requests without a connection: broadcasts to the protocol's UDP port on loopback reach the
// simulated device they name, its answer comes back to the sender, and a set-IP is only recorded.

#include "devicesim/networkrequests.h"
#include "devicesim/simulator.h"

#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using TestSupport::WaitFor;

// A sender on 127.0.0.1 that broadcasts on the loopback block and collects what comes back.
class Peer {
public:
    Peer() : socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))
    {
        socket.set_option(boost::asio::socket_base::broadcast(true));
        socket.non_blocking(true);
    }
    void Broadcast(const std::string& line, std::uint16_t port)
    {
        socket.send_to(boost::asio::buffer(line), {boost::asio::ip::make_address("127.255.255.255"), port});
    }
    // The first datagram received since the last call that contains every part.
    bool Answer(const std::vector<std::string>& parts, std::string& out)
    {
        return WaitFor(
            [&] {
                char buffer[4096];
                boost::asio::ip::udp::endpoint from;
                boost::system::error_code error;
                for (;;) {
                    const std::size_t size = socket.receive_from(boost::asio::buffer(buffer), from, 0, error);
                    if (error)
                        return false;
                    const std::string line(buffer, size);
                    received.push_back(line);
                    bool all = true;
                    for (const std::string& part : parts)
                        all = all && line.find(part) != std::string::npos;
                    if (all) {
                        out = line;
                        return true;
                    }
                }
            },
            std::chrono::seconds(10));
    }

    std::vector<std::string> received; // every datagram so far

private:
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket;
};

TEST(DeviceSimRequests, BroadcastsReachTheNamedDeviceOnlyAndTheAnswerComesBack)
{
    DeviceSim::Options options;
    options.count = 2;
    // Other test processes' simulators hear the same port: devices of this process's own.
    options.guidSeed = static_cast<std::uint64_t>(::getpid()) * 4 + 3;
    DeviceSim::Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    ASSERT_TRUE(simulator.HearsBroadcasts(error)) << error;
    const auto devices = simulator.Devices();
    ASSERT_NE(devices[0].mac, devices[1].mac);
    EXPECT_EQ(devices[1].mac, DeviceSim::Simulator::MacFor(devices[1].guid));
    EXPECT_EQ(devices[1].mac.rfind("02:", 0), 0u) << devices[1].mac;

    Peer peer;
    peer.Broadcast("locate {\"guid\":\"" + devices[0].guid + "\",\"timeout\":5}\n", options.requestPort);
    std::string answer;
    ASSERT_TRUE(peer.Answer({"@locate", devices[0].guid}, answer));
    EXPECT_NE(answer.find("\"mac\":\"" + devices[0].mac + "\""), std::string::npos) << answer;
    EXPECT_NE(answer.find(devices[0].address), std::string::npos) << answer;
    EXPECT_EQ(simulator.LocateRequests(0), std::vector<std::string>{"5"});
    EXPECT_TRUE(simulator.LocateRequests(1).empty());

    peer.Broadcast("setip {\"dhcp\":false,\"gateway\":\"127.0.0.1\",\"ipv4\":\"127.0.0.70\",\"mac\":\"" +
                       devices[1].mac + "\",\"subnetmask\":\"255.0.0.0\"}\n",
                   options.requestPort);
    ASSERT_TRUE(peer.Answer({"@setip", devices[1].mac}, answer));
    EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
    const auto recorded = simulator.SetIpRequests(1);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].ip, "127.0.0.70");
    EXPECT_EQ(recorded[0].gateway, "127.0.0.1");
    EXPECT_TRUE(simulator.SetIpRequests(0).empty());
    // A request naming no device is answered by none; the devices take requests in order, so the
    // answer to the next one shows it was handled. The device kept its loopback address.
    const std::string nobody = "00000000-0000-4000-8000-000000000000";
    peer.Broadcast("locate {\"guid\":\"" + nobody + "\",\"timeout\":5}\n", options.requestPort);
    peer.Broadcast("locate {\"guid\":\"" + devices[1].guid + "\",\"timeout\":0}\n", options.requestPort);
    ASSERT_TRUE(peer.Answer({"@locate", devices[1].guid, devices[1].address}, answer));
    for (const std::string& line : peer.received)
        EXPECT_EQ(line.find(nobody), std::string::npos) << line;
}

TEST(DeviceSimRequests, OnlyRequestWordsAreHandedOn)
{
    struct Case {
        const char* line;
        const char* word;
    };
    for (const Case& c :
         {Case{"locate {\"guid\":\"x\"}\n", "locate"}, Case{"setip {}\n", "setip"}, Case{"identify {}", "identify"},
          Case{"route/a>b locate {}", "locate"}, Case{"@locate {}", ""}, Case{"@setip {\"mac\":\"m\"}", ""},
          Case{"disco {}", ""}, Case{"reboot {\"mac\":\"m\"}", ""}, Case{"", ""}, Case{"locate", "locate"},
          Case{"{\"locate\":1}", ""}})
        EXPECT_EQ(DeviceSim::BroadcastRelay::RelayedWord(c.line), c.word) << c.line;
}

} // namespace
