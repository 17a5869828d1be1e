// Parameter pushes to 1, 10 and 100 pages. Through the control API: every page subscribes the same
// 100 parameters of one device with SUBSCRIBE_PARAMETERS on the "PARAMETER" topic, so each
// parameter has one subject shared by all pages; a model thread sets 10 of them every 10 ms (each
// at 10 Hz, 1,000 changes a second), each value being the time it was set; every change leaves in
// each page's batch frame at the end of the tick. Baseline, in the same run and with the same
// pages: a bare QWebSocketServer on its own thread that serialises the slice's frame once and sends
// it to every page every 10 ms. Reports pushes per second received by all pages together and the
// change-to-frame delay (median, p99), and the ratios. Run (loopback only):
//   unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/paramsubs/paramsubs_bench'
#include "handlers/param_handler.h"

#include "memorymodel.h"

#include "controlapiserver.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Parameters = 100;
constexpr int SliceMs = 10;
constexpr int PerSlice = Parameters * SliceMs / 100; // every parameter once per 100 ms
constexpr auto Measured = std::chrono::seconds(3);
const std::string Device = "6c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5";
const QString BareId = "00000000-0000-4000-8000-000000000000";

const Clock::time_point Epoch = Clock::now();

double NowUs()
{
    return std::chrono::duration<double, std::micro>(Clock::now() - Epoch).count();
}

std::string PathOf(int index)
{
    return "/Audio/Channel" + std::to_string(index / 10) + "/Level" + std::to_string(index % 10);
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void Pump(Clock::duration duration)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(duration), &loop, &QEventLoop::quit);
    loop.exec();
}

template <class Condition>
bool PumpUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One page: counts the pushes it receives and takes each one's delay from its value. Frames are
// scanned, not parsed, so the pages' own cost stays small next to what is measured.
class Page {
public:
    Page()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) { Receive(text); });
    }
    void Open(quint16 port) { socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port))); }
    void Receive(const QString& text)
    {
        if (connectionId.isEmpty() && text.contains(QLatin1String("connectionId")) &&
            !text.contains(QLatin1String("messages"))) {
            connectionId = QJsonDocument::fromJson(text.toUtf8()).object().value("connectionId").toString();
            return;
        }
        const double now = NowUs();
        static const QString valueKey = QStringLiteral("\"value\":");
        qsizetype at = 0;
        while ((at = text.indexOf(valueKey, at)) >= 0) {
            at += valueKey.size();
            while (at < text.size() && text[at] == QLatin1Char(' '))
                ++at;
            qsizetype end = at;
            while (end < text.size() && text[end] != QLatin1Char(',') && text[end] != QLatin1Char('\n') &&
                   text[end] != QLatin1Char('}'))
                ++end;
            ++received;
            if (measuring)
                delays.push_back((now - QStringView(text).mid(at, end - at).toDouble()) / 1000.0);
            at = end;
        }
    }

    QWebSocket socket;
    QString connectionId;
    bool measuring = false;
    long long received = 0;
    std::vector<double> delays; // ms
};

using Pages = std::vector<std::unique_ptr<Page>>;

long long Received(const Pages& pages)
{
    long long total = 0;
    for (const auto& page : pages)
        total += page->received;
    return total;
}

struct Figures {
    double pushesPerSecond, medianMs, p99Ms;
};

Figures Measure(Pages& pages, const std::function<void()>& start, const std::function<void()>& stop)
{
    start();
    Pump(std::chrono::milliseconds(500)); // settle
    const long long before = Received(pages);
    for (auto& page : pages) {
        page->delays.clear();
        page->measuring = true;
    }
    const auto begin = Clock::now();
    Pump(Measured);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const long long pushes = Received(pages) - before;
    std::vector<double> delays;
    for (auto& page : pages) {
        page->measuring = false;
        delays.insert(delays.end(), page->delays.begin(), page->delays.end());
    }
    stop();
    Pump(std::chrono::milliseconds(200));
    return Figures{pushes / seconds, Percentile(delays, 0.5), Percentile(delays, 0.99)};
}

// The model's own thread: every 10 ms the next ten parameters take the current time.
class ModelTimer {
public:
    explicit ModelTimer(ControlApiTest::MemoryModel& model) : model(model) {}
    void Start()
    {
        running = true;
        thread = std::thread([this] {
            int next = 0;
            auto due = Clock::now();
            while (running) {
                for (int i = 0; i < PerSlice; ++i, next = (next + 1) % Parameters)
                    model.SetParameter(Device, PathOf(next), std::to_string(static_cast<long long>(NowUs())), "number");
                due += std::chrono::milliseconds(SliceMs);
                std::this_thread::sleep_until(due);
            }
        });
    }
    void Stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }
    ~ModelTimer() { Stop(); }

private:
    ControlApiTest::MemoryModel& model;
    std::atomic<bool> running{false};
    std::thread thread;
};

// The baseline: every 10 ms one frame of the slice's pushes, serialised once, sent to every page.
class BareServer {
public:
    BareServer()
    {
        server = new QWebSocketServer("bare", QWebSocketServer::NonSecureMode);
        server->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, server, [this] {
            QObject::connect(server, &QWebSocketServer::newConnection, server, [this] {
                while (QWebSocket* next = server->nextPendingConnection()) {
                    next->setParent(server);
                    sockets.push_back(next);
                    ++connected;
                }
            });
            timer = new QTimer(server);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, server, [this] { Tick(); });
            server->listen(QHostAddress::LocalHost, 0);
            port = server->serverPort();
        });
        thread.start();
        while (port == 0)
            QThread::msleep(1);
    }
    ~BareServer()
    {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void Start()
    {
        QMetaObject::invokeMethod(server, [this] {
            due = Clock::now();
            timer->start(0);
        });
    }
    void Stop()
    {
        QMetaObject::invokeMethod(
            server, [this] { timer->stop(); }, Qt::BlockingQueuedConnection);
    }
    std::atomic<quint16> port{0};
    std::atomic<int> connected{0};

private:
    void Tick()
    {
        due += std::chrono::milliseconds(SliceMs);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        timer->start(static_cast<int>(std::max<long long>(0, wait)));
        QJsonArray messages;
        for (int i = 0; i < PerSlice; ++i, next = (next + 1) % Parameters) {
            const QJsonObject idInfo{{"deviceGuid", QString::fromStdString(Device)},
                                     {"path", QString::fromStdString(PathOf(next))}};
            const QJsonObject data{{"command", "PARAM_PUBLISH"},
                                   {"publishType", "VALUE_CHANGE"},
                                   {"format", "number"},
                                   {"idInfo", idInfo},
                                   {"value", static_cast<double>(static_cast<long long>(NowUs()))}};
            messages.append(QJsonObject{{"topic", "PARAMETER"}, {"data", data}, {"connectionId", BareId}});
        }
        const QString frame = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"connId", BareId}, {"type", "batched"}, {"messages", messages}})
                .toJson(QJsonDocument::Indented));
        for (QWebSocket* socket : sockets) {
            socket->sendTextMessage(frame);
            socket->flush();
        }
    }

    QThread thread;
    QWebSocketServer* server = nullptr;
    QTimer* timer = nullptr;
    std::vector<QWebSocket*> sockets;
    int next = 0;
    Clock::time_point due;
};

QJsonObject SubscribeAll(const QString& connectionId)
{
    QJsonArray parameters;
    for (int i = 0; i < Parameters; ++i)
        parameters.append(QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", QString::fromStdString(Device)},
                                                             {"path", QString::fromStdString(PathOf(i))}}},
                                      {"format", "number"}});
    return QJsonObject{{"connectionId", connectionId},
                       {"topic", "PARAMETER"},
                       {"commandId", "subscribe"},
                       {"data", QJsonObject{{"command", "SUBSCRIBE_PARAMETERS"}, {"parameters", parameters}}}};
}

void BM_PushesToClients(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    auto& server = ControlApiServer::GetInstance();
    ParamHandler::GetInstance().Initialize();
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    ControlApiTest::MemoryModel& model = *owned;
    server.SetModelInterface(std::move(owned));
    {
        std::map<std::string, std::string> values;
        for (int i = 0; i < Parameters; ++i)
            values[PathOf(i)] = "0";
        model.AddDevice(Device, "bench", std::move(values));
    }
    ModelTimer timer(model);
    const auto folder = std::filesystem::temp_directory_path() / ("paramsubs-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    server.Start(folder.string(), true, 0, "127.0.0.1", port, folder.string(), 2);

    // The server starts listening on its own thread: a page that came too early tries again.
    Pages pages;
    for (int i = 0; i < clients; ++i)
        pages.push_back(std::make_unique<Page>());
    const auto greeted = [&] {
        return std::all_of(pages.begin(), pages.end(), [](const auto& page) { return !page->connectionId.isEmpty(); });
    };
    bool open = false;
    for (int attempt = 0; attempt < 50 && !open; ++attempt) {
        for (auto& page : pages)
            if (page->connectionId.isEmpty() && page->socket.state() == QAbstractSocket::UnconnectedState)
                page->Open(port);
        open = PumpUntil(greeted, std::chrono::seconds(1));
    }
    if (!open) {
        state.SkipWithError("could not connect to the control API");
        server.Stop();
        return;
    }
    for (auto& page : pages)
        page->socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(SubscribeAll(page->connectionId)).toJson(QJsonDocument::Compact)));
    // The current values arrive first.
    PumpUntil([&] { return Received(pages) >= static_cast<long long>(clients) * Parameters; });

    BareServer bare;
    Pages barePages;
    for (int i = 0; i < clients; ++i) {
        barePages.push_back(std::make_unique<Page>());
        barePages.back()->connectionId = BareId; // no greeting
        barePages.back()->Open(bare.port);
    }
    PumpUntil([&] { return bare.connected == clients; });

    Figures api{}, baseline{};
    for (auto _ : state) {
        api = Measure(
            pages, [&] { timer.Start(); }, [&] { timer.Stop(); });
        baseline = Measure(
            barePages, [&] { bare.Start(); }, [&] { bare.Stop(); });
    }

    for (auto& page : pages)
        page->socket.close();
    PumpUntil([&] { return server.GetClientManager().ClientCount() == 0; }, std::chrono::seconds(10));
    barePages.clear();
    server.Stop();
    server.SetModelInterface(nullptr);
    std::filesystem::remove_all(folder);

    state.counters["api_pushes_per_s"] = api.pushesPerSecond;
    state.counters["api_median_ms"] = api.medianMs;
    state.counters["api_p99_ms"] = api.p99Ms;
    state.counters["bare_pushes_per_s"] = baseline.pushesPerSecond;
    state.counters["bare_median_ms"] = baseline.medianMs;
    state.counters["bare_p99_ms"] = baseline.p99Ms;
    state.counters["pushes_ratio"] = baseline.pushesPerSecond > 0 ? api.pushesPerSecond / baseline.pushesPerSecond : 0;
    state.counters["median_ratio"] = baseline.medianMs > 0 ? api.medianMs / baseline.medianMs : 0;
    state.counters["p99_ratio"] = baseline.p99Ms > 0 ? api.p99Ms / baseline.p99Ms : 0;
}
BENCHMARK(BM_PushesToClients)->Arg(1)->Arg(10)->Arg(100)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
