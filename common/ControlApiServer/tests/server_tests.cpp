// The control API server's life cycle over real sockets: start, stop, soft restart, origins,
// collaborators, catalogue events stored in a real event-log database, posted work.
#include "controlapi_testsupport/serverharness.h"

#include "testsupport/rawtcpclient.h"

#include "devicelogstore/logstore/devicerecordlookup.h"
#include "devicelogstore/logstore/logstore.h"

#include "client.h"
#include "crossthread.h"
#include "devicesbyguid.h"
#include "handshakegate.h"
#include "internaleventbus.h"
#include "messagehandler.h"
#include "websocketserver.h"

#include "testsupport/rawtcpclient.h"
#include "testsupport/socketfault.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ControlApiTest;

// jemalloc's control call, defined when this test program runs on it as the program does.
extern "C" int mallctl(const char* name, void* oldValue, size_t* oldLength, void* newValue, size_t newLength)
    __attribute__((weak));
// Read by jemalloc at start: it gives nothing back on its own, so that what goes back is what the
// server gave back.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "dirty_decay_ms:-1,muzzy_decay_ms:-1";
}

namespace {

// Registered once: the server keeps its topic map for the life of the process.
class EchoHandler : public MessageHandler {
public:
    bool ProcessMessage(HandlerResponse& response, MessageInfo, QJsonObject data) override
    {
        onProcessingThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        response.status = 200;
        response.response = QJsonObject{{"command", "AT_ECHO"}, {"echo", data}};
        return true;
    }
    void ClientDisconnected(std::string connectionId) override
    {
        std::lock_guard<std::mutex> guard(lock);
        disconnected.push_back(connectionId);
    }
    void Reset() override { ++resets; }
    IModelInterface* Model() const { return RegisteredModel(); }
    std::vector<std::string> Disconnected()
    {
        std::lock_guard<std::mutex> guard(lock);
        return disconnected;
    }
    std::mutex lock;
    std::vector<std::string> disconnected;
    std::atomic<int> resets{0};
    std::atomic<bool> onProcessingThread{false};
};

EchoHandler& Echo()
{
    static EchoHandler handler;
    return handler;
}

EchoHandler& Other()
{
    static EchoHandler handler;
    return handler;
}

void RegisterHandlersOnce()
{
    static const bool registered = [] {
        ControlApiServer::GetInstance().RegisterHandler("TEST", &Echo());
        return true;
    }();
    (void)registered;
}

class ControlApiServerTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        RegisterHandlersOnce();
    }
};

// Runs first: the one-time configuration of the model interface belongs to the first start only.
TEST_F(ControlApiServerTest, TheFirstStartConfiguresTheModelInterfaceOnlyOnce)
{
    auto& server = Server();
    server.ConfigureQuentaEndpoint("Malvent", "gw-guid", "tavrin.gateway", "M1", "c", "l", {"a.b"}, "1.0", "maker",
                                   "fam");
    ASSERT_TRUE(StartServer());
    static bool started = false; // a repeated run is no first start any more
    {
        std::lock_guard<std::mutex> guard(model->lock);
        EXPECT_EQ(model->configured.guid, "gw-guid");
        EXPECT_EQ(model->configured.family, "fam");
        EXPECT_EQ(model->configured.autoConnectClassNames, std::set<std::string>{"a.b"});
        EXPECT_EQ(model->starts, std::vector<int>{0});
        if (!started) {
            EXPECT_EQ(model->endpointLog, temp.Path().string() + "|2");
            EXPECT_EQ(model->clientLog, temp.Path().string() + "|2");
            EXPECT_EQ(model->storageRoot, (temp / "storage").string());
        }
    }
    started = true;
    server.Stop();
    EXPECT_EQ(model->disconnects, 1);
    EXPECT_EQ(model->stops, 1);
    EXPECT_EQ(network.aborts, 1);

    auto second = std::make_unique<CountingModel>();
    CountingModel* next = second.get();
    server.SetModelInterface(std::move(second));
    model = next;
    ASSERT_TRUE(StartServer());
    std::lock_guard<std::mutex> guard(model->lock);
    EXPECT_EQ(model->endpointLog, "");
    EXPECT_EQ(model->clientLog, "");
    EXPECT_EQ(model->storageRoot, "");
}

// A handler is given where the server keeps its model when it is registered, so it reads the
// model the server has now, and the one that replaces it, without asking the server.
TEST_F(ControlApiServerTest, ARegisteredHandlerReadsTheServersModelAndItsReplacement)
{
    static EchoHandler late;        // the server keeps it for the life of the process
    static bool registered = false; // a repeated run finds it registered
    if (!registered) {
        EXPECT_EQ(late.Model(), nullptr);
        Server().RegisterHandler("MODEL_SLOT", &late);
        registered = true;
    }
    EXPECT_EQ(late.Model(), model);
    EXPECT_EQ(Echo().Model(), model);

    auto second = std::make_unique<CountingModel>();
    CountingModel* next = second.get();
    Server().SetModelInterface(std::move(second));
    model = next;
    EXPECT_EQ(late.Model(), next);
    EXPECT_EQ(Echo().Model(), next);
}

TEST_F(ControlApiServerTest, GreetsFirstAndAnswersInTheTicksBatch)
{
    ASSERT_TRUE(StartServer());
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.frames.first(), "{\"connectionId\":\"" + a.id + "\"}");
    a.Send(a.Request("test", "1", QJsonObject{{"x", 1}}));
    ASSERT_TRUE(a.WaitMessages(1));
    const QJsonObject reply = a.Messages()[0];
    EXPECT_EQ(reply.value("status").toInt(), 200);
    EXPECT_EQ(reply.value("data").toObject(), (QJsonObject{{"command", "AT_ECHO"}, {"echo", QJsonObject{{"x", 1}}}}));
    EXPECT_EQ(a.Batches()[0].value("connId").toString(), a.id);
    EXPECT_TRUE(Echo().onProcessingThread);
    EXPECT_TRUE(DevicesByGuid());
}

TEST_F(ControlApiServerTest, StopClosesClientsWith1001AndResetsHandlersOnce)
{
    ASSERT_TRUE(StartServer());
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
    const int resets = Echo().resets;
    Server().Stop();
    EXPECT_FALSE(Server().IsRunning());
    ASSERT_TRUE(WaitForQt([&] { return client.closed; }));
    EXPECT_EQ(client.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(Echo().resets, resets + 1);
    EXPECT_TRUE(Echo().Disconnected().empty() || Echo().Disconnected().back() != client.id.toStdString());
    EXPECT_EQ(Server().GetClientManager().ClientCount(), 0u);

    log.Clear();
    Server().Stop();
    EXPECT_TRUE(log.Has("CAS Stopped failed: CAS is not running"));
    EXPECT_EQ(Echo().resets, resets + 1);
}

TEST_F(ControlApiServerTest, SoftRestartServesOnTheNewPortAndStoresTheCatalogueEvent)
{
    // The owner sets the fresh driver up after each start of the model interface.
    std::vector<std::size_t> startsSeen;
    const auto started = QObject::connect(&Server(), &ControlApiServer::ModelInterfaceStarted, &Server(),
                                          [&] { startsSeen.push_back(model->starts.size()); });
    ASSERT_TRUE(StartServer());
    TestClient old;
    ASSERT_TRUE(old.Connect(port));
    const int resets = Echo().resets;
    const int ticks = model->meterSteps;

    // The port the start-up would choose is any free one; 9123 when it is free here.
    QTcpServer probe;
    const quint16 newPort = probe.listen(QHostAddress::LocalHost, 9123) ? 9123 : FreePort();
    probe.close();
    Server().SoftRestart(newPort);
    ASSERT_TRUE(WaitListening(newPort));
    ASSERT_TRUE(WaitForQt([&] { return old.closed; }));
    EXPECT_EQ(old.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(Echo().resets, resets); // a soft restart resets no handler
    EXPECT_EQ(model->stops, 1);
    EXPECT_EQ(model->starts.size(), 2u);
    EXPECT_EQ(startsSeen, (std::vector<std::size_t>{1, 2}));
    QObject::disconnect(started);

    TestClient fresh;
    ASSERT_TRUE(fresh.Connect(newPort));
    fresh.Send(fresh.Request("TEST", "after restart"));
    ASSERT_TRUE(fresh.WaitMessages(1));
    EXPECT_GT(model->meterSteps, ticks); // the same processor ticks on

    TestClient stale;
    EXPECT_FALSE(stale.Connect(port));

    const auto rows = ReadLogTable(Database());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().event, "Internal Socket Connected " + std::to_string(newPort) + " - APP 4003");
    EXPECT_EQ(rows.back().category, "Application");
    EXPECT_EQ(rows.back().priority, 1); // level 3, Information
    EXPECT_EQ(rows.back().qnid, "Malvent");
    const auto items = qnLog.Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().event, rows.back().event);
    EXPECT_EQ(items.back().level, 3);
    EXPECT_LT(log.IndexOf("Pausing Message Processor"), log.IndexOf("Restarting WSS"));
    EXPECT_LT(log.IndexOf("Restarting WSS"), log.IndexOf("SoftReboot Complete"));
}

TEST_F(ControlApiServerTest, SoftRestartWhileStoppedChangesNothing)
{
    Server().SoftRestart(FreePort());
    EXPECT_FALSE(Server().IsRunning());
    EXPECT_TRUE(log.Has("CAS SoftRestart ignored"));
}

// A peer that goes away without a close frame, whether it ends the connection or resets it, is
// that connection's disconnect: the handlers hear of it, every other client and the server stay.
TEST_F(ControlApiServerTest, AVanishedClientIsAnOrdinaryDisconnectOfThatClientOnly)
{
    ASSERT_TRUE(StartServer());
    std::atomic<int> faults{0};
    const auto connection =
        QObject::connect(&Server(), &ControlApiServer::ConnectionFault, &Server(), [&] { ++faults; });
    TestClient witness;
    ASSERT_TRUE(witness.Connect(port));
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "reset" : "ended");
        const std::size_t clients = Server().GetClientManager().ClientCount();
        TestSupport::RawTcpClient vanishing([] { QCoreApplication::processEvents(); });
        ASSERT_TRUE(vanishing.Connect(port));
        ASSERT_TRUE(vanishing.OpenWebSocket(port, ControlApiAccess::Secret().toStdString()));
        ASSERT_TRUE(WaitForQt([&] { return Server().GetClientManager().ClientCount() == clients + 1; }));
        const std::size_t heard = Echo().Disconnected().size();
        if (reset) {
            ASSERT_TRUE(TestSupport::ResetOnClose(vanishing.Descriptor()));
        }
        vanishing.Close();
        ASSERT_TRUE(WaitForQt([&] { return Echo().Disconnected().size() == heard + 1; }));
        ASSERT_TRUE(WaitForQt([&] { return Server().GetClientManager().ClientCount() == clients; }));
        // Another round trip through both threads: the witness is served on the same port.
        witness.Send(witness.Request("TEST", reset ? "after reset" : "after end"));
        ASSERT_TRUE(witness.WaitMessages(reset ? 2 : 1));
        EXPECT_FALSE(witness.closed);
    }
    EXPECT_EQ(faults, 0);
    EXPECT_FALSE(log.Has("WSS CAS CRITICAL ERROR: "));
    QObject::disconnect(connection);
}

// The listener failing is the server's own fault: one connection fault, for the owner's restart;
// also once it has taken connections (when Qt no longer reports it as an accept error).
TEST_F(ControlApiServerTest, AFailingListenerGivesOneConnectionFault)
{
    ASSERT_TRUE(StartServer());
    std::atomic<int> faults{0};
    const auto connection =
        QObject::connect(&Server(), &ControlApiServer::ConnectionFault, &Server(), [&] { ++faults; });
    TestClient page;
    ASSERT_TRUE(page.Connect(port));
    std::string why;
    ASSERT_TRUE(TestSupport::ShutDownListener(0, port, why)) << why;
    ASSERT_TRUE(WaitForQt([&] { return faults > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(faults, 1);
    EXPECT_TRUE(log.Has("CAS Websocket server cannot accept connections"));
    EXPECT_FALSE(page.closed); // its connection is the restart's to close
    EXPECT_TRUE(log.Has("WSS CAS CRITICAL ERROR: "));
    QObject::disconnect(connection);
}

TEST_F(ControlApiServerTest, OnlyThePagesOwnOriginOrNoneIsAccepted)
{
    Server().SetPageOrigins({"http://127.0.0.1:9090"});
    ASSERT_TRUE(StartServer());
    TestClient foreign("http://evil.example");
    EXPECT_FALSE(foreign.Connect(port));
    TestClient otherPort("http://127.0.0.1:9091");
    EXPECT_FALSE(otherPort.Connect(port));
    TestClient own("http://127.0.0.1:9090");
    ASSERT_TRUE(own.Connect(port));
    TestClient none;
    ASSERT_TRUE(none.Connect(port));
    none.Send(none.Request("TEST", "1"));
    ASSERT_TRUE(none.WaitMessages(1));
    EXPECT_TRUE(log.Has("Refused a connection from origin http://evil.example"));
}

TEST_F(ControlApiServerTest, ListensOnLoopbackWhateverAddressItIsGiven)
{
    port = FreePort();
    Server().Start(temp.Path().string(), true, 0, "0.0.0.0", port, temp.Path().string(), 2);
    ASSERT_TRUE(WaitListening(port));
    EXPECT_TRUE(log.Has("Listening address 0.0.0.0 replaced by 127.0.0.1"));
}

// A push written a tick after a reply must not wait for the page's delayed acknowledgement of it:
// the server's end of every page connection sends at once.
TEST_F(ControlApiServerTest, APagesConnectionSendsWithoutNaglesDelay)
{
    ASSERT_TRUE(StartServer());
    TestClient page;
    ASSERT_TRUE(page.Connect(port));
    const quint16 pagePort = page.socket.localPort();
    ASSERT_NE(pagePort, 0);
    // The server's accepted socket lives in this process: find it by its two ends.
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int descriptor = -1;
        try {
            descriptor = std::stoi(entry.path().filename().string());
        } catch (...) {
            continue;
        }
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            ::getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            local.sin_family != AF_INET)
            continue;
        if (ntohs(local.sin_port) == port && ntohs(peer.sin_port) == pagePort)
            found = descriptor;
    }
    ASSERT_GE(found, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(found, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0) << std::strerror(errno);
    EXPECT_NE(noDelay, 0);
}

// The page is told the port as soon as Start returns: by then a connection must be accepted,
// without any waiting on the caller's side.
TEST_F(ControlApiServerTest, StartReturnsOnceTheListenerIsUp)
{
    port = FreePort();
    Server().Start(temp.Path().string(), true, 0, "127.0.0.1", port, temp.Path().string(), 2);
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(probe);
}

// A port someone else took between its choice and the listen is neither shared nor left unserved:
// the server says so and listens on another one, which Port tells.
TEST_F(ControlApiServerTest, APortAlreadyTakenMovesTheServerToAnotherPort)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    port = squatter.serverPort();
    std::atomic<int> faults{0};
    const auto connection =
        QObject::connect(&Server(), &ControlApiServer::ConnectionFault, &Server(), [&] { ++faults; });
    Server().Start(temp.Path().string(), true, 0, "127.0.0.1", port, temp.Path().string(), 2);
    EXPECT_TRUE(log.Has("CAS could not listen on port " + std::to_string(port)));
    const int moved = Server().Port();
    ASSERT_NE(moved, 0);
    ASSERT_NE(moved, port);
    ASSERT_TRUE(WaitListening(static_cast<quint16>(moved)));
    TestClient client;
    ASSERT_TRUE(client.Connect(static_cast<quint16>(moved)));
    QCoreApplication::processEvents();
    QObject::disconnect(connection);
    EXPECT_EQ(faults, 0);
}

// Port 0 asks for any free port; Port tells which, before any client needs it.
TEST_F(ControlApiServerTest, PortZeroListensOnAFreePortThatPortTells)
{
    Server().Start(temp.Path().string(), true, 0, "127.0.0.1", 0, temp.Path().string(), 2);
    port = static_cast<quint16>(Server().Port());
    ASSERT_NE(port, 0);
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
}

namespace {

// A client frame (masked with a zero key, which leaves the payload as it is).
std::string ClientFrame(unsigned char opcode, const std::string& payload, bool fin = true)
{
    std::string frame(1, static_cast<char>((fin ? 0x80 : 0x00) | opcode));
    const std::size_t size = payload.size();
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xFF);
    }
    frame += std::string(4, '\0');
    return frame + payload;
}

// The same frame as a client that breaks the rule would send it: no mask bit, no key.
std::string UnmaskedFrame(unsigned char opcode, const std::string& payload)
{
    std::string frame = ClientFrame(opcode, payload);
    frame[1] = static_cast<char>(frame[1] & 0x7F);
    const std::size_t lengthBytes = payload.size() < 126 ? 0 : payload.size() <= 0xFFFF ? 2 : 8;
    frame.erase(2 + lengthBytes, 4);
    return frame;
}

// A WebSocket client of raw bytes, which reads only when told to: the peer that never reads.
class RawWebSocket {
public:
    RawWebSocket() : tcp([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }) {}

    // Connects with the secret and takes the connection id from the greeting.
    bool Open(quint16 port)
    {
        if (!tcp.Connect(port))
            return false;
        tcp.Send("GET /?secret=" + ControlApiAccess::Secret().toStdString() +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        const std::regex greeting("\"connectionId\":\"([0-9a-f-]{36})\"");
        std::smatch match;
        const bool greeted = TestSupport::WaitFor([&] {
            tcp.Poll();
            return std::regex_search(tcp.Received(), match, greeting);
        });
        if (greeted)
            id = match[1];
        return greeted;
    }
    std::string RequestText(const std::string& commandId, const std::string& data) const
    {
        return R"({"connectionId": ")" + id + R"(", "topic": "TEST", "commandId": ")" + commandId + R"(", "data": )" +
               data + "}";
    }
    std::string Request(const std::string& commandId, const std::string& data) const
    {
        return ClientFrame(0x1, RequestText(commandId, data));
    }
    // Sends until `total` bytes have gone or the server has dropped the connection.
    std::size_t SendRepeatedly(const std::string& bytes, std::size_t total)
    {
        std::size_t sent = 0;
        while (sent < total && tcp.Send(bytes))
            sent += bytes.size();
        return sent;
    }

    TestSupport::RawTcpClient tcp;
    std::string id;
};

} // namespace

// Only a handshake that carries the access secret reaches the WebSocket upgrade; the others, and
// a foreign page's even with the secret, are answered 403 and never switch protocols.
TEST_F(ControlApiServerTest, OnlyHandshakesWithTheSecretAndNoForeignOriginAreUpgraded)
{
    Server().SetPageOrigins({"http://127.0.0.1:9090"});
    ASSERT_TRUE(StartServer());
    const std::string secret = ControlApiAccess::Secret().toStdString();
    ASSERT_EQ(secret.size(), 64u);
    std::string wrong = secret;
    wrong[10] = wrong[10] == '0' ? '1' : '0';
    const struct {
        const char* name;
        std::string target;
        std::string origin;
        bool upgraded;
    } cases[] = {
        {"no secret", "/", "", false},
        {"no secret, own page", "/", "http://127.0.0.1:9090", false},
        {"wrong secret", "/?secret=" + wrong, "", false},
        {"secret cut short", "/?secret=" + secret.substr(0, 63), "", false},
        {"secret under another name", "/?token=" + secret, "", false},
        {"secret twice", "/?secret=" + secret + "&secret=" + secret, "", false},
        {"secret in the path", "/" + secret, "", false},
        {"secret, foreign page", "/?secret=" + secret, "http://evil.example", false},
        {"secret, null origin", "/?secret=" + secret, "null", false},
        {"secret, no origin", "/?secret=" + secret, "", true},
        {"secret, own page", "/?secret=" + secret, "http://127.0.0.1:9090", true},
        {"secret among others", "/x?a=1&secret=" + secret + "&b=2", "", true},
    };
    for (const auto& c : cases) {
        TestSupport::RawTcpClient client([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
        ASSERT_TRUE(client.Connect(port)) << c.name;
        std::string request = "GET " + c.target +
                              " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!c.origin.empty())
            request += "Origin: " + c.origin + "\r\n";
        ASSERT_TRUE(client.Send(request + "\r\n")) << c.name;
        ASSERT_TRUE(client.WaitReceived(12)) << c.name;
        const std::string status = client.Received().substr(0, 12);
        EXPECT_EQ(status, c.upgraded ? "HTTP/1.1 101" : "HTTP/1.1 403") << c.name << ": " << client.Received();
        // An upgraded connection ends with the close handshake, as a page's does.
        if (c.upgraded)
            client.Send(ClientFrame(0x8, std::string("\x03\xe8", 2)));
        EXPECT_TRUE(client.WaitClosed()) << c.name;
    }
    EXPECT_TRUE(log.Has("Refused a control API connection: it did not present the access secret"));
    // The secret is never logged.
    EXPECT_FALSE(log.Has(secret));
}

// A client must mask every frame it sends. Masked frames are followed whatever the segments they
// arrive in; the first that is not masked closes the connection with 1002, and is never read.
TEST_F(ControlApiServerTest, AnUnmaskedClientFrameClosesTheConnectionWith1002)
{
    ASSERT_TRUE(StartServer());
    const std::string close1002("\x88\x02\x03\xEA", 4);
    const std::string big(70000, ' ');
    const struct {
        const char* name;
        std::string frames;  // after a first request, masked and answered
        bool splitIntoBytes; // every byte its own segment
        bool closed;
    } cases[] = {
        {"masked, byte by byte", ClientFrame(0x9, "ping") + ClientFrame(0x1, R"({"value": 2})"), true, false},
        {"a long masked one in pieces", ClientFrame(0x1, "{\"pad\": \"" + big + "\"}"), false, false},
        {"an unmasked request", UnmaskedFrame(0x1, "{}"), false, true},
        {"an unmasked ping, its first byte alone", UnmaskedFrame(0x9, "ping"), true, true},
        {"an unmasked one after a long masked one",
         ClientFrame(0x1, "{\"pad\": \"" + big + "\"}") + UnmaskedFrame(0x1, "{}"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t closedBefore = log.Count("Closed a control API connection with 1002");
        RawWebSocket raw;
        ASSERT_TRUE(raw.Open(port));
        ASSERT_TRUE(raw.tcp.Send(raw.Request("first", R"({"value": 1})")));
        ASSERT_TRUE(TestSupport::WaitFor([&] {
            raw.tcp.Poll();
            return raw.tcp.Received().find("\"first\"") != std::string::npos;
        }));
        // A last request after the frames of the case: answered only where the connection stays.
        const std::string frames = c.frames + raw.Request("last", R"({"value": 3})");
        if (c.splitIntoBytes) {
            for (char byte : frames) {
                if (!raw.tcp.Send(std::string(1, byte)))
                    break;
                raw.tcp.Poll();
            }
        } else {
            raw.tcp.Send(frames); // the server may close before all of it is sent
        }
        if (c.closed) {
            ASSERT_TRUE(raw.tcp.WaitClosed());
            EXPECT_NE(raw.tcp.Received().find(close1002), std::string::npos);
            EXPECT_EQ(raw.tcp.Received().find("\"last\""), std::string::npos);
            EXPECT_EQ(log.Count("Closed a control API connection with 1002"), closedBefore + 1);
        } else {
            ASSERT_TRUE(TestSupport::WaitFor([&] {
                raw.tcp.Poll();
                return raw.tcp.Received().find("\"last\"") != std::string::npos;
            }));
            EXPECT_EQ(raw.tcp.Received().find(close1002), std::string::npos);
            EXPECT_EQ(log.Count("Closed a control API connection with 1002"), closedBefore);
            raw.tcp.Send(ClientFrame(0x8, std::string("\x03\xe8", 2)));
            EXPECT_TRUE(raw.tcp.WaitClosed());
        }
    }
    // The server carries on.
    TestClient client;
    EXPECT_TRUE(client.Connect(port));
}

// A peer that opens refused handshakes in a loop does not fill the log: the refusals are logged at
// a limited rate, and the next line says how many went unlogged.
TEST_F(ControlApiServerTest, RefusedHandshakesAreLoggedAtALimitedRate)
{
    ASSERT_TRUE(StartServer());
    const auto refuse = [&] {
        TestSupport::RawTcpClient client([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
        return client.Connect(port) && !client.OpenWebSocket(port, {}, std::chrono::seconds(5)) &&
               client.Received().rfind("HTTP/1.1 403", 0) == 0;
    };
    const std::size_t before = log.Count("Refused a control API connection");
    const auto start = std::chrono::steady_clock::now();
    constexpr int Refusals = 200;
    for (int i = 0; i < Refusals; ++i)
        ASSERT_TRUE(refuse()) << i;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    const std::size_t logged = log.Count("Refused a control API connection") - before;
    EXPECT_GT(logged, 0u);
    EXPECT_LE(logged, (static_cast<std::size_t>(seconds.count()) + 1) * HandshakeGate::LogLinesPerSecond);
    EXPECT_LT(logged, static_cast<std::size_t>(Refusals));
    // Once a new second has begun, a refusal brings the count of those left out.
    EXPECT_TRUE(TestSupport::WaitFor(
        [&] { return refuse() && log.Has("refused or dropped control API connections were not logged"); },
        std::chrono::seconds(10)));
}

// A peer that never finishes its handshake, or sends an endless one, costs a bounded buffer and
// is closed.
TEST_F(ControlApiServerTest, AnEndlessHandshakeHeadIsRefused)
{
    ASSERT_TRUE(StartServer());
    TestSupport::RawTcpClient client([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); });
    ASSERT_TRUE(client.Connect(port));
    std::string head = "GET / HTTP/1.1\r\n";
    while (head.size() < 64 * 1024)
        head += "X-Filler: " + std::string(100, 'x') + "\r\n";
    client.Send(head); // the server may close before all of it is sent
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received().substr(0, 12), "HTTP/1.1 403");
    EXPECT_TRUE(log.Has("Refused a control API connection: its handshake is too long"));
}

TEST_F(ControlApiServerTest, AModelInterfaceThatThrowsOnStartLeavesTheServerServing)
{
    model->throwOnStart = true;
    ASSERT_TRUE(StartServer());
    EXPECT_TRUE(log.Has("2 VeyraClient threw an exception on Start: driver failed"));
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
}

TEST_F(ControlApiServerTest, ASecondStartWhileRunningIsIgnored)
{
    ASSERT_TRUE(StartServer());
    const quint16 first = port;
    Server().Start(temp.Path().string(), false, 0, "127.0.0.1", FreePort(), temp.Path().string(), 2);
    EXPECT_TRUE(log.Has("CAS Start ignored: CAS is already running"));
    EXPECT_EQ(model->starts.size(), 1u);
    EXPECT_TRUE(DevicesByGuid());
    TestClient client;
    EXPECT_TRUE(client.Connect(first));
}

TEST_F(ControlApiServerTest, AnEmptyLogPathPutsTheEventLogInTheDataFolder)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(temp.Path().string()));
    port = FreePort();
    Server().Start("", true, 0, "127.0.0.1", port, "", 2);
    const std::filesystem::path expected =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation).toStdString() + "/qnlog.db";
    if (previous.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", previous);
    ASSERT_TRUE(WaitListening(port));
    EXPECT_TRUE(expected.string().rfind(temp.Path().string(), 0) == 0);
    EXPECT_TRUE(std::filesystem::exists(expected));
    EXPECT_FALSE(std::filesystem::exists("/qnlog.db"));
}

TEST_F(ControlApiServerTest, ASecondHandlerUnderATopicIsIgnored)
{
    const std::size_t before = log.Count("Registered handler under: TEST");
    Server().RegisterHandler("TEST", &Other());
    EXPECT_EQ(log.Count("Registered handler under: TEST"), before + 1);
    ASSERT_TRUE(StartServer());
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
    client.Send(client.Request("TEST", "1"));
    ASSERT_TRUE(client.WaitMessages(1));
    EXPECT_FALSE(Other().onProcessingThread);
}

TEST_F(ControlApiServerTest, TheLogWiringFollowsStartAndStop)
{
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(logManager->level, 4);
    ASSERT_NE(logManager->Store(), nullptr);
    EXPECT_EQ(logManager->Store(), Server().GetLogStore());
    EXPECT_EQ(Server().GetDeviceLogManager(), logManager);

    Server().RaiseCatalogEvent(4001, {{"[VERSION]", "1.2"}});
    ASSERT_EQ(qnLog.Items().size(), 1u);
    EXPECT_EQ(qnLog.Items()[0].event, "Malvent 1.2 Opened Normally - APP 4001");

    Server().Stop();
    Server().RaiseCatalogEvent(4002, {});
    EXPECT_EQ(qnLog.Items().size(), 1u); // unsubscribed until the next start
    EXPECT_EQ(ReadLogTable(Database()).back().event, "Malvent Closed Normally - APP 4002");

    ASSERT_TRUE(StartServer());
    Server().RaiseCatalogEvent(4002, {});
    EXPECT_EQ(qnLog.Items().size(), 2u);

    Server().SetDeviceLogPaused(true);
    Server().SetDeviceLogPaused(false);
    EXPECT_EQ(logManager->pauses, 1);
    EXPECT_GE(logManager->resumes, 1);
}

TEST_F(ControlApiServerTest, CatalogueEventsAreStoredAsTheProgramsOwn)
{
    ASSERT_TRUE(StartServer());
    auto& server = Server();
    const std::size_t before = ReadLogTable(Database()).size();
    server.RaiseCatalogEvent(4003, {{"[NEW PORT]", "9123"}});
    server.RaiseCatalogEvent(5010, {{"[QNID]", "X"}});
    server.RaiseCatalogEvent(6001, {{"[NAME]", "eth0"}, {"[STATUS]", "[NAME] up"}, {"[UNUSED]", "?"}});
    server.RaiseCatalogEvent(3005, {{"", "> "}});
    server.RaiseCatalogEvent(1008, {});
    server.RaiseCatalogEvent(9999, {{"[QNID]", "X"}});
    server.SetDeviceLogPaused(true);
    server.RaiseCatalogEvent(4004, {});
    server.SetDeviceLogPaused(false);

    const auto rows = ReadLogTable(Database());
    ASSERT_EQ(rows.size(), before + 5);
    struct Expected {
        std::string event, category;
        long long priority;
    };
    const std::vector<Expected> expected{
        {"Internal Socket Connected 9123 - APP 4003", "Application", 1},
        {"QNID Conflict Detected on X - SYN 5010", "Sync", 2},
        // Keys in ascending order: "[STATUS]" is replaced after "[NAME]", so its value's
        // "[NAME]" stays.
        {"Network Adapter eth0 Status [NAME] up - NET 6001", "Network", 2},
        {"> Attempted to Access Non-Existent Directory [NAME] - FILE 3005", "Filesystem", 3},
        {"Network File [NAME] Retrieved From [QNID] - DVC 1008", "Device", 1},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& row = rows[before + i];
        EXPECT_EQ(row.event, expected[i].event);
        EXPECT_EQ(row.category, expected[i].category);
        EXPECT_EQ(row.priority, expected[i].priority);
        EXPECT_EQ(row.qnid, "Malvent");
        if (i > 0) {
            EXPECT_EQ(row.seqnum, rows[before + i - 1].seqnum + 1);
        }
    }
}

TEST_F(ControlApiServerTest, DeviceEventsOfTheBusBecomeSignalsOncePerEvent)
{
    ASSERT_TRUE(StartServer());
    Server().Stop();
    ASSERT_TRUE(StartServer()); // a restart registers on the bus no second time
    QStringList created, deleted;
    // Queued to this thread, as the save and load subsystem hears them.
    const auto c1 = QObject::connect(&Server(), &ControlApiServer::DeviceCreated, &Server(), [&](QString guid) {
        CrossThread::Received();
        created << guid;
    });
    const auto c2 = QObject::connect(&Server(), &ControlApiServer::DeviceDeleted, &Server(), [&](QString guid) {
        CrossThread::Received();
        deleted << guid;
    });
    std::thread publisher([] {
        InternalEventBus::GetInstance().Publish(DeviceCreatedEvent("g-1"));
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent("g-2"));
        InternalEventBus::GetInstance().Publish(ParameterDeletedEvent(ParameterIdentifier("d", "g", "/p", "string")));
    });
    publisher.join();
    ASSERT_TRUE(WaitForQt([&] { return created.size() + deleted.size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(created, QStringList{"g-1"});
    EXPECT_EQ(deleted, QStringList{"g-2"});
    QObject::disconnect(c1);
    QObject::disconnect(c2);
}

TEST_F(ControlApiServerTest, PostedWorkRunsOnTheProcessingThread)
{
    ASSERT_TRUE(StartServer());
    std::atomic<QThread*> ranOn{nullptr};
    Server().PostToProcessingThread([&] { ranOn = QThread::currentThread(); });
    ASSERT_TRUE(WaitForQt([&] { return ranOn.load() != nullptr; }));
    EXPECT_NE(ranOn.load(), QCoreApplication::instance()->thread());

    // From a worker: runs there and is waited for; nested calls on the processing thread run inline.
    std::atomic<bool> inner{false}, outer{false};
    std::thread worker([&] {
        outer = Server().RunOnProcessingThreadAndWait([&] { inner = Server().RunOnProcessingThreadAndWait([] {}, 10); },
                                                      5000);
    });
    ASSERT_TRUE(WaitForQt([&] { return outer.load(); }));
    worker.join();
    EXPECT_TRUE(inner);

    // A task that cannot start in time is skipped.
    std::atomic<bool> release{false}, skippedRan{false}, result{true};
    Server().PostToProcessingThread([&] {
        while (!release)
            std::this_thread::yield();
    });
    std::thread late([&] { result = Server().RunOnProcessingThreadAndWait([&] { skippedRan = true; }, 50); });
    late.join();
    EXPECT_FALSE(result);
    release = true;
    std::atomic<bool> after{false};
    Server().PostToProcessingThread([&] { after = true; });
    ASSERT_TRUE(WaitForQt([&] { return after.load(); }));
    EXPECT_FALSE(skippedRan);

    // Never from the main thread; dropped once stopped.
    EXPECT_FALSE(Server().RunOnProcessingThreadAndWait([] {}, 10));
    Server().Stop();
    std::atomic<bool> dropped{false};
    Server().PostToProcessingThread([&] { dropped = true; });
    std::thread stopped([&] { result = Server().RunOnProcessingThreadAndWait([] {}, 10000); });
    stopped.join();
    EXPECT_FALSE(result);
    ASSERT_TRUE(StartServer());
    std::atomic<bool> marker{false};
    Server().PostToProcessingThread([&] { marker = true; });
    ASSERT_TRUE(WaitForQt([&] { return marker.load(); }));
    EXPECT_FALSE(dropped);
}

TEST_F(ControlApiServerTest, AClientWithoutQtSeesTheWireFormatByteForByte)
{
    ASSERT_TRUE(StartServer());
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("MALVENT_CONTROL_API_SECRET", QString::fromLatin1(ControlApiAccess::Secret()));
    python.setProcessEnvironment(environment);
    // Debian's interpreter, with Debian's websockets package.
    python.start("/usr/bin/python3", {QString(CONTROLAPI_TEST_DIR) + "/wire_client.py", QString::number(port)});
    ASSERT_TRUE(python.waitForStarted(10000)) << "/usr/bin/python3 is not installed";
    ASSERT_TRUE(WaitForQt([&] { return python.state() == QProcess::NotRunning; }, std::chrono::seconds(30)));
    const QString output = QString::fromUtf8(python.readAll());
    EXPECT_EQ(python.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(python.exitCode(), 0) << output.toStdString();
}

// The event log reads the device records it is handed: device rows carry the record's name and
// model, the program's own rows the configured endpoint's GUID.
TEST_F(ControlApiServerTest, TheEventLogNamesDeviceRowsFromTheRecordsAndOwnRowsByTheEndpointGuid)
{
    struct Records : Veyra::DeviceRecordLookup {
        std::shared_ptr<const Veyra::CNetDeviceInfo> FindDeviceRecord(const std::string& guid) override
        {
            if (guid != "dev-1")
                return nullptr;
            auto record = std::make_shared<Veyra::CNetDeviceInfo>(guid);
            record->name = "T4-001";
            record->model = "ARRAY-MODEL-A";
            return record;
        }
    } records;
    auto& server = Server();
    server.SetDeviceRecordLookup(&records);
    server.ConfigureQuentaEndpoint("Malvent", "gw-guid", "tavrin.gateway", "M1", "c", "l", {"a.b"}, "1.0", "maker",
                                   "fam");
    const bool started = StartServer();
    const auto store = server.GetLogStore();
    if (started && store) {
        store->StoreDeviceEntry(Veyra::DeviceLogEntry{"dev-1", 7, 1700000000, 3, "System", "Amplifier warm"});
        store->StoreDeviceEntry(Veyra::DeviceLogEntry{"dev-unknown", 1, 1700000000, 3, "System", "Stranger"});
        store->StoreOwnEntry(Veyra::LogEntry{2, "App", "Own row"});
    }
    server.Stop();
    server.SetDeviceRecordLookup(nullptr);
    ASSERT_TRUE(started);
    ASSERT_NE(store, nullptr);
    std::map<std::string, Veyra::StoredLogItem> byEvent;
    for (const auto& item : store->GetAll())
        byEvent[item.event] = item;
    ASSERT_EQ(byEvent.count("Amplifier warm"), 1u);
    EXPECT_EQ(byEvent["Amplifier warm"].qnid, "T4-001");
    EXPECT_EQ(byEvent["Amplifier warm"].deviceType, "ARRAY-MODEL-A");
    ASSERT_EQ(byEvent.count("Stranger"), 1u);
    EXPECT_EQ(byEvent["Stranger"].qnid, "");
    EXPECT_EQ(byEvent["Stranger"].deviceType, "");
    ASSERT_EQ(byEvent.count("Own row"), 1u);
    EXPECT_EQ(byEvent["Own row"].senderGuid, "gw-guid");
    EXPECT_EQ(byEvent["Own row"].qnid, "Malvent");
}

} // namespace

// The request line is read strictly: anything but "<method> <target> <version>" with the secret
// once in the target's query carries no secret.
TEST(AccessSecret, IsReadOnlyFromAWellFormedRequestLine)
{
    const QByteArray secret = ControlApiAccess::Secret();
    QByteArray encoded; // every digit percent-encoded: the same secret to a URL parser
    for (const char digit : secret)
        encoded += "%" + QByteArray::number(static_cast<unsigned char>(digit), 16);
    const struct {
        const char* name;
        QByteArray head;
        bool carries;
    } cases[] = {
        {"plain", "GET /?secret=" + secret + " HTTP/1.1\r\nHost: x", true},
        {"percent-encoded", "GET /?secret=" + encoded + " HTTP/1.1", true},
        {"upper case", "GET /?secret=" + secret.toUpper() + " HTTP/1.1", false},
        {"empty", "", false},
        {"method only", "GET", false},
        {"no version", "GET /?secret=" + secret, false},
        {"two spaces", "GET  /?secret=" + secret + " HTTP/1.1", false},
        {"absolute target", "GET ws://h/?secret=" + secret + " HTTP/1.1", false},
        {"secret in a header only", "GET / HTTP/1.1\r\nX-Secret: " + secret, false},
        {"NUL inside", QByteArray("GET /?secret=\0", 14) + secret + " HTTP/1.1", false},
        {"empty value", "GET /?secret= HTTP/1.1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ControlApiAccess::HandshakeCarriesSecret(c.head), c.carries) << c.name;
    EXPECT_TRUE(ControlApiAccess::IsSecret(secret));
    EXPECT_FALSE(ControlApiAccess::IsSecret(secret + "0"));
    EXPECT_FALSE(ControlApiAccess::IsSecret(QByteArray()));
    // Made once per process: the same after any restart of the server.
    EXPECT_EQ(ControlApiAccess::Secret(), secret);
}

// A client that sends requests and never reads the replies is disconnected once what waits for it
// passes the cap; the server and its other clients carry on.
TEST_F(ControlApiServerTest, AClientThatNeverReadsItsRepliesIsDisconnectedAlone)
{
    ASSERT_TRUE(StartServer());
    std::atomic<int> faults{0};
    const auto connection =
        QObject::connect(&Server(), &ControlApiServer::ConnectionFault, &Server(), [&] { ++faults; });
    TestClient witness;
    ASSERT_TRUE(witness.Connect(port));
    RawWebSocket greedy;
    ASSERT_TRUE(greedy.Open(port));
    ASSERT_TRUE(Server().GetClientManager().HasClient(greedy.id));

    // Each request's reply carries 256 KB back; far more than the cap is asked for.
    const std::string request = greedy.Request("big", R"({"pad": ")" + std::string(256 * 1024, 'x') + R"("})");
    // The sender ends once the server has dropped the connection (its send fails), or after far
    // more than the cap went unread.
    std::thread sender([&] { greedy.SendRepeatedly(request, 20 * Client::MaxQueuedBytes); });
    sender.join();
    ASSERT_TRUE(WaitForQt([&] { return !Server().GetClientManager().HasClient(greedy.id); }));
    EXPECT_TRUE(log.Has("Client " + greedy.id + " disconnected: "));
    EXPECT_TRUE(log.Has("bytes wait unread") || log.Has("bytes would wait unread"));

    witness.Send(witness.Request("TEST", "still served"));
    EXPECT_TRUE(witness.WaitMessages(1));
    // An ordinary disconnect: no fault, no restart of the server.
    EXPECT_EQ(faults, 0);
    QObject::disconnect(connection);
}

// The pages freed but kept by jemalloc, over all its arenas.
std::size_t DirtyPages()
{
    uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    mallctl("epoch", &epoch, &size, &epoch, size);
    std::size_t pages = 0;
    size = sizeof pages;
    return mallctl("stats.arenas.4096.pdirty", &pages, &size, nullptr, 0) == 0 ? pages : 0;
}

// What a dropped client's connection freed goes back to the system once its socket goes: on the
// program's allocator the freed pages are purged, not kept.
TEST_F(ControlApiServerTest, TheMemoryFreedWithADroppedClientGoesBackToTheSystem)
{
    if (!mallctl)
        GTEST_SKIP() << "this test program runs on the C library's allocator";
    ASSERT_TRUE(StartServer());
    auto leaving = std::make_unique<TestClient>();
    ASSERT_TRUE(leaving->Connect(port));
    // Sockets of earlier tests still going would purge at their own time.
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    WaitForQt([&] { return std::chrono::steady_clock::now() >= settle; });
    // 64 MB freed, in blocks past the thread cache's sizes: pages the allocator keeps.
    {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 1024; ++i) {
            blocks.emplace_back(new char[64 * 1024]);
            std::memset(blocks.back().get(), 1, 64 * 1024);
        }
    }
    const std::size_t kept = DirtyPages();
    ASSERT_GE(kept, 8192u) << "64 MB freed should leave at least 32 MB of 4 KB pages dirty";

    const std::string id = leaving->id.toStdString();
    leaving.reset();
    ASSERT_TRUE(WaitForQt([&] { return !Server().GetClientManager().HasClient(id); }));
    EXPECT_TRUE(WaitForQt([&] { return DirtyPages() < kept / 8; })) << DirtyPages() << " of " << kept;
}

// Pings that are never read pile up pongs: the same cap, the same ordinary disconnect.
TEST_F(ControlApiServerTest, AnUnreadPingFloodEndsInThatClientsDisconnect)
{
    ASSERT_TRUE(StartServer());
    RawWebSocket flooder;
    ASSERT_TRUE(flooder.Open(port));
    std::string pings;
    for (int i = 0; i < 1000; ++i)
        pings += ClientFrame(0x9, std::string(125, 'p'));
    std::thread sender([&] { flooder.SendRepeatedly(pings, 20 * Client::MaxQueuedBytes); });
    sender.join();
    ASSERT_TRUE(WaitForQt([&] { return !Server().GetClientManager().HasClient(flooder.id); }));
    EXPECT_TRUE(log.Has("Client " + flooder.id + " disconnected: "));
    TestClient next;
    EXPECT_TRUE(next.Connect(port));
}

// A message begun in fragments and never finished costs its client the connection once its
// deadline passes; one finished in time is served.
TEST_F(ControlApiServerTest, AnUnfinishedFragmentedMessageEndsInThatClientsDisconnect)
{
    const auto previous = Client::FragmentedMessageDeadline();
    Client::SetFragmentedMessageDeadline(std::chrono::milliseconds(300));
    ASSERT_TRUE(StartServer());

    RawWebSocket finished;
    ASSERT_TRUE(finished.Open(port));
    const std::string whole = finished.Request("in parts", "{}");
    const std::string text = whole.substr(6); // the frame's payload: 2 header bytes, 4 mask bytes
    ASSERT_TRUE(finished.tcp.Send(ClientFrame(0x1, text.substr(0, 20), false) + ClientFrame(0x0, text.substr(20))));
    EXPECT_TRUE(WaitForQt([&] {
        finished.tcp.Poll();
        return finished.tcp.Received().find("\"commandId\":\"in parts\"") != std::string::npos;
    }));

    RawWebSocket stalled;
    ASSERT_TRUE(stalled.Open(port));
    ASSERT_TRUE(stalled.tcp.Send(ClientFrame(0x1, std::string(1000, ' '), false)));
    EXPECT_TRUE(WaitForQt([&] { return !Server().GetClientManager().HasClient(stalled.id); }));
    EXPECT_TRUE(
        log.Has("Client " + stalled.id + " disconnected: a message sent in fragments was not finished in time"));
    EXPECT_TRUE(Server().GetClientManager().HasClient(finished.id));
    finished.tcp.Send(ClientFrame(0x8, std::string("\x03\xe8", 2))); // the close handshake, as a page ends
    EXPECT_TRUE(finished.tcp.WaitClosed());
    Client::SetFragmentedMessageDeadline(previous);
}

// The cap on one message counts all of its fragments: frames each far below it that add up past
// it end that client's connection (close code 1009), while a message just within it is served.
TEST_F(ControlApiServerTest, FragmentsPastTheMessageTotalEndThatClientsConnection)
{
    ASSERT_TRUE(StartServer());
    constexpr std::size_t Fragment = 1024 * 1024;
    static_assert(WebSocketServer::MaxIncomingMessageBytes % Fragment == 0);
    constexpr std::size_t Fragments = WebSocketServer::MaxIncomingMessageBytes / Fragment;

    // Within the total: white space ahead of the request is still one JSON text.
    RawWebSocket within;
    ASSERT_TRUE(within.Open(port));
    const std::string request = within.RequestText("at the cap", "{}");
    const std::string text = std::string(WebSocketServer::MaxIncomingMessageBytes - request.size(), ' ') + request;
    std::string frames;
    for (std::size_t i = 0; i < Fragments; ++i)
        frames += ClientFrame(i == 0 ? 0x1 : 0x0, text.substr(i * Fragment, Fragment), i + 1 == Fragments);
    std::thread sendWithin([&] { within.tcp.Send(frames); });
    EXPECT_TRUE(WaitForQt([&] {
        within.tcp.Poll();
        return within.tcp.Received().find("\"commandId\":\"at the cap\"") != std::string::npos;
    }));
    sendWithin.join();
    EXPECT_TRUE(Server().GetClientManager().HasClient(within.id));

    // One byte more than the total, in the same fragments and one more.
    RawWebSocket past;
    ASSERT_TRUE(past.Open(port));
    frames = ClientFrame(0x1, std::string(Fragment, ' '), false);
    for (std::size_t i = 1; i < Fragments; ++i)
        frames += ClientFrame(0x0, std::string(Fragment, ' '), false);
    frames += ClientFrame(0x0, " " + request);
    std::thread sendPast([&] { past.tcp.Send(frames); });
    // The server closes with 1009 ("message too big"); the client answers the close, as a page does.
    const std::string tooBig = "\x03\xf1";
    EXPECT_TRUE(WaitForQt([&] {
        past.tcp.Poll();
        const std::string& got = past.tcp.Received();
        const auto close = got.rfind('\x88');
        return close != std::string::npos && got.compare(close + 2, 2, tooBig) == 0;
    })) << past.tcp.Received().size();
    sendPast.join(); // the refusal comes with the last fragment: all was sent
    past.tcp.Send(ClientFrame(0x8, tooBig));
    EXPECT_TRUE(WaitForQt([&] { return !Server().GetClientManager().HasClient(past.id); }));
    EXPECT_TRUE(Server().GetClientManager().HasClient(within.id));
    within.tcp.Send(ClientFrame(0x8, std::string("\x03\xe8", 2)));
    EXPECT_TRUE(within.tcp.WaitClosed());
}

// Clients connected at once are capped; a place freed is taken again.
TEST_F(ControlApiServerTest, ClientsPastTheCapAreRefusedUntilOneLeaves)
{
    ASSERT_TRUE(StartServer());
    std::vector<std::unique_ptr<TestClient>> clients;
    for (std::size_t i = 0; i < WebSocketServer::MaxClients; ++i) {
        clients.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(clients.back()->Connect(port)) << i;
    }
    TestClient extra;
    EXPECT_FALSE(extra.Connect(port));
    EXPECT_TRUE(WaitForQt([&] { return extra.closed; }));
    EXPECT_EQ(extra.closeCode, QWebSocketProtocol::CloseCodePolicyViolated);
    EXPECT_TRUE(
        log.Has("Refused a connection: " + std::to_string(WebSocketServer::MaxClients) + " clients are connected"));

    clients.front()->socket.close();
    ASSERT_TRUE(WaitForQt([&] { return Server().GetClientManager().ClientCount() < WebSocketServer::MaxClients; }));
    TestClient late;
    EXPECT_TRUE(late.Connect(port));
}

// Command ids and topics come back in every reply: a long one is refused and echoed cut.
TEST_F(ControlApiServerTest, ALongCommandIdIsRefusedAndEchoedCut)
{
    ASSERT_TRUE(StartServer());
    TestClient client;
    ASSERT_TRUE(client.Connect(port));
    const QString longest(256, QChar('i'));
    client.Send(client.Request("TEST", longest));
    client.Send(client.Request("TEST", longest + "tail"));
    client.Send(client.Request(QString(300, QChar('T')), "short"));
    ASSERT_TRUE(client.WaitMessages(3));
    const auto messages = client.Messages();
    EXPECT_EQ(messages[0].value("status").toInt(), 200);
    EXPECT_EQ(messages[0].value("commandId").toString(), longest);
    EXPECT_EQ(messages[1].value("status").toInt(), 400);
    EXPECT_EQ(messages[1].value("commandId").toString(), longest);
    EXPECT_EQ(messages[2].value("status").toInt(), 400);
    EXPECT_EQ(messages[2].value("topic").toString().size(), 256);
}
