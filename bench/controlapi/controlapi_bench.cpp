// Round trip of one request from a WebSocket client through the control API (dispatch at the
// next tick, reply in the tick's batch) against a bare QWebSocketServer on its own thread that
// echoes the same JSON back; 1 and 50 clients, each sending one request per round.
// Reports median and p99 latency of both and their ratio. Run: build/bench/controlapi/controlapi_bench
#include "controlapi/accesssecret.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/messagehandler.h"
#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class EchoHandler : public MessageHandler {
public:
    bool ProcessMessage(HandlerResponse& response, MessageInfo, QJsonObject data) override
    {
        response.status = 200;
        response.response = data;
        return true;
    }
    void ClientDisconnected(std::string) override {}
    void Reset() override {}
};

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The baseline: a QWebSocketServer on its own thread sending every text frame straight back.
class BareEcho {
public:
    BareEcho()
    {
        server = new QWebSocketServer("echo", QWebSocketServer::NonSecureMode);
        server->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, server, [this] {
            QObject::connect(server, &QWebSocketServer::newConnection, server, [this] {
                while (QWebSocket* socket = server->nextPendingConnection()) {
                    socket->setParent(server);
                    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                     [socket](const QString& text) { socket->sendTextMessage(text); });
                }
            });
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
        });
        thread.start();
        while (port == 0)
            QThread::msleep(1);
    }
    ~BareEcho()
    {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    std::atomic<quint16> port{0};

private:
    QThread thread;
    QWebSocketServer* server;
};

// One client on the bench thread: sends a request and notes when its answer arrives.
struct BenchClient {
    QWebSocket socket;
    QString id;
    Clock::time_point sent;
    double latencyUs = -1;
    bool greeted = false;
};

// The server lets one peer keep only a few handshakes waiting at once (a page opens one): clients
// are opened a few at a time, each wave greeted before the next.
constexpr int ClientsPerWave = 8;

// Runs the bench thread's events until done() or the deadline; a timer wakes the wait so that a
// missing answer ends in time instead of blocking it.
template <class Done>
bool WaitFor(Done done, std::chrono::seconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    QEventLoop loop;
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool Connect(std::vector<std::unique_ptr<BenchClient>>& clients, int count, quint16 port, bool greeting)
{
    while (static_cast<int>(clients.size()) < count) {
        const int wave = std::min(ClientsPerWave, count - static_cast<int>(clients.size()));
        for (int i = 0; i < wave; ++i) {
            auto client = std::make_unique<BenchClient>();
            BenchClient* c = client.get();
            QObject::connect(&c->socket, &QWebSocket::textMessageReceived, [c](const QString& text) {
                if (!c->greeted) {
                    c->greeted = true;
                    c->id = QJsonDocument::fromJson(text.toUtf8()).object().value("connectionId").toString();
                    return;
                }
                c->latencyUs = std::chrono::duration<double, std::micro>(Clock::now() - c->sent).count();
            });
            if (!greeting)
                QObject::connect(&c->socket, &QWebSocket::connected, [c] { c->greeted = true; });
            c->socket.open(QUrl(QString("ws://127.0.0.1:%1/?secret=%2")
                                    .arg(port)
                                    .arg(QString::fromLatin1(ControlApiAccess::Secret()))));
            clients.push_back(std::move(client));
        }
        if (!WaitFor(
                [&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->greeted; }); },
                std::chrono::seconds(10)))
            return false;
    }
    return true;
}

// Every client sends once; waits for all answers; appends their latencies.
bool Round(std::vector<std::unique_ptr<BenchClient>>& clients, int round, std::vector<double>& latencies)
{
    for (auto& c : clients) {
        const QString request = QString(R"({"connectionId":"%1","topic":"BENCH","commandId":"%2",)"
                                        R"("data":{"command":"SET","path":"/device/gain","value":-3.5}})")
                                    .arg(c->id)
                                    .arg(round);
        c->latencyUs = -1;
        c->sent = Clock::now();
        c->socket.sendTextMessage(request);
    }
    if (!WaitFor(
            [&] {
                return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->latencyUs >= 0; });
            },
            std::chrono::seconds(10)))
        return false;
    for (auto& c : clients)
        latencies.push_back(c->latencyUs);
    return true;
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    return values[at];
}

void BM_RequestRoundTrip(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    static EchoHandler handler;
    auto& server = ControlApiServer::GetInstance();
    server.RegisterHandler("BENCH", &handler);
    const auto folder = std::filesystem::temp_directory_path() / ("controlapi-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const quint16 port = FreePort();
    server.Start(folder.string(), true, 0, "127.0.0.1", port, folder.string(), 2);
    BareEcho echo;

    std::vector<std::unique_ptr<BenchClient>> tickClients, echoClients;
    // The server listens once its thread has started.
    bool listening = false;
    for (int attempt = 0; attempt < 100 && !listening; ++attempt) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        listening = probe.waitForConnected(100);
        if (!listening)
            QThread::msleep(20);
    }
    if (!listening || !Connect(tickClients, clientCount, port, true) ||
        !Connect(echoClients, clientCount, echo.port, false)) {
        state.SkipWithError("could not connect");
        server.Stop();
        return;
    }

    std::vector<double> tick, bare;
    int round = 0;
    for (auto _ : state) {
        if (!Round(tickClients, round, tick) || !Round(echoClients, round, bare)) {
            state.SkipWithError("a reply did not arrive");
            break;
        }
        ++round;
    }
    tickClients.clear();
    echoClients.clear();
    server.Stop();
    std::filesystem::remove_all(folder);

    const double tickMedian = Percentile(tick, 0.5);
    const double bareMedian = Percentile(bare, 0.5);
    state.counters["tick_median_us"] = tickMedian;
    state.counters["tick_p99_us"] = Percentile(tick, 0.99);
    state.counters["echo_median_us"] = bareMedian;
    state.counters["echo_p99_us"] = Percentile(bare, 0.99);
    state.counters["median_ratio"] = bareMedian > 0 ? tickMedian / bareMedian : 0;
}
BENCHMARK(BM_RequestRoundTrip)->Arg(1)->Arg(50)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
