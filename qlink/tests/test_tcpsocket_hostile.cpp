// TcpSocket against hostile peers and hostile callers, over real loopback connections: what a
// peer can make a connection hold is bounded (memory is measured by the test's own allocation
// count, or by the connection refusing), and a program thread never waits for the I/O thread.

#include "allocation_counter.h"
#include "transport_fixture.h"

#include <atomic>
#include <future>
#include <mutex>

using namespace TransportTest;

namespace {

// Runs `calls` on a thread of its own and says whether they returned before the deadline. When
// they did not, the test has found a wait; `unblock` then lets them finish so the test can end.
bool ReturnsWithoutWaiting(const std::function<void()>& calls, const std::function<void()>& unblock)
{
    auto done = std::async(std::launch::async, calls);
    if (done.wait_for(5s) == std::future_status::ready)
        return true;
    unblock();
    done.wait();
    return false;
}

} // namespace

// A caller that holds a lock which a sink callback needs, while that callback waits for it on
// the I/O thread: the shape of a device handle closing its sockets under its own lock. Every
// call returns at once; the work follows, in the caller's order, once the lock is free.
TEST_F(TcpSocketTest, ACallerHoldingALockTheSinkNeedsIsNeverBlocked)
{
    RawPeer peer(peerTls);
    std::mutex deviceLock;
    std::atomic<bool> callbackWaiting{false};
    clientSink.onMessage = [&](RecordingSink::SocketPtr, const Received& r) {
        if (r.command == "publish") {
            callbackWaiting = true;
            std::lock_guard<std::mutex> lock(deviceLock);
        }
    };
    auto client = ClientToPeer(peer);
    auto spare = MakeSocket(true, serverSink);

    std::unique_lock<std::mutex> held(deviceLock);
    ASSERT_TRUE(peer.Write("publish {\"value\":1}\n"));
    ASSERT_TRUE(WaitUntil([&] { return callbackWaiting.load(); }));
    const bool returned = ReturnsWithoutWaiting(
        [&] {
            client->SendData("@publish {}\n", false);
            client->SendData("@set {\"n\":\"1\"}\n", false);
            client->SendGoodbye();
            client->Close();
            client->DoReceive();
            spare->Connect(asio::ip::make_address("127.0.0.1"), 1, "", nullptr);
            spare->Close();
        },
        [&] { held.unlock(); });
    EXPECT_TRUE(returned) << "a call waited for the I/O thread";
    if (held.owns_lock())
        held.unlock();

    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@publish {}");
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@set {\"n\":\"1\"}");
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "goodbye {\"reason\":\"shutdown\"}");
    EXPECT_TRUE(peer.SeesEnd());
    EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
}

// A handler that stops the I/O context goes on running; a program thread that calls into the
// connection meanwhile must not run the connection's work beside it. It runs once the handler
// is done, and still runs although nothing runs the I/O context any more.
TEST_F(TcpSocketTest, StoppingTheContextInsideAHandlerKeepsCallersOutOfIt)
{
    RawPeer peer(peerTls);
    std::atomic<bool> inHandler{false};
    std::atomic<bool> callerReturned{false};
    std::atomic<int> closedWhileInHandler{0};
    clientSink.onMessage = [&](RecordingSink::SocketPtr, const Received& r) {
        if (r.command != "stop")
            return;
        io.stop();
        inHandler = true;
        WaitUntil([&] { return callerReturned.load(); });
        std::this_thread::sleep_for(20ms); // room for a caller that would run the close now
        closedWhileInHandler = clientSink.Read(clientSink.closed);
        inHandler = false;
    };
    auto client = ClientToPeer(peer);
    ASSERT_TRUE(peer.Write("stop {}\n"));
    ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
    client->SendData("get {}\n", true);
    client->Close();
    callerReturned = true;
    ASSERT_TRUE(WaitUntil([&] { return !inHandler.load(); }));
    EXPECT_EQ(closedWhileInHandler.load(), 0) << "the close ran beside the handler";
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_FALSE(client->SocketIsOpen());
    ioThread.join();
    // With the context stopped for good, a caller runs what it asks for itself.
    client->Close();
    EXPECT_EQ(clientSink.Read(clientSink.closed), 1);
}

// On a connection a peer opened to us, a line may be 64 KiB long before authentication, not the
// 256 MiB a block may take later. A connection this side opened (to a device it chose) reads its
// peer's lines at the full length: a loudspeaker's parameter tree is longer than 64 KiB and plain
// links are never authenticated.
TEST_F(TcpSocketTest, LinesBeforeAuthenticationAreSmall)
{
    struct Case {
        const char* what;
        bool outgoing; // this side connected
        bool authenticated;
        uint64_t negotiated; // block size, 0 for none
        std::size_t size;    // line length without its newline
        bool refused;
    };
    const uint64_t small = TcpSocket::kUnauthenticatedMaxLine;
    const Case cases[] = {
        {"at the limit", false, false, 0, small, false},
        {"one past, in one write", false, false, 0, small + 1, true},
        {"never ended", false, false, 0, 0, true},
        {"authenticated", false, true, 0, 4 * small, false},
        {"negotiated on a plain link", false, false, 2 * small, 3 * small, false},
        {"past the negotiated size", false, true, small, 2 * small + 1, true},
        {"opened by this side, plain", true, false, 0, 4 * small, false},
        {"opened by this side, past the negotiated size", true, false, small, 2 * small + 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture::Clear();
        RawPeer peer(peerTls);
        RecordingSink& sink = c.outgoing ? clientSink : serverSink;
        std::shared_ptr<TcpSocket> socket;
        if (c.outgoing) {
            socket = ClientToPeer(peer);
        } else {
            auto [server, endpoint] = ServerAwaitingConnection();
            ASSERT_TRUE(peer.Connect(endpoint));
            ASSERT_TRUE(WaitUntil([&] { return serverSink.Read(serverSink.connected) == 1; }));
            socket = server;
        }
        socket->IsAuthenticated(c.authenticated);
        if (c.negotiated)
            socket->SetNegotiatedBlockSize(c.negotiated);
        if (c.size == 0) {
            // A peer that never ends its line is cut off once it passes the limit.
            const std::string chunk(8192, 'x');
            for (int i = 0; i < 64 && sink.Read(sink.closed) == 0; ++i)
                if (!peer.Write(chunk))
                    break;
        } else {
            const std::string head = "block {\"data\":\"";
            ASSERT_TRUE(peer.Write(head + std::string(c.size - head.size() - 2, 'A') + "\"}\n"));
            ASSERT_TRUE(peer.Write("get {}\n"));
        }
        if (c.refused) {
            EXPECT_TRUE(WaitUntil([&] { return sink.Read(sink.closed) == 1; }));
            EXPECT_TRUE(LogCapture::Has("QN7266E Line exceeds the largest legal length"));
            EXPECT_TRUE(peer.SeesEnd());
            EXPECT_EQ(sink.MessageCount(), 0u);
        } else {
            EXPECT_TRUE(WaitUntil([&] { return sink.MessageCount() == 2; }));
            EXPECT_EQ(sink.Messages()[0].params.size(), c.size - std::string("block ").size());
            EXPECT_EQ(sink.Read(sink.closed), 0);
        }
        socket->Close();
        WaitUntil([&] { return !socket->SocketIsOpen(); });
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.connected = sink.closed = 0;
        sink.messages.clear();
    }
}

// A legal long line is held a few times over while it is read, parsed and handed on: not once
// per copy of a chain of copies.
TEST_F(TcpSocketTest, ALongLegalLineIsNotCopiedOverAndOver)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    client->IsAuthenticated(true);
    clientSink.keepParams = false;
    const std::size_t size = 24u << 20;
    const std::string head = "[dev][host] block {\"blockno\":\"1\",\"data\":\"";
    const std::string line = head + std::string(size - head.size() - 3, 'Q') + "\"}\n";

    const int64_t before = AllocationCounter::Current();
    AllocationCounter::ResetPeak();
    std::thread writer([&] { EXPECT_TRUE(peer.Write(line)); });
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }, 20s));
    writer.join();
    const int64_t peak = AllocationCounter::Peak() - before;

    EXPECT_EQ(clientSink.Messages()[0].paramsSize, line.size() - std::string("[dev][host] block ").size() - 1);
    // The line once, its parsed text twice (the reader's string and the value it becomes) and
    // its parameter text: four times at the most, where it used to be seven.
    EXPECT_LT(peak, static_cast<int64_t>(size) * 4) << "peak " << peak << " for a line of " << size;
}

// A peer that sends requests and never reads: the answers pile up behind a write that cannot
// finish. Past the reply queue's limit the connection closes instead of growing.
TEST_F(TcpSocketTest, APeerThatNeverReadsCannotGrowTheReplyQueue)
{
    const std::string reply = "@get {\"value\":\"" + std::string(1000, 'r') + "\"}\n";
    clientSink.onMessage = [&](RecordingSink::SocketPtr s, const Received& r) {
        if (r.command == "get")
            s->SendData(reply, false);
    };
    RawPeer peer(peerTls);
    peer.receiveBuffer = 16 * 1024;
    auto client = ClientToPeer(peer);
    std::string requests;
    for (int i = 0; i < 200; ++i)
        requests += "get {}\n";
    for (int i = 0; i < 1000 && clientSink.Read(clientSink.closed) == 0; ++i)
        if (!peer.Write(requests))
            break;
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_FALSE(client->SocketIsOpen());
    // Unauthenticated, it held at most 4 MiB of replies when it gave up.
    const std::string code = "QN7270E Send queue over its limit, closing connection (replies ";
    std::string logged;
    for (const auto& text : LogCapture::Lines())
        if (text.find(code) != std::string::npos)
            logged = text;
    ASSERT_FALSE(logged.empty()) << LogCapture::All();
    const std::size_t at = logged.find(" lines ") + 7;
    const uint64_t held = std::stoull(logged.substr(at, logged.find(" bytes") - at));
    EXPECT_LE(held, TcpSocket::kMaxQueuedReplyBytesUnauthenticated);
    EXPECT_GT(held, TcpSocket::kMaxQueuedReplyBytesUnauthenticated - 2 * reply.size());
}

// Requests wait for the reply to the one before; a peer that never replies holds them all.
// With no depth set by the sink, the hard limit still closes the connection.
TEST_F(TcpSocketTest, APeerThatNeverRepliesCannotGrowTheRequestQueue)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    for (std::size_t i = 0; i <= TcpSocket::kMaxQueuedRequests + 1; ++i)
        client->SendData("get {\"n\":\"" + std::to_string(i) + "\"}\n", true);
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }, 20s));
    EXPECT_TRUE(LogCapture::Has("QN7270E Send queue over its limit, closing connection (requests 65536 lines"));
    EXPECT_EQ(client->GetQueueDepth(), 0u);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "get {\"n\":\"0\"}");
}

// A peer that half-closes has said all it will say, but still reads: the replies queued for it
// go out before the connection closes.
TEST_F(TcpSocketTest, AHalfClosingPeerStillGetsItsQueuedReplies)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "TCP");
        const std::string pad(64 * 1024, 'p');
        clientSink.onMessage = [&](RecordingSink::SocketPtr s, const Received& r) {
            if (r.command == "get")
                s->SendData("@get {\"n\":" + r.params.substr(5, r.params.size() - 6) + ",\"pad\":\"" + pad + "\"}\n",
                            false);
        };
        RawPeer peer(peerTls);
        peer.receiveBuffer = 16 * 1024;
        std::shared_ptr<TcpSocket> client = tls ? SecuredClientToPeer(peer) : ClientToPeer(peer);
        clientSink.onMessage = [&](RecordingSink::SocketPtr s, const Received& r) {
            if (r.command == "get")
                s->SendData("@get {\"n\":" + r.params.substr(5, r.params.size() - 6) + ",\"pad\":\"" + pad + "\"}\n",
                            false);
        };
        client->IsAuthenticated(true);
        std::string requests;
        for (int i = 0; i < 20; ++i)
            requests += "get {\"n\":" + std::to_string(i) + "}\n";
        ASSERT_TRUE(peer.Write(requests));
        ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() >= 20; }));
        if (tls)
            peer.Shutdown(); // a TLS peer has no half-close: it ends the stream and is gone
        else
            peer.ShutdownSend();
        if (!tls) {
            std::string line;
            for (int i = 0; i < 20; ++i) {
                ASSERT_TRUE(peer.ReadLine(line)) << i;
                EXPECT_EQ(line.substr(0, 12), "@get {\"n\":" + std::to_string(i) + (i < 10 ? "," : "")) << i;
            }
            EXPECT_TRUE(peer.SeesEnd());
        }
        EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
        std::lock_guard<std::mutex> lock(clientSink.mutex);
        clientSink.connected = clientSink.closed = clientSink.secured = 0;
        clientSink.messages.clear();
    }
}

// A peer that answers "starttls" and then never completes the handshake cannot hold the
// connection: the handshake has a deadline.
TEST_F(TcpSocketTest, AHandshakeThatNeverCompletesCloses)
{
    LogCapture::SetLevel(Quenta::LogLevel::Warning);
    RawPeer peer(peerTls);
    FollowStartTlsReply(clientSink);
    auto client = ClientToPeer(peer);
    client->SetHandshakeDeadline(300ms);
    client->SendData("starttls\n", true);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("@starttls\n"));
    // The client hello arrives and is never answered.
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_TRUE(LogCapture::Has("QN7272W TLS handshake not completed in time, closing connection"));
    EXPECT_TRUE(peer.SeesEnd());
    EXPECT_EQ(client->GetState(), TcpSocket::Authentication);
}

// Lines that arrive in the same read right behind "starttls" are not silently lost: they meet
// the gate of the state the switch put the connection in, and a refused one is logged.
TEST_F(TcpSocketTest, LinesBehindStartTlsInTheSameReadMeetTheGate)
{
    AnswerStartTls(serverSink);
    auto [server, endpoint] = ServerAwaitingConnection();
    RawPeer peer(peerTls);
    ASSERT_TRUE(peer.Connect(endpoint));
    ASSERT_TRUE(peer.Write("starttls\nget {\"early\":1}\nset {\"early\":2}\n\x16\x03"));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@starttls");
    EXPECT_TRUE(WaitUntil([&] { return LogCapture::Has("QN7234E Message not allowed at state authentication: set"); }));
    EXPECT_TRUE(LogCapture::Has("QN7234E Message not allowed at state authentication: get"));
    const auto received = serverSink.Messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].command, "starttls");
    // The handshake itself still works after them.
    ASSERT_TRUE(peer.HandshakeAsClient());
    EXPECT_TRUE(WaitUntil([&] { return serverSink.Read(serverSink.secured) == 1; }));
}
