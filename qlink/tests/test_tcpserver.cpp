// TcpServer over real loopback connections: accepting, handing sockets to the sink, many
// clients, closing, look-ups, failures, and accepting again after an accept error.

#include "runtime_test_support.h"
#include "transport/tcpserver.h"
#include "transport_fixture.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace TransportTest;
using qlinktest::LogRecorder;
using Quenta::TcpServer;
using Quenta::TcpSocket;
using TestSupport::WaitFor;

namespace {

const asio::ip::address kLoopback = asio::ip::make_address("127.0.0.1");

// Hands every accepted socket to the recording sink, so that the sink hears of the connection
// only when it was told before the socket started.
class AcceptSink : public Quenta::TcpServerEventSink {
public:
    explicit AcceptSink(RecordingSink& sink) : _sink(sink) {}
    void OnAccepted(std::shared_ptr<TcpSocket> socket) override
    {
        socket->Subscribe(&_sink);
        std::lock_guard<std::mutex> lock(_mutex);
        _accepted.push_back(std::move(socket));
    }
    std::vector<std::shared_ptr<TcpSocket>> Accepted()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return _accepted;
    }
    std::size_t Count() { return Accepted().size(); }

private:
    RecordingSink& _sink;
    std::mutex _mutex;
    std::vector<std::shared_ptr<TcpSocket>> _accepted;
};

// A port nobody listens on right now (the tests run in a namespace of their own).
unsigned short FreePort(const asio::ip::address& address = kLoopback)
{
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(address, 0));
    return probe.local_endpoint().port();
}

class TcpServerTest : public SocketFixture {
protected:
    void TearDown() override
    {
        for (auto& server : servers)
            server->Close();
        SocketFixture::TearDown();
        servers.clear();
    }

    std::shared_ptr<TcpServer> Server(bool provisioned = true, const std::string& network = "eth-test")
    {
        auto server = std::make_shared<TcpServer>(io, serverTls, provisioned);
        server->SetNetworkName(network);
        server->SetEventSink(&acceptSink);
        servers.push_back(server);
        return server;
    }

    std::shared_ptr<TcpServer> Listening(const asio::ip::address& address = kLoopback, bool provisioned = true)
    {
        auto server = Server(provisioned);
        port = FreePort(address);
        server->Listen(address, port);
        return server;
    }

    std::unique_ptr<RawPeer> Client(const asio::ip::address& address = kLoopback)
    {
        auto peer = std::make_unique<RawPeer>(peerTls);
        EXPECT_TRUE(peer->Connect(tcp::endpoint(address, port)));
        return peer;
    }

    AcceptSink acceptSink{serverSink};
    std::vector<std::shared_ptr<TcpServer>> servers;
    unsigned short port = 0;
};

} // namespace

TEST_F(TcpServerTest, HandsEachConnectionToTheSinkBeforeItStarts)
{
    for (const bool provisioned : {true, false}) {
        SCOPED_TRACE(provisioned);
        auto server = Listening(kLoopback, provisioned);
        const std::size_t before = acceptSink.Count();
        const int connectedBefore = serverSink.Read(serverSink.connected);
        auto client = Client();
        ASSERT_TRUE(WaitFor([&] { return acceptSink.Count() == before + 1; }));
        ASSERT_TRUE(WaitFor([&] { return serverSink.Read(serverSink.connected) == connectedBefore + 1; }));
        EXPECT_FALSE(serverSink.Read(serverSink.lastClientFlag));
        const auto socket = acceptSink.Accepted().back();
        EXPECT_EQ(socket->Port(), 4197) << "the protocol's port, whatever the listener's";
        EXPECT_EQ(socket->Interface(), "eth-test");
        EXPECT_EQ(socket->IsProvisioned(), provisioned);
        EXPECT_FALSE(socket->IsClient());
        EXPECT_EQ(socket->GetRemotePort(), client->Socket().local_endpoint().port());
        EXPECT_EQ(socket->GetLocalPort(), port);
        // The accepted socket and the next one waiting, listed once the accept has restarted.
        EXPECT_TRUE(WaitFor([&] { return server->SocketCount() == 2u; }));
        server->Close();
    }
}

TEST_F(TcpServerTest, AcceptsManyClients)
{
    auto server = Listening();
    constexpr int kClients = 40;
    std::vector<std::unique_ptr<RawPeer>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(Client());
    ASSERT_TRUE(WaitFor([&] { return acceptSink.Count() == kClients; }));
    ASSERT_TRUE(WaitFor([&] { return serverSink.Read(serverSink.connected) == kClients; }));
    EXPECT_TRUE(WaitFor([&] { return server->SocketCount() == kClients + 1u; }));
    for (int i = 0; i < kClients; ++i)
        ASSERT_TRUE(clients[i]->Write("get {\"n\":\"" + std::to_string(i) + "\"}\n"));
    ASSERT_TRUE(WaitFor([&] { return serverSink.MessageCount() == kClients; }));
    std::set<std::string> seen;
    for (const auto& message : serverSink.Messages())
        seen.insert(message.params);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClients)) << "each client's line arrived once";

    for (const auto& socket : acceptSink.Accepted())
        server->RemoveSocket(socket);
    EXPECT_EQ(server->SocketCount(), 1u);
    server->RemoveSocket(acceptSink.Accepted().front()); // not listed any more
    EXPECT_EQ(server->SocketCount(), 1u);
}

TEST_F(TcpServerTest, AnIpv6AnyListenerTakesIpv4Clients)
{
    std::shared_ptr<TcpServer> server;
    try {
        server = Listening(asio::ip::make_address("::"));
    } catch (const boost::system::system_error& e) {
        GTEST_SKIP() << "IPv6 is not available here: " << e.what();
    }
    auto client = Client(kLoopback);
    ASSERT_TRUE(WaitFor([&] { return acceptSink.Count() == 1; }));
    EXPECT_TRUE(server->IsListeningOn(asio::ip::make_address("::"), port));
    EXPECT_FALSE(server->IsListeningOn(asio::ip::make_address("0.0.0.0"), port));
}

TEST_F(TcpServerTest, WithoutAnEventSinkTheConnectionStillStarts)
{
    auto server = std::make_shared<TcpServer>(io, serverTls, true);
    servers.push_back(server);
    port = FreePort();
    server->Listen(kLoopback, port);
    auto client = Client();
    const unsigned short clientPort = client->Socket().local_endpoint().port();
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& socket : server->Sockets())
            if (socket->GetRemotePort() == clientPort)
                return socket->SocketIsConnected();
        return false;
    }));
    EXPECT_EQ(acceptSink.Count(), 0u);
}

TEST_F(TcpServerTest, IsListeningOnComparesAddressAndPort)
{
    auto server = Listening();
    EXPECT_TRUE(server->IsListeningOn(kLoopback, port));
    EXPECT_FALSE(server->IsListeningOn(kLoopback, static_cast<unsigned short>(port + 1)));
    EXPECT_FALSE(server->IsListeningOn(asio::ip::make_address("127.0.0.2"), port));
    EXPECT_FALSE(server->IsListeningOn(asio::ip::make_address("::ffff:127.0.0.1"), port));
    server->Close();
    try {
        server->IsListeningOn(kLoopback, port);
        ADD_FAILURE() << "a closed listener has no endpoint";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("local_endpoint", 0), 0u) << e.what();
    }
}

TEST_F(TcpServerTest, ClosingEndsConnectionsAndThePendingAcceptQuietly)
{
    LogRecorder log(Quenta::LogLevel::Debug);
    auto server = Listening();
    auto client = Client();
    ASSERT_TRUE(WaitFor([&] { return serverSink.Read(serverSink.connected) == 1; }));
    // The sink hears of the connection before the next accept is posted: wait for its socket.
    ASSERT_TRUE(WaitFor([&] { return server->SocketCount() == 2; }));
    const auto waiting = server->Sockets().back();
    std::weak_ptr<TcpServer> alive = server;
    server->Close();
    EXPECT_TRUE(log.Has("TCPV QN7500I Closing listener (127.0.0.1:" + std::to_string(port) + ")"));
    EXPECT_EQ(server->SocketCount(), 0u);
    EXPECT_TRUE(client->SeesEnd()) << "accepted connections are closed";
    EXPECT_FALSE(waiting->SocketIsOpen());
    server->RemoveSocket(waiting);
    EXPECT_EQ(server->SocketCount(), 0u);

    // Once the cancelled accept has let go of the listener, it has logged nothing.
    servers.clear();
    server.reset();
    ASSERT_TRUE(WaitFor([&] { return alive.expired(); }));
    EXPECT_FALSE(log.Has("QN7502I"));
    EXPECT_FALSE(log.Has("QN7503W"));
    RawPeer late(peerTls);
    EXPECT_FALSE(late.Connect(tcp::endpoint(kLoopback, port)));
}

TEST_F(TcpServerTest, ListenFailuresNameTheStep)
{
    LogRecorder log(Quenta::LogLevel::Info);
    auto server = Server();
    try {
        server->Listen(asio::ip::make_address("192.0.2.1"), FreePort());
        ADD_FAILURE() << "no interface has this address";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("bind", 0), 0u) << e.what();
    }
    EXPECT_EQ(server->SocketCount(), 0u) << "no accept was started";
    server->Close();
    EXPECT_TRUE(log.Has("TCPV QN7500I Closing listener (not bound)"));
    server->Close();

    auto twice = Listening();
    try {
        twice->Listen(kLoopback, port);
        ADD_FAILURE() << "a listener listens once";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("open", 0), 0u) << e.what();
    }
}

TEST_F(TcpServerTest, AcceptedSocketsSwitchToTlsWithTheListenersMaterial)
{
    AnswerStartTls(serverSink);
    FollowStartTlsReply(clientSink);
    auto server = Listening();
    auto client = MakeSocket(true, clientSink);
    client->Connect(kLoopback, port, "", nullptr);
    ASSERT_TRUE(WaitFor([&] { return clientSink.Read(clientSink.connected) == 1; }));
    client->SendData("starttls\n", true);
    ASSERT_TRUE(WaitFor([&] { return clientSink.Read(clientSink.secured) == 1; }));
    ASSERT_TRUE(WaitFor([&] { return serverSink.Read(serverSink.secured) == 1; }));
    EXPECT_TRUE(acceptSink.Accepted().front()->IsEncrypted());
}

TEST_F(TcpServerTest, AnAcceptErrorRestartsAcceptingAfterAPause)
{
    LogRecorder log(Quenta::LogLevel::Warning);
    auto server = Listening();
    tcp::socket client(io);
    client.open(tcp::v4());

    // Fill the descriptor table, so that the next accept fails for want of a descriptor.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit lowered = previous;
    lowered.rlim_cur = static_cast<rlim_t>(probe) + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    boost::system::error_code ec;
    client.connect(tcp::endpoint(kLoopback, port), ec);
    const bool refused = WaitFor([&] { return log.Has("TCPV QN7503W TCP server accept error ("); });
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &previous), 0);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(refused);

    // Once descriptors are free again, the waiting connection is taken, and later ones too.
    ASSERT_TRUE(WaitFor([&] { return acceptSink.Count() == 1; }));
    auto second = Client();
    ASSERT_TRUE(WaitFor([&] { return acceptSink.Count() == 2; }));
    EXPECT_TRUE(WaitFor([&] { return server->SocketCount() == 3u; })) << "the failed socket left the list";
    boost::system::error_code ignored;
    client.close(ignored);
}
