// BM_IdleTick: ActionGroupExecutor::ProcessActionGroups over 20,000 groups with nothing pending
// against a loop over 20,000 records of the same three flags. BM_SetToPublish: a set of a group
// bound to one parameter on each of 100 simulated loudspeakers, through the writes, the echoes and
// the tick that publishes the folded value, against single sets of the same 100 parameters through
// the parameter service (each echoed to the same subscription engine). BM_GainBump: a bump of a
// gain contribution group over the same 100 loudspeakers against PARAMETER bumps of the same
// parameters. Both sides of a pair are
// timed in the same run; "ratio" is the executor's time over the baseline's.
// Run: build/bench/action_groups/action_groups_bench
#include "actiongroups/actiongroupexecutor.h"

#include "actiongroups/controller/actiongroupcontroller.h"

#include "venue_testsupport/amptables.h"
#include "venue_testsupport/followingmodel.h"
#include "venue_testsupport/wiredservices.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterlistener.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"
#include "support/qtbenchmain.h"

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

// Each side's mean per run and the group's cost against the parameters'.
void CountPair(benchmark::State& state, Clock::duration groupTime, Clock::duration parameterTime)
{
    const double runs = static_cast<double>(state.iterations());
    state.counters["group_us"] = Seconds(groupTime) / runs * 1e6;
    state.counters["parameters_us"] = Seconds(parameterTime) / runs * 1e6;
    state.counters["ratio"] = Seconds(parameterTime) > 0 ? Seconds(groupTime) / Seconds(parameterTime) : 0;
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

// 100 simulated loudspeakers behind the model interface, in a temporary folder removed at the end,
// and the gain parameter of each as a binding.
class Loudspeakers {
public:
    explicit Loudspeakers(benchmark::State& state)
    {
        if (!mkdtemp(folder)) {
            state.SkipWithError("no temporary folder");
            return;
        }
        made = true;
        auto owned = std::make_unique<VenueServicesTest::FollowingModel>();
        model = owned.get();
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
        ready = true;
    }
    ~Loudspeakers()
    {
        Executor().RemoveAllActionGroups();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        if (made)
            std::filesystem::remove_all(folder);
    }

    char folder[32] = "/tmp/action_groups_bench.XXXXXX";
    VenueServicesTest::FollowingModel* model = nullptr;
    std::vector<ParameterIdentifier> bindings;
    bool ready = false;

private:
    bool made = false;
};

void BM_SetToPublish(benchmark::State& state)
{
    Loudspeakers speakers(state);
    if (!speakers.ready)
        return;
    const std::vector<ParameterIdentifier>& bindings = speakers.bindings;
    {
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
        CountPair(state, groupTime, parameterTime);
        std::vector<QString> removed;
        ParameterSubscriptionEngine::GetInstance().RemoveSubscriptions(listeners, removed, failures);
    }
}
BENCHMARK(BM_SetToPublish)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A bump of a gain contribution group over the 100 loudspeakers, through the limit checks, the
// writes, the echoes and the tick that publishes, against PARAMETER bumps of the same 100
// parameters, which go to the model interface as the topic sends them. Bumps go up and down in turn, so totals stay inside.
void BM_GainBump(benchmark::State& state)
{
    Loudspeakers speakers(state);
    if (!speakers.ready)
        return;
    for (int i = 0; i < Speakers; ++i) {
        const std::string guid = "sim-" + std::to_string(i);
        speakers.model->SetParameter(guid, "/Audio/User/Gain/Group 3/Enable", "1", "number");
    }
    const std::string sourceId = ActionGroupController::SourceId.toStdString();
    const QString name = ActionGroupController::SourceId + ":AG/GainGroup";
    Executor().AddActionGroup(name, {ActionGroupController::SourceId, ActionGroupController::SourceId}, "AG/GainGroup",
                              "number", "MAX_INPUT", "CONTRIBUTION_LIMIT_OUTPUT", "ARBITRARY_ATTRIBUTE", false,
                              QJsonObject{{"contribution_group_type", "GAIN"}});
    QJsonArray failures;
    Executor().AddToActionGroup(name, speakers.bindings, failures);
    long published = 0;
    Executor().SubscribeActionGroup(name, [&](const std::string&, const std::string&) { ++published; });
    IParameterSource& groups = GetParameterSource(sourceId);

    Clock::duration groupTime{}, parameterTime{};
    int32_t direction = 1;
    long refused = 0;
    long refusedGroup = 0;
    for (auto _ : state) {
        const long before = published;
        const auto t0 = Clock::now();
        refusedGroup += groups.BumpParameter(sourceId, "AG/GainGroup", direction) ? 0 : 1;
        Executor().ProcessActionGroups();
        const auto t1 = Clock::now();
        for (const ParameterIdentifier& id : speakers.bindings) {
            const std::string guid = id.deviceGuid.toStdString();
            refused += speakers.model->BumpParamBySteps(guid, Gain, -direction) ? 0 : 1;
        }
        const auto t2 = Clock::now();
        if (published == before)
            state.SkipWithError("the bump was not published");
        direction = -direction;
        groupTime += t1 - t0;
        parameterTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    if (refusedGroup)
        state.SkipWithError("a group bump was refused");
    if (refused)
        state.SkipWithError("a parameter bump was refused");
    CountPair(state, groupTime, parameterTime);
}
BENCHMARK(BM_GainBump)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

MALVENT_QT_BENCHMARK_MAIN()
