#pragma once
// Shared pieces of the UDP and raw socket tests: a sink that records datagram lines and
// traces and answers the lookups the sockets make, and an I/O context run by one thread.

#include "messages/message_forward_info.h"
#include "transport/interfaceaddress.h"
#include "transport/udpsocket.h"
#include "transport_fixture.h"

#include <boost/asio.hpp>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TransportTest {

using udp = boost::asio::ip::udp;

// One line a UDP or raw socket delivered.
struct DatagramLine {
    std::string command; // with "@" for a reply
    std::string params;
    udp::endpoint sender;
    Json::Value root;
};

// Records what the datagram sockets report; the own endpoints and interface rows are set by
// the test before traffic starts.
class DatagramSink : public RecordingSink {
public:
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket> socket, Quenta::MessageForwardInfo& header) override
    {
        DatagramLine line;
        line.command = (header.IsReply() ? "@" : "") + header.GetCommand();
        line.params = header.GetParams();
        line.sender = udp::endpoint(socket->GetRemoteIP(), socket->GetRemotePort());
        line.root = header.GetRoot();
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    void TraceUdp(bool incoming, const UdpEndpoint& peer, const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        udpTraces.emplace_back((incoming ? "in " : "out ") + peer.address().to_string() + ":" +
                                   std::to_string(peer.port()) + " " + line,
                               peer);
    }
    bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        return own.count({address, port}) > 0;
    }
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>& out, std::string& hostName) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++interfaceQueries;
        out = interfaces;
        hostName = "qlink-test";
    }

    std::vector<DatagramLine> Lines() { return Read(lines); }
    std::size_t LineCount() { return Lines().size(); }
    std::vector<std::string> UdpTraces()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (const auto& trace : udpTraces)
            out.push_back(trace.first);
        return out;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
        udpTraces.clear();
    }
    void SetOwn(const udp::endpoint& endpoint)
    {
        std::lock_guard<std::mutex> lock(mutex);
        own.insert({endpoint.address(), endpoint.port()});
    }
    void SetInterfaces(std::vector<Quenta::InterfaceAddress> rows)
    {
        std::lock_guard<std::mutex> lock(mutex);
        interfaces = std::move(rows);
    }

    std::vector<DatagramLine> lines;
    std::vector<std::pair<std::string, UdpEndpoint>> udpTraces;
    std::set<std::pair<boost::asio::ip::address, unsigned short>> own;
    std::vector<Quenta::InterfaceAddress> interfaces;
    int interfaceQueries = 0;
};

// An I/O context run by one thread, as the driver runs it; every socket made through Make is
// closed before the thread stops.
class DatagramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ioThread = std::thread([this] { io.run(); });
    }

    void TearDown() override
    {
        for (auto& socket : sockets)
            socket->Close();
        work.reset();
        io.stop();
        if (ioThread.joinable())
            ioThread.join();
        sockets.clear();
    }

    template <class SocketType = Quenta::UdpSocket>
    std::shared_ptr<SocketType> Make(DatagramSink& sink, unsigned short port = 4197)
    {
        auto socket = std::make_shared<SocketType>(io, port);
        socket->Subscribe(&sink);
        sockets.push_back(socket);
        return socket;
    }

    // A UDP socket of the test's own that sends from a fixed endpoint.
    std::unique_ptr<udp::socket> Sender(const std::string& address)
    {
        auto socket = std::make_unique<udp::socket>(peerIo, udp::endpoint(boost::asio::ip::make_address(address), 0));
        return socket;
    }

    // Returns once the I/O thread has finished the completion it was running (one thread runs
    // them in turn, so a handler posted now runs after it).
    void Settle()
    {
        std::promise<void> done;
        boost::asio::post(io, [&] { done.set_value(); });
        done.get_future().wait();
    }

    static udp::endpoint BoundEndpoint(const std::shared_ptr<Quenta::UdpSocket>& socket)
    {
        return socket->GetBasicSocket().local_endpoint();
    }

    DatagramSink sink; // outlives every socket and the I/O thread
    boost::asio::io_context io;
    boost::asio::io_context peerIo;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
    std::thread ioThread;
    std::vector<std::shared_ptr<Quenta::UdpSocket>> sockets;
};

} // namespace TransportTest
