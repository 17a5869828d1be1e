#pragma once
// What the parameter-push benchmarks share: the control API on an in-memory model, the clock every
// pushed value carries, the pages that scan pushed frames for those values, the model thread that
// sets them, the bare QtWebSockets server that is their baseline and the counters they report.
// Qt's event loop runs on the benchmark's own thread.

#include "controlapi/controlapiserver.h"
#include "controlapi_testsupport/memorymodel.h"
#include "controlapi_testsupport/qttestsupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace BenchSupport {

using PushClock = std::chrono::steady_clock;

// Microseconds since the first call: the value each change carries, so a page takes a push's delay
// from the push itself.
inline double NowUs()
{
    static const PushClock::time_point epoch = PushClock::now();
    return std::chrono::duration<double, std::micro>(PushClock::now() - epoch).count();
}

// The paths of a benchmark's parameters, in index order.
inline std::vector<std::string> PathList(int count, const std::function<std::string(int)>& pathOf)
{
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
        paths.push_back(pathOf(i));
    return paths;
}

inline double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// Runs the event loop for the given time.
inline void PumpEvents(PushClock::duration duration)
{
    QEventLoop loop;
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(duration), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until the condition holds; false when the time ran out first.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = PushClock::now() + timeout;
    while (!condition()) {
        if (PushClock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One page: counts the pushes and bytes it receives and takes each push's delay from its value.
// Frames are scanned, not parsed, so the page's own cost stays small next to what is measured.
class PushPage {
public:
    PushPage()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& text) { Receive(text); });
    }
    // With the process's access secret, as the control API admits only its own pages (the bare
    // server ignores it).
    void Open(quint16 port) { socket.open(ControlApiTest::ControlApiUrl(port)); }
    // Opens and waits for the control API's greeting, or only for the connection.
    bool OpenAndWait(quint16 port, bool greeting)
    {
        Open(port);
        return PumpUntil(
            [&] { return greeting ? !connectionId.isEmpty() : socket.state() == QAbstractSocket::ConnectedState; },
            std::chrono::seconds(10));
    }

    QWebSocket socket;
    QString connectionId; // set by the greeting; a page of the bare server gets it by hand
    bool measuring = false;
    long long received = 0, frames = 0, bytes = 0;
    std::vector<double> delays; // ms, while measuring

private:
    void Receive(const QString& text)
    {
        if (connectionId.isEmpty() && text.contains(QLatin1String("connectionId")) &&
            !text.contains(QLatin1String("messages"))) {
            connectionId = QJsonDocument::fromJson(text.toUtf8()).object().value("connectionId").toString();
            return;
        }
        const double now = NowUs();
        if (measuring) {
            ++frames;
            bytes += text.size(); // ASCII: one byte per character
        }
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
};

struct PushFigures {
    double pushesPerSecond, medianMs, p99Ms, bytesPerFrame, framesPerSecond;
};

// Starts a side, lets it settle for 0.5 s, measures its pages for the given time and stops it.
inline PushFigures MeasurePushes(const std::vector<PushPage*>& pages, PushClock::duration measured,
                                 const std::function<void()>& start, const std::function<void()>& stop)
{
    const auto total = [&](long long PushPage::*counter) {
        long long sum = 0;
        for (const PushPage* page : pages)
            sum += page->*counter;
        return sum;
    };
    start();
    PumpEvents(std::chrono::milliseconds(500)); // settle
    const long long before = total(&PushPage::received);
    for (PushPage* page : pages) {
        page->delays.clear();
        page->frames = 0;
        page->bytes = 0;
        page->measuring = true;
    }
    const auto begin = PushClock::now();
    PumpEvents(measured);
    const double seconds = std::chrono::duration<double>(PushClock::now() - begin).count();
    const long long pushes = total(&PushPage::received) - before;
    const long long frames = total(&PushPage::frames);
    const long long bytes = total(&PushPage::bytes);
    std::vector<double> delays;
    for (PushPage* page : pages) {
        page->measuring = false;
        delays.insert(delays.end(), page->delays.begin(), page->delays.end());
    }
    stop();
    PumpEvents(std::chrono::milliseconds(200));
    return PushFigures{pushes / seconds, Percentile(delays, 0.5), Percentile(delays, 0.99),
                       frames ? static_cast<double>(bytes) / static_cast<double>(frames) : 0, frames / seconds};
}

// The model's own thread: every slice the next parameters of the list take the current time, paced
// by deadline.
class ModelTimer {
public:
    ModelTimer(ControlApiTest::MemoryModel& model, std::string device, std::vector<std::string> paths, int perSlice,
               int sliceMs)
        : paths(std::move(paths)),
          model(model),
          device(std::move(device)),
          perSlice(perSlice),
          slice(sliceMs)
    {}
    ModelTimer(const ModelTimer&) = delete;
    ModelTimer& operator=(const ModelTimer&) = delete;
    ~ModelTimer() { Stop(); }

    void Start()
    {
        running = true;
        thread = std::thread([this] {
            std::size_t next = 0;
            auto due = PushClock::now();
            while (running) {
                for (int i = 0; i < perSlice; ++i, next = (next + 1) % paths.size())
                    model.SetParameter(device, paths[next], std::to_string(static_cast<long long>(NowUs())), "number");
                due += slice;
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

    const std::vector<std::string> paths;

private:
    ControlApiTest::MemoryModel& model;
    const std::string device;
    const int perSlice;
    const std::chrono::milliseconds slice;
    std::atomic<bool> running{false};
    std::thread thread;
};

// The baseline: a bare QWebSocketServer on its own thread that builds one frame of the slice's
// pushes in the control API's shape every slice (paced by deadline, like the model's thread),
// serialised for each connected page with that page's id, as the control API does.
class BarePushServer {
public:
    BarePushServer(std::string device, std::vector<std::string> paths, int perSlice, int sliceMs, QString bareId)
        : device(QString::fromStdString(device)),
          perSlice(perSlice),
          slice(sliceMs),
          bareId(std::move(bareId))
    {
        for (const auto& path : paths)
            this->paths.push_back(QString::fromStdString(path));
        server = new QWebSocketServer("bare", QWebSocketServer::NonSecureMode);
        server->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, server, [this] {
            QObject::connect(server, &QWebSocketServer::newConnection, server, [this] {
                while (QWebSocket* next = server->nextPendingConnection()) {
                    next->setParent(server);
                    sockets.push_back(next);
                    // Each page its own id, as the control API gives: its frame is its own.
                    ids.push_back(this->bareId.left(this->bareId.size() - 6) +
                                  QString("%1").arg(sockets.size(), 6, 10, QChar('0')));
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
    BarePushServer(const BarePushServer&) = delete;
    BarePushServer& operator=(const BarePushServer&) = delete;
    ~BarePushServer()
    {
        QMetaObject::invokeMethod(
            server, [this] { delete server; }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }
    void Start()
    {
        QMetaObject::invokeMethod(server, [this] {
            due = PushClock::now();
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
        due += slice;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - PushClock::now()).count();
        timer->start(static_cast<int>(std::max<long long>(0, wait)));
        if (sockets.empty())
            return;
        std::vector<std::pair<QString, double>> values;
        for (int i = 0; i < perSlice; ++i, next = (next + 1) % paths.size())
            values.emplace_back(paths[next], static_cast<double>(static_cast<long long>(NowUs())));
        // One frame serialised per page, as the control API serialises each page's batch.
        for (size_t s = 0; s < sockets.size(); ++s) {
            QJsonArray messages;
            for (const auto& [path, value] : values) {
                const QJsonObject idInfo{{"deviceGuid", device}, {"path", path}};
                const QJsonObject data{{"command", "PARAM_PUBLISH"},
                                       {"publishType", "VALUE_CHANGE"},
                                       {"format", "number"},
                                       {"idInfo", idInfo},
                                       {"value", value}};
                messages.append(QJsonObject{{"topic", "PARAMETER"}, {"data", data}, {"connectionId", ids[s]}});
            }
            const QString frame = QString::fromUtf8(
                QJsonDocument(QJsonObject{{"connId", ids[s]}, {"type", "batched"}, {"messages", messages}})
                    .toJson(QJsonDocument::Compact));
            sockets[s]->sendTextMessage(frame);
            sockets[s]->flush();
        }
    }

    const QString device;
    std::vector<QString> paths;
    const int perSlice;
    const std::chrono::milliseconds slice;
    const QString bareId;
    QThread thread;
    QWebSocketServer* server = nullptr;
    QTimer* timer = nullptr;
    std::vector<QWebSocket*> sockets;
    std::vector<QString> ids;
    std::size_t next = 0;
    PushClock::time_point due;
};

// The control API listening on a loopback port over an in-memory model with one device whose
// parameters all start at "0"; stopped, and its folder removed, when it goes.
class ControlApiOnModel {
public:
    ControlApiOnModel(const std::string& prefix, const std::string& device, const std::vector<std::string>& paths)
        : server(ControlApiServer::GetInstance()),
          folder(std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid())))
    {
        auto owned = std::make_unique<ControlApiTest::MemoryModel>();
        model = owned.get();
        server.SetModelInterface(std::move(owned));
        std::map<std::string, std::string> values;
        for (const std::string& path : paths)
            values[path] = "0";
        model->AddDevice(device, "bench", std::move(values));
        std::filesystem::create_directories(folder);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        probe.close();
        server.Start(folder.string(), true, 0, "127.0.0.1", port, folder.string(), 2);
    }
    ControlApiOnModel(const ControlApiOnModel&) = delete;
    ControlApiOnModel& operator=(const ControlApiOnModel&) = delete;
    ~ControlApiOnModel()
    {
        server.Stop();
        server.SetModelInterface(nullptr);
        std::filesystem::remove_all(folder);
    }

    ControlApiServer& server;
    ControlApiTest::MemoryModel* model = nullptr;
    quint16 port = 0;

private:
    const std::filesystem::path folder;
};

// Both sides' figures and their ratios (control API over baseline).
inline void ReportPushes(benchmark::State& state, const PushFigures& api, const PushFigures& baseline)
{
    const auto ratio = [](double over, double under) { return under > 0 ? over / under : 0; };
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
    state.counters["pushes_ratio"] = ratio(api.pushesPerSecond, baseline.pushesPerSecond);
    state.counters["median_ratio"] = ratio(api.medianMs, baseline.medianMs);
    state.counters["p99_ratio"] = ratio(api.p99Ms, baseline.p99Ms);
}

} // namespace BenchSupport
