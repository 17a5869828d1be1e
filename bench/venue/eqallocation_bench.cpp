// The EQ band allocation behind the venue abstract layer on 500 real simulated loudspeakers (10
// system groups x 5 positions x 10 speakers, 8 MAINS and 2 SUBS each; 20 user groups holding every
// second speaker). BM_VenueAllocation times building the venue's structure through the layer (each
// speaker joining its four groups' bands, 250 user-group joins) and then allocating and freeing
// one PEQ band at each level (venue, system group, position, section, user group), against a plain
// greedy loop over per-speaker arrays of band owners that builds the same groups and gives each
// group the lowest band free on all of its speakers (peers see it taken) and frees it, in the same
// run. Both sides must pick the same physical band at each level. Reports the time per speaker of
// each side and their ratio. The devices are made once, untimed; so is the venue's removal.
// Run: build/bench/venue/eqallocation_bench
#include "eq/eqbandallocationservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "controlapi/controlapiserver.h"

#include "modelclient_testsupport/veyradevicemodel.h"
#include "venue_testsupport/amptables.h"

#include "support/venuemodelrig.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using VenueServicesTest::AmpTables;
using VenueServicesTest::VeyraDeviceModel;
constexpr int SystemGroups = 10, PositionsPerGroup = 5, SpeakersPerPosition = 10, SubsPerPosition = 2;
constexpr int UserGroups = 20;
constexpr int Speakers = SystemGroups * PositionsPerGroup * SpeakersPerPosition;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

QString SpeakerId(int number)
{
    return "S" + QString::number(number);
}
QString PositionId(int number)
{
    return "P" + QString::number(number);
}

// The devices, the executor and the layer's services, made once.
struct Rig {
    BenchSupport::VenueModelRig venue;
    VeyraDeviceModel* model = nullptr;

    bool Make()
    {
        if (!venue.Make("eq-bench"))
            return false;
        model = venue.model;
        const std::unique_ptr<AmpTables>& tables = venue.tables;
        QStringList guids, qnids;
        for (int s = 0; s < Speakers; ++s) {
            guids.append(SpeakerId(s));
            qnids.append("Speaker " + guids.back());
        }
        DeviceModelExecutor::GetInstance().CreateVeyraDevices(guids, qnids, "POINT-MODEL-A");
        for (const QString& guid : guids)
            if (!model->HasDevice(guid.toStdString()))
                return false;
        // No device executor: the venue is built over the devices made above, and removed without them.
        AbstractLayerServices services;
        services.modelSlot = &ControlApiServer::GetInstance().GetModelInterface();
        services.deviceCapabilities = tables.get();
        services.capabilityLibrary = &CapabilityLibraryService::GetInstance();
        VenueAbstractLayer::GetInstance().SetServices(services);
        InstallEQBandAllocation(EQBandAllocationService::GetInstance(), VenueAbstractLayer::GetInstance());
        return true;
    }
    void End()
    {
        VenueAbstractLayer::GetInstance().Shutdown();
        VenueAbstractLayer::GetInstance().SetServices(AbstractLayerServices());
        EQBandAllocationService::GetInstance().ClearAllState();
        venue.End();
    }
};

struct Level {
    QString id;
    GroupLevel level;
};

// The layer's venue; the levels allocated at, in order.
std::vector<Level> BuildVenue(std::vector<VALSystemGroupPtr>& groups, std::vector<VALUserGroupPtr>& userGroups)
{
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    for (int u = 0; u < UserGroups; ++u) {
        userGroups.push_back(layer.CreateUserGroup("U" + QString::number(u)));
        userGroups.back()->SetName("User " + QString::number(u));
    }
    int speaker = 0;
    for (int g = 0; g < SystemGroups; ++g) {
        NewSystemGroupData data;
        data.id = "G" + QString::number(g);
        data.name = "Group " + QString::number(g);
        data.groupType = static_cast<int32_t>(SystemGroupType::POINT_SOURCE);
        groups.push_back(layer.CreateSystemGroup(data));
        for (int p = 0; p < PositionsPerGroup; ++p) {
            NewPositionData position;
            position.id = PositionId(g * PositionsPerGroup + p);
            position.systemGroupId = data.id;
            position.name = "Position " + position.id;
            const VALPositionPtr added = groups.back()->AddPosition(position);
            for (int s = 0; s < SpeakersPerPosition; ++s, ++speaker) {
                const SectionType section =
                    s < SpeakersPerPosition - SubsPerPosition ? SectionType::MAINS : SectionType::SUBS;
                const VALSpeakerPtr made =
                    added->AddSpeaker(SpeakerId(speaker), section, "POINT-MODEL-A", "Speaker", false);
                if (speaker % 2 == 0)
                    userGroups[(speaker / 2) % UserGroups]->AddSpeaker(made, true, false);
            }
        }
    }
    return {{"VENUE_GUID", GroupLevel::Venue},
            {"G0", GroupLevel::SystemGroup},
            {"P0", GroupLevel::Position},
            {VDMUtils::GetPositionSectionId("P0", SectionType::MAINS), GroupLevel::Section},
            {"U0", GroupLevel::UserGroup}};
}

// The plain side: per speaker the owner of each PEQ band (-1 free), groups as speaker lists.
struct Plain {
    std::vector<std::array<int16_t, 24>> owners;
    std::vector<std::vector<int>> members; // venue, system groups, positions, sections, user groups
    std::vector<int> levels;               // the groups allocated at, as the engine's levels

    void Build()
    {
        owners.assign(Speakers, {});
        for (auto& bands : owners)
            bands.fill(-1);
        members.assign(1 + SystemGroups + SystemGroups * PositionsPerGroup * 3 + UserGroups, {});
        const int positionBase = 1 + SystemGroups;
        const int sectionBase = positionBase + SystemGroups * PositionsPerGroup;
        const int userBase = sectionBase + 2 * SystemGroups * PositionsPerGroup;
        for (int speaker = 0; speaker < Speakers; ++speaker) {
            const int position = speaker / SpeakersPerPosition;
            const int inPosition = speaker % SpeakersPerPosition;
            members[0].push_back(speaker);
            members[1 + position / PositionsPerGroup].push_back(speaker);
            members[positionBase + position].push_back(speaker);
            members[sectionBase + 2 * position + (inPosition < SpeakersPerPosition - SubsPerPosition ? 0 : 1)]
                .push_back(speaker);
            if (speaker % 2 == 0)
                members[userBase + (speaker / 2) % UserGroups].push_back(speaker);
        }
        levels = {0, 1, positionBase, sectionBase, userBase};
    }
    // The lowest band free on every member, now the group's; -1 when there is none.
    int Allocate(int group)
    {
        for (int band = 0; band < 24; ++band) {
            bool free = true;
            for (int speaker : members[group])
                free = free && owners[speaker][band] < 0;
            if (!free)
                continue;
            for (int speaker : members[group])
                owners[speaker][band] = static_cast<int16_t>(group);
            return band + 1;
        }
        return -1;
    }
    void Free(int group, int band)
    {
        for (int speaker : members[group])
            owners[speaker][band - 1] = -1;
    }
};

void BM_VenueAllocation(benchmark::State& state)
{
    Rig rig;
    if (!rig.Make()) {
        state.SkipWithError("the devices could not be built");
        rig.End();
        return;
    }
    EQBandAllocationService& eq = EQBandAllocationService::GetInstance();
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    Clock::duration engineTime{}, plainTime{}, buildTime{};
    bool same = true;
    for (auto _ : state) {
        std::vector<VALSystemGroupPtr> groups;
        std::vector<VALUserGroupPtr> userGroups;
        std::vector<int32_t> enginePBs, plainPBs;
        const auto t0 = Clock::now();
        const std::vector<Level> levels = BuildVenue(groups, userGroups);
        const auto built = Clock::now();
        for (const Level& level : levels) {
            const std::vector<VirtualBand> available = eq.GetAvailableBandStore().GetBands(level.id, "PEQ");
            if (available.empty() ||
                !eq.ConvertAvailableToAllocated(level.id, level.level, "PEQ", available.front().vbNumber, true)) {
                same = false;
                continue;
            }
            enginePBs.push_back(available.front().assignments.front().physicalIndex);
            eq.ConvertAllocatedToAvailable(level.id, level.level, "PEQ", available.front().vbNumber, true);
        }
        const auto t1 = Clock::now();
        Plain plain;
        plain.Build();
        for (int group : plain.levels) {
            const int band = plain.Allocate(group);
            plainPBs.push_back(band);
            if (band > 0)
                plain.Free(group, band);
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(plain.owners.data());
        same = same && enginePBs == plainPBs;
        engineTime += t1 - t0;
        buildTime += built - t0;
        plainTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
        // Untimed: the venue goes again, its bands with it.
        for (const VALUserGroupPtr& group : userGroups)
            layer.RemoveUserGroup(group, true);
        for (const VALSystemGroupPtr& group : groups)
            layer.RemoveSystemGroup(group, false);
        eq.ClearAllState();
    }
    if (!same)
        state.SkipWithError("the two sides picked different physical bands");
    const double runs = static_cast<double>(state.iterations()) * Speakers;
    state.counters["engine_us_per_speaker"] = Seconds(engineTime) * 1e6 / runs;
    state.counters["plain_us_per_speaker"] = Seconds(plainTime) * 1e6 / runs;
    // The share of building the venue (the layer's structure writes included) and of the five allocations.
    state.counters["build_ms"] = Seconds(buildTime) * 1e3 / static_cast<double>(state.iterations());
    state.counters["allocate_ms"] = Seconds(engineTime - buildTime) * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = Seconds(plainTime) > 0 ? Seconds(engineTime) / Seconds(plainTime) : 0;
    rig.End();
}
BENCHMARK(BM_VenueAllocation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
