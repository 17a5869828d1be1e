// ADD_SIMULATED_DEVICES of 64 loudspeakers of one class through the "VEYRA" handler: the capability
// record looked up, the pairs validated, the model client's implementation building the first
// device from the project's definition and design files and the other 63 from a copy of its model,
// one device-created event per device. Baseline, in the same iteration: the same 64 devices built
// one by one from the files. Reports milliseconds per batch for both and their ratio. Run:
//   build/bench/veyra_topic/veyratopic_bench
#include "modelclient_testsupport/implmodel.h"
#include "topichandlers/veyrahandler.h"
#include "venue/capabilities.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "support/qtbenchmain.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Devices = 64;
const QString ClassName = QStringLiteral("tavrin.odalin.t4");

// Keeps the fraction of a millisecond: 1,500,000 ns gives 1.5, where a cast to whole milliseconds
// would give 1.
double Ms(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_AddSimulatedDevices64(benchmark::State& state)
{
    // The process id in the name gives each running process its own directory, so the remove_all
    // at the end deletes only what belongs to this run.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("veyratopic-bench-" + std::to_string(::getpid()));
    // Ownership moves to the server below; model is a borrowed pointer for the direct calls and
    // must not be used once SetModelInterface(nullptr) has run.
    auto owned = std::make_unique<CoreTest::ImplModel>();
    CoreTest::ImplModel* model = owned.get();
    model->SetModelStorageRoot(root.string());
    ControlApiServer::GetInstance().SetModelInterface(std::move(owned));
    VeyraHandler& handler = VeyraHandler::GetInstance();
    handler.Initialize(ControlApiServer::GetInstance(), Capabilities::GetInstance(), InternalEventBus::GetInstance(),
                       QString::fromUtf8(MALVENT_RESOURCES_DIR), ":/device-definitions/capability-library.json");
    const DeviceCapabilities entry = Capabilities::GetInstance().GetByClassName(ClassName);
    std::vector<std::string> objectFiles;
    for (const QString& file : entry.objectFiles)
        objectFiles.push_back(file.toStdString());
    auto texts = [](const QStringList& list) {
        std::vector<std::string> out;
        for (const QString& text : list)
            out.push_back(text.toStdString());
        return out;
    };

    double handlerMs = 0, baselineMs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        std::vector<std::string> guids;
        QJsonArray pairs;
        for (int i = 0; i < Devices; ++i) {
            // The round is part of the guid, so no two rounds share one: the first device of round
            // 2 is "bench-2-0".
            const std::string guid = "bench-" + std::to_string(round) + "-" + std::to_string(i);
            guids.push_back(guid);
            pairs.append(QJsonObject{{"name", QString::fromStdString("SPK-" + std::to_string(i))},
                                     {"guid", QString::fromStdString(guid)}});
        }
        HandlerResponse response;
        // The pairs are ready before the clock starts; building the message object around them
        // still falls inside the handler's time.
        const auto start = Clock::now();
        handler.ProcessMessage(
            response, MessageInfo{"bench", "VEYRA"},
            QJsonObject{{"command", "ADD_SIMULATED_DEVICES"}, {"className", ClassName}, {"nameGuidPairs", pairs}});
        const auto handlerEnd = Clock::now();
        // SkipWithError only marks the run as failed and does not leave the body, so the deletion
        // below still takes place.
        if (response.status != 200)
            state.SkipWithError("the batch was not added");
        // Deleting falls outside both timed spans. It has to come before the baseline, which adds
        // devices under the same names and guids.
        model->DeleteSimulatedDevice(guids, true);

        const auto baselineStart = Clock::now();
        for (int i = 0; i < Devices; ++i)
            if (!model->AddSimulatedDevice("SPK-" + std::to_string(i), guids[static_cast<std::size_t>(i)],
                                           entry.designFile.toStdString(), objectFiles, texts(entry.meterList),
                                           texts(entry.sensorList)))
                state.SkipWithError("a device was not built");
        const auto baselineEnd = Clock::now();
        model->DeleteSimulatedDevice(guids, true);

        handlerMs += Ms(handlerEnd - start);
        baselineMs += Ms(baselineEnd - baselineStart);
        // Only the handler's span becomes the benchmark's own time; the baseline shows up in the
        // counters alone.
        state.SetIterationTime(std::chrono::duration<double>(handlerEnd - start).count());
    }
    // round has counted the iterations, so these are means per batch. A ratio below 1 means the
    // handler was quicker: 50 ms against 200 ms gives 0.25.
    state.counters["handler_ms"] = handlerMs / round;
    state.counters["baseline_ms"] = baselineMs / round;
    state.counters["ratio"] = baselineMs > 0 ? handlerMs / baselineMs : 0;
    ControlApiServer::GetInstance().SetModelInterface(nullptr);
    // With the error_code overload a directory that cannot be removed does not throw out of the
    // benchmark.
    std::error_code error;
    std::filesystem::remove_all(root, error);
}
// UseManualTime makes the library take the value given to SetIterationTime, and the count is fixed
// at three batches.
BENCHMARK(BM_AddSimulatedDevices64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
