// BM_IdleTick: ActionGroupExecutor::ProcessActionGroups over 20,000 groups with nothing pending
// against a loop over 20,000 records of the same three flags. BM_SetToPublish: a set of a group
// bound to one parameter on each of 100 simulated loudspeakers, through the writes, the echoes and
// the tick that publishes the folded value, against single sets of the same 100 parameters through
// the parameter service (each echoed to the same subscription engine). Both sides of a pair are
// timed in the same run; "ratio" is the executor's time over the baseline's.
// Run: build/bench/action_groups/action_groups_bench
#include "venue/action_groups/actiongroupexecutor.h"

#include "venue/VenueLogic/ActionGroups/actiongroupcontroller.h"

#include "venue_testsupport/amptables.h"
#include "venue_testsupport/followingmodel.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterlistener.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

constexpr int IdleGroups = 20000;
constexpr int Speakers = 100;
constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";

ActionGroupExecutor& Executor()
{
    return ActionGroupExecutor::GetInstance();
}

void BM_IdleTick(benchmark::State& state)
{
    for (int i = 0; i < IdleGroups; ++i)
        Executor().AddActionGroup("idle:" + QString::number(i), {"x", "x"}, "p", "number", "AVERAGE_INPUT",
                                  "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", true, {});
    Executor().ProcessActionGroups(); // nothing pending from here on
    struct Flags {
        bool changed = false;
        int holdCount = 0;
        bool unequalPending = false;
    };
    std::vector<Flags> flags(IdleGroups);
    Clock::duration executorTime{}, flagTime{};
    long touched = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        Executor().ProcessActionGroups();
        const auto t1 = Clock::now();
        for (const Flags& f : flags) {
            if ((f.changed && f.holdCount == 0) || f.unequalPending)
                ++touched;
            benchmark::DoNotOptimize(f);
        }
        const auto t2 = Clock::now();
        executorTime += t1 - t0;
        flagTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    benchmark::DoNotOptimize(touched);
    const double runs = static_cast<double>(state.iterations());
    state.counters["executor_us"] = Seconds(executorTime) / runs * 1e6;
    state.counters["flags_us"] = Seconds(flagTime) / runs * 1e6;
    state.counters["ratio"] = Seconds(flagTime) > 0 ? Seconds(executorTime) / Seconds(flagTime) : 0;
    Executor().RemoveAllActionGroups();
}
BENCHMARK(BM_IdleTick)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Counts the values a parameter set is echoed with.
class Counter : public ParameterListener {
public:
    using ParameterListener::ParameterListener;
    void OnParameterChanged(const QString&, const QString&) override { ++values; }
    long values = 0;
};

void BM_SetToPublish(benchmark::State& state)
{
    char folder[] = "/tmp/action_groups_bench.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        auto owned = std::make_unique<VenueServicesTest::FollowingModel>();
        VenueServicesTest::FollowingModel* model = owned.get();
        ControlApiServer::GetInstance().SetModelInterface(std::move(owned));
        model->SetModelStorageRoot(std::string(folder) + "/storage");
        QFile library(QStringLiteral(MALVENT_RESOURCES_DIR "/device-definitions/capability-library.json"));
        if (!library.open(QIODevice::ReadOnly)) {
            state.SkipWithError("no capability library");
            return;
        }
        const VenueServicesTest::AmpTables tables(QJsonDocument::fromJson(library.readAll()).object());
        const SpeakerModelFiles files = tables.GetByDeviceName("POINT-MODEL-A");
        std::vector<std::pair<std::string, std::string>> pairs;
        std::vector<ParameterIdentifier> bindings;
        for (int i = 0; i < Speakers; ++i) {
            pairs.push_back({"SPK-" + std::to_string(i), "sim-" + std::to_string(i)});
            bindings.emplace_back(QString::fromStdString(pairs.back().second),
                                  QString::fromStdString(pairs.back().second), Gain, "number");
        }
        std::vector<std::string> failed;
        if (!model->AddSimulatedDevice(pairs, files.designFile, files.objectFiles, {}, {}, failed)) {
            state.SkipWithError("simulated loudspeakers not built");
            return;
        }
        const QString name = ActionGroupController::SourceId + ":AG/Gain";
        Executor().AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId}, "AG/Gain",
                                  "number", "AVERAGE_INPUT", "SET_ALL_OUTPUT", "ARBITRARY_ATTRIBUTE", false, {});
        QJsonArray failures;
        Executor().AddToActionGroup(name, bindings, failures);
        long published = 0;
        Executor().SubscribeActionGroup(name, [&](const std::string&, const std::string&) { ++published; });
        // The baseline's parameters followed by the same engine, as the group's bindings are.
        std::vector<std::unique_ptr<Counter>> counters;
        std::vector<ParameterListener*> listeners;
        for (const ParameterIdentifier& id : bindings) {
            counters.push_back(
                std::make_unique<Counter>(ParameterIdentifier(id.deviceId, id.deviceGuid, id.path, "string")));
            listeners.push_back(counters.back().get());
        }
        ParameterSubscriptionEngine::GetInstance().SubscribeParameters(listeners, failures);
        ParameterService& service = ParameterService::GetInstance();

        Clock::duration groupTime{}, parameterTime{};
        int step = 0;
        long parameterFailures = 0;
        for (auto _ : state) {
            const std::string value = std::to_string(-(step++ % 20)) + ".5";
            const long before = published;
            const auto t0 = Clock::now();
            Executor().SetActionGroupValue(name, QString::fromStdString(value));
            Executor().ProcessActionGroups();
            const auto t1 = Clock::now();
            const std::string other = std::to_string(-(step % 20)) + ".25";
            for (const ParameterIdentifier& id : bindings)
                parameterFailures += service.SetParameter(id.deviceGuid.toStdString(), Gain, "number", other) ? 0 : 1;
            const auto t2 = Clock::now();
            if (published != before + 1)
                state.SkipWithError("the set did not publish once");
            groupTime += t1 - t0;
            parameterTime += t2 - t1;
            state.SetIterationTime(Seconds(t1 - t0));
        }
        if (parameterFailures)
            state.SkipWithError("a parameter set failed");
        const double runs = static_cast<double>(state.iterations());
        state.counters["group_us"] = Seconds(groupTime) / runs * 1e6;
        state.counters["parameters_us"] = Seconds(parameterTime) / runs * 1e6;
        state.counters["ratio"] = Seconds(parameterTime) > 0 ? Seconds(groupTime) / Seconds(parameterTime) : 0;
        std::vector<QString> removed;
        ParameterSubscriptionEngine::GetInstance().RemoveSubscriptions(listeners, removed, failures);
        Executor().RemoveAllActionGroups();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SetToPublish)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
