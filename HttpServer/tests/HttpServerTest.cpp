#include "httpserver.h"
#include "httprequesthandler.h"

#include "testsupport/linecapture.h"
#include "testsupport/rawtcpclient.h"
#include "testsupport/waitfor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::RawTcpClient;
using TestSupport::WaitFor;

namespace {

void EnsureApp()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "httpserver_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// One turn of the event loop, deferred deletions included (no exec() runs in these tests).
void Pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Qt's message output, where the server logs.
TestSupport::LineCapture& QtMessages()
{
    static TestSupport::LineCapture capture;
    return capture;
}

void CaptureQtMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    QtMessages().Add(message.toStdString());
}

// Answers GET with the path it was given (header "X-Path" and body) and records every call;
// POST keeps the base class's answer. "/headers" answers with headers given out of order.
class RecordingHandler : public HttpRequestHandler {
public:
    RecordingHandler() : HttpRequestHandler(QStringLiteral(":/unused")) {}

    void handleGetRequest(QTcpSocket* socket, QString path) override
    {
        calls.push_back("GET " + path.toStdString());
        if (path == QLatin1String("/after-close")) {
            // Nothing can be written once the socket is closed, and that is no failure.
            socket->close();
            writerResults.push_back(writeResponse(socket, 200, "OK", {{"X-Late", "1"}}));
            writerResults.push_back(writeBody(socket, "late"));
            return;
        }
        if (path == QLatin1String("/headers")) {
            QMap<QByteArray, QByteArray> headers;
            headers.insert("a-lower", "4");
            headers.insert("Content-Type", "3");
            headers.insert("X-Zeta", "9");
            headers.insert("Access-Control-Allow-Origin", "*");
            headers.insert("Content-Length", "0");
            writeResponse(socket, 200, "OK", headers);
            return;
        }
        const QByteArray body = path.toUtf8();
        writeResponse(socket, 200, "OK", {{"X-Path", body}});
        writeBody(socket, body);
    }
    void handlePostRequest(QTcpSocket* socket, QString path) override
    {
        calls.push_back("POST " + path.toStdString());
        HttpRequestHandler::handlePostRequest(socket, path);
    }

    std::vector<std::string> calls;
    std::vector<bool> writerResults;
};

std::string AnswerFor(const std::string& path)
{
    return "HTTP/1.1 200 OK\r\nX-Path: " + path + "\r\n\r\n" + path;
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApp();
        QtMessages().Clear();
        previousHandler = qInstallMessageHandler(CaptureQtMessage);
        server.startListening(HttpServer::DefaultListenAddress, 0);
        ASSERT_TRUE(server.isListening());
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        // Nothing of one test may reach the next: let closed sockets go.
        Pump();
    }

    // A client connected to the server, and the server's socket for it once accepted.
    bool Connect(RawTcpClient& client)
    {
        if (!client.Connect(server.serverPort()))
            return false;
        return WaitFor([&] {
            Pump();
            const auto sockets = server.findChildren<QTcpSocket*>();
            if (sockets.size() != 1)
                return false;
            serverSocket = sockets.front();
            arrivals = 0;
            // Connected after the server's own slot, so it counts lines the server has judged.
            QObject::connect(serverSocket, &QTcpSocket::readyRead, serverSocket, [this] { ++arrivals; });
            return true;
        });
    }

    // Sends bytes and waits until the server has read them (or closed on reading them: closing
    // breaks the socket's connections, the counter's too).
    bool SendAndWaitRead(RawTcpClient& client, const std::string& bytes)
    {
        const int before = arrivals;
        return client.Send(bytes) && WaitFor([&] {
                   Pump();
                   return arrivals > before || serverSocket.isNull() || !serverSocket->isOpen();
               });
    }

    static RawTcpClient Client() { return RawTcpClient(Pump); }

    RecordingHandler handler;
    HttpServer server{&handler};
    QPointer<QTcpSocket> serverSocket;
    int arrivals = 0;
    QtMessageHandler previousHandler = nullptr;
};

TEST_F(HttpServerTest, ListensOnLoopbackAtTheDefaultAddressAndSaysSo)
{
    EXPECT_EQ(std::string(HttpServer::DefaultListenAddress), "127.0.0.1");
    EXPECT_EQ(server.serverAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(QtMessages().Has("HTTP server is listening at 127.0.0.1:" + std::to_string(server.serverPort())))
        << QtMessages().All();
    EXPECT_EQ(HttpServer(nullptr).idleTimeout(), 30s);
}

TEST_F(HttpServerTest, TextThatIsNoAddressIsRefusedRatherThanListeningEverywhere)
{
    for (const char* address : {"", "localhost", "127.0.0.256", "any"}) {
        HttpServer other(&handler);
        other.startListening(address, 0);
        EXPECT_FALSE(other.isListening()) << address;
        EXPECT_FALSE(QtMessages().Has(std::string("HTTP server is listening at ") + address + ":")) << address;
        EXPECT_TRUE(QtMessages().Has(std::string("HTTP server cannot listen at ") + address + ": not an address"))
            << address;
    }
}

// A port taken since it was chosen (here by the first server) is said so and given up for a free
// one: the page is still served, and the two servers never share a port.
TEST_F(HttpServerTest, APortAlreadyTakenIsLoggedAndAnotherIsListenedOn)
{
    const quint16 taken = server.serverPort();
    HttpServer other(&handler);
    EXPECT_TRUE(other.startListening(HttpServer::DefaultListenAddress, taken));
    ASSERT_TRUE(other.isListening());
    EXPECT_NE(other.serverPort(), taken);
    EXPECT_NE(other.serverPort(), 0);
    EXPECT_TRUE(QtMessages().Has("HTTP server cannot listen at 127.0.0.1:" + std::to_string(taken) + ": "))
        << QtMessages().All();
    EXPECT_TRUE(QtMessages().Has("HTTP server is listening at 127.0.0.1:" + std::to_string(other.serverPort())));
    EXPECT_TRUE(server.isListening());
}

TEST_F(HttpServerTest, RequestLineWithHeadersInTheSameSegmentIsAnsweredOnceThenClosed)
{
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(client.Send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), AnswerFor("/index.html"));
    EXPECT_EQ(handler.calls, std::vector<std::string>{"GET /index.html"});
    EXPECT_TRUE(WaitFor([&] {
        Pump();
        return serverSocket.isNull();
    }));
}

TEST_F(HttpServerTest, LineSplitOverTwoSegmentsIsHandledOnceItsLineFeedArrives)
{
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(SendAndWaitRead(client, "GET /spl"));
    EXPECT_TRUE(handler.calls.empty());
    client.Poll();
    EXPECT_EQ(client.Received(), "");
    ASSERT_TRUE(client.Send("it HTTP/1.1\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), AnswerFor("/split"));
}

TEST_F(HttpServerTest, AnsweredRequestLinesReachTheHandlerExactly)
{
    const std::string notImplemented = "HTTP/1.1 501 not implemented\r\n\r\n";
    const struct {
        std::string line;
        std::string call;
        std::string answer;
    } cases[] = {
        {"get /lower HTTP/1.1\r\n", "GET /lower", AnswerFor("/lower")},
        {"GET  /two-spaces HTTP/1.1\r\n", "GET /two-spaces", AnswerFor("/two-spaces")},
        {"GET /a?b=c HTTP/1.1\r\n", "GET /a?b=c", AnswerFor("/a?b=c")},
        {"GET /%41%2e%2E HTTP/1.1\r\n", "GET /%41%2e%2E", AnswerFor("/%41%2e%2E")},
        {"GET /bare-lf\n", "GET /bare-lf", AnswerFor("/bare-lf")},
        {"GET /no-version\r\n", "GET /no-version", AnswerFor("/no-version")},
        {"GET /caf\xc3\xa9 HTTP/1.1\r\n", "GET /caf\xc3\xa9", AnswerFor("/caf\xc3\xa9")},
        {"POST /submit HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "POST /submit", notImplemented},
        {"pOsT /mixed HTTP/1.1\r\n", "POST /mixed", notImplemented},
        {"POST\r\n", "POST ", notImplemented},
    };
    for (const auto& test : cases) {
        handler.calls.clear();
        auto client = Client();
        ASSERT_TRUE(Connect(client)) << test.line;
        ASSERT_TRUE(client.Send(test.line)) << test.line;
        ASSERT_TRUE(client.WaitClosed()) << test.line;
        EXPECT_EQ(client.Received(), test.answer) << test.line;
        EXPECT_EQ(handler.calls, std::vector<std::string>{test.call}) << test.line;
        Pump();
    }
}

TEST_F(HttpServerTest, PostWithTheBaseHandlerAnswers501AndWarns)
{
    HttpRequestHandler base(QStringLiteral(":/unused"));
    HttpServer baseServer(&base);
    baseServer.startListening(HttpServer::DefaultListenAddress, 0);
    ASSERT_TRUE(baseServer.isListening());
    for (const char* line : {"POST /x HTTP/1.1\r\n", "GET /x HTTP/1.1\r\n"}) {
        auto client = Client();
        ASSERT_TRUE(client.Connect(baseServer.serverPort()));
        ASSERT_TRUE(client.Send(line));
        ASSERT_TRUE(client.WaitClosed()) << line;
        EXPECT_EQ(client.Received(), "HTTP/1.1 501 not implemented\r\n\r\n") << line;
    }
    EXPECT_TRUE(QtMessages().Has("HttpRequestHandler::handlePostRequest must be provided by a subclass"));
    EXPECT_TRUE(QtMessages().Has("HttpRequestHandler::handleGetRequest must be provided by a subclass"));
}

const std::string NotImplementedAnswer =
    "HTTP/1.1 501 Not Implemented\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string BadRequestAnswer = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

// A line the server will not serve is answered with its status and ends the connection: the
// request sent behind it in the same segment is never read, let alone answered.
TEST_F(HttpServerTest, LinesItWillNotServeGetTheirStatusAndCloseTheConnection)
{
    const struct {
        std::string line;
        std::string answer;
    } cases[] = {
        {"DELETE / HTTP/1.1\r\n", NotImplementedAnswer},
        {"PUT /x HTTP/1.1\r\n", NotImplementedAnswer},
        {"HEAD / HTTP/1.1\r\n", NotImplementedAnswer},
        {"options * HTTP/1.1\r\n", NotImplementedAnswer},
        {"BREW /pot\n", NotImplementedAnswer},
        {" GET /leading-space HTTP/1.1\r\n", BadRequestAnswer}, // no method at all
        {"GET\r\n", BadRequestAnswer},                          // no target
        {"GET \r\n", BadRequestAnswer},
        {"GET\n", BadRequestAnswer},
        {"GET\t/tab HTTP/1.1\r\n", BadRequestAnswer}, // a tab is no separator, so no method token
        {"DELETE\r\n", BadRequestAnswer},
        {"\x16\x03\x01\x02 /\r\n", BadRequestAnswer}, // TLS bytes on the plain port
        {"   \r\n", BadRequestAnswer},
    };
    for (const auto& test : cases) {
        handler.calls.clear();
        auto client = Client();
        ASSERT_TRUE(Connect(client)) << test.line;
        ASSERT_TRUE(client.Send(test.line + "GET /behind HTTP/1.1\r\n\r\n")) << test.line;
        ASSERT_TRUE(client.WaitClosed()) << test.line;
        EXPECT_EQ(client.Received(), test.answer) << test.line;
        EXPECT_TRUE(handler.calls.empty()) << test.line;
        EXPECT_TRUE(WaitFor([&] {
            Pump();
            return serverSocket.isNull();
        })) << test.line;
    }
    EXPECT_TRUE(QtMessages().Has("HTTP Server refusing request line: 501 Not Implemented"));
    EXPECT_TRUE(QtMessages().Has("HTTP Server refusing request line: 400 Bad Request"));
}

// Blank lines ahead of a request line are skipped, whether they come apart or together with it.
TEST_F(HttpServerTest, BlankLinesAheadOfARequestLineAreSkipped)
{
    {
        auto client = Client();
        ASSERT_TRUE(Connect(client));
        for (const std::string blank : {"\r\n", "\n"}) {
            ASSERT_TRUE(SendAndWaitRead(client, blank)) << blank.size();
            EXPECT_FALSE(client.Poll());
            EXPECT_EQ(client.Received(), "");
            ASSERT_FALSE(serverSocket.isNull());
            EXPECT_EQ(serverSocket->state(), QAbstractSocket::ConnectedState);
        }
        ASSERT_TRUE(client.Send("GET /after HTTP/1.1\r\n"));
        ASSERT_TRUE(client.WaitClosed());
        EXPECT_EQ(client.Received(), AnswerFor("/after"));
    }
    Pump();
    // Every complete line already received is judged: a request behind blank lines in the same
    // segment is answered at once, not left for bytes that never come.
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(client.Send("\r\n\n\r\nGET /behind HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), AnswerFor("/behind"));
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"GET /after", "GET /behind"}));
}

// The deadline covers the whole request: a client that trickles a byte at a time is closed all
// the same, however steadily its bytes arrive.
TEST_F(HttpServerTest, AConnectionThatTricklesIsClosedAtItsDeadline)
{
    HttpServer quick(&handler);
    quick.setIdleTimeout(300ms);
    ASSERT_TRUE(quick.startListening(HttpServer::DefaultListenAddress, 0));
    RawTcpClient client(Pump);
    ASSERT_TRUE(client.Connect(quick.serverPort()));
    bool closed = false;
    // Far longer than the deadline, one byte at a time, never a whole line.
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = !client.Send("x") || client.Poll();
        if (!closed)
            WaitFor([] { return false; }, 20ms);
    }
    EXPECT_TRUE(closed || client.WaitClosed());
    EXPECT_TRUE(handler.calls.empty());
}

// Slow connections beyond the cap close the ones that have waited longest: however many a client
// opens, the page is still served and the server holds a bounded number of sockets.
TEST_F(HttpServerTest, ThousandsOfSlowConnectionsLeaveThePageServed)
{
    constexpr int SlowConnections = 2000;
    std::vector<std::unique_ptr<RawTcpClient>> slow;
    for (int i = 0; i < SlowConnections; ++i) {
        slow.push_back(std::make_unique<RawTcpClient>(Pump));
        ASSERT_TRUE(slow.back()->Connect(server.serverPort())) << i;
        ASSERT_TRUE(slow.back()->Send("G")) << i;
        if (i % 20 == 0)
            Pump(); // accepted as they come, so the listen backlog never overflows
    }
    EXPECT_TRUE(WaitFor([&] {
        Pump();
        return server.findChildren<QTcpSocket*>().size() <= HttpServer::MaxWaitingConnections;
    }));
    EXPECT_TRUE(QtMessages().Has("HTTP Server closing its oldest waiting connection"));

    auto page = Client();
    ASSERT_TRUE(page.Connect(server.serverPort()));
    ASSERT_TRUE(page.Send("GET /index.html HTTP/1.1\r\n"));
    ASSERT_TRUE(page.WaitClosed());
    EXPECT_EQ(page.Received(), AnswerFor("/index.html"));
    slow.clear();
}

TEST_F(HttpServerTest, UnansweredConnectionIsDeletedOnceTheClientCloses)
{
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(SendAndWaitRead(client, "GET /never-ends"));
    EXPECT_FALSE(serverSocket.isNull());
    client.Close();
    EXPECT_TRUE(WaitFor([&] {
        Pump();
        return serverSocket.isNull();
    }));
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(QtMessages().Has("HTTP Server socket error: QAbstractSocket::RemoteHostClosedError"));
}

TEST_F(HttpServerTest, WritersOnAClosedSocketWriteNothingAndSucceed)
{
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(client.Send("GET /after-close HTTP/1.1\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), "");
    EXPECT_EQ(handler.writerResults, (std::vector<bool>{true, true}));
}

TEST_F(HttpServerTest, OnlyTheFirstOfTwoRequestLinesInOneSegmentIsAnswered)
{
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(client.Send("GET /first HTTP/1.1\r\nGET /second HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), AnswerFor("/first"));
    EXPECT_EQ(handler.calls, std::vector<std::string>{"GET /first"});
}

TEST_F(HttpServerTest, HeadersAreWrittenInAscendingByteOrderOfTheirNames)
{
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(client.Send("GET /headers HTTP/1.1\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), "HTTP/1.1 200 OK\r\n"
                                 "Access-Control-Allow-Origin: *\r\n"
                                 "Content-Length: 0\r\n"
                                 "Content-Type: 3\r\n"
                                 "X-Zeta: 9\r\n"
                                 "a-lower: 4\r\n"
                                 "\r\n");
}

TEST_F(HttpServerTest, RequestLineUpToTheCapIsAnswered)
{
    // 8192 bytes with the line feed.
    const std::string path = "/" + std::string(8192 - std::string("GET  HTTP/1.1\r\n").size() - 1, 'a');
    const std::string line = "GET " + path + " HTTP/1.1\r\n";
    ASSERT_EQ(line.size(), 8192u);
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    ASSERT_TRUE(client.Send(line + "Host: x\r\n\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), AnswerFor(path));
}

TEST_F(HttpServerTest, RequestLineOverTheCapClosesWithoutAnswer)
{
    const std::string over(8192, 'a'); // no line feed in the first 8 KiB
    const std::vector<std::vector<std::string>> cases = {
        {"GET /" + over.substr(5)},                             // exactly at the cap, no line feed
        {"GET /" + over.substr(5) + "\r\n"},                    // the line feed arrives behind the cap
        {"GET /" + over.substr(0, 4000), over.substr(0, 4187)}, // reaches the cap in two segments
        {"\r\n", "GET /" + over + " HTTP/1.1\r\n\r\n"},         // after a blank line
    };
    for (const auto& segments : cases) {
        handler.calls.clear();
        auto client = Client();
        ASSERT_TRUE(Connect(client));
        for (const auto& segment : segments)
            ASSERT_TRUE(SendAndWaitRead(client, segment));
        ASSERT_TRUE(client.WaitClosed()) << segments.back().size();
        EXPECT_EQ(client.Received(), "");
        EXPECT_TRUE(handler.calls.empty());
        Pump();
    }
    EXPECT_TRUE(QtMessages().Has("HTTP Server closing connection: request line longer than 8192 bytes"));
}

TEST_F(HttpServerTest, ConnectionWithoutACompleteLineIsClosedWhenIdle)
{
    HttpServer quick(&handler);
    quick.setIdleTimeout(100ms);
    quick.startListening(HttpServer::DefaultListenAddress, 0);
    ASSERT_TRUE(quick.isListening());
    for (const std::string sent : {"", "GET /never-end", "\r\n"}) {
        RawTcpClient client(Pump);
        ASSERT_TRUE(client.Connect(quick.serverPort()));
        ASSERT_TRUE(client.Send(sent));
        ASSERT_TRUE(client.WaitClosed()) << sent;
        EXPECT_EQ(client.Received(), "") << sent;
    }
    EXPECT_TRUE(handler.calls.empty());
    EXPECT_TRUE(QtMessages().Has("HTTP Server closing idle connection"));
    EXPECT_TRUE(WaitFor([&] {
        Pump();
        return quick.findChildren<QTcpSocket*>().isEmpty();
    }));
}

TEST_F(HttpServerTest, WithoutAHandlerNothingIsAnswered)
{
    HttpServer bare(nullptr);
    bare.setIdleTimeout(100ms);
    bare.startListening(HttpServer::DefaultListenAddress, 0);
    ASSERT_TRUE(bare.isListening());
    RawTcpClient client(Pump);
    ASSERT_TRUE(client.Connect(bare.serverPort()));
    ASSERT_TRUE(client.Send("GET /x HTTP/1.1\r\n"));
    ASSERT_TRUE(client.WaitClosed()); // by the idle close
    EXPECT_EQ(client.Received(), "");
}

TEST_F(HttpServerTest, StoppingLeavesAcceptedConnectionsToFinish)
{
    auto client = Client();
    ASSERT_TRUE(Connect(client));
    const quint16 port = server.serverPort();
    server.stopListening();
    EXPECT_FALSE(server.isListening());
    EXPECT_TRUE(QtMessages().Has("Stopping HTTP Server"));
    ASSERT_TRUE(client.Send("GET /late HTTP/1.1\r\n"));
    ASSERT_TRUE(client.WaitClosed());
    EXPECT_EQ(client.Received(), AnswerFor("/late"));

    RawTcpClient refused(Pump);
    EXPECT_FALSE(refused.Connect(port));
}

// A server destroyed while a client's connection waits on it (one a browser makes ahead of its
// request) ends that connection, and the connection's last signals touch nothing of the server.
TEST_F(HttpServerTest, ADestroyedServerEndsTheConnectionsWaitingOnIt)
{
    RecordingHandler own;
    auto doomed = std::make_unique<HttpServer>(&own);
    ASSERT_TRUE(doomed->startListening(HttpServer::DefaultListenAddress, 0));
    auto client = Client();
    ASSERT_TRUE(client.Connect(doomed->serverPort()));
    ASSERT_TRUE(WaitFor([&] {
        Pump();
        return doomed->findChildren<QTcpSocket*>().size() == 1;
    }));
    const QPointer<QTcpSocket> waiting = doomed->findChildren<QTcpSocket*>().front();
    doomed.reset();
    EXPECT_TRUE(waiting.isNull());
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(own.calls.empty());
}

} // namespace
