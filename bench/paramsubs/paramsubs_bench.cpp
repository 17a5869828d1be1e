// Parameter pushes to 1, 10 and 64 pages (the most the control API admits at once). Through the
// control API: every page subscribes the same 100 parameters of one device with
// SUBSCRIBE_PARAMETERS on the "PARAMETER" topic, so each parameter has one subject shared by all
// pages; a model thread sets 10 of them every 10 ms (each at 10 Hz, 1,000 changes a second),
// each value being the time it was set; every change leaves in
// each page's batch frame at the end of the tick. Baseline, in the same run and with the same
// pages: a bare QWebSocketServer on its own thread that serialises the slice's frame once and sends
// it to every page every 10 ms. Reports pushes per second received by all pages together and the
// change-to-frame delay (median, p99), and the ratios. Run (loopback only):
//   unshare --net --map-root-user bash -c 'ip link set lo up; build/bench/paramsubs/paramsubs_bench'
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "topichandlers/param_handler.h"

#include "support/pushbench.h"
#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BenchSupport;

constexpr int Parameters = 100;
constexpr int SliceMs = 10;
constexpr int PerSlice = Parameters * SliceMs / 100; // every parameter once per 100 ms
constexpr auto Measured = std::chrono::seconds(3);
const std::string Device = "6c1d2e3f-4a5b-4c6d-8e7f-8091a2b3c4d5";
const QString BareId = "00000000-0000-4000-8000-000000000000";

std::string PathOf(int index)
{
    return "/Audio/Channel" + std::to_string(index / 10) + "/Level" + std::to_string(index % 10);
}

using Pages = std::vector<std::unique_ptr<PushPage>>;

long long Received(const Pages& pages)
{
    long long total = 0;
    for (const auto& page : pages)
        total += page->received;
    return total;
}

std::vector<PushPage*> Pointers(const Pages& pages)
{
    std::vector<PushPage*> list;
    for (const auto& page : pages)
        list.push_back(page.get());
    return list;
}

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
    ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                           {ParameterSourceRegistry::GetInstance(),
                                            ParameterSubscriptionEngine::GetInstance(), ParameterService::GetInstance(),
                                            InternalEventBus::GetInstance()});
    const std::vector<std::string> paths = PathList(Parameters, PathOf);
    ControlApiOnModel api("paramsubs-bench", Device, paths);
    ModelTimer timer(*api.model, Device, paths, PerSlice, SliceMs);

    // The server starts listening on its own thread: a page that came too early tries again.
    Pages pages;
    for (int i = 0; i < clients; ++i)
        pages.push_back(std::make_unique<PushPage>());
    const auto greeted = [&] {
        return std::all_of(pages.begin(), pages.end(), [](const auto& page) { return !page->connectionId.isEmpty(); });
    };
    bool open = false;
    for (int attempt = 0; attempt < 50 && !open; ++attempt) {
        for (auto& page : pages)
            if (page->connectionId.isEmpty() && page->socket.state() == QAbstractSocket::UnconnectedState)
                page->Open(api.port);
        open = PumpUntil(greeted, std::chrono::seconds(1));
    }
    if (!open) {
        state.SkipWithError("could not connect to the control API");
        return;
    }
    for (auto& page : pages)
        page->socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(SubscribeAll(page->connectionId)).toJson(QJsonDocument::Compact)));
    // The current values arrive first.
    PumpUntil([&] { return Received(pages) >= static_cast<long long>(clients) * Parameters; });

    BarePushServer bare(Device, paths, PerSlice, SliceMs, BareId);
    Pages barePages;
    for (int i = 0; i < clients; ++i) {
        barePages.push_back(std::make_unique<PushPage>());
        barePages.back()->connectionId = BareId; // no greeting
        barePages.back()->Open(bare.port);
    }
    PumpUntil([&] { return bare.connected == clients; });

    PushFigures through{}, baseline{};
    for (auto _ : state) {
        through = MeasurePushes(
            Pointers(pages), Measured, [&] { timer.Start(); }, [&] { timer.Stop(); });
        baseline = MeasurePushes(
            Pointers(barePages), Measured, [&] { bare.Start(); }, [&] { bare.Stop(); });
    }

    for (auto& page : pages)
        page->socket.close();
    PumpUntil([&] { return api.server.GetClientManager().ClientCount() == 0; }, std::chrono::seconds(10));
    barePages.clear();
    ReportPushes(state, through, baseline);
}
BENCHMARK(BM_PushesToClients)->Arg(1)->Arg(10)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
