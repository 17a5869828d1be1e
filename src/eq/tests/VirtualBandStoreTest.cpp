// The allocated and available EQ band stores: band order, emptied entries going, listeners told
// after each change (twice when added twice, never for a change that did not happen), the free
// pool's insertion order, incomplete bands and the physical-band index.
#include "virtualbandstore.h"

#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using VenueTest::LogDelta;

namespace {

VirtualBand Band(const QString& group, const QString& type, int32_t vb, std::vector<PBAssignment> assignments = {})
{
    VirtualBand band;
    band.groupId = group;
    band.bandType = type;
    band.vbNumber = vb;
    band.assignments = std::move(assignments);
    return band;
}

std::vector<int32_t> Numbers(const std::vector<VirtualBand>& bands)
{
    std::vector<int32_t> numbers;
    for (const VirtualBand& band : bands)
        numbers.push_back(band.vbNumber);
    return numbers;
}

std::string Circuits(const VirtualBand& band)
{
    std::string text;
    for (const PBAssignment& a : band.assignments)
        text += a.circuitId.toStdString() + ":" + std::to_string(a.physicalIndex) + " ";
    return text;
}

QString CircuitName(int c)
{
    return "c" + QString::number(c);
}

// Bands 1..`1 + roll(maxBands)` of `fewest + roll(40)` circuits each, circuit c holding physical
// band vb + c % 3 in band vb if chosen (three in four), added alike to both stores, whose changes
// are then taken. Answers the number of bands.
template <class Roll>
int AddAlikeRandomBands(Roll& roll, int maxBands, int fewest, AvailableVirtualBandStore& single,
                        AvailableVirtualBandStore& together)
{
    const int bands = 1 + roll(maxBands);
    for (int vb = 1; vb <= bands; ++vb) {
        std::vector<PBAssignment> assignments;
        const int size = fewest + roll(40);
        for (int c = 0; c < size; ++c)
            if (roll(4) != 0)
                assignments.push_back({CircuitName(c), vb + c % 3});
        single.AddBand(Band("G", "PEQ", vb, assignments));
        together.AddBand(Band("G", "PEQ", vb, assignments));
    }
    single.TakeChanges();
    together.TakeChanges();
    return bands;
}

// Writes down every notification, with the store's view at that moment where it matters.
class Recorder : public IAllocatedVirtualBandStoreListener {
public:
    explicit Recorder(const AllocatedVirtualBandStore* store = nullptr) : store(store) {}
    void OnBandAdded(const VirtualBand& band, bool restoring) override
    {
        // Told after the change: the store already holds the band.
        const bool stored = store && store->FindBand(band.groupId, band.bandType, band.vbNumber).has_value();
        events.push_back("added " + Id(band) + (restoring ? " restoring" : "") + (stored ? " stored" : ""));
    }
    void OnBandRemoved(const VirtualBand& band) override { events.push_back("removed " + Id(band)); }
    void OnAllBandsRemoved(const QString& group, const QString& type) override
    {
        events.push_back("all removed " + group.toStdString() + "/" + type.toStdString());
    }
    void OnAssignmentSet(const VirtualBand& band, const PBAssignment& assignment) override
    {
        events.push_back("set " + Id(band) + " " + assignment.circuitId.toStdString() + " -> " + Circuits(band));
    }
    void OnAssignmentRemoved(const VirtualBand& band, const QString& circuit) override
    {
        events.push_back("unset " + Id(band) + " " + circuit.toStdString() + " -> " + Circuits(band));
    }
    static std::string Id(const VirtualBand& band)
    {
        return band.groupId.toStdString() + "/" + band.bandType.toStdString() + "/" + std::to_string(band.vbNumber);
    }
    const AllocatedVirtualBandStore* store;
    std::vector<std::string> events;
};

TEST(VirtualBandStoreTest, BandsComeAscendingAndAbsentOnesReadEmpty)
{
    AllocatedVirtualBandStore store;
    for (int32_t vb : {7, 2, 11, 1})
        store.AddBand(Band("G", "PEQ", vb), false);
    EXPECT_EQ(Numbers(store.GetBands("G", "PEQ")), (std::vector<int32_t>{1, 2, 7, 11}));
    EXPECT_EQ(store.GetBandCount("G", "PEQ"), 4);

    struct Absent {
        const char* group;
        const char* type;
    };
    for (const Absent& a : {Absent{"G", "HPF"}, Absent{"H", "PEQ"}, Absent{"G", "peq"}}) {
        SCOPED_TRACE(std::string(a.group) + "/" + a.type);
        EXPECT_TRUE(store.GetBands(a.group, a.type).empty());
        EXPECT_EQ(store.GetBandCount(a.group, a.type), 0);
        EXPECT_FALSE(store.FindBand(a.group, a.type, 1));
    }
    EXPECT_FALSE(store.FindBand("G", "PEQ", 3));
}

TEST(VirtualBandStoreTest, RemovingTheLastBandDropsItsTypeThenItsGroup)
{
    AllocatedVirtualBandStore store;
    store.AddBand(Band("G", "PEQ", 1), false);
    store.AddBand(Band("G", "HPF", 1), false);
    store.AddBand(Band("H", "PEQ", 1), false);
    ASSERT_TRUE(store.RemoveBand("G", "PEQ", 1));
    QStringList ids = store.GetGroupIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"G", "H"}));
    ASSERT_TRUE(store.RemoveBand("G", "HPF", 1));
    EXPECT_EQ(store.GetGroupIds(), QStringList{"H"});
    store.RemoveAllBands("H", "PEQ");
    EXPECT_TRUE(store.GetGroupIds().isEmpty());

    AvailableVirtualBandStore available;
    available.AddBand(Band("G", "LPF", 1));
    ASSERT_TRUE(available.TakeBand("G", "LPF", 1));
    EXPECT_TRUE(available.GetGroupIds().isEmpty());
    EXPECT_FALSE(available.TakeBand("G", "LPF", 1));
}

TEST(VirtualBandStoreTest, ListenersHearEachRealChangeAfterItInRegistrationOrder)
{
    AllocatedVirtualBandStore store;
    Recorder first(&store);
    Recorder second;
    store.AddListener(&first);
    store.AddListener(nullptr);
    store.AddListener(&second);
    store.AddListener(&first);

    store.AddBand(Band("G", "PEQ", 1, {{"a", 3}, {"b", 4}}), false);
    VirtualBand replaced = Band("G", "PEQ", 1, {{"c", 9}});
    replaced.isReadOnly = true;
    store.AddBand(replaced, true); // a replaced band notifies too
    EXPECT_TRUE(store.FindBand("G", "PEQ", 1)->isReadOnly);
    EXPECT_EQ(Circuits(*store.FindBand("G", "PEQ", 1)), "c:9 ");
    EXPECT_TRUE(store.SetAssignment("G", "PEQ", 1, {"d", 2}));
    EXPECT_TRUE(store.SetAssignment("G", "PEQ", 1, {"c", 5})); // keeps its place
    EXPECT_TRUE(store.RemoveAssignment("G", "PEQ", 1, "c"));
    EXPECT_TRUE(store.RemoveAssignment("G", "PEQ", 1, "d")); // the band stays, bare
    EXPECT_EQ(store.GetBandCount("G", "PEQ"), 1);

    // Nothing changes, nobody is told.
    EXPECT_FALSE(store.SetAssignment("G", "PEQ", 2, {"a", 1}));
    EXPECT_FALSE(store.RemoveAssignment("G", "PEQ", 1, "zz"));
    EXPECT_FALSE(store.RemoveBand("G", "HPF", 1));
    store.RemoveAllBands("G", "HPF"); // an absent type
    EXPECT_TRUE(store.SetParentVBNumber("G", "PEQ", 1, 4));
    EXPECT_FALSE(store.SetParentVBNumber("G", "PEQ", 9, 4));
    EXPECT_EQ(store.FindBand("G", "PEQ", 1)->parentVBNumber, 4);

    store.AddBand(Band("G", "LPF", 1), false);
    store.RemoveAllBands("G", "LPF");
    ASSERT_TRUE(store.RemoveBand("G", "PEQ", 1));
    store.AddBand(Band("H", "PEQ", 1), false);
    const std::size_t beforeClear = second.events.size();
    store.Clear();
    EXPECT_EQ(second.events.size(), beforeClear);
    EXPECT_TRUE(store.GetGroupIds().isEmpty());

    const std::vector<std::string> expected = {"added G/PEQ/1",
                                               "added G/PEQ/1 restoring",
                                               "set G/PEQ/1 d -> c:9 d:2 ",
                                               "set G/PEQ/1 c -> c:5 d:2 ",
                                               "unset G/PEQ/1 c -> d:2 ",
                                               "unset G/PEQ/1 d -> ",
                                               "added G/LPF/1",
                                               "all removed G/LPF",
                                               "removed G/PEQ/1",
                                               "added H/PEQ/1"};
    EXPECT_EQ(second.events, expected);
    // Registered twice: each change twice, in a row; the store held the band when told.
    ASSERT_EQ(first.events.size(), 2 * expected.size());
    EXPECT_EQ(first.events[0], "added G/PEQ/1 stored");
    EXPECT_EQ(first.events[1], first.events[0]);
    EXPECT_EQ(first.events[5], "set G/PEQ/1 d -> c:9 d:2 ");

    // Listeners stay registered across a clear.
    store.AddBand(Band("G", "HPF", 1), false);
    EXPECT_EQ(second.events.back(), "added G/HPF/1");
}

TEST(VirtualBandStoreTest, TheFreePoolGivesIndicesInTheOrderTheyCameBack)
{
    AvailableVirtualBandStore store;
    for (int32_t index : {1, 2, 3})
        store.AddFreePB("G", "c1", "PEQ", index);
    store.AddFreePB("G", "c1", "PEQ", 2); // already free: stays where it is
    EXPECT_EQ(store.TakeFreePB("G", "c1", "PEQ"), 1);
    store.AddFreePB("G", "c1", "PEQ", 1);
    EXPECT_EQ(store.GetFreePBCount("G", "c1", "PEQ"), 3);
    std::vector<int32_t> taken;
    while (const auto index = store.TakeFreePB("G", "c1", "PEQ"))
        taken.push_back(*index);
    EXPECT_EQ(taken, (std::vector<int32_t>{2, 3, 1}));
    EXPECT_FALSE(store.TakeFreePB("G", "c9", "PEQ"));
}

// Taking one free band of each circuit at once leaves the pools, and answers, as taking them one
// by one does and giving back what was taken when a circuit has none.
TEST(VirtualBandStoreTest, OneFreeBandOfEachCircuitIsTakenAsOneByOne)
{
    const auto seed = [](AvailableVirtualBandStore& store) {
        for (int32_t index : {3, 1, 2})
            store.AddFreePB("G", "c1", "PEQ", index);
        for (int32_t index : {7, 5})
            store.AddFreePB("G", "c2", "PEQ", index);
        store.AddFreePB("G", "c3", "PEQ", 4);
        store.AddFreePB("G", "c3", "HPF", 1);
        store.AddFreePB("G", "c4", "HPF", 2); // none of PEQ
        store.AddFreePB("H", "c1", "PEQ", 9);
    };
    const auto oneByOne = [](AvailableVirtualBandStore& store, const QString& group, const QStringList& circuits,
                             const QString& type) -> std::optional<std::vector<PBAssignment>> {
        std::vector<PBAssignment> taken;
        for (const QString& circuit : circuits) {
            const std::optional<int32_t> pb = store.TakeFreePB(group, circuit, type);
            if (!pb) {
                for (const PBAssignment& back : taken)
                    store.AddFreePB(group, back.circuitId, type, back.physicalIndex);
                return std::nullopt;
            }
            taken.push_back({circuit, *pb});
        }
        return taken;
    };
    const auto pools = [](AvailableVirtualBandStore& store) {
        std::vector<std::string> all;
        for (const char* group : {"G", "H", "K"})
            for (const char* circuit : {"c1", "c2", "c3", "c4", "c9"})
                for (const char* type : {"PEQ", "HPF"}) {
                    std::string pool = std::string(group) + "/" + circuit + "/" + type + ":";
                    while (const auto index = store.TakeFreePB(group, circuit, type))
                        pool += " " + std::to_string(*index);
                    all.push_back(pool);
                }
        return all;
    };
    struct Case {
        const char* group;
        QStringList circuits;
        const char* type;
        int passes;
    };
    const Case cases[] = {
        {"G", {"c1", "c2"}, "PEQ", 3},       // the third finds c2 empty and gives c1's back
        {"G", {"c2", "c1", "c3"}, "PEQ", 2}, // c3 runs out on the second
        {"G", {"c1", "c4"}, "PEQ", 1},       // c4 has no pool of the type
        {"G", {"c3"}, "HPF", 2},
        {"G", {"c1", "c9"}, "PEQ", 1}, // c9 has no pool at all
        {"K", {"c1"}, "PEQ", 1},       // nor the group
        {"H", {"c1"}, "PEQ", 2},
    };
    for (const Case& c : cases) {
        AvailableVirtualBandStore bulk, single;
        seed(bulk);
        seed(single);
        for (int pass = 0; pass < c.passes; ++pass) {
            const auto taken = bulk.TakeFreePBOfEach(c.group, c.circuits, c.type);
            const auto expected = oneByOne(single, c.group, c.circuits, c.type);
            ASSERT_EQ(taken.has_value(), expected.has_value()) << c.group << " pass " << pass;
            if (!taken)
                continue;
            ASSERT_EQ(taken->size(), expected->size());
            for (std::size_t i = 0; i < taken->size(); ++i) {
                EXPECT_EQ((*taken)[i].circuitId, (*expected)[i].circuitId);
                EXPECT_EQ((*taken)[i].physicalIndex, (*expected)[i].physicalIndex);
            }
        }
        EXPECT_EQ(pools(bulk), pools(single)) << c.group << " " << c.circuits.join(",").toStdString();
    }
    // Two passes of the first case by hand: c1 gives 3 then 1, c2 gives 7 then 5.
    AvailableVirtualBandStore store;
    seed(store);
    const auto first = store.TakeFreePBOfEach("G", {"c1", "c2"}, "PEQ");
    ASSERT_TRUE(first && first->size() == 2);
    EXPECT_EQ((*first)[0].physicalIndex, 3);
    EXPECT_EQ((*first)[1].physicalIndex, 7);
    const auto second = store.TakeFreePBOfEach("G", {"c1", "c2"}, "PEQ");
    ASSERT_TRUE(second && second->size() == 2);
    EXPECT_EQ((*second)[0].physicalIndex, 1);
    EXPECT_EQ((*second)[1].physicalIndex, 5);
    EXPECT_FALSE(store.TakeFreePBOfEach("G", {"c1", "c2"}, "PEQ"));
    EXPECT_EQ(store.GetFreePBCount("G", "c1", "PEQ"), 1); // given back
    EXPECT_TRUE(store.HasFreePB("G", "c1", "PEQ", 2));
}

TEST(VirtualBandStoreTest, FreePoolsAreKeptPerGroupCircuitAndType)
{
    HLoggerOutput::Get();
    AvailableVirtualBandStore store;
    store.AddFreePB("G", "c1", "PEQ", 5);
    store.AddFreePB("G", "c1", "HPF", 1);
    store.AddFreePB("G", "c2", "PEQ", 5);
    store.AddFreePB("H", "c1", "PEQ", 6);
    EXPECT_TRUE(store.HasFreePB("G", "c1", "PEQ", 5));
    EXPECT_FALSE(store.HasFreePB("G", "PEQ", "c1", 5)); // circuit before band type
    EXPECT_FALSE(store.RemoveFreePB("G", "c1", "PEQ", 6));
    EXPECT_TRUE(store.RemoveFreePB("G", "c1", "PEQ", 5));
    EXPECT_FALSE(store.HasFreePB("G", "c1", "PEQ", 5));

    store.RemoveFreePBsOfCircuit("G", "c1");
    EXPECT_EQ(store.GetFreePBCount("G", "c1", "HPF"), 0);
    EXPECT_EQ(store.GetFreePBCount("G", "c2", "PEQ"), 1);
    store.RemoveFreePBsOfGroup("G");
    EXPECT_EQ(store.GetFreePBCount("G", "c2", "PEQ"), 0);
    EXPECT_EQ(store.GetFreePBCount("H", "c1", "PEQ"), 1);

    const VenueTest::TraceLogging trace;
    LogDelta added("AvailableVirtualBandStore::AddFreePB: Adding PB to free pool: group=Hcircuit=c3bandType=LPFindex=1",
                   'T');
    store.AddFreePB("H", "c3", "LPF", 1);
    EXPECT_EQ(added.Count(), 1);
    store.Clear();
    EXPECT_EQ(store.GetFreePBCount("H", "c1", "PEQ"), 0);
}

TEST(VirtualBandStoreTest, IncompleteBandsLackOneOfTheListedCircuits)
{
    AvailableVirtualBandStore store;
    store.AddBand(Band("G", "PEQ", 1, {{"a", 1}, {"b", 1}}));
    store.AddBand(Band("G", "PEQ", 2, {{"a", 2}}));
    store.AddBand(Band("G", "PEQ", 3));
    store.AddBand(Band("G", "PEQ", 4, {{"b", 4}, {"a", 4}}));
    struct Case {
        QStringList circuits;
        std::vector<int32_t> incomplete;
    };
    for (const Case& c : {Case{{"a", "b"}, {2, 3}}, Case{{}, {}}, Case{{"a"}, {3}}, Case{{"c"}, {1, 2, 3, 4}}}) {
        SCOPED_TRACE(c.circuits.join(",").toStdString());
        EXPECT_EQ(store.GetIncompleteBands("G", "PEQ", c.circuits), c.incomplete);
    }
    EXPECT_TRUE(store.GetIncompleteBands("G", "HPF", {"a"}).empty());
}

TEST(VirtualBandStoreTest, ThePhysicalBandIndexFollowsAssignments)
{
    EXPECT_EQ(AvailableVirtualBandStore::PBKey("VENUE_GUID", "PEQ", "c1", 3), "VENUE_GUID:PEQ:c1:3");
    EXPECT_EQ(AvailableVirtualBandStore::PBKey("G", "PEQ", "c1", -2), "G:PEQ:c1:-2");

    AvailableVirtualBandStore store;
    store.AddBand(Band("G", "PEQ", 2, {{"a", 5}, {"b", 6}}));
    EXPECT_EQ(store.FindVBForPB("G", "PEQ", "a", 5), 2);
    EXPECT_EQ(store.FindVBForPB("G", "PEQ", "b", 6), 2);
    EXPECT_FALSE(store.FindVBForPB("G", "HPF", "a", 5));

    // Moving a circuit to another physical band moves its entry.
    EXPECT_TRUE(store.SetAssignment("G", "PEQ", 2, {"a", 7}));
    EXPECT_FALSE(store.FindVBForPB("G", "PEQ", "a", 5));
    EXPECT_EQ(store.FindVBForPB("G", "PEQ", "a", 7), 2);
    EXPECT_EQ(Circuits(*store.FindBand("G", "PEQ", 2)), "a:7 b:6 ");
    EXPECT_FALSE(store.SetAssignment("G", "PEQ", 3, {"a", 1}));

    // A peer takes b's band: it leaves the available band, which keeps its number.
    EXPECT_FALSE(store.RemovePBFromAvailableBand("G", "PEQ", "b", 7));
    EXPECT_TRUE(store.RemovePBFromAvailableBand("G", "PEQ", "b", 6));
    EXPECT_EQ(Circuits(*store.FindBand("G", "PEQ", 2)), "a:7 ");
    EXPECT_FALSE(store.FindVBForPB("G", "PEQ", "b", 6));
    EXPECT_FALSE(store.RemovePBFromAvailableBand("G", "PEQ", "b", 6));

    EXPECT_TRUE(store.RemoveAssignment("G", "PEQ", 2, "a"));
    EXPECT_FALSE(store.FindVBForPB("G", "PEQ", "a", 7));
    EXPECT_FALSE(store.RemoveAssignment("G", "PEQ", 2, "a"));

    store.AddBand(Band("G", "PEQ", 4, {{"a", 1}}));
    ASSERT_TRUE(store.TakeBand("G", "PEQ", 4));
    EXPECT_FALSE(store.FindVBForPB("G", "PEQ", "a", 1));
}

// A user group's band holds a circuit per speaker and is looked up, not searched, past a few:
// growing, thinning from the front, the middle and the back, and growing again, the band keeps
// its order, one assignment per circuit, and every lookup agrees with a plain list beside it.
template <typename Store>
void FollowABandThatGrowsAndShrinks(Store& store)
{
    std::vector<PBAssignment> model;
    const auto id = [](int i) { return QString("c%1").arg(i); };
    const auto check = [&](const std::string& step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(Circuits(*store.FindBand("U", "PEQ", 1)), Circuits(Band("U", "PEQ", 1, model)));
        for (int i = 0; i < 70; ++i) {
            const auto inModel =
                std::find_if(model.begin(), model.end(), [&](const PBAssignment& a) { return a.circuitId == id(i); });
            const bool held = inModel != model.end();
            // A circuit the band lacks makes it incomplete; one it holds does not.
            EXPECT_EQ(store.GetIncompleteBands("U", "PEQ", {id(i)}).empty(), held) << i;
            const PBAssignment* peeked = store.PeekAssignment("U", "PEQ", 1, id(i));
            ASSERT_EQ(peeked != nullptr, held) << i;
            if (held) {
                EXPECT_EQ(peeked->physicalIndex, inModel->physicalIndex) << i;
            }
        }
    };
    const auto set = [&](int i, int32_t physical) {
        ASSERT_TRUE(store.SetAssignment("U", "PEQ", 1, {id(i), physical}));
        const auto found =
            std::find_if(model.begin(), model.end(), [&](const PBAssignment& a) { return a.circuitId == id(i); });
        if (found == model.end())
            model.push_back({id(i), physical});
        else
            found->physicalIndex = physical;
    };
    const auto remove = [&](int i) {
        const auto found =
            std::find_if(model.begin(), model.end(), [&](const PBAssignment& a) { return a.circuitId == id(i); });
        EXPECT_EQ(store.RemoveAssignment("U", "PEQ", 1, id(i)), found != model.end()) << i;
        if (found != model.end())
            model.erase(found);
    };

    store.AddBand(Band("U", "PEQ", 1, {{id(0), 1}, {id(1), 1}}));
    model = {{id(0), 1}, {id(1), 1}};
    for (int i = 2; i < 40; ++i)
        set(i, 1);
    check("grown past the lookup");
    set(7, 3); // in place
    set(33, 4);
    check("moved in place");
    for (int i : {0, 1, 20, 21, 22, 39, 38, 5, 5, 69})
        remove(i);
    check("thinned from the front, the middle and the back");
    for (int i = 2; i < 40; ++i)
        if (i % 3 != 0)
            remove(i);
    check("thinned below the lookup");
    for (int i = 40; i < 70; ++i)
        set(i, 2);
    set(3, 9);
    check("grown again");
    // A whole band stored over it, holding as many, is looked up from the start.
    std::vector<PBAssignment> replaced;
    for (int i = 69; i >= 30; --i)
        replaced.push_back({id(i), 5});
    store.AddBand(Band("U", "PEQ", 1, replaced));
    model = replaced;
    remove(50);
    set(10, 6);
    check("stored anew");
}

// The allocated store read and written as the walk above reads and writes the available one.
struct AllocatedLikeAvailable : AllocatedVirtualBandStore {
    void AddBand(const VirtualBand& band) { AllocatedVirtualBandStore::AddBand(band, false); }
    // The allocated store has no incomplete-band query; the band itself answers.
    std::vector<int32_t> GetIncompleteBands(const QString& group, const QString& type,
                                            const QStringList& circuits) const
    {
        std::vector<int32_t> incomplete;
        for (const VirtualBand& band : GetBands(group, type)) {
            const bool lacksOne = std::any_of(circuits.begin(), circuits.end(), [&](const QString& circuit) {
                return std::none_of(band.assignments.begin(), band.assignments.end(),
                                    [&](const PBAssignment& a) { return a.circuitId == circuit; });
            });
            if (lacksOne)
                incomplete.push_back(band.vbNumber);
        }
        return incomplete;
    }
};

TEST(VirtualBandStoreTest, ABandOfManyCircuitsKeepsItsOrderAndLookups)
{
    AvailableVirtualBandStore available;
    FollowABandThatGrowsAndShrinks(available);
    // The physical-band index followed every move.
    const VirtualBand band = *available.FindBand("U", "PEQ", 1);
    for (const PBAssignment& a : band.assignments)
        EXPECT_EQ(available.FindVBForPB("U", "PEQ", a.circuitId, a.physicalIndex), 1) << a.circuitId.toStdString();
    EXPECT_FALSE(available.FindVBForPB("U", "PEQ", "c50", 5));
    EXPECT_TRUE(available.RemovePBFromAvailableBand("U", "PEQ", "c31", 5));
    EXPECT_FALSE(available.RemovePBFromAvailableBand("U", "PEQ", "c32", 4)); // held at 5
    EXPECT_TRUE(available.GetIncompleteBands("U", "PEQ", {"c32"}).empty());
    EXPECT_EQ(available.GetIncompleteBands("U", "PEQ", {"c31"}), std::vector<int32_t>{1});

    AllocatedLikeAvailable allocated;
    Recorder recorder;
    allocated.AddListener(&recorder);
    FollowABandThatGrowsAndShrinks(allocated);
    // Told with the stored band as it stood after each change.
    EXPECT_EQ(recorder.events.back(), "set U/PEQ/1 c10 -> " + Circuits(*allocated.FindBand("U", "PEQ", 1)));
}

// Removing many physical bands at once leaves the store as removing them one by one does: the
// same answers, the same bands in the same order, the same index and lookups, over seeded rounds
// of bands either side of the size where a band starts to be looked up by circuit.
TEST(VirtualBandStoreTest, PhysicalBandsRemovedTogetherAsOneByOne)
{
    std::mt19937 random(144);
    const auto roll = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        AvailableVirtualBandStore single, together;
        // Bands 1..4 of up to 40 circuits.
        const int bands = AddAlikeRandomBands(roll, 4, 1, single, together);
        // Held ones, wrong indices, unknown circuits, and some twice.
        std::vector<PBAssignment> removals;
        const int count = roll(60);
        for (int i = 0; i < count; ++i) {
            const int c = roll(45);
            const int vb = 1 + roll(bands);
            removals.push_back({CircuitName(c), roll(5) == 0 ? 9 : vb + c % 3});
            if (roll(8) == 0)
                removals.push_back(removals.back());
        }

        std::vector<bool> expected;
        std::set<int32_t> expectedHolders, holders;
        for (const PBAssignment& r : removals) {
            const std::optional<int32_t> holder = single.FindVBForPB("G", "PEQ", r.circuitId, r.physicalIndex);
            const bool removed = single.RemovePBFromAvailableBand("G", "PEQ", r.circuitId, r.physicalIndex);
            expected.push_back(removed);
            if (removed && holder)
                expectedHolders.insert(*holder);
        }
        EXPECT_EQ(together.RemovePBsFromAvailableBands("G", "PEQ", removals, holders), expected);
        EXPECT_EQ(holders, expectedHolders);
        EXPECT_EQ(together.TakeChanges().groups, single.TakeChanges().groups);
        for (int vb = 1; vb <= bands; ++vb) {
            const VirtualBand kept = *single.FindBand("G", "PEQ", vb);
            EXPECT_EQ(Circuits(*together.FindBand("G", "PEQ", vb)), Circuits(kept)) << vb;
            for (int c = 0; c < 45; ++c) {
                const PBAssignment* a = single.PeekAssignment("G", "PEQ", vb, CircuitName(c));
                const PBAssignment* b = together.PeekAssignment("G", "PEQ", vb, CircuitName(c));
                ASSERT_EQ(a == nullptr, b == nullptr) << vb << " " << c;
                if (a) {
                    EXPECT_EQ(a->physicalIndex, b->physicalIndex);
                }
                for (int pb = 1; pb <= 9; ++pb)
                    EXPECT_EQ(together.FindVBForPB("G", "PEQ", CircuitName(c), pb),
                              single.FindVBForPB("G", "PEQ", CircuitName(c), pb));
            }
            EXPECT_EQ(together.GetIncompleteBands("G", "PEQ", {CircuitName(0), CircuitName(7)}),
                      single.GetIncompleteBands("G", "PEQ", {CircuitName(0), CircuitName(7)}));
        }
        // Both go on the same way: an assignment appended and one removed after.
        const QString leaving = CircuitName(roll(45));
        for (AvailableVirtualBandStore* store : {&single, &together}) {
            store->SetAssignment("G", "PEQ", 1, {CircuitName(50), 4});
            store->RemoveAssignment("G", "PEQ", 1, leaving);
        }
        EXPECT_EQ(Circuits(*together.FindBand("G", "PEQ", 1)), Circuits(*single.FindBand("G", "PEQ", 1)));
        EXPECT_NE(together.PeekAssignment("G", "PEQ", 1, CircuitName(50)), nullptr);
    }
}

TEST(VirtualBandStoreTest, ACircuitsSharesSetTogetherAsOneByOne)
{
    std::mt19937 random(138);
    const auto roll = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        AvailableVirtualBandStore single, together;
        // Bands 1..6 of up to 40 circuits (past the few a band searches without its lookup).
        const int bands = AddAlikeRandomBands(roll, 6, 0, single, together);
        // One circuit, new to some bands and held by others, in bands stored and not (VB# 9), some twice.
        const QString joining = CircuitName(roll(45));
        std::vector<std::pair<int32_t, int32_t>> shares;
        const int count = roll(8);
        for (int i = 0; i < count; ++i) {
            shares.emplace_back(roll(5) == 0 ? 9 : 1 + roll(bands), 1 + roll(12));
            if (roll(6) == 0)
                shares.push_back(shares.back());
        }

        std::size_t expected = 0;
        for (const auto& [vb, pb] : shares)
            expected += single.SetAssignment("G", "PEQ", vb, {joining, pb});
        EXPECT_EQ(together.SetAssignments("G", "PEQ", joining, shares), expected);
        EXPECT_EQ(together.TakeChanges().groups, single.TakeChanges().groups);
        for (int vb = 1; vb <= bands; ++vb) {
            EXPECT_EQ(Circuits(*together.FindBand("G", "PEQ", vb)), Circuits(*single.FindBand("G", "PEQ", vb))) << vb;
            for (int c = 0; c < 45; ++c)
                for (int pb = 1; pb <= 14; ++pb)
                    EXPECT_EQ(together.FindVBForPB("G", "PEQ", CircuitName(c), pb),
                              single.FindVBForPB("G", "PEQ", CircuitName(c), pb))
                        << vb << " " << c << " " << pb;
        }
        EXPECT_FALSE(together.FindBand("G", "PEQ", 9));
        // Both go on the same way: the circuit leaves a band, another joins it.
        for (AvailableVirtualBandStore* store : {&single, &together}) {
            store->RemoveAssignment("G", "PEQ", 1, joining);
            store->SetAssignment("G", "PEQ", 1, {CircuitName(50), 4});
        }
        EXPECT_EQ(Circuits(*together.FindBand("G", "PEQ", 1)), Circuits(*single.FindBand("G", "PEQ", 1)));
        EXPECT_EQ(together.FindVBForPB("G", "PEQ", CircuitName(50), 4), 1);
    }
    // Nothing to set, or no such group or type: nothing changes.
    AvailableVirtualBandStore store;
    store.AddBand(Band("G", "PEQ", 1));
    store.TakeChanges();
    EXPECT_EQ(store.SetAssignments("G", "PEQ", "c1", {}), 0u);
    EXPECT_EQ(store.SetAssignments("H", "PEQ", "c1", {{1, 1}}), 0u);
    EXPECT_EQ(store.SetAssignments("G", "HPF", "c1", {{1, 1}}), 0u);
    EXPECT_TRUE(store.TakeChanges().groups.isEmpty());
    EXPECT_FALSE(store.FindVBForPB("H", "PEQ", "c1", 1));
}

TEST(VirtualBandStoreTest, AStaleIndexEntryAfterRemoveAllChangesNothing)
{
    AvailableVirtualBandStore store;
    store.AddBand(Band("G", "PEQ", 1, {{"a", 3}}));
    store.AddBand(Band("G", "HPF", 1, {{"a", 1}}));
    store.RemoveAllBands("G", "PEQ");
    // The index forgets the bands removed, and only them; a removal finds nothing and changes nothing.
    EXPECT_FALSE(store.FindVBForPB("G", "PEQ", "a", 3));
    EXPECT_EQ(store.FindVBForPB("G", "HPF", "a", 1), 1);
    EXPECT_FALSE(store.RemovePBFromAvailableBand("G", "PEQ", "a", 3));
    EXPECT_FALSE(store.FindVBForPB("G", "PEQ", "a", 3));
    store.RemoveAllBands("G", "HPF");
    EXPECT_FALSE(store.FindVBForPB("G", "HPF", "a", 1));

    // A band stored again under that number without the physical band is left as it is.
    store.AddBand(Band("G", "PEQ", 1, {{"b", 3}}));
    EXPECT_FALSE(store.RemovePBFromAvailableBand("G", "PEQ", "a", 3));
    EXPECT_EQ(Circuits(*store.FindBand("G", "PEQ", 1)), "b:3 ");
    store.Clear();
    EXPECT_EQ(store.FindVBForPB("G", "PEQ", "b", 3), 1);
    EXPECT_TRUE(store.GetGroupIds().isEmpty());
}

} // namespace

// Both stores edit assignments through one path: the same edits leave the same shares, and each
// marks the group changed for an edit that happened and for no other.
template <typename Store>
std::vector<std::string> EditAssignments(Store& store)
{
    struct Edit {
        bool set;
        int32_t vb;
        const char* circuit;
        int32_t index;
    };
    const Edit edits[] = {
        {true, 1, "a", 4},  // appended
        {true, 1, "b", 5},  // appended
        {true, 1, "a", 6},  // replaced in place
        {true, 9, "a", 1},  // no such band
        {false, 1, "c", 0}, // no such share
        {false, 1, "a", 0}, // removed
        {false, 9, "b", 0}, // no such band
    };
    std::vector<std::string> trace;
    store.TakeChanges();
    for (const Edit& edit : edits) {
        const bool done = edit.set ? store.SetAssignment("G", "PEQ", edit.vb, {edit.circuit, edit.index})
                                   : store.RemoveAssignment("G", "PEQ", edit.vb, edit.circuit);
        const auto changes = store.TakeChanges();
        trace.push_back(std::string(done ? "done " : "refused ") + (changes.groups.contains("G") ? "changed " : "") +
                        Circuits(*store.FindBand("G", "PEQ", 1)));
    }
    return trace;
}

TEST(VirtualBandStoreTest, BothStoresEditAssignmentsAlike)
{
    const std::vector<std::string> expected = {
        "done changed a:4 ", "done changed a:4 b:5 ", "done changed a:6 b:5 ", "refused a:6 b:5 ",
        "refused a:6 b:5 ",  "done changed b:5 ",     "refused b:5 ",
    };
    AllocatedVirtualBandStore allocated;
    allocated.AddBand(Band("G", "PEQ", 1), false);
    Recorder recorder(&allocated);
    allocated.AddListener(&recorder);
    EXPECT_EQ(EditAssignments(allocated), expected);
    // Only the edits that happened were told.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"set G/PEQ/1 a -> a:4 ", "set G/PEQ/1 b -> a:4 b:5 ",
                                                         "set G/PEQ/1 a -> a:6 b:5 ", "unset G/PEQ/1 a -> b:5 "}));

    AvailableVirtualBandStore available;
    available.AddBand(Band("G", "PEQ", 1));
    EXPECT_EQ(EditAssignments(available), expected);
    // The physical-band index followed: a's old and last entries are gone, b's stays.
    EXPECT_FALSE(available.FindVBForPB("G", "PEQ", "a", 4));
    EXPECT_FALSE(available.FindVBForPB("G", "PEQ", "a", 6));
    EXPECT_EQ(available.FindVBForPB("G", "PEQ", "b", 5), 1);
}

// Each band's revision, as both stores hand it out: 0 when the band is not there.
template <class Store>
uint64_t RevisionOf(const Store& store, const QString& group, const QString& type, int32_t vb)
{
    uint64_t found = 0;
    store.VisitBandRevisions(group, type, [&](const VirtualBand& band, uint64_t revision) {
        if (band.vbNumber == vb)
            found = revision;
    });
    return found;
}

// A rescan passes over a band whose revision is as it last read: every change of the band must
// give it a new one, and nothing else may, not even a change of its neighbours or its pool.
TEST(VirtualBandStoreTest, EveryChangeOfABandAndNothingElseGivesItANewRevision)
{
    struct Case {
        const char* what;
        std::function<bool(AllocatedVirtualBandStore&, AvailableVirtualBandStore&)> act;
        bool allocatedChanges; // band G/PEQ/1 of the allocated store
        bool availableChanges; // band G/PEQ/1 of the available store
    };
    using Allocated = AllocatedVirtualBandStore;
    using Available = AvailableVirtualBandStore;
    const Case cases[] = {
        {"allocated: stored again, alike",
         [](Allocated& a, Available&) {
             a.AddBand(Band("G", "PEQ", 1, {{"a", 1}, {"b", 1}}), false);
             return true;
         },
         true, false},
        {"allocated: a circuit added",
         [](Allocated& a, Available&) {
             return a.SetAssignment("G", "PEQ", 1, {"c", 1});
         },
         true, false},
        {"allocated: a circuit's band replaced",
         [](Allocated& a, Available&) {
             return a.SetAssignment("G", "PEQ", 1, {"a", 7});
         },
         true, false},
        {"allocated: a circuit removed",
         [](Allocated& a, Available&) { return a.RemoveAssignment("G", "PEQ", 1, "b"); }, true, false},
        {"allocated: its parent renumbered",
         [](Allocated& a, Available&) { return a.SetParentVBNumber("G", "PEQ", 1, 3); }, true, false},
        {"allocated: removed and stored again",
         [](Allocated& a, Available&) {
             return a.RemoveBand("G", "PEQ", 1).has_value() &&
                    (a.AddBand(Band("G", "PEQ", 1, {{"a", 1}, {"b", 1}}), false), true);
         },
         true, false},
        {"available: stored again, alike",
         [](Allocated&, Available& v) {
             v.AddBand(Band("G", "PEQ", 1, {{"a", 2}, {"b", 2}}));
             return true;
         },
         false, true},
        {"available: a circuit added",
         [](Allocated&, Available& v) {
             return v.SetAssignment("G", "PEQ", 1, {"c", 2});
         },
         false, true},
        {"available: shares of a circuit set together",
         [](Allocated&, Available& v) {
             return v.SetAssignments("G", "PEQ", "c", {{1, 2}, {2, 3}}) == 2;
         },
         false, true},
        {"available: a circuit removed",
         [](Allocated&, Available& v) { return v.RemoveAssignment("G", "PEQ", 1, "a"); }, false, true},
        {"available: a physical band taken out",
         [](Allocated&, Available& v) { return v.RemovePBFromAvailableBand("G", "PEQ", "b", 2); }, false, true},
        {"available: physical bands taken out together",
         [](Allocated&, Available& v) {
             std::set<int32_t> holders;
             return v.RemovePBsFromAvailableBands("G", "PEQ", {{"a", 2}}, holders) == std::vector<bool>{true};
         },
         false, true},
        {"available: taken and stored again",
         [](Allocated&, Available& v) {
             const auto band = v.TakeBand("G", "PEQ", 1);
             return band && (v.AddBand(*band), true);
         },
         false, true},
        // Nothing of the band changes.
        {"another band of the group changed",
         [](Allocated& a, Available& v) {
             return a.SetAssignment("G", "PEQ", 2, {"z", 4}) && v.SetAssignment("G", "PEQ", 2, {"z", 5}) &&
                    v.RemoveAssignment("G", "PEQ", 2, "z");
         },
         false, false},
        {"another group's band of the number changed",
         [](Allocated& a, Available& v) {
             return a.SetAssignment("H", "PEQ", 1, {"a", 4}) && v.SetAssignment("H", "PEQ", 1, {"a", 5});
         },
         false, false},
        {"the free pool used",
         [](Allocated&, Available& v) {
             v.AddFreePB("G", "a", "PEQ", 9);
             return v.TakeFreePB("G", "a", "PEQ") == 9 &&
                    (v.AddFreePB("G", "b", "PEQ", 8), v.RemoveFreePB("G", "b", "PEQ", 8));
         },
         false, false},
        {"changes refused",
         [](Allocated& a, Available& v) {
             return !a.RemoveAssignment("G", "PEQ", 1, "zz") && !v.RemoveAssignment("G", "PEQ", 1, "zz") &&
                    !v.RemovePBFromAvailableBand("G", "PEQ", "a", 9) && !a.SetAssignment("G", "PEQ", 9, {"a", 1}) &&
                    !a.SetParentVBNumber("G", "PEQ", 9, 1);
         },
         false, false},
        {"read",
         [](Allocated& a, Available& v) {
             return a.FindBand("G", "PEQ", 1) && !v.GetBands("G", "PEQ").empty() &&
                    v.PeekAssignment("G", "PEQ", 1, "a") && v.FindVBForPB("G", "PEQ", "a", 2) == 1;
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Allocated allocated;
        Available available;
        allocated.AddBand(Band("G", "PEQ", 1, {{"a", 1}, {"b", 1}}), false);
        allocated.AddBand(Band("G", "PEQ", 2, {{"a", 3}}), false);
        allocated.AddBand(Band("H", "PEQ", 1, {{"a", 3}}), false);
        available.AddBand(Band("G", "PEQ", 1, {{"a", 2}, {"b", 2}}));
        available.AddBand(Band("G", "PEQ", 2, {{"a", 4}}));
        available.AddBand(Band("H", "PEQ", 1, {{"b", 4}}));
        const uint64_t allocatedBefore = RevisionOf(allocated, "G", "PEQ", 1);
        const uint64_t availableBefore = RevisionOf(available, "G", "PEQ", 1);
        ASSERT_NE(allocatedBefore, 0u);
        ASSERT_NE(availableBefore, 0u);
        ASSERT_NE(allocatedBefore, availableBefore);

        ASSERT_TRUE(c.act(allocated, available));
        const uint64_t allocatedAfter = RevisionOf(allocated, "G", "PEQ", 1);
        const uint64_t availableAfter = RevisionOf(available, "G", "PEQ", 1);
        ASSERT_NE(allocatedAfter, 0u);
        ASSERT_NE(availableAfter, 0u);
        EXPECT_EQ(allocatedAfter != allocatedBefore, c.allocatedChanges);
        EXPECT_EQ(availableAfter != availableBefore, c.availableChanges);
        // A new revision is new across both stores.
        EXPECT_NE(allocatedAfter, availableAfter);
    }
}
