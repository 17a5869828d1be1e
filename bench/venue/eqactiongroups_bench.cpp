// The EQ action groups of an unchanged 500-speaker venue (10 system groups x 5 positions x 10
// speakers on real simulated loudspeakers, one PEQ band allocated in every position): the venue's,
// each system group's and each position's scope carry their per-band and group-enable action groups
// (about 22,600 in the executor), made once, untimed. BM_RescanUnchanged times one rescan of every
// one of those scopes by the EQ action-group manager, which must find nothing to change, against a
// plain walk over the same bands of the same scopes that builds each band's sorted list of
// (circuit, physical band) and compares it with a stored sorted list, in the same run. Reports the
// time per scope of each side and their ratio.
// Run: build/bench/venue/eqactiongroups_bench
#include "actiongroups/actiongroupexecutor.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "controlapi/controlapiserver.h"

#include "modelclient_testsupport/veyradevicemodel.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/wiredservices.h"

#include "support/pointsourcevenue.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using VenueServicesTest::AmpTables;
using VenueServicesTest::VeyraDeviceModel;
constexpr int SystemGroups = 10, PositionsPerGroup = 5, SpeakersPerPosition = 10;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

struct Scope {
    QString id;
    GroupLevel level;
};

using Pairs = std::vector<std::pair<QString, int32_t>>;

Pairs SortedPairs(const VirtualBand& band)
{
    Pairs pairs;
    pairs.reserve(band.assignments.size());
    for (const PBAssignment& assignment : band.assignments)
        pairs.emplace_back(assignment.circuitId, assignment.physicalIndex);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The devices, the venue and its bands, made once.
struct Rig {
    std::filesystem::path folder;
    std::filesystem::path previousFolder;
    std::unique_ptr<AmpTables> tables;
    std::vector<Scope> scopes;

    bool Make()
    {
        previousFolder = std::filesystem::current_path();
        folder = std::filesystem::temp_directory_path() / ("eqag-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        const QJsonObject root = VenueServicesTest::LibraryRootFromResources();
        if (!CapabilityLibraryService::GetInstance().LoadCapabilityLibrary(root))
            return false;
        tables = std::make_unique<AmpTables>(root);
        ControlApiServer::GetInstance().SetModelInterface(std::make_unique<VeyraDeviceModel>());
        VenueModelExecutor::GetInstance().LoadVenueDefinition(QString::fromStdString(folder.string()),
                                                              ":/venue-model.json");
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(tables.get());
        scopes.push_back({"VENUE_GUID", GroupLevel::Venue});
        const VALPositionList positions =
            BenchSupport::BuildPointSourceVenue(tables.get(), SystemGroups, PositionsPerGroup, SpeakersPerPosition);
        for (const VALSystemGroupPtr& group : VenueAbstractLayer::GetInstance().GetSystemGroups())
            scopes.push_back({group->GetGuid(), GroupLevel::SystemGroup});
        EQBandAllocationService& eq = EQBandAllocationService::GetInstance();
        for (const VALPositionPtr& position : positions) {
            scopes.push_back({position->GetGuid(), GroupLevel::Position});
            if (!eq.ConvertAvailableToAllocated(position->GetGuid(), GroupLevel::Position, "PEQ", 1, false))
                return false;
        }
        return true;
    }
    void End()
    {
        ActionGroupExecutor::GetInstance().RemoveAllActionGroups();
        VenueAbstractLayer::GetInstance().Shutdown();
        VenueAbstractLayer::GetInstance().SetServices(AbstractLayerServices());
        EQBandAllocationService::GetInstance().ClearAllState();
        DeviceModelExecutor::GetInstance().SetSpeakerModelFiles(nullptr);
        VenueModelExecutor::GetInstance().Shutdown();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        std::filesystem::current_path(previousFolder);
        std::filesystem::remove_all(folder);
    }
};

void BM_RescanUnchanged(benchmark::State& state)
{
    Rig rig;
    if (!rig.Make()) {
        state.SkipWithError("the venue could not be built");
        rig.End();
        return;
    }
    EQBandAllocationService& eq = EQBandAllocationService::GetInstance();
    ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
    EQActionGroupManager manager(executor, EQBandAllocationService::GetInstance());
    for (const Scope& scope : rig.scopes)
        manager.ScanGroupForChanges(scope.id, {scope.id}, scope.level);
    // The plain side's memory: each band's sorted list, as it was bound.
    std::map<std::pair<QString, QString>, std::map<int32_t, Pairs>> recorded;
    for (const Scope& scope : rig.scopes)
        for (const char* type : {"PEQ", "HPF", "LPF"})
            for (const VirtualBand& band : eq.GetAllBands(scope.id, type))
                recorded[{scope.id, type}][band.vbNumber] = SortedPairs(band);
    const int groups = executor.GroupCount();

    Clock::duration managerTime{}, plainTime{};
    bool unchanged = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const Scope& scope : rig.scopes)
            manager.ScanGroupForChanges(scope.id, {scope.id}, scope.level);
        const auto t1 = Clock::now();
        std::size_t differing = 0;
        for (const Scope& scope : rig.scopes)
            for (const char* type : {"PEQ", "HPF", "LPF"}) {
                const std::map<int32_t, Pairs>& bands = recorded[{scope.id, type}];
                for (const VirtualBand& band : eq.GetAllBands(scope.id, type)) {
                    const auto found = bands.find(band.vbNumber);
                    differing += found == bands.end() || found->second != SortedPairs(band);
                }
            }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(differing);
        unchanged = unchanged && differing == 0 && executor.GroupCount() == groups;
        managerTime += t1 - t0;
        plainTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    if (!unchanged)
        state.SkipWithError("the rescan changed something");
    const double runs = static_cast<double>(state.iterations()) * static_cast<double>(rig.scopes.size());
    state.counters["action_groups"] = groups;
    state.counters["manager_us_per_scope"] = Seconds(managerTime) * 1e6 / runs;
    state.counters["plain_us_per_scope"] = Seconds(plainTime) * 1e6 / runs;
    state.counters["ratio"] = Seconds(plainTime) > 0 ? Seconds(managerTime) / Seconds(plainTime) : 0;
    rig.End();
}
BENCHMARK(BM_RescanUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
