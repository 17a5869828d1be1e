#pragma once
// Shared pieces of the socket tests: a test certificate, a recording sink, an I/O thread and a
// peer written here (plain or TLS, blocking, with its own I/O context).

#include "log_capture.h"
#include "messages/message_forward_info.h"
#include "testsupport/testcertificates.h"
#include "transport/socketsink.h"
#include "transport/tcpsocket.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TransportTest {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using Quenta::TcpSocket;
using namespace std::chrono_literals;

// A self-signed certificate and key made with OpenSSL for this test run.
struct TestCertificate {
    std::string certificate;
    std::string key;
};

inline TestCertificate MakeCertificate(const char* commonName)
{
    TestSupport::PemCertificate made = TestSupport::MakeSelfSigned(commonName);
    return {made.certificate, made.key};
}

inline void Provision(ssl::context& context, const TestCertificate& material)
{
    context.set_options(ssl::context::no_compression);
    context.use_certificate(asio::buffer(material.certificate), ssl::context::pem);
    context.use_private_key(asio::buffer(material.key), ssl::context::pem);
}

// Polls until the condition holds or five seconds have passed.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// One received line as the sink saw it.
struct Received {
    std::string command; // with "@" for a reply
    std::string params;  // empty unless the sink keeps parameters
    std::size_t paramsSize = 0;
    bool reply = false;
};

// Records every socket event; optional reactions run on the I/O thread.
class RecordingSink : public Quenta::SocketSink {
public:
    using SocketPtr = std::shared_ptr<Quenta::TcpSocket>;

    std::function<void(SocketPtr, const Received&)> onMessage;
    std::function<void(SocketPtr)> onSecured;
    std::function<void(SocketPtr)> onConnectFailed;
    std::atomic<std::uintptr_t> maxDepth{0};
    // Off for tests that count memory: the parameters are then not copied, only measured.
    std::atomic<bool> keepParams{true};

    void Attach(std::shared_ptr<Quenta::Socket>) override {}
    void OnConnected(SocketPtr, bool client) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++connected;
        lastClientFlag = client;
    }
    void OnSecured(SocketPtr s) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++secured;
        }
        if (onSecured)
            onSecured(s);
    }
    void OnConnectFailed(SocketPtr s) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++connectFailed;
        }
        if (onConnectFailed)
            onConnectFailed(s);
    }
    void OnClosed(SocketPtr) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++closed;
    }
    void OnUdpMessage(std::shared_ptr<Quenta::UdpSocket>, Quenta::MessageForwardInfo&) override {}
    void OnTcpMessage(SocketPtr s, Quenta::MessageForwardInfo& header, Quenta::SocketTime, Quenta::SocketTime) override
    {
        Received r;
        r.reply = header.IsReply();
        r.command = (r.reply ? "@" : "") + header.GetCommand();
        r.paramsSize = header.GetParamsText().size();
        if (keepParams.load())
            r.params = header.GetParams();
        {
            std::lock_guard<std::mutex> lock(mutex);
            messages.push_back(r);
        }
        if (onMessage)
            onMessage(s, r);
    }
    void OnBlockSent(SocketPtr, Quenta::MessageForwardInfo& header) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        blockHeaders.push_back(header.GetTargetPaths());
    }
    void OnBlockReplySent(SocketPtr) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++blockRepliesSent;
    }
    void TraceUdp(bool, const UdpEndpoint&, const std::string&) override {}
    void TraceTcp(bool incoming, const TcpEndpoint&, const std::string& line, bool encrypted) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        traces.push_back(std::string(incoming ? "in " : "out ") + (encrypted ? "tls " : "tcp ") + line);
    }
    bool IsOwnEndpoint(const boost::asio::ip::address&, unsigned short) override { return false; }
    bool RemoveListener(const std::string&, unsigned short) override { return true; }
    void GetNetworkAddress(const std::string&, std::string&, unsigned short&) override {}
    void CloseLater(std::shared_ptr<Quenta::Socket>) override {}
    void GetInterfaces(std::vector<Quenta::InterfaceAddress>&, std::string&) override {}
    void OnRequestSent(SocketPtr, int64_t) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++requestsSent;
    }
    void OnReplyReceived(SocketPtr) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++repliesReceived;
    }
    std::uintptr_t GetMaxQueueDepth() override { return maxDepth.load(); }

    template <class T>
    T Read(const T& member)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return member;
    }
    std::vector<Received> Messages() { return Read(messages); }
    std::vector<std::string> Traces() { return Read(traces); }
    size_t MessageCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }

    std::mutex mutex;
    int connected = 0, secured = 0, connectFailed = 0, closed = 0, requestsSent = 0, repliesReceived = 0;
    int blockRepliesSent = 0;
    bool lastClientFlag = false;
    std::vector<Received> messages;
    std::vector<std::string> traces;
    std::vector<std::string> blockHeaders;
};

// A peer written for the tests: blocking reads with a deadline, plain or TLS.
class RawPeer {
public:
    explicit RawPeer(ssl::context& context) : _context(context) {}
    ~RawPeer() { Shutdown(); }

    // Listens on an ephemeral loopback port; Accept then takes one connection.
    tcp::endpoint Listen()
    {
        _acceptor = std::make_unique<tcp::acceptor>(_io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        // Set before accepting so that the window the connection starts with is small too.
        if (receiveBuffer > 0)
            _acceptor->set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        return _acceptor->local_endpoint();
    }

    bool Accept()
    {
        bool done = false;
        boost::system::error_code error;
        _acceptor->async_accept(_socket, [&](const boost::system::error_code& ec) {
            error = ec;
            done = true;
        });
        return RunUntil(done, [&] { _acceptor->cancel(); }) && !error;
    }

    bool Connect(const tcp::endpoint& endpoint)
    {
        boost::system::error_code ec;
        _socket.connect(endpoint, ec);
        return !ec;
    }

    bool HandshakeAsServer()
    {
        _tls = std::make_unique<ssl::stream<tcp::socket&>>(_socket, _context);
        bool done = false;
        boost::system::error_code error;
        _tls->async_handshake(ssl::stream_base::server, [&](const boost::system::error_code& ec) {
            error = ec;
            done = true;
        });
        return RunUntil(done, [&] { _socket.cancel(); }) && !error;
    }

    bool HandshakeAsClient()
    {
        _tls = std::make_unique<ssl::stream<tcp::socket&>>(_socket, _context);
        bool done = false;
        boost::system::error_code error;
        _tls->async_handshake(ssl::stream_base::client, [&](const boost::system::error_code& ec) {
            error = ec;
            done = true;
        });
        return RunUntil(done, [&] { _socket.cancel(); }) && !error;
    }

    // Reads one line without its newline; false on error, end of stream or deadline.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit = 5000ms)
    {
        if (!HasLine()) {
            bool done = false;
            boost::system::error_code error;
            auto handler = [&](const boost::system::error_code& ec, size_t) {
                error = ec;
                done = true;
            };
            if (_tls)
                asio::async_read_until(*_tls, _buffer, '\n', handler);
            else
                asio::async_read_until(_socket, _buffer, '\n', handler);
            _timedOut = false;
            if (!RunUntil(
                    done, [&] { _socket.cancel(); }, limit)) {
                _timedOut = true;
                return false;
            }
            if (error)
                return false;
        }
        std::istream in(&_buffer);
        std::getline(in, line);
        return true;
    }

    // True when a line, or bytes of one, are already waiting.
    bool DataWaiting()
    {
        boost::system::error_code ec;
        return HasLine() || _socket.available(ec) > 0;
    }

    bool Write(const std::string& text)
    {
        boost::system::error_code ec;
        if (_tls)
            asio::write(*_tls, asio::buffer(text), ec);
        else
            asio::write(_socket, asio::buffer(text), ec);
        return !ec;
    }

    // True once the other side has closed: reading ends with an error before the deadline.
    bool SeesEnd()
    {
        std::string line;
        while (ReadLine(line)) {}
        return !_timedOut;
    }

    // Stops sending; reading goes on.
    void ShutdownSend()
    {
        boost::system::error_code ec;
        _socket.shutdown(tcp::socket::shutdown_send, ec);
    }

    void Shutdown()
    {
        boost::system::error_code ec;
        _socket.close(ec);
    }

    tcp::socket& Socket() { return _socket; }

    // A small receive buffer keeps a large write from the other side in flight; 0 = default.
    int receiveBuffer = 0;

private:
    bool HasLine()
    {
        const auto data = _buffer.data();
        return std::find(asio::buffers_begin(data), asio::buffers_end(data), '\n') != asio::buffers_end(data);
    }

    bool RunUntil(bool& done, const std::function<void()>& abort, std::chrono::milliseconds limit = 5000ms)
    {
        _io.restart();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done && std::chrono::steady_clock::now() < deadline)
            _io.run_one_for(20ms);
        if (done)
            return true;
        abort();
        _io.restart();
        while (!done)
            _io.run_one_for(20ms);
        return false;
    }

    ssl::context& _context;
    asio::io_context _io;
    std::unique_ptr<tcp::acceptor> _acceptor;
    bool _timedOut = false;
    tcp::socket _socket{_io};
    std::unique_ptr<ssl::stream<tcp::socket&>> _tls;
    asio::streambuf _buffer;
};

// An I/O context run by one thread, as the driver runs it, with TLS contexts for both roles.
class SocketFixture : public ::testing::Test {
protected:
    static const TestCertificate& Certificate()
    {
        static const TestCertificate material = MakeCertificate("qlink-test-device");
        return material;
    }

    void SetUp() override
    {
        Provision(serverTls, Certificate());
        Provision(clientTls, Certificate());
        Provision(peerTls, Certificate());
        ioThread = std::thread([this] { io.run(); });
    }

    void TearDown() override
    {
        for (auto& s : sockets)
            s->Close();
        work.reset();
        io.stop();
        if (ioThread.joinable())
            ioThread.join();
        sockets.clear();
    }

    std::shared_ptr<Quenta::TcpSocket> MakeSocket(bool client, RecordingSink& sink)
    {
        auto socket = std::make_shared<Quenta::TcpSocket>(io, client ? clientTls : serverTls, client, 4197, false);
        socket->Subscribe(&sink);
        sockets.push_back(socket);
        return socket;
    }

    // A server socket, reporting to serverSink, that takes up the next connection to the
    // loopback endpoint returned with it.
    std::pair<std::shared_ptr<Quenta::TcpSocket>, tcp::endpoint> ServerAwaitingConnection()
    {
        auto server = MakeSocket(false, serverSink);
        auto acceptor = std::make_shared<tcp::acceptor>(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const auto endpoint = acceptor->local_endpoint();
        acceptor->async_accept(server->GetBasicSocket(), [acceptor, server](const boost::system::error_code& ec) {
            if (!ec)
                server->OnAccept();
        });
        return {server, endpoint};
    }

    // Connects a client socket to a server socket accepted here; both report to their sinks.
    std::pair<std::shared_ptr<Quenta::TcpSocket>, std::shared_ptr<Quenta::TcpSocket>> ConnectedPair()
    {
        auto [server, endpoint] = ServerAwaitingConnection();
        auto client = MakeSocket(true, clientSink);
        client->Connect(endpoint.address(), endpoint.port(), "", nullptr);
        EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.connected) == 1; }));
        EXPECT_TRUE(WaitUntil([&] { return serverSink.Read(serverSink.connected) == 1; }));
        return {client, server};
    }

    // The two halves of the "starttls" exchange, as the discovery service plays them.
    static void AnswerStartTls(RecordingSink& sink)
    {
        sink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
            if (r.command == "starttls") {
                s->SendData("@starttls\n", false);
                s->SetState(Quenta::TcpSocket::Authentication);
                s->IsClient(false);
                s->Handshake();
            }
        };
    }
    static void FollowStartTlsReply(RecordingSink& sink)
    {
        sink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
            if (r.command == "@starttls") {
                s->IsClient(true);
                s->Handshake();
            }
        };
    }

    // Sinks first: they outlive every socket and the I/O thread.
    RecordingSink clientSink;
    RecordingSink serverSink;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    ssl::context serverTls{ssl::context::tls};
    ssl::context clientTls{ssl::context::tls};
    ssl::context peerTls{ssl::context::tls};
    std::thread ioThread;
    std::vector<std::shared_ptr<Quenta::TcpSocket>> sockets;
};

// The socket tests' fixture: the I/O thread, both sinks, the log, and ways to a connected socket.
class TcpSocketTest : public SocketFixture {
protected:
    // Every test reads its own lines; TearDown stops the I/O thread before this goes.
    LogCapture log{Quenta::LogLevel::Info};

    // A client socket connected to the blocking peer written here.
    std::shared_ptr<TcpSocket> ClientToPeer(RawPeer& peer)
    {
        const auto endpoint = peer.Listen();
        auto client = MakeSocket(true, clientSink);
        client->Connect(endpoint.address(), endpoint.port(), "", nullptr);
        EXPECT_TRUE(peer.Accept());
        EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.connected) == 1; }));
        return client;
    }

    // Both sockets switched to TLS through the "starttls" exchange.
    std::pair<std::shared_ptr<TcpSocket>, std::shared_ptr<TcpSocket>> SecuredPair()
    {
        AnswerStartTls(serverSink);
        auto startTls = serverSink.onMessage;
        serverSink.onMessage = [startTls](RecordingSink::SocketPtr s, const Received& r) {
            if (r.command == "get")
                s->SendData("@get {}\n", false);
            else
                startTls(s, r);
        };
        FollowStartTlsReply(clientSink);
        auto [client, server] = ConnectedPair();
        // Plain traffic first: the switch happens in the middle of a live connection.
        client->SendData("get {\"plain\":\"1\"}\n", true);
        EXPECT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }));
        client->SendData("starttls\n", true);
        EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.secured) == 1; }));
        EXPECT_TRUE(WaitUntil([&] { return serverSink.Read(serverSink.secured) == 1; }));
        return {client, server};
    }

    // A client switched to TLS with the blocking peer as the TLS server.
    std::shared_ptr<TcpSocket> SecuredClientToPeer(RawPeer& peer)
    {
        FollowStartTlsReply(clientSink);
        auto client = ClientToPeer(peer);
        client->SendData("starttls\n", true);
        std::string line;
        EXPECT_TRUE(peer.ReadLine(line));
        EXPECT_EQ(line, "starttls");
        EXPECT_TRUE(peer.Write("@starttls\n"));
        EXPECT_TRUE(peer.HandshakeAsServer());
        EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.secured) == 1; }));
        return client;
    }
};

} // namespace TransportTest
