// Structure edits of a venue at show scale, through the "VENUE_STRUCTURE" handler wired as start-up
// wires it (every venue service, the band copies of following positions, the group relations, the
// action-group controller with its EQ manager, the EQ system), on N real simulated loudspeakers:
// N/100 point-source system groups of 10 positions of 10 speakers, made through CREATE_SYS_GROUPS
// (untimed). BM_StructureEdits/N times four edits, each from request to reply, that is, the time
// the processing thread is held: CREATE_USER_GROUP of half the speakers, ALLOCATE_EQ_BAND of a PEQ
// band on that user group, DELETE_USER_GROUP, and ADD_SPEAKERS_LINKED of one speaker to one
// position (taken out again with REMOVE_DEVICES_LINKED, untimed). Against each, in the same run, a
// baseline keeps the same bookkeeping in plain maps: the action-group bindings and band
// assignments the edit made and dropped (recorded from a first, untimed round, by comparing the
// executor's bindings and the band stores before and after), inserted into and erased from plain
// hash maps that mirror the whole venue's bindings and bands by the same texts. Reports each edit's
// time (and the processing thread's own processor time in it), its baseline's, their ratio, and
// the bindings and band assignments the edit changed.
// Run: build/bench/venue/structureedits_bench
#include "actiongroups/actiongroup.h"
#include "actiongroups/actiongroupexecutor.h"
#include "eq/eqbandallocationservice.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "topichandlers/venuestructurehandler.h"
#include "topichandlers_testsupport/venuewiring.h"

#include "support/venuemodelrig.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int PositionsPerGroup = 10, SpeakersPerPosition = 10;
const char* const SpeakerType = "POINT-MODEL-A";
constexpr int PointSource = 3;

double Milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

// The calling thread's own processor time: what the edit costs whatever else the machine runs.
Clock::duration ThreadTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

HandlerResponse Ask(const QJsonObject& data)
{
    HandlerResponse response;
    VenueStructureHandler::GetInstance().ProcessMessage(response, MessageInfo{"bench", "VENUE_STRUCTURE"}, data);
    return response;
}

// A timed edit, one function per kind (0 create, 1 allocate, 2 delete, 3 add): a profiler told to
// count inside `TimedEdit<2>` counts the deletions alone, not the venue's building nor the other
// edits. Each stores its kind, so that the compiler does not fold the four into one.
volatile int lastTimedEdit = -1;
template <int Kind>
[[gnu::noinline]] HandlerResponse TimedEdit(const QJsonObject& data)
{
    lastTimedEdit = Kind;
    return Ask(data);
}

HandlerResponse TimedEditOf(int kind, const QJsonObject& data)
{
    switch (kind) {
    case 0:
        return TimedEdit<0>(data);
    case 1:
        return TimedEdit<1>(data);
    case 2:
        return TimedEdit<2>(data);
    default:
        return TimedEdit<3>(data);
    }
}

QJsonObject GroupRequest(int g)
{
    const QString id = "G" + QString::number(g);
    QJsonArray positions;
    for (int p = 0; p < PositionsPerGroup; ++p)
        positions.append(QJsonObject{{"positionId", id + "-P" + QString::number(p)},
                                     {"systemGroupGuid", id},
                                     {"x", p},
                                     {"y", g},
                                     {"name", "Position " + QString::number(p)},
                                     {"orientation", 0}});
    return QJsonObject{{"command", "CREATE_SYS_GROUPS"},
                       {"groupData", QJsonObject{{"systemGroupGuid", id},
                                                 {"name", "Group " + id},
                                                 {"groupType", PointSource},
                                                 {"symmetry", 0},
                                                 {"hwLinked", false},
                                                 {"color", 0},
                                                 {"positions", positions},
                                                 {"speakerType", SpeakerType},
                                                 {"section", 1},
                                                 {"speakerCount", SpeakersPerPosition}}}};
}

// The venue as start-up wires it, over the rig's devices.
struct Venue {
    BenchSupport::VenueModelRig rig;

    bool Make(int speakers, bool subscribing)
    {
        if (!rig.Make("structureedits-bench", subscribing))
            return false;
        // Nothing here reads the writes back.
        rig.model->keepWriteLog = false;
        if (!VenueWiring::WireServices(*rig.tables))
            return false;
        for (int g = 0; g < speakers / (PositionsPerGroup * SpeakersPerPosition); ++g)
            if (Ask(GroupRequest(g)).status != 200)
                return false;
        return VenueAbstractLayer::GetInstance().GetAllSpeakers().size() == speakers;
    }
    // The venue emptied, no relation, band or EQ action group left; the controller stays.
    void End()
    {
        VenueStructureHandler::GetInstance().Reset();
        VenueWiring::UnwireServices();
        rig.End();
    }
};

// The venue's bookkeeping by text: every binding of every action group, every band's assignments.
struct Book {
    std::unordered_map<QString, std::unordered_set<QString>> bindings;   // action group -> binding keys
    std::unordered_map<QString, std::unordered_map<QString, int>> bands; // group:type:VB# -> circuit -> PB

    static Book Of()
    {
        Book book;
        ActionGroupExecutor& executor = ActionGroupExecutor::GetInstance();
        for (const QString& name : executor.GroupNames()) {
            std::unordered_set<QString>& keys = book.bindings[name];
            if (const ActionGroup* group = executor.FindActionGroup(name))
                for (const auto& [key, binding] : group->GetBindings())
                    keys.insert(key);
        }
        EQBandAllocationService& eq = EQBandAllocationService::GetInstance();
        const auto take = [&](const VirtualBandStore& store, const char* kind) {
            for (const QString& group : store.GetGroupIds())
                for (const QString& type : EQCircuitRegistry::GetBandTypes())
                    for (const VirtualBand& band : store.GetBands(group, type)) {
                        std::unordered_map<QString, int>& entries =
                            book.bands[group + ":" + type + ":" + QString::number(band.vbNumber) + kind];
                        for (const PBAssignment& a : band.assignments)
                            entries[a.circuitId] = a.physicalIndex;
                    }
        };
        take(eq.GetAllocatedBandStore(), ":a");
        take(eq.GetAvailableBandStore(), ":f");
        return book;
    }
};

// What one edit changed, as plain-map operations.
struct Change {
    struct Binding {
        QString group, key;
    };
    struct Assignment {
        QString band, circuit;
        int pb = 0;
    };
    std::vector<Binding> bound, unbound;
    std::vector<Assignment> assigned, unassigned;

    static Change Between(const Book& before, const Book& after)
    {
        Change change;
        for (const auto& [group, keys] : after.bindings) {
            const auto old = before.bindings.find(group);
            for (const QString& key : keys)
                if (old == before.bindings.end() || !old->second.contains(key))
                    change.bound.push_back({group, key});
        }
        for (const auto& [group, keys] : before.bindings) {
            const auto now = after.bindings.find(group);
            for (const QString& key : keys)
                if (now == after.bindings.end() || !now->second.contains(key))
                    change.unbound.push_back({group, key});
        }
        for (const auto& [band, entries] : after.bands) {
            const auto old = before.bands.find(band);
            for (const auto& [circuit, pb] : entries)
                if (old == before.bands.end() || old->second.find(circuit) == old->second.end() ||
                    old->second.at(circuit) != pb)
                    change.assigned.push_back({band, circuit, pb});
        }
        for (const auto& [band, entries] : before.bands) {
            const auto now = after.bands.find(band);
            for (const auto& [circuit, pb] : entries)
                if (now == after.bands.end() || now->second.find(circuit) == now->second.end())
                    change.unassigned.push_back({band, circuit, pb});
        }
        return change;
    }
    // The same inserts and erases on the plain book, emptied entries erased as the engine does.
    void ApplyTo(Book& book) const
    {
        for (const Binding& b : unbound) {
            const auto group = book.bindings.find(b.group);
            if (group != book.bindings.end() && group->second.erase(b.key) && group->second.empty())
                book.bindings.erase(group);
        }
        for (const Binding& b : bound)
            book.bindings[b.group].insert(b.key);
        for (const Assignment& a : unassigned) {
            const auto band = book.bands.find(a.band);
            if (band != book.bands.end() && band->second.erase(a.circuit) && band->second.empty())
                book.bands.erase(band);
        }
        for (const Assignment& a : assigned)
            book.bands[a.band][a.circuit] = a.pb;
    }
    std::size_t Size() const { return bound.size() + unbound.size() + assigned.size() + unassigned.size(); }
};

struct Edits {
    QJsonObject create, allocate, remove, add;
};

Edits MakeEdits()
{
    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    QJsonArray members;
    for (const VALPositionPtr& position : layer.GetAllPositions()) {
        const VALSpeakerList speakers = position->GetSpeakers();
        for (qsizetype s = 0; s < speakers.size() / 2; ++s)
            members.append(speakers[s]->GetGuid());
    }
    Edits edits;
    edits.create = {{"command", "CREATE_USER_GROUP"},
                    {"groupData", QJsonObject{{"userGroupGuid", "U"}, {"name", "Half"}, {"speakerList", members}}}};
    edits.allocate = {{"command", "ALLOCATE_EQ_BAND"}, {"groupID", "U"}, {"bandType", "PEQ"}, {"virtualBandNumber", 1}};
    edits.remove = {{"command", "DELETE_USER_GROUP"}, {"groupData", QJsonObject{{"userGroupGuid", "U"}}}};
    edits.add = {{"command", "ADD_SPEAKERS_LINKED"},
                 {"speakerData", QJsonObject{{"positionId", "G0-P0"},
                                             {"systemGroupGuid", "G0"},
                                             {"speakerType", SpeakerType},
                                             {"section", 1},
                                             {"speakerCount", 1}}}};
    return edits;
}

// REMOVE_DEVICES_LINKED of the speaker the add made: the position's speaker that is not in `before`.
QJsonObject RemoveAdded(const QStringList& before)
{
    QJsonArray speakers;
    if (const VALPositionPtr position = VenueAbstractLayer::GetInstance().GetPosition("G0-P0"))
        for (const VALSpeakerPtr& speaker : position->GetSpeakers())
            if (!before.contains(speaker->GetGuid()))
                speakers.append(QJsonObject{{"speakerGuid", speaker->GetGuid()}});
    return {{"command", "REMOVE_DEVICES_LINKED"}, {"speakers", speakers}};
}

QStringList PositionSpeakers()
{
    QStringList ids;
    if (const VALPositionPtr position = VenueAbstractLayer::GetInstance().GetPosition("G0-P0"))
        for (const VALSpeakerPtr& speaker : position->GetSpeakers())
            ids.append(speaker->GetGuid());
    return ids;
}

// Writes a buffer larger than the processor's caches, so that what the next edit reads comes
// from memory. Between a user's edits the program meters, polls and draws: in the program an
// edit finds little of the venue in the caches, whereas a bench repeating the same edits finds a
// small venue's whole working set still there from the round before, and a large one's not.
void EvictCaches()
{
    static std::vector<uint64_t> buffer(std::size_t(256) << 17); // 256 MB
    for (std::size_t i = 0; i < buffer.size(); i += 8)
        buffer[i] += i;
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
}

void RunEdits(benchmark::State& state, bool subscribing, bool cold)
{
    const int speakers = static_cast<int>(state.range(0));
    Venue venue;
    if (!venue.Make(speakers, subscribing)) {
        state.SkipWithError("the venue could not be built");
        venue.End();
        return;
    }
    const Edits edits = MakeEdits();
    const QStringList positionSpeakers = PositionSpeakers();

    // One untimed round records what each edit changes.
    Book book = Book::Of();
    const auto recorded = [&](const QJsonObject& request, Change& change) {
        if (Ask(request).status != 200)
            return false;
        Book after = Book::Of();
        change = Change::Between(book, after);
        book = std::move(after);
        return true;
    };
    Change created, allocated, deleted, added, taken;
    if (!recorded(edits.create, created) || !recorded(edits.allocate, allocated) || !recorded(edits.remove, deleted) ||
        !recorded(edits.add, added) || !recorded(RemoveAdded(positionSpeakers), taken)) {
        state.SkipWithError("an edit failed");
        venue.End();
        return;
    }

    const char* const names[] = {"create", "allocate", "delete", "add"};
    Clock::duration engine[4]{}, engineCpu[4]{}, plain[4]{};
    bool ok = true;
    for (auto _ : state) {
        const QJsonObject requests[] = {edits.create, edits.allocate, edits.remove, edits.add};
        const Change* changes[] = {&created, &allocated, &deleted, &added};
        Clock::duration round{};
        for (int e = 0; e < 4; ++e) {
            if (cold)
                EvictCaches();
            const auto c0 = ThreadTime();
            const auto t0 = Clock::now();
            ok = TimedEditOf(e, requests[e]).status == 200 && ok;
            const auto t1 = Clock::now();
            const auto c1 = ThreadTime();
            if (cold)
                EvictCaches();
            const auto p0 = Clock::now();
            changes[e]->ApplyTo(book);
            const auto p1 = Clock::now();
            engine[e] += t1 - t0;
            engineCpu[e] += c1 - c0;
            plain[e] += p1 - p0;
            round += t1 - t0;
        }
        ok = Ask(RemoveAdded(positionSpeakers)).status == 200 && ok;
        taken.ApplyTo(book);
        state.SetIterationTime(std::chrono::duration<double>(round).count());
    }
    if (!ok)
        state.SkipWithError("an edit failed in a timed round");
    const double runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    const Change* changes[] = {&created, &allocated, &deleted, &added};
    for (int e = 0; e < 4; ++e) {
        const double engineMs = Milliseconds(engine[e]) / runs, plainMs = Milliseconds(plain[e]) / runs;
        state.counters[std::string(names[e]) + "_ms"] = engineMs;
        state.counters[std::string(names[e]) + "_cpu_ms"] = Milliseconds(engineCpu[e]) / runs;
        state.counters[std::string(names[e]) + "_plain_ms"] = plainMs;
        state.counters[std::string(names[e]) + "_ratio"] = plainMs > 0 ? engineMs / plainMs : 0;
        state.counters[std::string(names[e]) + "_changes"] = static_cast<double>(changes[e]->Size());
    }
    state.counters["action_groups"] = ActionGroupExecutor::GetInstance().GroupCount();
    venue.End();
}

// 100, 500 and 1,000 speakers, three rounds each, timed by the rounds' edits.
void Sizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(100)->Arg(500)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}

// Over the venue tests' device model, which refuses every subscription and unsubscription.
void BM_StructureEdits(benchmark::State& state)
{
    RunEdits(state, false, false);
}
BENCHMARK(BM_StructureEdits)->Apply(Sizes);

// Over a device model that takes the bindings' subscriptions as the program's model client does.
void BM_StructureEditsSubscribed(benchmark::State& state)
{
    RunEdits(state, true, false);
}
BENCHMARK(BM_StructureEditsSubscribed)->Apply(Sizes);

// The same with the caches emptied before each edit and before each baseline (see EvictCaches):
// each edit as it comes in the program, whatever the venue's size.
void BM_StructureEditsSubscribedCold(benchmark::State& state)
{
    RunEdits(state, true, true);
}
BENCHMARK(BM_StructureEditsSubscribedCold)->Apply(Sizes);

} // namespace

BENCHMARK_MAIN();
