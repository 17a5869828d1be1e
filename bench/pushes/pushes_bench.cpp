// 10,000 subscribed parameters changing at 10 Hz, pushed to one WebSocket client.
// Through the control API: a model thread sets the values in the in-memory model (1,000 every
// 10 ms); each change reaches its ParameterInfo on the processing thread through the subscription
// engine and leaves in the client's batch frame at the end of the tick. Baseline, in the same run:
// a bare QWebSocketServer on its own thread pushing frames of the same shape and size at the same
// rate. Each value is the time it was set, so the client measures set-to-push latency from the
// push itself. Reports pushes per second, median and p99 latency, bytes per frame and frames per
// second for both, and the ratios. Run (loopback only):
//   unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/pushes/pushes_bench'
#include "subject_info/parameterinfo.h"

#include "memorymodel.h"

#include "client.h"
#include "controlapiserver.h"
#include "parameters/parametersubscriptionengine.h"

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

constexpr int Parameters = 10000;
constexpr int SliceMs = 10;                          // one slice of changes per 10 ms
constexpr int PerSlice = Parameters * SliceMs / 100; // every parameter once per 100 ms
constexpr auto Measured = std::chrono::seconds(4);
const std::string Device = "5b0e4f7c-3a43-4c1e-9d55-0c6f1f3e0b01";

const Clock::time_point Epoch = Clock::now();
// As long as a connection id of the control API, so both frames have the same size.
const QString BareId = "00000000-0000-4000-8000-000000000000";

double NowUs()
{
    return std::chrono::duration<double, std::micro>(Clock::now() - Epoch).count();
}

std::string PathOf(int index)
{
    return "/Audio/Channel" + std::to_string(index / 100) + "/Meter" + std::to_string(index % 100);
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// The page: counts the pushes and bytes it receives and takes each push's latency from its value.
class PushClient {
public:
    PushClient()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) { Receive(text); });
    }
    bool Open(quint16 port, bool greeting)
    {
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (greeting ? !connectionId.isEmpty() : socket.state() == QAbstractSocket::ConnectedState)
                return true;
        }
        return false;
    }
    // Frames are scanned, not parsed: the page's own cost stays small next to what is measured.
    void Receive(const QString& text)
    {
        if (connectionId.isEmpty()) {
            const QJsonObject greeting = QJsonDocument::fromJson(text.toUtf8()).object();
            if (greeting.contains("connectionId")) {
                connectionId = greeting.value("connectionId").toString();
                return;
            }
        }
        const double now = NowUs();
        if (measuring) {
            ++frames;
            bytes += text.size(); // ASCII: one byte per character
        }
        static const QString valueKey = QStringLiteral("\"value\": ");
        qsizetype at = 0;
        while ((at = text.indexOf(valueKey, at)) >= 0) {
            at += valueKey.size();
            qsizetype end = at;
            while (end < text.size() && text[end] != QLatin1Char(',') && text[end] != QLatin1Char('\n'))
                ++end;
            ++received;
            if (measuring)
                latencies.push_back((now - QStringView(text).mid(at, end - at).toDouble()) / 1000.0);
            at = end;
        }
    }
    // Runs the event loop for the given time.
    void Pump(Clock::duration duration)
    {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(duration), &loop, &QEventLoop::quit);
        loop.exec();
    }

    QWebSocket socket;
    QString connectionId;
    bool measuring = false;
    long long received = 0, frames = 0, bytes = 0;
    std::vector<double> latencies; // ms
};

struct Figures {
    double pushesPerSecond, medianMs, p99Ms, bytesPerFrame, framesPerSecond;
};

Figures Measure(PushClient& client, const std::function<void()>& start, const std::function<void()>& stop)
{
    start();
    client.Pump(std::chrono::milliseconds(500)); // settle
    const long long before = client.received;
    client.measuring = true;
    const auto begin = Clock::now();
    client.Pump(Measured);
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    client.measuring = false;
    const long long pushes = client.received - before;
    stop();
    client.Pump(std::chrono::milliseconds(200));
    return Figures{pushes / seconds, Percentile(client.latencies, 0.5), Percentile(client.latencies, 0.99),
                   client.frames ? static_cast<double>(client.bytes) / client.frames : 0, client.frames / seconds};
}

// The model's timer thread: every 10 ms the next thousand parameters take the current time.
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
                    model.SetParameter(Device, paths[next], std::to_string(static_cast<long long>(NowUs())), "number");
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

    std::vector<std::string> paths = [] {
        std::vector<std::string> list;
        for (int i = 0; i < Parameters; ++i)
            list.push_back(PathOf(i));
        return list;
    }();

private:
    ControlApiTest::MemoryModel& model;
    std::atomic<bool> running{false};
    std::thread thread;
};

// The baseline: pushes frames of the same shape on its own thread, 1,000 pushes every 10 ms.
class BarePusher {
public:
    BarePusher()
    {
        server = new QWebSocketServer("bare", QWebSocketServer::NonSecureMode);
        server->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, server, [this] {
            QObject::connect(server, &QWebSocketServer::newConnection, server, [this] {
                while (QWebSocket* next = server->nextPendingConnection()) {
                    next->setParent(server);
                    socket = next;
                }
            });
            // Paced by deadline, like the model's thread, so both push at exactly the same rate.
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
    ~BarePusher()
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

private:
    void Tick()
    {
        due += std::chrono::milliseconds(SliceMs);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now()).count();
        timer->start(static_cast<int>(std::max<long long>(0, wait)));
        if (!socket)
            return;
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
        const QJsonObject frame{{"connId", BareId}, {"type", "batched"}, {"messages", messages}};
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Indented)));
        socket->flush();
    }

    QThread thread;
    QWebSocketServer* server = nullptr;
    QTimer* timer = nullptr;
    QWebSocket* socket = nullptr;
    int next = 0;
    Clock::time_point due;
};

void BM_TenThousandParametersAtTenHertz(benchmark::State& state)
{
    auto& server = ControlApiServer::GetInstance();
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    ControlApiTest::MemoryModel& model = *owned;
    server.SetModelInterface(std::move(owned));
    ModelTimer timer(model);
    {
        std::map<std::string, std::string> values;
        for (const std::string& path : timer.paths)
            values[path] = "0";
        model.AddDevice(Device, "bench", std::move(values));
    }
    const auto folder = std::filesystem::temp_directory_path() / ("pushes-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    server.Start(folder.string(), true, 0, "127.0.0.1", port, folder.string(), 2);

    PushClient page;
    bool open = false;
    for (int attempt = 0; attempt < 50 && !open; ++attempt)
        open = page.Open(port, true);
    if (!open) {
        state.SkipWithError("could not connect to the control API");
        server.Stop();
        return;
    }

    // Every parameter subscribed for the page, as the parameter handler would, on the processing
    // thread; the current values arrive first.
    std::vector<std::unique_ptr<ParameterInfo>> subjects;
    std::atomic<bool> subscribed{false};
    server.PostToProcessingThread([&] {
        std::vector<ParameterListener*> listeners;
        const std::string id = page.connectionId.toStdString();
        for (int i = 0; i < Parameters; ++i) {
            const QString guid = QString::fromStdString(Device);
            subjects.push_back(std::make_unique<ParameterInfo>(
                ParameterIdentifier(guid, guid, QString::fromStdString(PathOf(i)), "number")));
            subjects.back()->RegisterObserver(id, server.GetClientManager().GetClient(id));
            listeners.push_back(subjects.back().get());
        }
        QJsonArray errors;
        ParameterSubscriptionEngine::GetInstance().SubscribeParameters(listeners, errors);
        subscribed = true;
    });
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while ((!subscribed || page.received < Parameters) && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    BarePusher bare;
    PushClient barePage;
    if (!barePage.Open(bare.port, false)) {
        state.SkipWithError("could not connect to the bare server");
        server.Stop();
        return;
    }

    Figures api{}, baseline{};
    for (auto _ : state) {
        api = Measure(
            page, [&] { timer.Start(); }, [&] { timer.Stop(); });
        baseline = Measure(
            barePage, [&] { bare.Start(); }, [&] { bare.Stop(); });
    }

    std::atomic<bool> released{false};
    server.PostToProcessingThread([&] {
        std::vector<ParameterListener*> listeners;
        for (auto& subject : subjects) {
            subject->RemoveAllObservers();
            listeners.push_back(subject.get());
        }
        std::vector<QString> removed;
        QJsonArray errors;
        ParameterSubscriptionEngine::GetInstance().RemoveSubscriptions(listeners, removed, errors);
        subjects.clear();
        released = true;
    });
    while (!released)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    server.Stop();
    server.SetModelInterface(nullptr);
    std::filesystem::remove_all(folder);

    state.counters["api_pushes_per_s"] = api.pushesPerSecond;
    state.counters["api_median_ms"] = api.medianMs;
    state.counters["api_p99_ms"] = api.p99Ms;
    state.counters["api_bytes_per_frame"] = api.bytesPerFrame;
    state.counters["api_frames_per_s"] = api.framesPerSecond;
    state.counters["bare_pushes_per_s"] = baseline.pushesPerSecond;
    state.counters["bare_median_ms"] = baseline.medianMs;
    state.counters["bare_p99_ms"] = baseline.p99Ms;
    state.counters["bare_bytes_per_frame"] = baseline.bytesPerFrame;
    state.counters["bare_frames_per_s"] = baseline.framesPerSecond;
    state.counters["pushes_ratio"] = baseline.pushesPerSecond > 0 ? api.pushesPerSecond / baseline.pushesPerSecond : 0;
    state.counters["p99_ratio"] = baseline.p99Ms > 0 ? api.p99Ms / baseline.p99Ms : 0;
}
BENCHMARK(BM_TenThousandParametersAtTenHertz)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
