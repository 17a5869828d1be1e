// The network access object against a loopback HTTP/HTTPS peer: the deferral, the one end of each
// reply, abort-all and cancel, TLS checked against a test authority, the internet probe, and the
// control API server aborting downloads when it stops.
#include "cloudupdate_testsupport/httppeer.h"

#include "cloudsettings.h"
#include "networkaccessmanager.h"

#include "controlapi/caslogging.h"
#include "controlapi/controlapiserver.h"
#include "controlapi_testsupport/serverharness.h"

#include "testsupport/linecapture.h"
#include "testsupport/qttestapp.h"
#include "testsupport/testcertificates.h"

#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using CloudTest::HttpPeer;
using ControlApiTest::WaitForQt;

namespace {

// What the manager's signals said, in order.
struct Event {
    // Finished and Error are the two ends a reply can have; the tests expect one of them per
    // reply, never both. ReadyRead and Progress may come many times before that.
    enum Kind { Finished, Error, ReadyRead, Progress } kind;
    QNetworkReply* reply;
};

// Listens to one manager and keeps its signals as a flat list, from which the queries below work
// out counts and ends. Declare it after the manager: it is then destroyed first, while the replies
// it schedules for deletion still exist.
class Recorder {
public:
    explicit Recorder(NetworkAccessManager& nam)
    {
        // Builds one slot per kind. The returned lambda holds its own copy of kind and of the this
        // pointer, so it stays valid after the constructor has returned and add is gone.
        auto add = [this](Event::Kind kind) {
            return [this, kind](QNetworkReply* reply) { events.push_back({kind, reply}); };
        };
        QObject::connect(&nam, &NetworkAccessManager::finished, &context, add(Event::Finished));
        QObject::connect(&nam, &NetworkAccessManager::error, &context, add(Event::Error));
        QObject::connect(&nam, &NetworkAccessManager::readyRead, &context, add(Event::ReadyRead));
        // This signal carries two byte counts besides the reply, so the one-argument slots made by
        // add do not fit it. The counts are dropped.
        QObject::connect(&nam, &NetworkAccessManager::downloadProgress, &context,
                         [this](QNetworkReply* reply, qint64, qint64) {
                             events.push_back({Event::Progress, reply});
                         });
    }
    ~Recorder()
    {
        // Replies() yields each pointer once, however many events it has. Deletion is left to the
        // event loop, so a test may go on using a reply until its recorder goes out of scope.
        for (QNetworkReply* reply : Replies())
            reply->deleteLater();
    }
    // The replies in the order their first signal came.
    std::vector<QNetworkReply*> Replies() const
    {
        std::vector<QNetworkReply*> replies;
        // A linear search keeps the order of first appearance, which tests rely on when they take
        // Replies()[0]; a sorted set would order by address instead. Events A, B, A give A, B.
        for (const Event& e : events)
            if (std::find(replies.begin(), replies.end(), e.reply) == replies.end())
                replies.push_back(e.reply);
        return replies;
    }
    // Compares the path only, so host, port and query play no part, and two requests for the same
    // path give the one that signalled first. Returns null until a reply has sent its first
    // signal.
    QNetworkReply* ReplyFor(const QString& path) const
    {
        for (QNetworkReply* reply : Replies())
            if (reply->url().path() == path)
                return reply;
        return nullptr;
    }
    int Count(QNetworkReply* reply, Event::Kind kind) const
    {
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const Event& e) { return e.reply == reply && e.kind == kind; }));
    }
    // Ends (finished or error) of the reply.
    int Ends(QNetworkReply* reply) const { return Count(reply, Event::Finished) + Count(reply, Event::Error); }
    bool Ended(const QString& path) const
    {
        // A request that has not signalled yet has no reply here, and the null check makes that
        // count as not ended. This lets Ended serve as a wait condition straight after get().
        QNetworkReply* reply = ReplyFor(path);
        return reply && Ends(reply) > 0;
    }

    std::vector<Event> events;

private:
    // Receiver of all four connections. Being declared after events, it is destroyed before it,
    // which cuts the connections while the list the slots append to is still alive.
    QObject context;
};

// Sets up what the tests share: an application object for Qt's event handling, no probe target in
// the environment, and the log lines of the code under test gathered in one capture.
class NetworkAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        // A manager probes when it is created, so a target left in the environment would start a
        // connection in tests that have nothing to do with the probe.
        qunsetenv(CloudSettings::ProbeSetting);
        // Each line is stored as the level number, a space and the message, hence the leading "0 "
        // or "1 " in the texts the tests look for. The other arguments are ignored.
        CASLogging::SetCasLogCallback(
            [this](CASLogging::LogLevel level, const std::string& message, const std::string&, int,
                   const std::string&) { log.Add(std::to_string(static_cast<int>(level)) + " " + message); });
    }
    void TearDown() override
    {
        // The callback holds a pointer to this fixture and would write to a destroyed capture if
        // it outlived the test.
        CASLogging::SetCasLogCallback({});
        qunsetenv(CloudSettings::ProbeSetting);
        CoreTest::Pump();
    }
    static QNetworkRequest Request(const QUrl& url) { return QNetworkRequest(url); }

    TestSupport::LineCapture log;
};

TEST_F(NetworkAccessTest, GetGoesOnTheWireOnlyAfterTheDelayAndEndsOnceWithTheBody)
{
    HttpPeer peer;
    peer.Serve("index.json", "{\"devices\":[]}");
    NetworkAccessManager nam;
    Recorder recorder(nam);
    // Taken before get(), so the gap measured up to the peer's arrival time includes the whole
    // delay.
    const auto asked = std::chrono::steady_clock::now();
    nam.get(Request(peer.Url("/file/index.json")));
    EXPECT_EQ(peer.Requests().size(), 0u);
    ASSERT_TRUE(WaitForQt([&] { return recorder.Ended("/file/index.json"); }));
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // A lower bound only: a loaded machine makes it later, never earlier.
    EXPECT_GE(requests[0].at - asked, std::chrono::milliseconds(NetworkAccessManager::RequestDelayMs - 2));
    QNetworkReply* reply = recorder.ReplyFor("/file/index.json");
    EXPECT_EQ(recorder.Count(reply, Event::Finished), 1);
    EXPECT_EQ(recorder.Count(reply, Event::Error), 0);
    EXPECT_GE(recorder.Count(reply, Event::ReadyRead), 1);
    EXPECT_GE(recorder.Count(reply, Event::Progress), 1);
    // The body is still there after the finished signal: the manager passes the reply on without
    // consuming its data.
    EXPECT_EQ(reply->readAll(), "{\"devices\":[]}");
    EXPECT_TRUE(log.Has("1 NetworkAccessManager::get Thread ID: "));
}

// A plain std::thread runs no Qt event loop, so a timer or socket living there would never be
// served. Both calls must therefore hand their work over to the thread the manager lives in.
TEST_F(NetworkAccessTest, RequestsFromAThreadWithoutEventLoopAreIssuedOnTheManagersThread)
{
    HttpPeer peer;
    peer.Serve("a.bin", QByteArray(3000, 'a'));
    NetworkAccessManager nam;
    Recorder recorder(nam);
    QThread* replyThread = nullptr;
    QObject::connect(&nam, &NetworkAccessManager::finished, &nam,
                     [&](QNetworkReply* reply) { replyThread = reply->thread(); });
    std::thread worker([&] {
        nam.get(Request(peer.Url("/file/a.bin")));
        nam.head(Request(peer.Url("/file/a.bin")));
    });
    // Joined before the wait, so the worker is already gone when the requests go out: nothing may
    // depend on the calling thread still being there.
    worker.join();
    // The size is tested first because it guards the two index accesses; until both replies have
    // signalled, the list is shorter than two.
    ASSERT_TRUE(WaitForQt([&] {
        return recorder.Replies().size() == 2 && recorder.Ends(recorder.Replies()[0]) == 1 &&
               recorder.Ends(recorder.Replies()[1]) == 1;
    }));
    EXPECT_EQ(replyThread, QThread::currentThread());
    for (QNetworkReply* reply : recorder.Replies()) {
        const bool isHead = reply->operation() == QNetworkAccessManager::HeadOperation;
        EXPECT_EQ(recorder.Count(reply, Event::Finished), 1);
        // A HEAD answer has the same Content-Length as the GET but no body, so 3000 is expected of
        // both although only one transfers the bytes.
        EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 3000);
        // HEAD replies are not reported through the progress signal.
        EXPECT_EQ(recorder.Count(reply, Event::Progress) > 0, !isHead);
    }
}

TEST_F(NetworkAccessTest, AFailingGetEndsWithOneErrorAndNeverFinished)
{
    HttpPeer peer;
    quint16 closedPort = 0;
    {
        // Port 0 lets the system pick a free port. The listener closes at the end of the block,
        // leaving a port number on which a connection is refused.
        QTcpServer taken;
        ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
        closedPort = taken.serverPort();
    }
    struct Case {
        QUrl url;
        QNetworkReply::NetworkError expected;
    };
    // Three answers with an error status, one connection the peer drops, and one that is never
    // made. Each has its own Qt error code, yet all must end the same way: one error signal and no
    // finished signal.
    const std::vector<Case> cases{
        {peer.Url("/status/404"), QNetworkReply::ContentNotFoundError},
        {peer.Url("/status/500"), QNetworkReply::InternalServerError},
        {peer.Url("/file/missing"), QNetworkReply::ContentNotFoundError},
        {peer.Url("/drop"), QNetworkReply::RemoteHostClosedError},
        {QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)), QNetworkReply::ConnectionRefusedError},
    };
    for (const Case& c : cases) {
        NetworkAccessManager nam;
        Recorder recorder(nam);
        nam.get(Request(c.url));
        // Waits for the reply itself to be finished, not for the first error event, as a wrong
        // second signal could still follow that one. The request after it gives such a signal time
        // to arrive.
        ASSERT_TRUE(WaitForQt([&] { return !recorder.Replies().empty() && recorder.Replies()[0]->isFinished(); }))
            << c.url.toString().toStdString();
        // A later request through the same manager ends after anything the first could still emit.
        peer.Serve("fence", "f");
        nam.get(Request(peer.Url("/file/fence")));
        ASSERT_TRUE(WaitForQt([&] { return recorder.Ended("/file/fence"); }));
        QNetworkReply* reply = recorder.Replies()[0];
        EXPECT_EQ(recorder.Count(reply, Event::Error), 1) << c.url.toString().toStdString();
        EXPECT_EQ(recorder.Count(reply, Event::Finished), 0) << c.url.toString().toStdString();
        EXPECT_EQ(reply->error(), c.expected) << c.url.toString().toStdString();
    }
    // The capture runs across all cases, so this shows that the message was logged at least once,
    // not once per case.
    EXPECT_TRUE(log.Has("1 network access manager get: error occured"));
}

// The peer keeps a /hold/ request open until Release, so both requests are surely running when the
// abort comes. Only the GET may end by it; the HEAD must go on and finish normally.
TEST_F(NetworkAccessTest, AbortAllEndsARunningGetWithAnErrorAndLeavesTheHeadRunning)
{
    HttpPeer peer;
    peer.Serve("g", "gg");
    peer.Serve("h", "hhhh");
    NetworkAccessManager nam;
    Recorder recorder(nam);
    bool aborted = false;
    QObject::connect(&nam, &NetworkAccessManager::abortAll, &nam, [&] { aborted = true; });
    nam.get(Request(peer.Url("/hold/g")));
    nam.head(Request(peer.Url("/hold/h")));
    // Both must have reached the peer first. During the delay there would be no reply to abort
    // yet, and the test would check something else.
    ASSERT_TRUE(WaitForQt([&] { return peer.Count("/hold/g") == 1 && peer.Count("/hold/h") == 1; }));
    nam.abortAllAndClearCache();
    // The signal is delivered directly within the call, as sender and receiver share this thread,
    // so the flag can be checked without waiting.
    EXPECT_TRUE(aborted);
    ASSERT_TRUE(WaitForQt([&] { return recorder.Ended("/hold/g"); }));
    QNetworkReply* get = recorder.ReplyFor("/hold/g");
    EXPECT_EQ(get->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(recorder.Count(get, Event::Error), 1);
    EXPECT_EQ(recorder.Count(get, Event::Finished), 0);
    EXPECT_FALSE(recorder.Ended("/hold/h"));
    peer.Release("h");
    ASSERT_TRUE(WaitForQt([&] { return recorder.Ended("/hold/h"); }));
    QNetworkReply* head = recorder.ReplyFor("/hold/h");
    EXPECT_EQ(recorder.Ends(head), 1);
    EXPECT_EQ(recorder.Count(head, Event::Finished), 1);
    EXPECT_EQ(recorder.Ends(get), 1); // nothing more after its end
}

// Unlike abort-all, cancelling only emits a signal for whoever runs a download. The transfer is
// not touched: once released, it finishes with its full body.
TEST_F(NetworkAccessTest, CancelTellsTheDownloadsButLeavesTheirRepliesRunning)
{
    HttpPeer peer;
    peer.Serve("c", "cc");
    NetworkAccessManager nam;
    Recorder recorder(nam);
    int cancelled = 0;
    QObject::connect(&nam, &NetworkAccessManager::downloadCancelled, &nam, [&] { ++cancelled; });
    nam.get(Request(peer.Url("/hold/c")));
    ASSERT_TRUE(WaitForQt([&] { return peer.Count("/hold/c") == 1; }));
    nam.cancelDownloads();
    EXPECT_EQ(cancelled, 1);
    peer.Release("c");
    ASSERT_TRUE(WaitForQt([&] { return recorder.Ended("/hold/c"); }));
    QNetworkReply* reply = recorder.ReplyFor("/hold/c");
    EXPECT_EQ(recorder.Count(reply, Event::Finished), 1);
    EXPECT_EQ(reply->readAll(), "cc");
}

// Both requests are still waiting for their delay when the block ends. The request made afterwards
// has the same delay and starts later, so when it has ended, the earlier timers would have fired
// too.
TEST_F(NetworkAccessTest, ARequestOfAManagerGoneBeforeItsTimerIsNeverSent)
{
    HttpPeer peer;
    peer.Serve("x", "x");
    {
        NetworkAccessManager gone;
        gone.get(Request(peer.Url("/file/gone")));
        gone.head(Request(peer.Url("/file/gone")));
    }
    NetworkAccessManager nam;
    Recorder recorder(nam);
    nam.get(Request(peer.Url("/file/x")));
    ASSERT_TRUE(WaitForQt([&] { return recorder.Ended("/file/x"); }));
    EXPECT_EQ(peer.Count("/file/gone"), 0);
}

TEST_F(NetworkAccessTest, AManagerGoneWithARequestInFlightTakesItsRepliesQuietly)
{
    HttpPeer peer;
    // Declared outside the block because the slots below have no context object: they stay
    // connected as long as the manager lives, its destruction included, and must find the counter
    // alive.
    int ends = 0;
    {
        NetworkAccessManager nam;
        QObject::connect(&nam, &NetworkAccessManager::finished, [&] { ++ends; });
        QObject::connect(&nam, &NetworkAccessManager::error, [&] { ++ends; });
        nam.get(Request(peer.Url("/hold/z")));
        ASSERT_TRUE(WaitForQt([&] { return peer.Count("/hold/z") == 1; }));
        nam.clearConnectionCache(); // waits for the reply, which goes with the manager
    }
    CoreTest::Pump();
    EXPECT_EQ(ends, 0);
}

// Three requests: two to a peer with a certificate from the test authority, by address and by
// name, and one to a peer with a self-signed certificate. Only the authority is added to the
// defaults, so the third must fail in the handshake.
TEST_F(NetworkAccessTest, HttpsIsTrustedOnlyThroughTheDefaultAuthorities)
{
    TestSupport::TestCertificateAuthority authority;
    // Names both the host name and the address, since a certificate must match the host in the
    // URL; without the IP entry the request by address would fail despite the trusted authority.
    const TestSupport::PemCertificate issued = authority.Issue("localhost", "DNS:localhost,IP:127.0.0.1");
    const TestSupport::PemCertificate selfSigned = TestSupport::MakeSelfSigned("localhost");
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificate(QSslCertificate(QByteArray::fromStdString(authority.CertificatePem())));
    // This default holds for the whole process, so the earlier configuration is kept in before and
    // put back at the end of the test.
    QSslConfiguration::setDefaultConfiguration(trusting);

    HttpPeer good(&issued);
    HttpPeer untrusted(&selfSigned);
    good.Serve("f", "secure");
    untrusted.Serve("f", "secure");
    NetworkAccessManager nam;
    Recorder recorder(nam);
    nam.get(Request(good.Url("/file/f")));
    nam.get(Request(good.Url("/file/f", "localhost")));
    nam.get(Request(untrusted.Url("/file/f")));
    ASSERT_TRUE(WaitForQt([&] {
        const std::vector<QNetworkReply*> replies = recorder.Replies();
        return replies.size() == 3 &&
               std::all_of(replies.begin(), replies.end(), [&](QNetworkReply* r) { return recorder.Ends(r) == 1; });
    }));
    for (QNetworkReply* reply : recorder.Replies()) {
        // All three requests use the same path, so the port is what tells the two peers apart.
        const bool trusted = reply->url().port() == good.Port();
        EXPECT_EQ(recorder.Count(reply, Event::Finished), trusted ? 1 : 0) << reply->url().toString().toStdString();
        EXPECT_EQ(reply->error(), trusted ? QNetworkReply::NoError : QNetworkReply::SslHandshakeFailedError);
        if (trusted) {
            EXPECT_EQ(reply->readAll(), "secure");
        }
    }
    EXPECT_EQ(untrusted.Count("/file/f"), 0); // nothing asked of a server that failed its check
    QSslConfiguration::setDefaultConfiguration(before);
}

TEST_F(NetworkAccessTest, TheProbeSetsTheFlagOnceAConnectionIsMadeAndNeverClearsIt)
{
    // Held by pointer so that the test can close the port halfway through by resetting it.
    auto listener = std::make_unique<QTcpServer>();
    ASSERT_TRUE(listener->listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener->serverPort();
    qputenv(CloudSettings::ProbeSetting, QStringLiteral("127.0.0.1:%1").arg(port).toUtf8());
    NetworkAccessManager nam; // probes at creation
    EXPECT_FALSE(nam.isInternetAvailable());
    // Waiting for the count to reach zero as well keeps the first probe from mixing with the
    // second one, started further down.
    ASSERT_TRUE(WaitForQt([&] { return nam.isInternetAvailable() && nam.probesInFlight() == 0; }));
    EXPECT_TRUE(log.Has("0 Internet Check."));
    EXPECT_TRUE(log.Has("0 Internet Check state: 3"));
    // The network goes away: a probe fails, the flag stays.
    listener.reset();
    log.Clear();
    nam.checkInternetConnection();
    ASSERT_TRUE(WaitForQt([&] { return nam.probesInFlight() == 0; }));
    EXPECT_TRUE(log.Has("0 Internet Check Socket error: " +
                        std::to_string(static_cast<int>(QAbstractSocket::ConnectionRefusedError))));
    EXPECT_TRUE(nam.isInternetAvailable());
}

// Two managers, one probing a closed port and one without a target. Neither has internet, but only
// the first tries: the log is cleared in between so that its lines cannot pass for the second's.
TEST_F(NetworkAccessTest, AProbeThatFailsOrIsNotSetLeavesNoInternet)
{
    quint16 closedPort = 0;
    {
        QTcpServer taken;
        ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
        closedPort = taken.serverPort();
    }
    qputenv(CloudSettings::ProbeSetting, QStringLiteral("127.0.0.1:%1").arg(closedPort).toUtf8());
    {
        NetworkAccessManager nam;
        EXPECT_EQ(nam.probesInFlight(), 1);
        // The socket is deleted once it reported its error.
        ASSERT_TRUE(WaitForQt([&] { return nam.probesInFlight() == 0; }));
        EXPECT_FALSE(nam.isInternetAvailable());
    }
    qunsetenv(CloudSettings::ProbeSetting);
    log.Clear();
    NetworkAccessManager unset;
    EXPECT_EQ(unset.probesInFlight(), 0);
    EXPECT_FALSE(unset.isInternetAvailable());
    EXPECT_FALSE(log.Has("0 Internet Check."));
}

TEST(CloudSettingsTest, ProbeTargetsAreHostAndPortOrNothing)
{
    struct Case {
        QString text, host;
        quint16 port;
        bool error;
    };
    // Empty text means no target and is no error. Ports run from 1 to 65535, so 0 and 65536 are
    // refused. An IPv6 address needs brackets, as in "::1:80" the port could not be told from the
    // address, and brackets accept nothing but an address.
    const std::vector<Case> cases{
        {"", "", 0, false},
        {"127.0.0.1:80", "127.0.0.1", 80, false},
        {" example.test:8080 ", "example.test", 8080, false},
        {"[::1]:81", "::1", 81, false},
        {"127.0.0.1", "", 0, true},
        {"127.0.0.1:0", "", 0, true},
        {"127.0.0.1:65536", "", 0, true},
        {"::1:80", "", 0, true},
        {"[nothost]:80", "", 0, true},
        {"a/b:80", "", 0, true},
        {":80", "", 0, true},
        {QString(400, 'a') + ":80", "", 0, true},
    };
    for (const Case& c : cases) {
        // A fresh string for each case, so a message from the one before cannot count as this
        // one's error.
        QString error;
        const CloudSettings::ProbeTarget target = CloudSettings::ParseProbeTarget(c.text, &error);
        EXPECT_EQ(target.host, c.host) << c.text.toStdString();
        EXPECT_EQ(target.port, c.port) << c.text.toStdString();
        EXPECT_EQ(!error.isEmpty(), c.error) << c.text.toStdString();
        EXPECT_EQ(target.IsSet(), !c.host.isEmpty()) << c.text.toStdString();
    }
}

TEST(CloudSettingsTest, TheCloudIndexIsASettingThatDefaultsToAReservedName)
{
    struct Case {
        const char* value;
        QString expected;
    };
    const QString fallback = QString::fromLatin1(CloudSettings::DefaultCloudInfoUrl);
    // Only the http and https values are taken over; a file URL and text that is no URL give the
    // default, just as an unset variable does.
    const std::vector<Case> cases{
        {nullptr, fallback},
        {"https://127.0.0.1:4443/firmwareInfo.json", "https://127.0.0.1:4443/firmwareInfo.json"},
        {"http://localhost:8080/i", "http://localhost:8080/i"},
        {"file:///etc/passwd", fallback},
        {"not a url", fallback},
    };
    for (const Case& c : cases) {
        if (c.value)
            qputenv(CloudSettings::CloudInfoSetting, c.value);
        else
            qunsetenv(CloudSettings::CloudInfoSetting);
        EXPECT_EQ(CloudSettings::CloudInfoUrl().toString(), c.expected) << (c.value ? c.value : "(unset)");
    }
    qunsetenv(CloudSettings::CloudInfoSetting);
    // The .invalid top-level domain is reserved and never resolves, so a program without this
    // setting reaches no real server.
    EXPECT_TRUE(QUrl(fallback).host().endsWith(".invalid"));
}

// The program's wiring: the process-wide instance is the server's network access, and stopping
// the server aborts a running download.
class NetworkAccessServerTest : public ControlApiTest::ServerTest {
protected:
    // Replaces the base SetUp, which therefore has to be called here to prepare the server. The
    // manager is handed over before the test starts the server, so that stopping it has something
    // to abort.
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        ServerTest::SetUp();
        NetworkAccessManager::instance()->clearConnectionCache();
        Server().SetNetworkAccessManager(NetworkAccessManager::instance());
    }
};

TEST_F(NetworkAccessServerTest, StoppingTheControlApiAbortsARunningGet)
{
    HttpPeer peer;
    peer.Serve("s", "s");
    ASSERT_TRUE(StartServer());
    NetworkAccessManager& nam = *NetworkAccessManager::instance();
    // The process-wide manager outlives this test. The recorder's connections end with it, so
    // later signals do not reach a list that is gone.
    Recorder recorder(nam);
    nam.get(QNetworkRequest(peer.Url("/hold/s")));
    ASSERT_TRUE(WaitForQt([&] { return peer.Count("/hold/s") == 1; }));
    Server().Stop();
    ASSERT_TRUE(WaitForQt([&] { return recorder.Ended("/hold/s"); }));
    QNetworkReply* reply = recorder.ReplyFor("/hold/s");
    // The same error code as after a direct abort-all, which shows that Stop() ended the request
    // and not the peer, which still holds it.
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(recorder.Count(reply, Event::Finished), 0);
}

} // namespace
