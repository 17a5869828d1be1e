// TcpSocket over real loopback connections: plain and TLS, the switch to TLS, the gate, framing,
// the send queues, lock-step, closing and failure paths.

#include "transport_fixture.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <limits>
#include <map>
#include <set>

using namespace TransportTest;

namespace {

// Reads 'get {"pad":"xx..","seq":"S","size":"N","thread":"T"}' and checks that the pad has N x.
bool ParseSenderLine(const std::string& text, int& thread, int& seq)
{
    const std::string head = "get {\"pad\":\"";
    if (text.rfind(head, 0) != 0)
        return false;
    size_t i = head.size();
    const size_t padStart = i;
    while (i < text.size() && text[i] == 'x')
        ++i;
    const size_t pad = i - padStart;
    auto number = [&](const std::string& label, int& out) {
        if (text.compare(i, label.size(), label) != 0)
            return false;
        i += label.size();
        const size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i == start)
            return false;
        out = std::stoi(text.substr(start, i - start));
        return true;
    };
    int size = -1;
    if (!number("\",\"seq\":\"", seq) || !number("\",\"size\":\"", size) || !number("\",\"thread\":\"", thread))
        return false;
    return text.substr(i) == "\"}" && static_cast<size_t>(size) == pad;
}

} // namespace

TEST_F(TcpSocketTest, RequestAndReplyOverPlainTcp)
{
    serverSink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
        if (!r.reply)
            s->SendData("@" + r.command + " " + r.params + "\n", false);
    };
    auto [client, server] = ConnectedPair();
    EXPECT_TRUE(clientSink.Read(clientSink.lastClientFlag));
    EXPECT_FALSE(serverSink.Read(serverSink.lastClientFlag));
    EXPECT_TRUE(client->IsPeer(client));
    EXPECT_EQ(client->GetRemotePort(), server->GetLocalPort());
    EXPECT_EQ(server->GetRemotePort(), client->GetLocalPort());

    client->SendData("get {\"path\":\"/device/name\"}\n", true);
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }));
    const auto reply = clientSink.Messages().front();
    EXPECT_EQ(reply.command, "@get");
    EXPECT_EQ(reply.params, "{\"path\":\"/device/name\"}");
    EXPECT_EQ(serverSink.Messages().front().command, "get");

    EXPECT_EQ(clientSink.Read(clientSink.requestsSent), 1);
    EXPECT_EQ(clientSink.Read(clientSink.repliesReceived), 1);
    EXPECT_EQ(client->GetRoundTripCount(), 1u);
    EXPECT_LE(client->GetMinRoundTripTime(), client->GetMaxRoundTripTime());
    EXPECT_EQ(client->GetLastRequestTime().time_since_epoch().count(), 0); // the wait ended
    EXPECT_NE(client->GetLastReplyTime().time_since_epoch().count(), 0);
    EXPECT_FALSE(client->IsEncrypted());
    EXPECT_TRUE(client->SocketIsConnected());
    const auto traces = clientSink.Traces();
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[0], "out tcp get {\"path\":\"/device/name\"}\n");
    EXPECT_EQ(traces[1], "in tcp @get {\"path\":\"/device/name\"}\n");
}

TEST_F(TcpSocketTest, SwitchesToTlsInPlaceAndHoldsRequestsUntilAuthenticated)
{
    LogCapture::SetLevel(Quenta::LogLevel::Detail);
    auto [client, server] = SecuredPair();
    EXPECT_TRUE(client->IsEncrypted());
    EXPECT_TRUE(server->IsEncrypted());
    EXPECT_TRUE(LogCapture::Has("QN7267I TLS peer certificate SHA-256 ("));
    EXPECT_TRUE(LogCapture::Has("QN7216I TLS verify cert (/CN=qlink-test-device)"));

    // The server vouches for the client when "authenticate" arrives; the client opens its queue
    // when the reply comes back.
    std::atomic<bool> getBeforeAuthenticated{false};
    serverSink.onMessage = [&](RecordingSink::SocketPtr s, const Received& r) {
        if (r.command == "authenticate") {
            s->IsAuthenticated(true);
            s->SendData("@authenticate {}\n", false);
        } else if (r.command == "get") {
            if (!s->IsAuthenticated())
                getBeforeAuthenticated = true;
            s->SendData("@get {}\n", false);
        }
    };
    clientSink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
        if (r.command == "@authenticate")
            s->IsAuthenticated(true);
    };

    // Extra receive calls must not start a second read on the TLS stream.
    client->DoReceive();
    server->DoReceive();

    client->SendData("get {\"path\":\"/a\"}\n", true); // waits: not authenticated yet
    EXPECT_TRUE(WaitUntil([&] { return client->GetQueueDepth() == 1u; }));
    client->SendData("authenticate {\"code\":\"s3cret\"}\n", true); // passes the gate at once

    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 4; }));
    const auto received = serverSink.Messages();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].command, "get");
    EXPECT_EQ(received[1].command, "starttls");
    EXPECT_EQ(received[2].command, "authenticate");
    EXPECT_EQ(received[3].command, "get");
    EXPECT_FALSE(getBeforeAuthenticated);
    EXPECT_EQ(client->GetQueueDepth(), 0u);

    // Nothing traced or logged shows the code.
    for (const auto& line : serverSink.Traces())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    bool sawMasked = false;
    for (const auto& line : clientSink.Traces())
        sawMasked = sawMasked || line == "out tls authenticate {\"code\":\"***\"}\n";
    EXPECT_TRUE(sawMasked);
}

TEST_F(TcpSocketTest, FramingAcrossSplitReadsAndManyLinesPerRead)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);

    client->DoReceive(); // one read at a time, however often it is asked for
    ASSERT_TRUE(peer.Write("set {\"path\":\"/a\",\"va"));
    std::this_thread::sleep_for(20ms); // lets the first half arrive on its own
    ASSERT_TRUE(peer.Write("lue\":\"1\"}\n"));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }));
    EXPECT_EQ(clientSink.Messages()[0].params, "{\"path\":\"/a\",\"value\":\"1\"}");

    std::string burst;
    for (int i = 0; i < 5000; ++i) // more than one read's worth
        burst += "  publish {\"n\":\"" + std::to_string(i) + "\"}\r\n";
    ASSERT_TRUE(peer.Write(burst));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() >= 5001; }));
    const auto messages = clientSink.Messages();
    ASSERT_EQ(messages.size(), 5001u);
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(messages[i + 1].command, "publish");
        EXPECT_EQ(messages[i + 1].params, "{\"n\":\"" + std::to_string(i) + "\"}\r") << i;
    }
}

TEST_F(TcpSocketTest, SkippedLinesDoNotCostTheRestOfTheRead)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    ASSERT_TRUE(peer.Write("get {\"n\":\"1\"}\n \t\r\n\r\nGet {}\nget {broken\n\x01get {\"n\":\"2\"}\n"));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 2; }));
    const auto messages = clientSink.Messages();
    EXPECT_EQ(messages[0].params, "{\"n\":\"1\"}");
    EXPECT_EQ(messages[1].params, "{\"n\":\"2\"}");
    EXPECT_TRUE(client->SocketIsOpen());
}

TEST_F(TcpSocketTest, LockStepKeepsOneRequestOutstanding)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    client->SendData("get {\"n\":\"1\"}\n", true);
    client->SendData("get {\"n\":\"2\"}\n", true);
    // Sends are handed to the connection's thread; the test waits until it has taken them.
    EXPECT_TRUE(WaitUntil([&] { return client->GetQueueDepth() == 1u; }));
    EXPECT_NE(client->GetLastRequestTime().time_since_epoch().count(), 0);
    EXPECT_EQ(client->GetLastReplyTime().time_since_epoch().count(), 0);

    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "get {\"n\":\"1\"}");
    EXPECT_FALSE(peer.ReadLine(line, 200ms)); // the second waits for the reply

    // Replies are never held back by the wait.
    client->SendData("@set {}\n", false);
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@set {}");

    ASSERT_TRUE(peer.Write("@get {\"n\":\"1\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "get {\"n\":\"2\"}");
    EXPECT_EQ(client->GetQueueDepth(), 0u);

    // Without a reply the wait stays on record for whoever decides the peer is unresponsive.
    EXPECT_NE(client->GetLastRequestTime().time_since_epoch().count(), 0);
    client->ClearUnresponsiveTimes();
    EXPECT_EQ(client->GetLastRequestTime().time_since_epoch().count(), 0);
    client->SendData("get {\"n\":\"3\"}\n", true);
    EXPECT_TRUE(WaitUntil([&] { return client->GetQueueDepth() == 1u; }));
    client->Close();
    EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_EQ(client->GetQueueDepth(), 0u);
    EXPECT_EQ(client->GetLastRequestTime().time_since_epoch().count(), 0);
}

TEST_F(TcpSocketTest, QueuedRepliesGoFirstAndStartNoWait)
{
    RawPeer peer(peerTls);
    // Inside one handler: a request starts a write, so both replies meet a write in progress.
    clientSink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
        if (r.command == "set") {
            s->SendData("get {\"mine\":\"1\"}\n", true);
            s->SendData("get {\"mine\":\"2\"}\n", true);
            s->SendData("@set {\"k\":\"1\"}\n", false);
            s->SendData("@set {\"k\":\"2\"}\n", false);
        } else if (r.command == "subscribe") {
            s->SendData("@subscribe {\"k\":\"1\"}\n", false);
            s->SendData("@subscribe {\"k\":\"2\"}\n", false);
        }
    };
    auto client = ClientToPeer(peer);
    ASSERT_TRUE(peer.Write("set {\"k\":\"0\"}\n"));
    std::vector<std::string> lines(3);
    for (auto& line : lines)
        ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(lines, (std::vector<std::string>{"get {\"mine\":\"1\"}", "@set {\"k\":\"1\"}", "@set {\"k\":\"2\"}"}));
    ASSERT_TRUE(peer.Write("@get {}\n"));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "get {\"mine\":\"2\"}");
    ASSERT_TRUE(peer.Write("@get {}\n"));
    ASSERT_TRUE(WaitUntil([&] { return client->GetLastRequestTime().time_since_epoch().count() == 0; }));

    // Two replies, the second queued behind the first: no wait may start from them.
    ASSERT_TRUE(peer.Write("subscribe {}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@subscribe {\"k\":\"2\"}");
    EXPECT_EQ(client->GetLastRequestTime().time_since_epoch().count(), 0);
}

TEST_F(TcpSocketTest, QueueBoundAndDuplicatePolls)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    clientSink.maxDepth = 4;
    client->SendData("get {\"n\":\"0\"}\n", true); // in flight
    for (const char* line : {"poll {\"name\":\"a\"}\n", "poll {\"name\":\"a\"}\n", "poll {\"name\":\"b\"}\n",
                             "get {\"n\":\"x\"}\n", "get {\"n\":\"x\"}\n", "get {\"n\":\"lost\"}\n"})
        client->SendData(line, true);
    // The repeated poll is dropped, both identical gets stay, and the fifth request is lost.
    EXPECT_TRUE(WaitUntil([&] { return LogCapture::Has("QN7239W Message queue full! Message lost"); }));
    EXPECT_EQ(client->GetQueueDepth(), 4u);

    std::vector<std::string> seen;
    std::string line;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(peer.ReadLine(line));
        seen.push_back(line);
        ASSERT_TRUE(peer.Write("@" + line.substr(0, line.find(' ')) + " {}\n"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"get {\"n\":\"0\"}", "poll {\"name\":\"a\"}", "poll {\"name\":\"b\"}",
                                              "get {\"n\":\"x\"}", "get {\"n\":\"x\"}"}));
    EXPECT_FALSE(peer.ReadLine(line, 200ms));

    clientSink.maxDepth = 0; // unbounded
    client->SendData("get {\"n\":\"y\"}\n", true);
    for (int i = 0; i < 10; ++i)
        client->SendData("get {\"n\":\"z\"}\n", true);
    EXPECT_TRUE(WaitUntil([&] { return client->GetQueueDepth() == 10u; }));
}

TEST_F(TcpSocketTest, CloseAfterTheIoContextStoppedReturns)
{
    auto [client, server] = ConnectedPair();
    work.reset();
    io.stop();
    ioThread.join();
    // Nothing runs the connection's strand any more; program threads must not wait for it.
    client->SendData("get {}\n", true);
    client->Close();
    EXPECT_EQ(clientSink.Read(clientSink.closed), 1);
    EXPECT_FALSE(client->SocketIsOpen());
}

TEST_F(TcpSocketTest, OverlongLineClosesTheConnection)
{
    LogCapture::SetLevel(Quenta::LogLevel::Error);
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    client->SetNegotiatedBlockSize(1024);

    const std::string legal = "block {\"data\":\"" + std::string(60000, 'A') + "\"}\n";
    ASSERT_TRUE(peer.Write(legal));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }));

    // A peer that never ends its line: the connection goes once the line passes the limit.
    const std::string chunk(8192, 'x');
    for (int i = 0; i < 4096 && clientSink.Read(clientSink.closed) == 0; ++i)
        if (!peer.Write(chunk))
            break;
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_FALSE(client->SocketIsOpen());
    EXPECT_TRUE(LogCapture::Has("QN7266E Line exceeds the largest legal length"));
    EXPECT_TRUE(peer.SeesEnd());
}

// A device this side connected to may send whole trees, but not a line without end: past the
// largest line a device sends, authenticated or not, the connection closes.
TEST_F(TcpSocketTest, ADeviceLineIsBoundedOnAConnectionThisSideOpened)
{
    LogCapture::SetLevel(Quenta::LogLevel::Error);
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    client->IsAuthenticated(true);
    clientSink.keepParams = false;
    const std::string chunk(64 << 10, 'x');
    uint64_t sent = 0;
    while (clientSink.Read(clientSink.closed) == 0 && sent <= TcpSocket::kDeviceMaxLine + chunk.size()) {
        if (!peer.Write(chunk))
            break;
        sent += chunk.size();
    }
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_TRUE(LogCapture::Has("QN7266E Line exceeds the largest legal length"));
    EXPECT_EQ(clientSink.MessageCount(), 0u);
}

// A block size from the peer near the top of the range must not wrap the limit around to a
// few bytes, which would close the connection on the next ordinary line.
TEST_F(TcpSocketTest, HugeNegotiatedBlockSizeKeepsLongLines)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    client->SetNegotiatedBlockSize(std::numeric_limits<uint64_t>::max() - 10);
    const std::string line = "block {\"data\":\"" + std::string(200000, 'A') + "\"}\n";
    ASSERT_TRUE(peer.Write(line));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }));
    EXPECT_EQ(clientSink.Read(clientSink.closed), 0);
    EXPECT_TRUE(client->SocketIsOpen());
}

TEST_F(TcpSocketTest, PeerClosingMidHandshakeFailsOnceAndClosesOnce)
{
    RawPeer peer(peerTls);
    FollowStartTlsReply(clientSink);
    auto client = ClientToPeer(peer);
    client->SendData("starttls\n", true);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("@starttls\n"));
    ASSERT_TRUE(WaitUntil([&] { return client->GetState() == TcpSocket::Authentication; }));
    peer.Shutdown();

    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.connectFailed) == 1; }));
    EXPECT_FALSE(client->IsEncrypted());
    EXPECT_EQ(client->GetState(), TcpSocket::Authentication);
    EXPECT_EQ(clientSink.Read(clientSink.closed), 0); // closing is the sink's decision

    client->Close();
    client->Close();
    EXPECT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_FALSE(client->SocketIsOpen());
    std::this_thread::sleep_for(50ms); // the second Close() has its turn: it reports nothing
    EXPECT_EQ(clientSink.Read(clientSink.closed), 1);
}

TEST_F(TcpSocketTest, ServerSideHandshakeFailureWithGarbage)
{
    AnswerStartTls(serverSink);
    auto [server, endpoint] = ServerAwaitingConnection();
    RawPeer peer(peerTls);
    ASSERT_TRUE(peer.Connect(endpoint));
    ASSERT_TRUE(peer.Write("starttls\n"));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@starttls");
    ASSERT_TRUE(peer.Write("this is not a client hello\n"));
    ASSERT_TRUE(WaitUntil([&] { return serverSink.Read(serverSink.connectFailed) == 1; }));
    server->Close();
    EXPECT_TRUE(WaitUntil([&] { return serverSink.Read(serverSink.closed) == 1; }));
    EXPECT_TRUE(peer.SeesEnd());
}

TEST_F(TcpSocketTest, ManyThreadsSendWhileThePeerSendsToo)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "TLS" : "TCP");
        clientSink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
            if (r.command == "set")
                s->SendData("@set " + r.params + "\n", false);
        };
        RawPeer peer(peerTls);
        std::shared_ptr<TcpSocket> client;
        if (tls) {
            client = SecuredClientToPeer(peer);
            client->IsAuthenticated(true);
        } else {
            client = ClientToPeer(peer);
        }
        clientSink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
            if (r.command == "set")
                s->SendData("@set " + r.params + "\n", false);
        };

        constexpr int kThreads = 8;
        constexpr int kPerThread = 40;
        std::atomic<int> violations{0}, malformed{0}, peerReplies{0};
        std::map<int, int> lastSeq;
        int peerRequests = 0;

        std::thread peerThread([&] {
            int received = 0;
            std::string line;
            auto handle = [&](const std::string& text) {
                if (text.rfind("@set ", 0) == 0) {
                    ++peerReplies;
                    return false;
                }
                int thread = 0, seq = 0;
                if (!ParseSenderLine(text, thread, seq)) {
                    ++malformed;
                    return true;
                }
                auto it = lastSeq.find(thread);
                if (it != lastSeq.end() && it->second >= seq)
                    ++malformed; // one thread's lines must keep their order
                lastSeq[thread] = seq;
                return true;
            };
            while (received < kThreads * kPerThread) {
                // Eight threads' TLS records through one peer: slow under the sanitizers.
                if (!peer.ReadLine(line, std::chrono::seconds(30)))
                    break;
                if (!handle(line))
                    continue;
                ++received;
                // Give a misbehaving sender the chance to push a second request.
                if (received % 7 == 0) {
                    std::this_thread::sleep_for(1ms);
                    while (peer.DataWaiting()) {
                        if (!peer.ReadLine(line))
                            break;
                        if (handle(line)) {
                            ++violations;
                            ++received;
                        }
                    }
                }
                peer.Write("@get {\"ok\":\"" + std::to_string(received) + "\"}\n");
                if (received % 5 == 0) {
                    peer.Write("set {\"peer\":\"" + std::to_string(received) + "\"}\n");
                    ++peerRequests;
                }
            }
            while (peerReplies < peerRequests && peer.ReadLine(line))
                handle(line);
        });

        const uint64_t roundTripsBefore = client->GetRoundTripCount();
        std::vector<std::thread> senders;
        for (int t = 0; t < kThreads; ++t) {
            senders.emplace_back([&, t] {
                for (int i = 0; i < kPerThread; ++i) {
                    const size_t size = (i % 10 == 0) ? 70000 + t * 100 : (i * 37) % 500;
                    client->SendData("get {\"pad\":\"" + std::string(size, 'x') + "\",\"seq\":\"" + std::to_string(i) +
                                         "\",\"size\":\"" + std::to_string(size) + "\",\"thread\":\"" +
                                         std::to_string(t) + "\"}\n",
                                     true);
                }
            });
        }
        for (auto& s : senders)
            s.join();
        peerThread.join();

        EXPECT_EQ(violations, 0);
        EXPECT_EQ(malformed, 0);
        EXPECT_EQ(lastSeq.size(), static_cast<size_t>(kThreads));
        for (const auto& [thread, seq] : lastSeq)
            EXPECT_EQ(seq, kPerThread - 1) << thread;
        EXPECT_EQ(peerReplies, peerRequests);
        EXPECT_GT(peerRequests, 0);
        EXPECT_TRUE(WaitUntil([&] { return client->GetRoundTripCount() == roundTripsBefore + kThreads * kPerThread; }));

        client->Close();
        for (auto& s : sockets)
            s->Close();
        sockets.clear();
        std::lock_guard<std::mutex> lock(clientSink.mutex);
        clientSink.connected = clientSink.secured = clientSink.closed = 0;
        clientSink.messages.clear();
    }
}

// The same connections with two threads running the I/O context: completions of one connection
// never run beside its other work, and each sending thread's lines keep their order.
class TcpSocketTwoIoThreads : public TcpSocketTest {
protected:
    void SetUp() override
    {
        TcpSocketTest::SetUp();
        secondIoThread = std::thread([this] { io.run(); });
    }
    void TearDown() override
    {
        TcpSocketTest::TearDown();
        if (secondIoThread.joinable())
            secondIoThread.join();
    }
    std::thread secondIoThread;
};

TEST_F(TcpSocketTwoIoThreads, EachSendersLinesKeepTheirOrderAndEveryRequestIsAnswered)
{
    auto [client, server] = SecuredPair();
    client->IsAuthenticated(true);
    server->IsAuthenticated(true);
    // Each side also sends lines of its own while requests and replies cross.
    constexpr int kThreads = 4;
    constexpr int kPerThread = 60;
    const std::size_t before = clientSink.MessageCount();
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::size_t size = (i * 53) % 900;
                client->SendData("get {\"pad\":\"" + std::string(size, 'x') + "\",\"seq\":\"" + std::to_string(i) +
                                     "\",\"size\":\"" + std::to_string(size) + "\",\"thread\":\"" + std::to_string(t) +
                                     "\"}\n",
                                 true);
                server->SendData("publish {\"n\":\"" + std::to_string(i) + "\"}\n", false);
            }
        });
    }
    for (auto& s : senders)
        s.join();
    const auto replies = [&] {
        std::lock_guard<std::mutex> lock(clientSink.mutex);
        return std::count_if(clientSink.messages.begin() + static_cast<std::ptrdiff_t>(before),
                             clientSink.messages.end(), [](const Received& r) { return r.command == "@get"; });
    };
    ASSERT_TRUE(WaitUntil([&] { return replies() == kThreads * kPerThread; }));
    EXPECT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == before + 2 * kThreads * kPerThread; }));

    std::map<int, int> lastSeq;
    int malformed = 0;
    {
        std::lock_guard<std::mutex> lock(serverSink.mutex);
        for (const auto& r : serverSink.messages) {
            if (r.command != "get" || r.params.find("\"seq\"") == std::string::npos)
                continue;
            int thread = 0, seq = 0;
            if (!ParseSenderLine("get " + r.params, thread, seq)) {
                ++malformed;
                continue;
            }
            const auto it = lastSeq.find(thread);
            if (it != lastSeq.end() && it->second >= seq)
                ++malformed;
            lastSeq[thread] = seq;
        }
    }
    EXPECT_EQ(malformed, 0);
    ASSERT_EQ(lastSeq.size(), static_cast<std::size_t>(kThreads));
    for (const auto& [thread, seq] : lastSeq)
        EXPECT_EQ(seq, kPerThread - 1) << thread;
    EXPECT_EQ(client->GetQueueDepth(), 0u);
}

TEST_F(TcpSocketTest, BlockNotificationsGoodbyeAndCloseAfterSend)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    std::string line;

    client->SendData("[dev][host] block {\"blockno\":\"1\"}\n", true);
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "[dev][host] block {\"blockno\":\"1\"}");
    client->SendData("@block {}\n", false);
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.blockRepliesSent) == 1; }));
    EXPECT_EQ(clientSink.Read(clientSink.blockHeaders), (std::vector<std::string>{"dev"}));

    client->SendGoodbye();
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "goodbye {\"reason\":\"shutdown\"}");

    // The connection closes itself once the reply to this request is out.
    clientSink.onMessage = [](RecordingSink::SocketPtr s, const Received& r) {
        if (r.command == "bye") {
            s->CloseAfterSend(true);
            s->SendData("@bye {}\n", false);
        }
    };
    ASSERT_TRUE(peer.Write("bye {}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@bye {}");
    EXPECT_TRUE(peer.SeesEnd());
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    client->SendData("get {}\n", true); // after close: nothing happens
    EXPECT_EQ(client->GetQueueDepth(), 0u);
}

// A goodbye sent while a large write is still in flight waits behind it; a Close() right
// after must still let it out, after the rest of that write, before the connection ends.
static void GoodbyeBehindALargeWriteReachesThePeer(RawPeer& peer, const std::shared_ptr<TcpSocket>& client,
                                                   RecordingSink& sink)
{
    // 8 MiB through the peer's small receive buffer is in flight when Close() comes; under a
    // sanitizer on a loaded machine it drains for longer than the default close bound.
    client->SetCloseDrainBound(std::chrono::seconds(60));
    const std::string large = "@get {\"pad\":\"" + std::string(8 * 1024 * 1024, 'x') + "\"}\n";
    client->SendData(large, false);
    client->SendGoodbye();
    client->Close();
    client->SendData("get {\"late\":\"1\"}\n", true); // after Close(): never written

    std::string line;
    ASSERT_TRUE(peer.ReadLine(line, std::chrono::seconds(60)));
    EXPECT_EQ(line.size() + 1, large.size());
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "goodbye {\"reason\":\"shutdown\"}");
    EXPECT_TRUE(peer.SeesEnd());
    ASSERT_TRUE(WaitUntil([&] { return sink.Read(sink.closed) == 1; }));
    EXPECT_FALSE(client->SocketIsOpen());
    client->Close();
    EXPECT_EQ(sink.Read(sink.closed), 1);
}

TEST_F(TcpSocketTest, GoodbyeQueuedBehindAWriteOutlivesCloseOverPlainTcp)
{
    RawPeer peer(peerTls);
    peer.receiveBuffer = 16 * 1024;
    auto client = ClientToPeer(peer);
    GoodbyeBehindALargeWriteReachesThePeer(peer, client, clientSink);
}

TEST_F(TcpSocketTest, GoodbyeQueuedBehindAWriteOutlivesCloseOverTls)
{
    RawPeer peer(peerTls);
    peer.receiveBuffer = 16 * 1024;
    auto client = SecuredClientToPeer(peer);
    GoodbyeBehindALargeWriteReachesThePeer(peer, client, clientSink);
}

// A goodbye just handed to the stream, with nothing ahead of it, is not cut off either.
TEST_F(TcpSocketTest, GoodbyeBeingWrittenOutlivesClose)
{
    RawPeer peer(peerTls);
    auto client = SecuredClientToPeer(peer);
    client->SendGoodbye();
    client->Close();
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "goodbye {\"reason\":\"shutdown\"}");
    EXPECT_TRUE(peer.SeesEnd());
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
}

// A peer that never reads cannot hold the connection open: the wait for the goodbye is bounded.
TEST_F(TcpSocketTest, GoodbyeToAPeerThatNeverReadsStillCloses)
{
    LogCapture::SetLevel(Quenta::LogLevel::Warning);
    RawPeer peer(peerTls);
    peer.receiveBuffer = 16 * 1024;
    auto client = ClientToPeer(peer);
    client->SendData("@get {\"pad\":\"" + std::string(8 * 1024 * 1024, 'x') + "\"}\n", false);
    client->SendGoodbye();
    client->Close();
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_FALSE(client->SocketIsOpen());
    EXPECT_TRUE(LogCapture::Has("QN7269W Goodbye not written in time"));
    client->Close();
    client->SendGoodbye();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(clientSink.Read(clientSink.closed), 1);
}

// Close() after the I/O context stopped, with a goodbye still queued, closes there and then.
TEST_F(TcpSocketTest, CloseWithAGoodbyeQueuedAfterTheIoContextStopped)
{
    RawPeer peer(peerTls);
    peer.receiveBuffer = 16 * 1024;
    auto client = ClientToPeer(peer);
    client->SendData("@get {\"pad\":\"" + std::string(8 * 1024 * 1024, 'x') + "\"}\n", false);
    client->SendGoodbye();
    work.reset();
    io.stop();
    ioThread.join();
    client->Close();
    EXPECT_EQ(clientSink.Read(clientSink.closed), 1);
    EXPECT_FALSE(client->SocketIsOpen());
}

TEST_F(TcpSocketTest, TrafficLogsMaskSecrets)
{
    LogCapture::SetLevel(Quenta::LogLevel::Notice);
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    client->SendData("setverificationcode {\"current\":\"T0xE\",\"new\":\"TkVX\"}\n", true);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("@authenticate {\"code\":\"hunter2\"}\n"));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }));
    bool wrote = false, read = false;
    for (const auto& text : LogCapture::Lines()) {
        EXPECT_EQ(text.find("T0xE"), std::string::npos) << text;
        EXPECT_EQ(text.find("TkVX"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
        wrote = wrote || text.find("QN7257I TCP wrote") != std::string::npos;
        read = read || text.find("QN7235I TCP read") != std::string::npos;
    }
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(read);
    for (const auto& text : clientSink.Traces())
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

// Each traffic line is logged under its own code, and each code closes its excerpt its own way:
// a line read and a goodbye end in "...) ", a queued line written in "...)".
TEST_F(TcpSocketTest, TrafficLogLinesCarryTheirCodeAndEnding)
{
    LogCapture::SetLevel(Quenta::LogLevel::Notice);
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    std::string line;
    client->SendData("get {}\n", true);
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_TRUE(peer.Write("@get {}\n"));
    ASSERT_TRUE(WaitUntil([&] { return clientSink.MessageCount() == 1; }));
    client->SendGoodbye();
    ASSERT_TRUE(peer.ReadLine(line));
    ASSERT_EQ(line, "goodbye {\"reason\":\"shutdown\"}");

    struct Case {
        std::string start;
        std::string end;
    };
    const Case cases[] = {
        {"TCPS QN7257I TCP wrote 6 bytes on ", " to 127.0.0.1 (get {}\n...)"},
        {"TCPS QN7235I TCP read 7 bytes on ", " from 127.0.0.1 (@get {}\n...) "},
        {"TCPS QN7265I TCP wrote 29 bytes on ", " to 127.0.0.1 (goodbye {\"reason\":\"shutdown\"}\n...) "},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(WaitUntil([&] {
            for (const auto& text : LogCapture::Lines())
                if (text.rfind(c.start, 0) == 0 && text.size() == c.start.size() + 4 + c.end.size() &&
                    text.compare(text.size() - c.end.size(), c.end.size(), c.end) == 0)
                    return true;
            return false;
        })) << c.start;
    }
}

TEST_F(TcpSocketTest, ConnectFailuresAndCloseEdges)
{
    // Nobody listens on a port that was just released.
    unsigned short freePort = 0;
    {
        tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        freePort = probe.local_endpoint().port();
    }
    auto failing = MakeSocket(true, clientSink);
    std::atomic<int> callbacks{0};
    std::atomic<bool> sawError{false};
    failing->Connect(asio::ip::make_address("127.0.0.1"), freePort, "",
                     [&](std::shared_ptr<TcpSocket>, const boost::system::error_code& ec) {
                         sawError = static_cast<bool>(ec);
                         ++callbacks;
                     });
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.connectFailed) == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return callbacks == 1; }));
    EXPECT_TRUE(sawError);

    // A second Connect on the same socket cannot open it again; its callback never runs.
    std::atomic<int> secondCallbacks{0};
    failing->Connect(asio::ip::make_address("127.0.0.1"), freePort, "",
                     [&](std::shared_ptr<TcpSocket>, const boost::system::error_code&) { ++secondCallbacks; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(secondCallbacks, 0);

    // Close on a socket that never opened: finalized, nothing reported.
    RecordingSink quiet;
    auto never = std::make_shared<TcpSocket>(io, clientTls, true, 4197, false);
    never->Subscribe(&quiet);
    never->Close();
    never->Close();
    EXPECT_EQ(quiet.Read(quiet.closed), 0);
    never->SendData("get {}\n", true);
    EXPECT_EQ(never->GetQueueDepth(), 0u);
    EXPECT_THROW(never->Handshake(), boost::system::system_error);
}

TEST_F(TcpSocketTest, PeerResetIsNoticed)
{
    RawPeer peer(peerTls);
    auto client = ClientToPeer(peer);
    EXPECT_TRUE(client->SocketIsConnected());
    peer.Socket().set_option(asio::socket_base::linger(true, 0));
    peer.Shutdown();
    ASSERT_TRUE(WaitUntil([&] { return clientSink.Read(clientSink.closed) == 1; }));
    EXPECT_FALSE(client->SocketIsConnected());
}

TEST(TcpSocketGate, AllowsOnlyItsWordsPerState)
{
    asio::io_context io;
    ssl::context tls(ssl::context::tls);
    auto socket = std::make_shared<TcpSocket>(io, tls, true, 4197, false);
    struct Case {
        const char* word;
        bool beforeTls;
        bool inTls;
    } cases[] = {
        {"starttls", true, true},
        {"@starttls", true, true},
        {"@error", true, true},
        {"@unrecognized", true, true},
        {"authenticate", false, true},
        {"@authenticate", false, true},
        {"setverificationcode", false, true},
        {"@setverificationcode", false, true},
        {"error", false, false},
        {"StartTLS", false, false},
        {"get", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        for (auto state : {TcpSocket::Tcp, TcpSocket::Authentication, TcpSocket::Tls}) {
            socket->SetState(state);
            const bool expected = state == TcpSocket::Tls ? c.inTls : c.beforeTls;
            EXPECT_EQ(socket->AllowedAtAuthentication(c.word), expected) << c.word << " in state " << state;
        }
    }
}

TEST(TcpSocketFlags, AuthenticationFlagsAndOneShotCompletion)
{
    asio::io_context io;
    ssl::context tls(ssl::context::tls);
    auto socket = std::make_shared<TcpSocket>(io, tls, true, 4197, true);
    EXPECT_TRUE(socket->IsRedundant());
    socket->IsTavrinAuthenticated(true);
    EXPECT_TRUE(socket->IsAuthenticated());
    socket->IsAuthenticated(false);
    EXPECT_FALSE(socket->IsTavrinAuthenticated());
    socket->IsTavrinAuthenticated(true);
    socket->IsAuthenticated(true);
    EXPECT_TRUE(socket->IsTavrinAuthenticated());

    int calls = 0;
    Quenta::Completion::Code got = Quenta::Completion::Ready;
    socket->SetCompletionCallback([&](Quenta::Completion::Code code, const std::string& text) {
        ++calls;
        got = code;
        EXPECT_EQ(text, "disconnect");
    });
    socket->ReportCompletion(Quenta::Completion::Started, "disconnect");
    socket->ReportCompletion(Quenta::Completion::Error, "disconnect");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got, Quenta::Completion::Started);
    EXPECT_STREQ(Quenta::Completion::Text(Quenta::Completion::Timeout), "timeout");
    EXPECT_STREQ(Quenta::Completion::Text(Quenta::Completion::EndpointUnknown), "end-point is unknown");

    Quenta::MessageForwardInfo header;
    EXPECT_EQ(TcpSocket::CommandKey("[a][b] set {\"x\":1}\n", header), "set");
    EXPECT_EQ(TcpSocket::CommandKey("getdevicestate\n", header), "getdevicestate");
    EXPECT_EQ(TcpSocket::CommandKey("@block [1]\n", header), "@block");
    EXPECT_EQ(TcpSocket::CommandKey("Not a line\n", header), "");
}
