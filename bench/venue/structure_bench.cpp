// A new system group through the "VENUE_STRUCTURE" handler, on real simulated loudspeakers built
// from the project's files: BM_CreateSysGroups times CREATE_SYS_GROUPS of 4 positions x 12
// ARRAY-MODEL-A speakers (ids, devices built in one batch, each speaker placed, muted, warmed,
// its contribution slots and EQ circuit, the default preset, the configuration and the relations)
// from request to reply, against the same 48 devices built in one batch and the same device writes
// (recorded from a first run, and one read each) sent straight to the model interface, in the same
// run. Reports both times per speaker, their ratio and the model calls of one request.
// Run: build/bench/venue/structure_bench
#include "eq/eqbandallocationservice.h"
#include "eq/eqcopypasteservice.h"
#include "eq/eqsystemcoordinator.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "topichandlers/venuestructurehandler.h"

#include "controlapi/controlapiserver.h"

#include "modelclient_testsupport/veyradevicemodel.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/venueservices.h"

#include "support/venuemodelrig.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using VenueServicesTest::AmpTables;
using VenueServicesTest::VeyraDeviceModel;
constexpr int Positions = 4, SpeakersPerPosition = 12;
// A double because it divides times in the counters. Its value is 48, and the casts back to
// integers below are exact.
constexpr double Speakers = Positions * SpeakersPerPosition;
const char* const SpeakerType = "ARRAY-MODEL-A";

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The group id "G" is fixed, so the same request can be repeated only after the group has been
// deleted. The speaker count is per position: 4 positions of 12 make the 48 devices checked after
// the first run.
QJsonObject CreateRequest()
{
    QJsonArray positions;
    for (int p = 0; p < Positions; ++p)
        positions.append(QJsonObject{{"positionId", "P" + QString::number(p)},
                                     {"systemGroupGuid", "G"},
                                     {"x", 0},
                                     {"y", 0},
                                     {"name", "Position"},
                                     {"orientation", 0}});
    const QJsonObject group{{"systemGroupGuid", "G"}, {"name", "Mains"},
                            {"groupType", 0},         {"symmetry", 0},
                            {"hwLinked", true},       {"color", 0},
                            {"positions", positions}, {"speakerType", SpeakerType},
                            {"section", 1},           {"speakerCount", SpeakersPerPosition}};
    return QJsonObject{{"command", "CREATE_SYS_GROUPS"}, {"groupData", group}};
}

// Has no destructor that cleans up, so each way out of the benchmark calls End, including the one
// after a failed Make.
struct Venue {
    BenchSupport::VenueModelRig rig;
    // Borrowed from the rig and null until the rig has been made, so it must not be used after
    // End.
    VeyraDeviceModel* model = nullptr;

    bool Make()
    {
        if (!rig.Make("structure-bench"))
            return false;
        model = rig.model;
        // The services receive a raw pointer to the rig's tables, so the rig has to be made first
        // and must outlast their use.
        VenueAbstractLayer::GetInstance().SetServices(VenueServicesTest::AllVenueServices(rig.tables.get()));
        // The handler answers only once it is handed its venue, as at start-up; no EQ manager here.
        VenueStructureHandler::GetInstance().Initialize(
            ControlApiServer::GetInstance(),
            {GroupRelationService::GetInstance(), VenueAbstractLayer::GetInstance(),
             VenueStructureCoordinator::GetInstance(), EQSystemCoordinator::GetInstance(),
             EQCopyPasteService::GetInstance()},
            nullptr);
        return true;
    }
    void End()
    {
        // The singletons outlive this struct, so their state is reset by hand. The venue is shut
        // down before the relations and contribution groups are rebuilt from it, and the rig goes
        // last because the services were given its tables.
        VenueAbstractLayer::GetInstance().Shutdown();
        GroupRelationBuilder::GetInstance().RebuildAllRelations();
        ContributionGroupService::GetInstance().InitializeFromVenue();
        EQBandAllocationService::GetInstance().ClearAllState();
        rig.End();
    }
};

// The reply is read as soon as ProcessMessage returns, so the time around this call covers the
// request through to its status. Anything but 200 counts as failure.
bool Ask(const QJsonObject& data)
{
    HandlerResponse response;
    VenueStructureHandler::GetInstance().ProcessMessage(response, MessageInfo{"bench", "VENUE_STRUCTURE"}, data);
    return response.status == 200;
}

void BM_CreateSysGroups(benchmark::State& state)
{
    Venue venue;
    if (!venue.Make()) {
        state.SkipWithError("the venue could not be built");
        venue.End();
        return;
    }
    VeyraDeviceModel& model = *venue.model;
    const QJsonObject create = CreateRequest();
    const QJsonObject remove{{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "G"}}}};
    // Looked up once, outside the timed part, so the direct side pays for building devices but not
    // for finding their files.
    const SpeakerModelFiles files = venue.rig.tables->GetByDeviceName(SpeakerType);

    // One untimed run records what the request writes, by speaker.
    std::size_t writesBefore = model.writeLog.size(), buildsBefore = model.builds.size();
    if (!Ask(create)) {
        state.SkipWithError("CREATE_SYS_GROUPS failed");
        venue.End();
        return;
    }
    // Numbers the speakers in build order: the first new guid gets 0 and the last of 48 gets 47.
    // The argument is evaluated before the insertion, so the size is the next free index.
    std::map<std::string, int> speakerIndex;
    for (std::size_t i = buildsBefore; i < model.builds.size(); ++i)
        speakerIndex.emplace(model.builds[i].guid, static_cast<int>(speakerIndex.size()));
    // Holds the speaker's index instead of its guid, so that a recorded write can be replayed on
    // the differently named devices of each direct round.
    struct Write {
        int speaker;
        std::string path, value, format;
    };
    std::vector<Write> writes;
    for (std::size_t i = writesBefore; i < model.writeLog.size(); ++i) {
        const auto& w = model.writeLog[i];
        // Writes to devices that this request did not build have no index and are left out of the
        // replay.
        const auto found = speakerIndex.find(w.guid);
        if (found != speakerIndex.end())
            writes.push_back({found->second, w.path, w.value, w.formatName});
    }
    // Removes the group before the timed rounds, since each of them creates "G" again.
    Ask(remove);
    // Also protects the replay: with exactly 48 indices, each recorded one is a valid position in
    // the 48-entry device list.
    if (speakerIndex.size() != static_cast<std::size_t>(Speakers)) {
        state.SkipWithError("the request did not build every speaker");
        venue.End();
        return;
    }

    Clock::duration handlerTime{}, directTime{};
    double modelCalls = 0;
    int round = 0;
    for (auto _ : state) {
        writesBefore = model.writeLog.size();
        buildsBefore = model.builds.size();
        const auto t0 = Clock::now();
        const bool created = Ask(create);
        const auto t1 = Clock::now();
        // Adds the growth of both logs, writes and builds. It is taken before the delete request,
        // so nothing that request logs is included.
        modelCalls += static_cast<double>(model.writeLog.size() - writesBefore + model.builds.size() - buildsBefore);
        // Falls between the two timed spans, so neither side pays for it. It also clears the
        // handler's group before the direct side builds its own devices.
        Ask(remove);

        // The same devices, built in one batch, and the same writes, each after a read.
        std::vector<std::pair<std::string, std::string>> devices;
        // Round 2, speaker 5 gives the pair "9005" and "direct-2-5". The second part is the guid
        // used for the reads, writes and deletion, and the round number makes it different every
        // time.
        for (int s = 0; s < static_cast<int>(Speakers); ++s)
            devices.emplace_back(std::to_string(9000 + s), "direct-" + std::to_string(round) + "-" + std::to_string(s));
        std::vector<std::string> failed, guids;
        const auto t2 = Clock::now();
        model.AddSimulatedDevice(devices, files.designFile, files.objectFiles, files.meterList, files.sensorList,
                                 failed);
        for (const Write& w : writes) {
            const std::string& guid = devices[w.speaker].second;
            // The value read is not needed, so DoNotOptimize keeps the compiler from dropping the
            // read from the measured cost.
            benchmark::DoNotOptimize(model.Value(guid, w.path, w.format));
            model.SetParameter(guid, w.path, w.value, w.format);
        }
        const auto t3 = Clock::now();
        // Cleaning up starts after the last clock reading, and it happens before the failure check
        // so that a failed round also removes its devices.
        for (const auto& device : devices)
            guids.push_back(device.second);
        model.DeleteSimulatedDevice(guids, true);
        ++round;
        // A failed round leaves before its times are added, so the sums hold successful rounds
        // only.
        if (!created || !failed.empty()) {
            state.SkipWithError("a run failed");
            break;
        }
        handlerTime += t1 - t0;
        directTime += t3 - t2;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    // At least 1, so the divisions below stay defined when no iteration was counted.
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    // Seconds to microseconds, then per round and speaker: 0.24 s in total over 5 rounds is 240000
    // / (5 * 48) = 1000 us.
    state.counters["handler_us_per_speaker"] = Seconds(handlerTime) * 1e6 / (runs * Speakers);
    state.counters["direct_us_per_speaker"] = Seconds(directTime) * 1e6 / (runs * Speakers);
    state.counters["ratio"] = Seconds(directTime) > 0 ? Seconds(handlerTime) / Seconds(directTime) : 0;
    state.counters["model_calls"] = modelCalls / runs;
    // Each recorded write costs a read and a set, and the batch build is one more call: 100 writes
    // give 201.
    state.counters["direct_calls"] = static_cast<double>(writes.size() * 2 + 1);
    venue.End();
}

// The round count is fixed at 5 instead of being chosen from the measured time, and the time
// reported is the handler's alone.
BENCHMARK(BM_CreateSysGroups)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
