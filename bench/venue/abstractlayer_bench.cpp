// The venue abstract layer on a venue of 50 repeating arrays x 8 positions x 24 speakers (9,600
// speakers) made through the venue model executor. BM_Rebuild: VenueAbstractLayer::RebuildVenue
// (every group, position and speaker object anew, registries filled, counts written) against the
// same model reads, splits and count writes filling plain vectors of ids. BM_HardwareLinkedSpeakers:
// every speaker's hardware-linked speakers (the settings read from the model on every call, as the
// layer keeps none) against the same answer computed from plain vectors by index. Each benchmark
// times both sides in the same run and reports the time per speaker of each and their ratio.
// Run: build/bench/venue/abstractlayer_bench
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Also shapes the plain index vectors in BM_HardwareLinkedSpeakers, so both sides follow a change
// here.
constexpr int Groups = 50, PositionsPerGroup = 8, SpeakersPerPosition = 24;
// The product is taken in int (50 x 8 x 24 = 9600) and then kept as a double, so the per-speaker
// divisions below are floating point.
constexpr double Speakers = Groups * PositionsPerGroup * SpeakersPerPosition;

// Makes repeatable GUID-shaped ids that differ by kind and number: Id('p', 9) is
// "00000009-0000-4000-8070-000000011667", with 0x70 the code of 'p' and 0x11667 = 9 x 7919. The
// text holds no comma or underscore, which PlainRebuild needs, since it splits lists at ',' and
// matches on the position id followed by '_'.
QString Id(char kind, int number)
{
    // The format gives 36 characters and a terminator for these kinds and numbers. The largest
    // speaker number, 9599, times 7919 is 76,014,481, which still fits an int.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8%03x-%012x", number, kind, number * 7919);
    return QString::fromLatin1(text);
}

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// The bench's own layer over the process's venue model, with no venue services behind it.
VenueAbstractLayer& Layer()
{
    // Built on the first call and then shared by both benchmarks, so whatever one of them leaves
    // in the layer has to be cleared by EndVenue before the other runs.
    static VenueAbstractLayer layer(VenueModelExecutor::GetInstance());
    return layer;
}

// Fills the model only, through the executor. The layer's objects for this venue come later, from
// RebuildVenue, which lets BM_Rebuild time that step alone.
void MakeVenue()
{
    VenueModelExecutor& executor = VenueModelExecutor::GetInstance();
    // The ":/" prefix names a Qt resource built into the program, not a file on disk.
    executor.LoadVenueDefinition(QString(), ":/venue-model.json");
    // Runs on across groups and positions, so no speaker id repeats in the venue: speaker 5 of
    // position 2 in group 1 gets (1 x 8 + 2) x 24 + 5 = 245.
    int speaker = 0;
    for (int g = 0; g < Groups; ++g) {
        // The values are matched to the struct's fields by position, so a change in the field
        // order of NewSystemGroupData has to be followed here.
        NewSystemGroupData group{Id('g', g), QString("Group %1").arg(g), 0, 0, true, g, {}, {}, {}, 0};
        executor.CreateSystemGroup(group);
        for (int p = 0; p < PositionsPerGroup; ++p) {
            const QString position = Id('p', g * PositionsPerGroup + p);
            executor.CreatePosition({position, group.id, p * 2.5, g * 1.25, QString("Position %1").arg(p), 0});
            for (int s = 0; s < SpeakersPerPosition; ++s, ++speaker)
                executor.CreateSpeaker(Id('s', speaker), position, group.id, SectionType::MAINS, "ARRAY-MODEL-B");
        }
    }
}

// Shuts the layer before the executor it was constructed on. Both benchmarks use the same
// process-wide objects, so each ends with this call.
void EndVenue()
{
    Layer().Shutdown();
    VenueModelExecutor::GetInstance().Shutdown();
    VenueDataModel& model = VenueDataModel::GetInstance();
    // The flag is reset between its own lock and unlock, and after both shutdowns, so a mark set
    // while they run is cleared too.
    model.LockDirtyFlag();
    model.ResetDirtyFlag();
    model.UnlockDirtyFlag();
}

// One position of the plain result. The speakers of its sections go into a single list, in the
// order the sections are visited.
struct PlainPosition {
    QString guid;
    std::vector<QString> speakers;
};

// The rebuild's reads and writes without the objects: ids into plain vectors.
std::vector<std::vector<PlainPosition>> PlainRebuild(VenueModelExecutor& executor)
{
    std::vector<std::vector<PlainPosition>> venue;
    const QString groupList = executor.GetParameterString(VDMUtils::GetVenuePath("systemgroups"));
    for (const QString& group : groupList.split(',')) {
        // The reference holds until the next emplace_back on venue, which may move the elements.
        // By then the loop body is done with it.
        std::vector<PlainPosition>& positions = venue.emplace_back();
        const QStringList positionIds =
            executor.GetParameterString(VDMUtils::GetSystemGroupParamPath(group, "positions")).split(',');
        for (const QString& positionId : positionIds) {
            PlainPosition& position = positions.emplace_back();
            position.guid = positionId;
            // A section's speaker list is stored per system group and covers all of its positions,
            // so it is read again for each position and filtered by the position's prefix.
            for (SectionType section : VDMUtils::GetAllSectionTypes()) {
                const QString items = executor.GetParameterString(
                    VDMUtils::GetSystemGroupParamPath(group, VDMUtils::GetSpeakerIdsParamNameForSection(section)));
                // Splitting an empty string would still give one empty item. Leaving here also
                // skips the type read and the count write for a section without speakers.
                if (items.isEmpty())
                    continue;
                // The result is dropped on purpose: the read is here for its cost, as part of the
                // model reads being compared.
                executor.GetParameterString(VDMUtils::GetPositionParamPath(
                    group, positionId, VDMUtils::GetSpeakerTypeParamNameForSection(section)));
                // Items have the form position id, '_', speaker id. The size test below drops an
                // item that ends right after the underscore.
                const QString prefix = positionId + '_';
                for (const QString& item : items.split(','))
                    if (item.startsWith(prefix) && item.size() > prefix.size())
                        position.speakers.push_back(item.mid(prefix.size()));
                executor.SetParameterInt(VDMUtils::GetPositionParamPath(
                                             group, positionId, VDMUtils::GetSpeakerCountParamNameForSection(section)),
                                         static_cast<int32_t>(position.speakers.size()));
            }
        }
        executor.SetParameterInt(VDMUtils::GetSystemGroupParamPath(group, "arraycount"),
                                 static_cast<int32_t>(positions.size()));
    }
    return venue;
}

// Each pass runs the layer first and the plain side second over the same model, so both see the
// same venue and neither needs a rebuilt model between passes.
void BM_Rebuild(benchmark::State& state)
{
    MakeVenue();
    VenueModelExecutor& executor = VenueModelExecutor::GetInstance();
    VenueAbstractLayer& layer = Layer();
    Clock::duration layerTime{}, plainTime{};
    for (auto _ : state) {
        layer.Shutdown(); // the previous objects go untimed
        const auto t0 = Clock::now();
        layer.RebuildVenue();
        const auto t1 = Clock::now();
        auto plain = PlainRebuild(executor);
        const auto t2 = Clock::now();
        // Keeps the compiler from discarding the plain result, which nothing else reads. The
        // vectors are freed at the end of the pass, after t2, so their release is untimed as well.
        benchmark::DoNotOptimize(plain);
        layerTime += t1 - t0;
        plainTime += t2 - t1;
        // Only the layer's span becomes the benchmark's time. The plain side shows up in the
        // counters alone.
        state.SetIterationTime(Seconds(t1 - t0));
    }
    // Speakers handled over the whole run: 10 passes make 96,000, so 0.96 s in the layer would be
    // 10,000 ns per speaker.
    const double runs = static_cast<double>(state.iterations()) * Speakers;
    state.counters["layer_ns_per_speaker"] = Seconds(layerTime) * 1e9 / runs;
    state.counters["plain_ns_per_speaker"] = Seconds(plainTime) * 1e9 / runs;
    state.counters["ratio"] = Seconds(plainTime) > 0 ? Seconds(layerTime) / Seconds(plainTime) : 0;
    EndVenue();
}
BENCHMARK(BM_Rebuild)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HardwareLinkedSpeakers(benchmark::State& state)
{
    MakeVenue();
    VenueAbstractLayer& layer = Layer();
    // Once and untimed: the passes below only query the objects made here.
    layer.RebuildVenue();
    const VALSpeakerList speakers = layer.GetAllSpeakers();
    // The same venue as indices: group -> position -> speaker number.
    std::vector<std::vector<std::vector<int>>> plain(Groups);
    // Numbers the speakers in the order MakeVenue creates them, group by group and position by
    // position.
    int number = 0;
    for (auto& group : plain) {
        group.resize(PositionsPerGroup);
        for (auto& position : group)
            for (int s = 0; s < SpeakersPerPosition; ++s)
                position.push_back(number++);
    }
    Clock::duration layerTime{}, plainTime{};
    std::size_t linkedCount = 0, plainCount = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Adding up the sizes keeps the calls' results in use and feeds the comparison after the
        // loop.
        for (const VALSpeakerPtr& speaker : speakers)
            linkedCount += static_cast<std::size_t>(speaker->GetHardwareLinkedSpeakers().size());
        const auto t1 = Clock::now();
        for (const auto& group : plain)
            for (const auto& position : group)
                for (std::size_t index = 0; index < position.size(); ++index) {
                    // A new vector for each speaker, so the plain side also pays for building a
                    // list per answer.
                    std::vector<int> linked;
                    // The speaker's own position is included, so each speaker links to 8 with
                    // itself counted, and one pass adds 9600 x 8 = 76,800 to plainCount.
                    for (const auto& other : group)
                        if (other.size() > index)
                            linked.push_back(other[index]);
                    plainCount += linked.size();
                }
        const auto t2 = Clock::now();
        layerTime += t1 - t0;
        plainTime += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    // Compares the totals over all passes, so it tells that the counts agree, not which speakers
    // were linked.
    if (linkedCount != plainCount)
        state.SkipWithError("the two sides linked different numbers of speakers");
    const double runs = static_cast<double>(state.iterations()) * Speakers;
    state.counters["layer_ns_per_speaker"] = Seconds(layerTime) * 1e9 / runs;
    state.counters["plain_ns_per_speaker"] = Seconds(plainTime) * 1e9 / runs;
    state.counters["ratio"] = Seconds(plainTime) > 0 ? Seconds(layerTime) / Seconds(plainTime) : 0;
    EndVenue();
}
BENCHMARK(BM_HardwareLinkedSpeakers)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
