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

#include "support/pushbench.h"

#include "client.h"
#include "controlapiserver.h"
#include "parameters/parametersubscriptionengine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QTcpServer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int Parameters = 10000;
constexpr int SliceMs = 10;                          // one slice of changes per 10 ms
constexpr int PerSlice = Parameters * SliceMs / 100; // every parameter once per 100 ms
constexpr auto Measured = std::chrono::seconds(4);
const std::string Device = "5b0e4f7c-3a43-4c1e-9d55-0c6f1f3e0b01";
// As long as a connection id of the control API, so both frames have the same size.
const QString BareId = "00000000-0000-4000-8000-000000000000";

std::string PathOf(int index)
{
    return "/Audio/Channel" + std::to_string(index / 100) + "/Meter" + std::to_string(index % 100);
}

std::vector<std::string> AllPaths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < Parameters; ++i)
        paths.push_back(PathOf(i));
    return paths;
}

void BM_TenThousandParametersAtTenHertz(benchmark::State& state)
{
    auto& server = ControlApiServer::GetInstance();
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    ControlApiTest::MemoryModel& model = *owned;
    server.SetModelInterface(std::move(owned));
    ModelTimer timer(model, Device, AllPaths(), PerSlice, SliceMs);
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

    PushPage page;
    bool open = false;
    for (int attempt = 0; attempt < 50 && !open; ++attempt)
        open = page.OpenAndWait(port, true);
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
    PumpUntil([&] { return subscribed && page.received >= Parameters; });

    BarePushServer bare(Device, AllPaths(), PerSlice, SliceMs, BareId);
    PushPage barePage;
    barePage.connectionId = BareId; // no greeting
    if (!barePage.OpenAndWait(bare.port, false)) {
        state.SkipWithError("could not connect to the bare server");
        server.Stop();
        return;
    }

    PushFigures api{}, baseline{};
    for (auto _ : state) {
        api = MeasurePushes(
            {&page}, Measured, [&] { timer.Start(); }, [&] { timer.Stop(); });
        baseline = MeasurePushes(
            {&barePage}, Measured, [&] { bare.Start(); }, [&] { bare.Stop(); });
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
