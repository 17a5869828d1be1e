// The venue data model against a flat unordered_map<string, variant> doing the same work in the
// same run, on a venue of 50 system groups x 8 positions x 24 speakers (9,600 speakers) described
// by one JSON document: building the tree from the shipped schema and filling it from the JSON
// against filling the flat map from the same JSON; reading values as text by path; and setting a
// subscribed number by path with its subscriber told. Each benchmark times both sides and reports
// the time per operation of each and their ratio (venue / flat). BM_CreateStructure builds the same
// venue's groups, positions and speakers through the venue model executor's create operations
// against the same inserts and writes made straight on the venue data model, with each group's
// speaker list kept as one growing text.
// Run: build/bench/venue/venue_bench
#include "venue/VenueDataModel/ParameterContainers/numericcontainer.h"
#include "venue/VenueDataModel/VirtualParameters/mapvirtualparameter.h"
#include "venue/VenueDataModel/VirtualParameters/virtualparameterfactory.h"
#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"

#include "controlapi/internaleventbus.h"
#include "modelcontract/formats/valueformats.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Both sides of the venue benchmarks exchange text: this format goes with each SetParameter and
// GetParameter call, so parsing and formatting are part of what is measured.
constexpr int32_t String = ValueFormat::String;
// The JSON venue and BM_CreateStructure both use these sizes: 50 x 8 = 400 positions and 400 x 24
// = 9,600 speakers.
constexpr int Groups = 50, PositionsPerGroup = 8, SpeakersPerPosition = 24;

// Makes a repeatable id in GUID form. The kind's character code goes into the fourth field, so a
// group and a speaker with the same number still differ: Id('s', 1) gives
// 00000001-0000-4000-8073-000000001eef, where 73 is 's' and 1eef is 7919 in hex.
QString Id(char kind, int number)
{
    // The text takes 36 characters and a terminator. The widths are minimums, but the largest
    // number used, 9,599, times 7919 is 76,014,481, which fits both an int and the last field.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-4000-8%03x-%012x", number, kind, number * 7919);
    return QString::fromLatin1(text);
}

// The venue as a project would describe it: maps of entries keyed by id, leaves with values.
QJsonObject VenueJson()
{
    // QJsonObject values are copied on insert, so the document is assembled from the inside out:
    // devices are complete before their position takes them, positions before their group does.
    QJsonObject groups;
    // Runs on across positions and groups instead of restarting, which keeps every speaker id
    // unique in the whole venue; it ends at 9,600.
    int speakerNumber = 0;
    for (int g = 0; g < Groups; ++g) {
        QJsonObject positions;
        for (int p = 0; p < PositionsPerGroup; ++p) {
            QJsonObject devices;
            for (int s = 0; s < SpeakersPerPosition; ++s, ++speakerNumber)
                devices.insert(Id('s', speakerNumber), QJsonObject{{"ismatched", speakerNumber % 2},
                                                                   {"matchedguid", Id('d', speakerNumber)},
                                                                   {"veyralink", Id('d', speakerNumber)}});
            // Positions are numbered through the venue as well: position 3 of group 2 is 2 x 8 + 3
            // = 19.
            positions.insert(Id('p', g * PositionsPerGroup + p), QJsonObject{{"name", QString("Position %1").arg(p)},
                                                                             {"arraytype", "LineArray"},
                                                                             {"orientation", 1},
                                                                             {"xpos", p * 2.5},
                                                                             {"ypos", g * 1.25},
                                                                             {"devicetypela", "T7"},
                                                                             {"devicecountla", SpeakersPerPosition},
                                                                             {"devices", devices}});
        }
        groups.insert(Id('g', g), QJsonObject{{"name", QString("Group %1").arg(g)},
                                              {"grouptype", 0},
                                              {"groupcolor", g},
                                              {"hwlinked", true},
                                              {"index", g},
                                              {"systemtype", "Array"},
                                              {"arraycount", PositionsPerGroup},
                                              {"positions", positions}});
    }
    // The document has 31,952 leaves: 7 per group, 7 per position and 3 per speaker make 50 x (7 +
    // 8 x (7 + 24 x 3)) = 31,950, and the settings add 2. The speaker index becomes 100 + 9,600 =
    // 9,700.
    return QJsonObject{{"systemgroups", groups},
                       {"configsettings", QJsonObject{{"speakerindex", 100 + speakerNumber}, {"appversion", "1.8"}}}};
}

// Built on first use and then shared, so that the tree and the flat map are filled from the very
// same object.
const QJsonObject& Venue()
{
    static const QJsonObject venue = VenueJson();
    return venue;
}

// Returns the definition under the "venue" key without the key itself, since BuildTree passes the
// root's name and path to the factory separately.
const QJsonObject& Schema()
{
    static const QJsonObject schema = [] {
        VenueDataModel::GetInstance(); // registers the embedded schema
        QFile file(":/venue-model.json");
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object().value("venue").toObject();
    }();
    return schema;
}

// Turns a JSON leaf into the text handed to the model. Booleans become true or false and numbers
// go through the venue's own formatter; whatever else is not a string, such as null or an array,
// becomes empty text.
std::string LeafText(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    if (value.isDouble())
        return FormatVenueNumber(value.toDouble());
    return value.toString().toStdString();
}

// The venue side: map entries inserted, leaves set as text through the model.
void FillTree(const std::string& path, const QJsonObject& data)
{
    // Nodes are reached by path through the singleton model and not through the root object, so
    // the tree must already have been generated for that model when this runs.
    VenueDataModel& model = VenueDataModel::GetInstance();
    for (auto it = data.begin(); it != data.end(); ++it) {
        const std::string child = path + "/" + it.key().toStdString();
        if (!it.value().isObject()) {
            model.SetParameter(child, String, LeafText(it.value()));
            continue;
        }
        const QJsonObject inner = it.value().toObject();
        // In the JSON a keyed map and a fixed object look alike, so the node in the tree decides.
        // A map needs its entries created; any other node, or a path that is not found, makes the
        // cast null and is simply walked further down with the longer path.
        if (dynamic_cast<MapVirtualParameter*>(model.FindParameter(child))) {
            for (auto entry = inner.begin(); entry != inner.end(); ++entry) {
                // The entry has to come first: the recursion then sets leaves below it, such as
                // venue/systemgroups/<id>/name, and these paths belong to the new entry.
                model.InsertMapEntry(child, entry.key().toStdString());
                FillTree(child + "/" + entry.key().toStdString(), entry.value().toObject());
            }
        } else {
            FillTree(child, inner);
        }
    }
}

// Generates the nodes from the schema and then fills them by path. The caller owns the returned
// root and has to hold on to it while it uses the model's paths, even if it never touches the
// variable again.
std::unique_ptr<VirtualParameter> BuildTree()
{
    auto root = VirtualParameterFactory::GenerateVirtualParameter(
        VenueTree{VenueDataModel::GetInstance(), InternalEventBus::GetInstance()}, "venue", "venue", Schema(), "", "");
    FillTree("venue", Venue());
    return root;
}

// The flat side: the same walk, each leaf stored under its path as a typed value.
using FlatValue = std::variant<double, bool, std::string>;
using FlatMap = std::unordered_map<std::string, FlatValue>;

// Stores leaves only. Objects add a path segment but no entry of their own, so the map ends with
// one entry per JSON leaf, while the venue tree also has nodes for its groups, maps and entries.
void FillFlat(FlatMap& flat, const std::string& path, const QJsonObject& data)
{
    for (auto it = data.begin(); it != data.end(); ++it) {
        const std::string child = path + "/" + it.key().toStdString();
        const QJsonValue value = it.value();
        if (value.isObject())
            FillFlat(flat, child, value.toObject());
        else if (value.isBool())
            flat[child] = value.toBool();
        else if (value.isDouble())
            flat[child] = value.toDouble();
        else
            flat[child] = value.toString().toStdString();
    }
}

// The counterpart of LeafText for stored values, with the same number formatter and the same words
// for booleans, so both sides produce text in the same way. Once double and bool are ruled out,
// the variant can only hold a string, so the last get does not throw.
std::string FlatText(const FlatValue& value)
{
    if (const double* number = std::get_if<double>(&value))
        return FormatVenueNumber(*number);
    if (const bool* flag = std::get_if<bool>(&value))
        return *flag ? "true" : "false";
    return std::get<std::string>(value);
}

double Seconds(Clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

// Takes the times summed over all iterations and divides by iterations x operations. With 100
// iterations of 9,600 sets, a sum of 0.96 s gives 1,000 ns per set. BM_Build passes 1 operation,
// so its figures are for a whole build. The ratio is reported as 0 when the flat side measured no
// time.
void Report(benchmark::State& state, Clock::duration venue, Clock::duration flat, double operations)
{
    const double runs = static_cast<double>(state.iterations()) * operations;
    const double venueNs = Seconds(venue) * 1e9 / runs;
    const double flatNs = Seconds(flat) * 1e9 / runs;
    state.counters["venue_ns"] = venueNs;
    state.counters["flat_ns"] = flatNs;
    state.counters["ratio"] = flatNs > 0 ? venueNs / flatNs : 0;
}

// Bytes the heap hands out at the moment.
double HeapInUse()
{
    return static_cast<double>(mallinfo2().uordblks);
}

// Builds both sides from nothing in each iteration. Times add up over the iterations, whereas byte
// and node counts are overwritten, so the counters show those of the last iteration.
void BM_Build(benchmark::State& state)
{
    Clock::duration venue{}, flat{};
    std::size_t nodes = 0, leaves = 0;
    double venueBytes = 0, flatBytes = 0;
    for (auto _ : state) {
        const double h0 = HeapInUse();
        const auto t0 = Clock::now();
        auto root = BuildTree();
        const auto t1 = Clock::now();
        const double h1 = HeapInUse();
        FlatMap map;
        FillFlat(map, "venue", Venue());
        const auto t2 = Clock::now();
        venueBytes = h1 - h0;
        // Read while the tree and the map are both alive: h1 already includes the tree, so the
        // difference is the map's share alone.
        flatBytes = HeapInUse() - h1;
        venue += t1 - t0;
        flat += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
        // Has to be read before the root is reset below, while the model still has this
        // iteration's nodes.
        nodes = VenueDataModel::GetInstance().GetParameterCount();
        leaves = map.size();
        benchmark::DoNotOptimize(map);
        root.reset(); // tear-down is not timed
    }
    Report(state, venue, flat, 1);
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["flat_entries"] = static_cast<double>(leaves);
    state.counters["venue_MB"] = venueBytes / 1e6;
    state.counters["flat_MB"] = flatBytes / 1e6;
}
// With manual time the library sees only what SetIterationTime is given, which is the venue side.
// That time alone decides how many iterations run; the flat side shows up only in the counters.
BENCHMARK(BM_Build)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every leaf of the JSON, in a shuffled order.
std::vector<std::string> LeafPaths(const FlatMap& flat)
{
    std::vector<std::string> paths;
    paths.reserve(flat.size());
    for (const auto& [path, value] : flat)
        paths.push_back(path);
    // An unordered_map has no defined iteration order. Sorting first and shuffling with a fixed
    // seed gives the same sequence for the same paths each time, while successive lookups still
    // jump about the venue.
    std::sort(paths.begin(), paths.end());
    std::shuffle(paths.begin(), paths.end(), std::mt19937(46));
    return paths;
}

// Reads all the paths on one side and then on the other, in the same order. The lengths of the
// texts go into a sum that is kept, so the compiler cannot drop the reads.
void BM_Lookup(benchmark::State& state)
{
    auto root = BuildTree();
    FlatMap flat;
    FillFlat(flat, "venue", Venue());
    const std::vector<std::string> paths = LeafPaths(flat);
    const VenueDataModel& model = VenueDataModel::GetInstance();
    Clock::duration venue{}, plain{};
    std::size_t sink = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const std::string& path : paths)
            sink += model.GetParameter(path, String).size();
        const auto t1 = Clock::now();
        // The result of find is used unchecked because the paths were taken from this very map and
        // nothing is erased from it.
        for (const std::string& path : paths)
            sink += FlatText(flat.find(path)->second).size();
        const auto t2 = Clock::now();
        venue += t1 - t0;
        plain += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    benchmark::DoNotOptimize(sink);
    Report(state, venue, plain, static_cast<double>(paths.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
}
BENCHMARK(BM_Lookup)->UseManualTime()->Unit(benchmark::kMillisecond);

// Every speaker's "ismatched" subscribed once; each set writes a new number and the subscriber
// receives it as text.
void BM_SetWithNotify(benchmark::State& state)
{
    auto root = BuildTree();
    FlatMap flat;
    FillFlat(flat, "venue", Venue());
    std::vector<std::string> paths;
    // Keeps the paths ending in "/ismatched", which is 10 characters long. The size test comes
    // first because size() - 10 is unsigned and would wrap on a shorter path. One path per speaker
    // remains, 9,600 in all.
    for (const std::string& path : LeafPaths(flat))
        if (path.size() > 10 && path.compare(path.size() - 10, 10, "/ismatched") == 0)
            paths.push_back(path);
    VenueDataModel& model = VenueDataModel::GetInstance();
    // Unlocked only after the tree has been filled, and paired with the lock and reset at the end:
    // the model is a singleton, so its state would otherwise carry over into the next benchmark.
    model.UnlockDirtyFlag();
    std::size_t told = 0;
    // Counts characters into a local by reference, so the callback must not be called after this
    // function has returned. Both sides share it, which makes the subscriber's own work equal.
    const ValueCallback count = [&told](std::string, std::string value) { told += value.size(); };
    std::unordered_map<std::string, ValueCallback> flatSubscribers;
    for (const std::string& path : paths) {
        model.SubscribeParameter(path, "number", count);
        flatSubscribers.emplace(path, count);
    }
    const std::string texts[2] = {"0", "1"};
    Clock::duration venue{}, plain{};
    int round = 0;
    for (auto _ : state) {
        // Alternates the value between rounds: "1" in the first, "0" in the second, "1" in the
        // third. Speakers with odd numbers start at 1, so it is from the second round on that
        // every set changes the stored value.
        const std::string& text = texts[++round % 2];
        const auto t0 = Clock::now();
        for (const std::string& path : paths)
            model.SetParameter(path, String, text);
        const auto t1 = Clock::now();
        for (const std::string& path : paths) {
            FlatValue& value = flat.find(path)->second;
            // The text is parsed and kept as a number, then formatted again for the subscriber, so
            // the flat side also makes the trip from text to number and back. Text that is no
            // number would be stored as 0.
            value = NumericContainer::ReadNumber(text).value_or(0);
            const auto subscriber = flatSubscribers.find(path);
            if (subscriber != flatSubscribers.end())
                subscriber->second(path, FlatText(value));
        }
        const auto t2 = Clock::now();
        venue += t1 - t0;
        plain += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    benchmark::DoNotOptimize(told);
    Report(state, venue, plain, static_cast<double>(paths.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * paths.size()));
    model.LockDirtyFlag();
    model.ResetDirtyFlag();
}
BENCHMARK(BM_SetWithNotify)->UseManualTime()->Unit(benchmark::kMillisecond);

// The executor's creates (paths built per call, each speaker list read, split, appended and joined)
// against the same entries and values written straight on the model with the lists kept aside.
void BM_CreateStructure(benchmark::State& state)
{
    // Builds the same structure twice per iteration, first through the executor and then by paths
    // on the model. Ids and values must stay the same in both halves, or the ratio would compare
    // different work.
    VenueModelExecutor& executor = VenueModelExecutor::GetInstance();
    executor.LoadVenueDefinition(QString(), ":/venue-model.json");
    VenueDataModel& model = VenueDataModel::GetInstance();
    Clock::duration throughExecutor{}, straight{};
    const std::string groupsPath = "venue/systemgroups";
    for (auto _ : state) {
        // Both halves create the same ids, so each must start from a reset model. Both resets lie
        // outside the timed spans, this one before t0 and the other between t1 and t2.
        executor.ResetToDefaults();
        const auto t0 = Clock::now();
        int speaker = 0;
        for (int g = 0; g < Groups; ++g) {
            NewSystemGroupData group{Id('g', g), QString("Group %1").arg(g), 0, 0, true, g, {}, {}, {}, 0};
            executor.CreateSystemGroup(group);
            for (int p = 0; p < PositionsPerGroup; ++p) {
                const QString position = Id('p', g * PositionsPerGroup + p);
                executor.CreatePosition({position, group.id, p * 2.5, g * 1.25, QString("Position %1").arg(p), 1});
                for (int s = 0; s < SpeakersPerPosition; ++s, ++speaker)
                    executor.CreateSpeaker(Id('s', speaker), position, group.id, SectionType::MAINS, "ARRAY-MODEL-B");
            }
        }
        const auto t1 = Clock::now();
        executor.ResetToDefaults();
        const auto t2 = Clock::now();
        // Restarts the numbering so that the second half makes the same speaker ids as the first.
        speaker = 0;
        for (int g = 0; g < Groups; ++g) {
            const std::string id = Id('g', g).toStdString();
            const std::string group = groupsPath + "/" + id;
            model.InsertMapEntry(groupsPath, id);
            model.SetParameter(group + "/name", String, "Group " + std::to_string(g));
            model.SetParameter(group + "/grouptype", String, FormatVenueNumber(0));
            model.SetParameter(group + "/symmetry", String, FormatVenueNumber(0));
            model.SetParameter(group + "/hwlinked", String, "true");
            model.SetParameter(group + "/groupcolor", String, FormatVenueNumber(g));
            model.SetParameter(group + "/systemtype", String, "Array");
            // One list per group, gathered across its positions. It grows to 8 x 24 = 192 items of
            // 73 characters, which with the commas is 14,207 characters.
            std::string list;
            for (int p = 0; p < PositionsPerGroup; ++p) {
                const std::string positionId = Id('p', g * PositionsPerGroup + p).toStdString();
                const std::string position = group + "/positions/" + positionId;
                model.InsertMapEntry(group + "/positions", positionId);
                model.SetParameter(position + "/name", String, "Position " + std::to_string(p));
                model.SetParameter(position + "/orientation", String, FormatVenueNumber(1));
                model.SetParameter(position + "/xpos", String, FormatVenueNumber(p * 2.5));
                model.SetParameter(position + "/ypos", String, FormatVenueNumber(g * 1.25));
                for (int s = 0; s < SpeakersPerPosition; ++s, ++speaker) {
                    const std::string speakerId = Id('s', speaker).toStdString();
                    // Set once per speaker although the value stays the same within a position,
                    // just as CreateSpeaker is handed the type on each call.
                    model.SetParameter(position + "/devicetypela", String, "ARRAY-MODEL-B");
                    model.InsertMapEntry(position + "/devices", speakerId);
                    // The parentheses are needed: the separator is chosen first and then joined to
                    // the ids. The first item gets no comma, so the list never starts with an
                    // empty item.
                    list += (list.empty() ? "" : ",") + positionId + "_" + speakerId;
                    // The whole list is written again after each speaker, not once at the end, so
                    // the cost of this line grows with the number of speakers already in the
                    // group.
                    model.SetParameter(group + "/deviceids", String, list);
                }
            }
        }
        const auto t3 = Clock::now();
        throughExecutor += t1 - t0;
        straight += t3 - t2;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    // The cost of creating groups and positions is spread over the speakers too: the figures are
    // the whole build divided by 9,600, not the time of a single speaker create.
    const double speakers = static_cast<double>(Groups * PositionsPerGroup * SpeakersPerPosition);
    const double runs = static_cast<double>(state.iterations()) * speakers;
    state.counters["executor_ns_per_speaker"] = Seconds(throughExecutor) * 1e9 / runs;
    state.counters["model_ns_per_speaker"] = Seconds(straight) * 1e9 / runs;
    state.counters["ratio"] = Seconds(straight) > 0 ? Seconds(throughExecutor) / Seconds(straight) : 0;
    executor.Shutdown();
    model.LockDirtyFlag();
    model.ResetDirtyFlag();
}
BENCHMARK(BM_CreateStructure)->UseManualTime()->Unit(benchmark::kMillisecond);

// One map entry inserted and removed again in a map of state.range(0) entries (a one-node
// blueprint), against the same id inserted into and erased from an unordered_set of as many ids:
// both should cost the same at 1,000 and at nearly a million entries (the venue's node limit).
void BM_MapEntryInsertRemove(benchmark::State& state)
{
    const auto size = static_cast<int>(state.range(0));
    // The smallest schema with a map in it: each entry is a single string node, so the number of
    // entries is nearly the number of nodes.
    const QJsonObject schema = QJsonDocument::fromJson(R"({"class": "object", "entries": {
        "items": {"class": "map", "blueprint": {"class": "string"}}}})")
                                   .object();
    auto root = VirtualParameterFactory::GenerateVirtualParameter(
        VenueTree{VenueDataModel::GetInstance(), InternalEventBus::GetInstance()}, "venue", "venue", schema, "", "");
    // Resolved once, before the timing, so that the loop measures the map's own insert and remove
    // and not the path lookup. The tree owns the map, so the pointer is valid only until root is
    // reset.
    auto* map = dynamic_cast<MapVirtualParameter*>(VenueDataModel::GetInstance().FindParameter("venue/items"));
    std::unordered_set<std::string> ids;
    // Room for all ids and the probe is reserved up front, so no timed insert makes the set
    // rehash.
    ids.reserve(static_cast<std::size_t>(size) + 1);
    for (int i = 0; i < size; ++i) {
        const std::string id = "entry-" + std::to_string(i);
        map->InsertEntry(id);
        ids.insert(id);
    }
    // The prefix differs from that of the filled entries, so the probe is always new. Each round
    // removes what it inserted, which leaves both containers at the same size for the next one.
    const std::string probe = "probe-" + std::to_string(size);
    Clock::duration venue{}, plain{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        map->InsertEntry(probe);
        map->RemoveEntry(probe);
        const auto t1 = Clock::now();
        ids.insert(probe);
        ids.erase(probe);
        const auto t2 = Clock::now();
        venue += t1 - t0;
        plain += t2 - t1;
        state.SetIterationTime(Seconds(t1 - t0));
    }
    const double runs = static_cast<double>(state.iterations());
    // Counted from the map itself and not copied from the argument, so the counter shows how many
    // entries it really held. It has to be read before root is reset.
    state.counters["entries"] = static_cast<double>(map->GetChildCount());
    state.counters["map_ns"] = Seconds(venue) * 1e9 / runs;
    state.counters["set_ns"] = Seconds(plain) * 1e9 / runs;
    state.counters["ratio"] = Seconds(plain) > 0 ? Seconds(venue) / Seconds(plain) : 0;
    root.reset();
    VenueDataModel::GetInstance().LockDirtyFlag();
    VenueDataModel::GetInstance().ResetDirtyFlag();
}
// The larger size stays 10 below the venue's node limit because the root, the map node and the
// probe need room beside the filled entries.
BENCHMARK(BM_MapEntryInsertRemove)
    ->Arg(1000)
    ->Arg(static_cast<int64_t>(MapVirtualParameter::MaxVenueParameters) - 10)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
