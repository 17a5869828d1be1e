#pragma once
// Test support for the listener collaborators: a socket sink that records what reaches it, an
// I/O context run on its own thread, and a UDP receiver on loopback.

#include "driver/listener_lists.h"
#include "driver/listener_sockets.h"
#include "driver/tls_material.h"
#include "log_capture.h"
#include "transport/socketsink.h"
#include "transport/tcpserver.h"
#include "transport/tcpsocket.h"

#include "testsupport/freeport.h"
#include "testsupport/rawtcpclient.h"
#include "testsupport/waitfor.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ListenerTest {

// Counts the accepted connections and datagrams; answers the socket layer's questions with
// nothing. Any thread.
class RecordingSink : public Quenta::SocketSink, public Quenta::TcpServerEventSink {
public:
    void OnAccepted(std::shared_ptr<Quenta::TcpSocket> socket) override
    {
        socket->Subscribe(this);
        {
            std::lock_guard<std::mutex> lock(mutex);
            connections.push_back(socket);
        }
        ++accepted;
    }
    // The n-th accepted connection (from 0), once it is there.
    std::shared_ptr<Quenta::TcpSocket> Accepted(std::size_t n)
    {
        TestSupport::WaitFor([&] { return accepted.load() > static_cast<int>(n); });
        std::lock_guard<std::mutex> lock(mutex);
        return n < connections.size() ? connections[n] : nullptr;
    }
    void Attach(std::shared_ptr<Quenta::Socket>) override {}
    void OnConnected(std::shared_ptr<Quenta::TcpSocket>, bool) override {}
    void OnSecured(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnConnectFailed(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnClosed(std::shared_ptr<Quenta::TcpSocket>) override {}
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket>, Quenta::MessageForwardInfo&) override { ++datagrams; }
    void OnTcpMessage(std::shared_ptr<Quenta::TcpSocket>, Quenta::MessageForwardInfo&, Quenta::SocketTime,
                      Quenta::SocketTime) override
    {
        ++lines;
    }
    void OnBlockSent(std::shared_ptr<Quenta::TcpSocket>, Quenta::MessageForwardInfo&) override {}
    void OnBlockReplySent(std::shared_ptr<Quenta::TcpSocket>) override {}
    void TraceUdp(bool, const UdpEndpoint&, const std::string&) override {}
    void TraceTcp(bool, const TcpEndpoint&, const std::string&, bool) override {}
    bool IsOwnEndpoint(const boost::asio::ip::address&, unsigned short) override { return false; }
    bool RemoveListener(const std::string&, unsigned short) override { return true; }
    void GetNetworkAddress(const std::string&, std::string&, unsigned short&) override {}
    void CloseLater(std::shared_ptr<Quenta::Socket>) override {}
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>&, std::string&) override {}
    void OnRequestSent(std::shared_ptr<Quenta::TcpSocket>, int64_t) override {}
    void OnReplyReceived(std::shared_ptr<Quenta::TcpSocket>) override {}
    std::uintptr_t GetMaxQueueDepth() override { return 0; }

    std::atomic<int> accepted{0};
    std::atomic<int> datagrams{0};
    std::atomic<int> lines{0};

private:
    std::mutex mutex;
    std::vector<std::shared_ptr<Quenta::TcpSocket>> connections;
};

// Pumps the client until what it received holds the text.
inline bool ReceivedText(TestSupport::RawTcpClient& client, const std::string& text)
{
    return TestSupport::WaitFor([&] {
        client.Poll();
        return client.Received().find(text) != std::string::npos;
    });
}

// A network record on a loopback address, as the refresh makes one.
inline Quenta::NetworkInfo LoopbackNetwork(const std::string& address, uint16_t port, const std::string& name = "lo")
{
    Quenta::NetworkInfo network;
    network.SetMACAddress("00:00:00:00:00:00");
    network.SetIPAddress(address);
    network.SetSubnetMask("255.0.0.0");
    network.SetName(name);
    network.SetPortNo(port);
    return network;
}

// The collaborators a listener needs, with the I/O context run on a thread of its own.
class ListenerParts : public ::testing::Test {
protected:
    ListenerParts()
    {
        thread = std::thread([this] { io.run(); });
    }
    ~ListenerParts() override
    {
        finalized = true;
        sockets.Detach();
        work.reset();
        io.stop();
        thread.join();
    }

    // The library log goes to memory, not to a file in the working folder.
    LogCapture capture{Quenta::LogLevel::Info};
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::atomic<bool> finalized{false};
    Quenta::TlsMaterial tls;
    RecordingSink sink;
    Quenta::ListenerLists lists;
    Quenta::ListenerSockets sockets{io, tls, sink, sink, finalized};
    std::thread thread;
};

// A plain UDP socket on loopback that keeps the last datagram it got.
class UdpReceiver {
public:
    UdpReceiver() : socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {}
    uint16_t Port() const { return socket.local_endpoint().port(); }
    // The next datagram, or "" when none comes before the deadline.
    std::string Next()
    {
        socket.non_blocking(true);
        std::string received;
        TestSupport::WaitFor([&] {
            char buffer[2048];
            boost::system::error_code error;
            const std::size_t size = socket.receive(boost::asio::buffer(buffer), 0, error);
            if (!error && size > 0)
                received.assign(buffer, size);
            return !received.empty();
        });
        return received;
    }

private:
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket;
};

} // namespace ListenerTest
