// A band allocated at the venue of 500 real simulated loudspeakers (10 system groups x 5
// positions x 10 speakers), with every scope's EQ action groups made beforehand by the action-group
// controller's EQ manager (untimed). BM_AllocateAtVenue times "ALLOCATE_EQ_BAND" of a PEQ band at
// the venue through the "VENUE_STRUCTURE" handler: the EQ coordinator converts the band (its
// physical bands claimed on every device, peers and children updated, the band mirrored into the
// venue model) and runs the full resync of every scope. Against it, in the same run, the same
// device writes (recorded from a first request) sent straight to the model interface. The band is
// freed again between rounds, untimed. Reports both times per request, their ratio, the device
// writes of one request and the action groups in the executor.
// Run: build/bench/venue/eqsystem_bench
#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "actiongroups/controller/actiongroupstartup.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqsystemcoordinator.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venuestructure/GroupRelations/groupregistry.h"

#include "topichandlers/venuestructurehandler.h"
#include "topichandlers_testsupport/venuewiring.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"

#include "support/pointsourcevenue.h"
#include "support/venuemodelrig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int SystemGroups = 10, PositionsPerGroup = 5, SpeakersPerPosition = 10;
constexpr int Speakers = SystemGroups * PositionsPerGroup * SpeakersPerPosition;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

struct Venue {
    BenchSupport::VenueModelRig rig;

    bool Make()
    {
        if (!rig.Make("eqsystem-bench"))
            return false;
        BenchSupport::BuildPointSourceVenue(rig.tables.get(), SystemGroups, PositionsPerGroup, SpeakersPerPosition);
        // The program's controller with its EQ manager, then the coordinator as start-up wires it.
        if (!VenueWiring::StartActionGroupsAndEQ())
            return false;
        EQSystemCoordinator& eq = EQSystemCoordinator::GetInstance();
        eq.SyncAllEQState();
        // The handler answers only once it is handed its venue, as at start-up.
        VenueStructureHandler::GetInstance().Initialize(ControlApiServer::GetInstance(), VenueWiring::StructureVenue(),
                                                        eq.GetEQActionGroupManager());
        return true;
    }
    void End()
    {
        StopActionGroupController();
        ActionGroupExecutor::GetInstance().RemoveAllActionGroups();
        VenueAbstractLayer::GetInstance().Shutdown();
        EQBandAllocationService::GetInstance().ClearAllState();
        rig.End();
    }
};

bool Ask(const char* command)
{
    HandlerResponse response;
    VenueStructureHandler::GetInstance().ProcessMessage(
        response, MessageInfo{"bench", "VENUE_STRUCTURE"},
        QJsonObject{{"command", command}, {"groupID", "VENUE_GUID"}, {"bandType", "PEQ"}, {"virtualBandNumber", 1}});
    return response.status == 200;
}

void BM_AllocateAtVenue(benchmark::State& state)
{
    Venue venue;
    if (!venue.Make()) {
        state.SkipWithError("the venue could not be built");
        venue.End();
        return;
    }
    VenueServicesTest::VeyraDeviceModel& model = *venue.rig.model;
    // One untimed request records what it writes to the devices.
    std::size_t before = model.writeLog.size();
    if (!Ask("ALLOCATE_EQ_BAND")) {
        state.SkipWithError("ALLOCATE_EQ_BAND failed");
        venue.End();
        return;
    }
    const std::vector<VenueServicesTest::VeyraDeviceModel::Write> writes(
        model.writeLog.begin() + static_cast<std::ptrdiff_t>(before), model.writeLog.end());
    if (!Ask("DEALLOCATE_EQ_BAND") || writes.size() < static_cast<std::size_t>(Speakers)) {
        state.SkipWithError("the band did not reach every speaker");
        venue.End();
        return;
    }
    const int groups = ActionGroupExecutor::GetInstance().GroupCount();

    Clock::duration handlerTime{}, directTime{};
    bool ok = true;
    for (auto _ : state) {
        before = model.writeLog.size();
        const auto t0 = Clock::now();
        ok = Ask("ALLOCATE_EQ_BAND") && ok;
        const auto t1 = Clock::now();
        ok = model.writeLog.size() - before == writes.size() && ok;
        ok = Ask("DEALLOCATE_EQ_BAND") && ok;
        const auto t2 = Clock::now();
        for (const auto& w : writes)
            model.SetParameter(w.guid, w.path, w.value, w.formatName);
        const auto t3 = Clock::now();
        handlerTime += t1 - t0;
        directTime += t3 - t2;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    if (!ok)
        state.SkipWithError("a request failed or wrote other parameters");
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["handler_ms"] = Seconds(handlerTime) * 1e3 / runs;
    state.counters["direct_ms"] = Seconds(directTime) * 1e3 / runs;
    state.counters["ratio"] = Seconds(directTime) > 0 ? Seconds(handlerTime) / Seconds(directTime) : 0;
    state.counters["device_writes"] = static_cast<double>(writes.size());
    state.counters["action_groups"] = groups;
    venue.End();
}
BENCHMARK(BM_AllocateAtVenue)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
