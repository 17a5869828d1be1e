// The soak's client against a control API on loopback that writes as the program does: frames of
// meter pushes as fast as the client takes them, and the client dropped when too much waits
// unread. The soak's own thread may be busy for seconds (a simulator killed, a fault): the client
// must read on regardless.

#include "soak/controlclient.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void EnsureApp()
{
    static int argc = 1;
    static char name[] = "soak_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

template <class Condition>
bool PumpUntil(Condition condition, Clock::duration timeout)
{
    const auto until = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

QString Frame(const QJsonArray& messages)
{
    const QJsonObject frame{{"connId", "c1"}, {"type", "batched"}, {"messages", messages}};
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// A control API on a thread of its own: greets a client with its id, answers "ECHO" requests
// (never "SILENT" ones), and on Flood() writes a frame of meter pushes every tick, as the program
// batches them, dropping the client when more than `MostUnread` waits.
class LoopbackApi {
public:
    static constexpr qint64 MostUnread = 8 * 1024 * 1024;
    static constexpr int Meters = 1000;

    LoopbackApi()
    {
        thread.start();
        QMetaObject::invokeMethod(
            &thread.context,
            [this] {
                server = new QWebSocketServer("loopback", QWebSocketServer::NonSecureMode, &thread.context);
                QObject::connect(server, &QWebSocketServer::newConnection, &thread.context, [this] { Accept(); });
                server->listen(QHostAddress::LocalHost, 0);
                port = server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    ~LoopbackApi()
    {
        QMetaObject::invokeMethod(
            &thread.context,
            [this] {
                delete timer;
                delete peer;
                delete server;
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    // `frames` frames of a push of every meter, each frame a new value of each.
    void Flood(int frames)
    {
        QMetaObject::invokeMethod(&thread.context, [this, frames] {
            timer = new QTimer(&thread.context);
            QObject::connect(timer, &QTimer::timeout, &thread.context, [this, frames] { Tick(frames); });
            timer->start(20);
        });
    }

    quint16 port = 0;
    std::atomic<bool> dropped{false}, flushed{false};
    std::atomic<qint64> mostWaiting{0};

private:
    struct Thread : QThread {
        Thread() { context.moveToThread(this); }
        QObject context;
    };

    void Accept()
    {
        peer = server->nextPendingConnection();
        QObject::connect(peer, &QWebSocket::textMessageReceived, &thread.context, [this](const QString& text) {
            const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            if (request.value("topic") != QLatin1String("ECHO"))
                return;
            peer->sendTextMessage(Frame(QJsonArray{QJsonObject{{"connectionId", "c1"},
                                                               {"topic", "ECHO"},
                                                               {"commandId", request.value("commandId")},
                                                               {"status", 200},
                                                               {"data", request.value("data")}}}));
        });
        peer->sendTextMessage(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"connectionId", "c1"}}).toJson(QJsonDocument::Compact)));
    }

    void Tick(int frames)
    {
        const qint64 waiting = peer->bytesToWrite();
        mostWaiting = std::max<qint64>(mostWaiting, waiting);
        if (waiting > MostUnread) {
            dropped = true;
            peer->abort();
            timer->stop();
            return;
        }
        if (sent == frames) {
            if (waiting == 0) {
                flushed = true;
                timer->stop();
            }
            return;
        }
        QJsonArray pushes;
        for (int m = 0; m < Meters; ++m)
            pushes.append(QJsonObject{
                {"connectionId", "c1"},
                {"topic", "PARAMETER"},
                {"data",
                 QJsonObject{
                     {"command", "PARAM_PUBLISH"},
                     {"publishType", "VALUE_CHANGE"},
                     {"format", "number"},
                     {"idInfo", QJsonObject{{"deviceGuid", "SPK-" + QString::number(m / 7)},
                                            {"path", m % 7 < 5 ? "/Meters/Level " + QString::number(m % 7)
                                                               : "/Amplifier/Thermal " + QString::number(m % 7)}}},
                     {"value", sent * 0.5 - 60}}}});
        // A push of another kind among them: not a meter.
        pushes.append(QJsonObject{{"topic", "VEYRA"}, {"data", QJsonObject{{"publishType", "SYNC_STATUS"}}}});
        peer->sendTextMessage(Frame(pushes));
        peer->flush();
        ++sent;
    }

    Thread thread;
    QWebSocketServer* server = nullptr;
    QWebSocket* peer = nullptr;
    QTimer* timer = nullptr;
    int sent = 0;
};

std::unique_ptr<Soak::ControlClient> Connected(const LoopbackApi& api, std::shared_ptr<Soak::MeterCounter> meters,
                                               Clock::duration replyTimeout = 120s)
{
    auto client = std::make_unique<Soak::ControlClient>(std::move(meters), replyTimeout);
    client->Open(api.port, "secret");
    EXPECT_TRUE(PumpUntil([&] { return client->Connected() || client->Closed(); }, 30s));
    EXPECT_TRUE(client->Connected());
    return client;
}

TEST(SoakClient, KeepsReadingEveryMeterPushWhileItsOwnThreadIsBusy)
{
    EnsureApp();
    LoopbackApi api;
    auto meters = std::make_shared<Soak::MeterCounter>(LoopbackApi::Meters);
    const auto client = Connected(api, meters);
    ASSERT_TRUE(client->Connected());

    // About 40 MB of pushes in four seconds, five times what may wait unread, while this thread
    // does not turn its event loop at all.
    constexpr int Frames = 200;
    api.Flood(Frames);
    const auto until = Clock::now() + 120s;
    while (!api.flushed && !api.dropped && Clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(api.dropped) << "the client fell behind: " << api.mostWaiting << " bytes waited unread";
    EXPECT_TRUE(api.flushed);

    // Every push counted, each a new value; the other push is no meter.
    Soak::MeterCounter::Counts total;
    PumpUntil(
        [&] {
            const auto counted = meters->Take();
            total.values += counted.values;
            total.pushes += counted.pushes;
            return total.pushes >= static_cast<std::uint64_t>(Frames) * LoopbackApi::Meters;
        },
        30s);
    EXPECT_EQ(total.pushes, static_cast<std::uint64_t>(Frames) * LoopbackApi::Meters);
    EXPECT_EQ(total.values, total.pushes);
    EXPECT_FALSE(client->Closed());
    EXPECT_EQ(client->Unreadable(), 0u);
}

TEST(SoakClient, RepliesReachTheCallersThreadAndRequestsLeftHearNull)
{
    EnsureApp();
    LoopbackApi api;
    const auto client = Connected(api, std::make_shared<Soak::MeterCounter>(10), 300ms);
    ASSERT_TRUE(client->Connected());

    // A reply, handed to this thread.
    std::optional<QJsonObject> echoed;
    bool onThisThread = false;
    client->Send("ECHO", {{"n", 7}}, [&](const QJsonObject* message) {
        onThisThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        echoed = message ? *message : QJsonObject{{"null", true}};
    });
    ASSERT_TRUE(PumpUntil([&] { return echoed.has_value(); }, 30s));
    EXPECT_TRUE(onThisThread);
    EXPECT_EQ(echoed->value("status").toInt(), 200);
    EXPECT_EQ(echoed->value("data").toObject().value("n").toInt(), 7);
    EXPECT_EQ(client->Pending(), 0u);

    // A reply no longer wanted calls nobody back.
    int forgotten = 0;
    client->Forget(client->Send("ECHO", {{"n", 8}}, [&](const QJsonObject*) { ++forgotten; }));
    bool after = false;
    client->Send("ECHO", {{"n", 9}}, [&](const QJsonObject*) { after = true; });
    ASSERT_TRUE(PumpUntil([&] { return after; }, 30s));
    EXPECT_EQ(forgotten, 0);

    // One never answered is given up after the reply time-out.
    int late = 0;
    client->Send("SILENT", {}, [&](const QJsonObject* message) { late += message ? 100 : 1; });
    EXPECT_EQ(client->ExpireLate(), 0u);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(client->ExpireLate(), 1u);
    EXPECT_EQ(late, 1);

    // Those in flight when the connection is dropped hear null, once.
    int dropped = 0;
    client->Send("SILENT", {}, [&](const QJsonObject* message) { dropped += message ? 100 : 1; });
    client->Send("SILENT", {}, [&](const QJsonObject* message) { dropped += message ? 100 : 1; });
    EXPECT_EQ(client->Drop(), 2u);
    EXPECT_EQ(dropped, 2);
    EXPECT_TRUE(client->Closed());
    EXPECT_EQ(client->Drop(), 0u);
    EXPECT_EQ(dropped, 2);
}

TEST(SoakClient, AMeterPushedAgainWithItsValueIsNoNewValue)
{
    Soak::MeterCounter meters(2);
    meters.Count("A", "/Meters/x", 1.0);
    meters.Count("A", "/Meters/x", 1.0); // the same value again
    meters.Count("A", "/Meters/x", 2.0);
    meters.Count("B", "/Meters/x", 1.0);
    meters.Count("C", "/Meters/x", 1.0); // past the meters told apart
    auto counted = meters.Take();
    EXPECT_EQ(counted.pushes, 5u);
    EXPECT_EQ(counted.values, 3u);
    counted = meters.Take();
    EXPECT_EQ(counted.pushes, 0u);
    EXPECT_EQ(counted.values, 0u);
    meters.Count("B", "/Meters/x", 1.0); // held since the last take
    counted = meters.Take();
    EXPECT_EQ(counted.pushes, 1u);
    EXPECT_EQ(counted.values, 0u);
}

} // namespace
