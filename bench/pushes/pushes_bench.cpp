// 10,000 subscribed parameters changing at 10 Hz, pushed to one WebSocket client.
// Through the control API: a model thread sets the values in the in-memory model (1,000 every
// 10 ms); each change reaches its ParameterInfo on the processing thread through the subscription
// engine and leaves in the client's batch frame at the end of the tick. Baseline, in the same run:
// a bare QWebSocketServer on its own thread pushing frames of the same shape and size at the same
// rate. Each value is the time it was set, so the client measures set-to-push latency from the
// push itself. Reports pushes per second, median and p99 latency, bytes per frame and frames per
// second for both, and the ratios. Run (loopback only):
//   unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/pushes/pushes_bench'
#include "controlapi/subject_info/parameterinfo.h"

#include "support/pushbench.h"

#include "controlapi/client.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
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

void BM_TenThousandParametersAtTenHertz(benchmark::State& state)
{
    const std::vector<std::string> paths = PathList(Parameters, PathOf);
    ControlApiOnModel api("pushes-bench", Device, paths);
    ControlApiServer& server = api.server;
    ModelTimer timer(*api.model, Device, paths, PerSlice, SliceMs);

    PushPage page;
    bool open = false;
    for (int attempt = 0; attempt < 50 && !open; ++attempt)
        open = page.OpenAndWait(api.port, true);
    if (!open) {
        state.SkipWithError("could not connect to the control API");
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

    BarePushServer bare(Device, paths, PerSlice, SliceMs, BareId);
    PushPage barePage;
    barePage.connectionId = BareId; // no greeting
    if (!barePage.OpenAndWait(bare.port, false)) {
        state.SkipWithError("could not connect to the bare server");
        return;
    }

    PushFigures through{}, baseline{};
    for (auto _ : state) {
        through = MeasurePushes(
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
    ReportPushes(state, through, baseline);
}
BENCHMARK(BM_TenThousandParametersAtTenHertz)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
