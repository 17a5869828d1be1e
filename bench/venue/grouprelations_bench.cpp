// The group registry's batch over the relations of a 500-speaker venue (10 system groups x 5
// positions x 10 speakers in two sections, symmetric sets and circuits, 5 user groups):
// BeginBatch, one position's circuits replaced, EndBatch (snapshot copy, net difference per entity,
// one observer told), against a flat unordered_map of sorted vectors keyed "type|entity" doing the
// same copy, edit and diff, in the same run. Reports the time per batch of each and their ratio.
// Run: build/bench/venue/grouprelations_bench
#include "venuestructure/GroupRelations/groupregistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Groups = 10, PositionsPerGroup = 5, SpeakersPerPosition = 10, UserGroups = 5;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Pads the number with zeros to eight digits, so Id("p", 203) gives
// "p-00000203-0000-4000-8000-000000000000". Equal width makes string order match numeric order
// within one kind.
QString Id(const char* kind, int number)
{
    return QStringLiteral("%1-%2-0000-4000-8000-000000000000")
        .arg(QLatin1String(kind))
        .arg(number, 8, 10, QLatin1Char('0'));
}

using Flat = std::unordered_map<std::string, std::vector<std::string>>;

// One relation written to both sides, with the reverse for the mirrored types.
struct Venue {
    GroupRegistry registry;
    // Keyed "from->to|id", for example "position->circuit|" followed by the position's id. The
    // value lists the related ids and must be sorted before any difference is taken.
    Flat flat;

    // The registry gets one call for the forward direction, while the flat side writes the reverse
    // entries itself, one per member, when mirrored is set. Flat lists are appended to, not
    // replaced, so relating the same pair of types for the same id twice would leave duplicates
    // there.
    void Relate(const QString& from, const QString& id, const QString& to, const std::set<QString>& ids, bool mirrored)
    {
        registry.ReplaceRelations(from, id, to, ids);
        std::vector<std::string>& forward = flat[(from + "->" + to + "|" + id).toStdString()];
        for (const QString& member : ids) {
            forward.push_back(member.toStdString());
            if (mirrored)
                flat[(to + "->" + from + "|" + member).toStdString()].push_back(id.toStdString());
        }
    }
    // Reverse lists grow in the order of the Relate calls, which need not be sorted order. This
    // has to run after the last Relate and before the timed loop, since std::set_difference
    // requires sorted ranges.
    void Sort()
    {
        for (auto& [key, ids] : flat)
            std::sort(ids.begin(), ids.end());
    }
};

// Fills both sides through Relate, so they start from the same relations. Speaker numbers run on
// across positions: group 0, position 1 holds speakers 10 to 19, and the last speaker is 499.
void Build(Venue& venue)
{
    int speaker = 0;
    std::set<QString> groups;
    std::vector<QString> allSpeakers;
    for (int g = 0; g < Groups; ++g) {
        const QString group = Id("g", g);
        groups.insert(group);
        std::set<QString> positions, sets;
        for (int p = 0; p < PositionsPerGroup; ++p) {
            const QString position = Id("p", g * 100 + p);
            positions.insert(position);
            std::set<QString> mains, subs;
            // Even speakers go to the mains and odd ones to the subs, which gives five of each per
            // position.
            for (int s = 0; s < SpeakersPerPosition; ++s, ++speaker) {
                allSpeakers.push_back(Id("s", speaker));
                (s % 2 ? subs : mains).insert(Id("s", speaker));
            }
            venue.Relate("subsection", position + "_MAINS", "circuit", mains, true);
            venue.Relate("subsection", position + "_SUBS", "circuit", subs, true);
            std::set<QString> all = mains;
            all.insert(subs.begin(), subs.end());
            venue.Relate("position", position, "circuit", all, true);
            venue.Relate("position", position, "subsection", {position + "_MAINS", position + "_SUBS"}, true);
            // Five positions share three sets: p = 0 to 4 gives remainders 0, 1, 2, 0, 1, and the
            // std::set drops the repeats.
            const QString set = Id("set", g * 100 + p % 3);
            sets.insert(set);
        }
        venue.Relate("system_group", group, "position", positions, true);
        venue.Relate("system_group", group, "symmetric_set", sets, true);
    }
    venue.Relate("venue", "VENUE_GUID", "system_group", groups, false);
    for (int u = 0; u < UserGroups; ++u) {
        std::set<QString> members;
        // Every seventh speaker starting at u. User group 0 takes 0, 7, ... 497, which is 72
        // members, and no speaker falls into two user groups because the remainders differ.
        for (int s = u; s < static_cast<int>(allSpeakers.size()); s += 7)
            members.insert(allSpeakers[static_cast<std::size_t>(s)]);
        venue.Relate("user_group", Id("u", u), "circuit", members, true);
    }
    venue.Sort();
}

void BM_BatchOverAVenue(benchmark::State& state)
{
    Venue venue;
    Build(venue);
    std::size_t told = 0;
    // The callback adds up the size of the differences it is told, so the observer has a result
    // that depends on the batch. It captures the local counter by reference.
    venue.registry.Subscribe("position", "circuit",
                             [&](const QString&, const QString&, const QString&, const std::set<QString>& added,
                                 const std::set<QString>& removed, bool,
                                 const std::optional<RelationSnapshot>&) { told += added.size() + removed.size(); });
    const QString position = Id("p", 0);
    // Has to match the key format of Relate exactly. Otherwise operator[] in the loop would create
    // a new entry, which the comparison skips because the snapshot lacks it.
    const std::string flatKey = ("position->circuit|" + position).toStdString();
    const std::set<QString> original = venue.registry.GetRelated("position", position, "circuit");
    std::set<QString> edited = original;
    // Drops the position's first speaker, number 0, and adds 999999, a number outside the venue's
    // 0 to 499. The two sets therefore differ by one id removed and one added.
    edited.erase(edited.begin());
    edited.insert(Id("s", 999999));

    Clock::duration registryTime{}, flatTime{};
    std::size_t flatTold = 0;
    bool flip = false;
    for (auto _ : state) {
        // Alternating the sets gives each batch a real change. The registry starts with the
        // original, so the first round has to write the edited set.
        const std::set<QString>& next = flip ? original : edited;
        flip = !flip;
        const auto t0 = Clock::now();
        venue.registry.BeginBatch();
        venue.registry.ReplaceRelations("position", position, "circuit", next);
        venue.registry.EndBatch();
        const auto t1 = Clock::now();
        // The baseline: the same snapshot copy, edit and entity-by-entity difference.
        const Flat snapshot = venue.flat;
        std::vector<std::string>& ids = venue.flat[flatKey];
        // The set is iterated in ascending order, and for these ASCII ids QString and std::string
        // sort alike, so the refilled list stays sorted without another sort.
        ids.clear();
        for (const QString& id : next)
            ids.push_back(id.toStdString());
        // Walks every entity although one list was edited, so the cost grows with the whole venue.
        // Equal lists are passed over before any difference is computed.
        for (const auto& [key, now] : venue.flat) {
            const auto old = snapshot.find(key);
            if (old == snapshot.end() || old->second == now)
                continue;
            std::vector<std::string> added, removed;
            std::set_difference(now.begin(), now.end(), old->second.begin(), old->second.end(),
                                std::back_inserter(added));
            std::set_difference(old->second.begin(), old->second.end(), now.begin(), now.end(),
                                std::back_inserter(removed));
            flatTold += added.size() + removed.size();
        }
        // The snapshot lives until the end of the loop body, so freeing it falls after this
        // reading and is not counted in the flat time.
        const auto t2 = Clock::now();
        registryTime += t1 - t0;
        flatTime += t2 - t1;
        // Only the registry's share is handed to the framework. The flat side shows up in the
        // counters alone.
        state.SetIterationTime(Seconds(t1 - t0));
    }
    // Using both totals after the loop keeps the compiler from discarding the work that produced
    // them.
    benchmark::DoNotOptimize(told);
    benchmark::DoNotOptimize(flatTold);
    const double runs = static_cast<double>(state.iterations());
    state.counters["registry_us_per_batch"] = Seconds(registryTime) * 1e6 / runs;
    state.counters["flat_us_per_batch"] = Seconds(flatTime) * 1e6 / runs;
    state.counters["ratio"] = Seconds(flatTime) > 0 ? Seconds(registryTime) / Seconds(flatTime) : 0;
}
BENCHMARK(BM_BatchOverAVenue)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
