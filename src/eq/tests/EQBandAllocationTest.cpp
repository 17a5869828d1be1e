// The EQ band allocation service on the real venue abstract layer and venue executor with real
// simulated loudspeakers: the group hierarchy (children, parents, peers, circuits), the level
// cache, the band accessors, clearing all state, and the state summary. Each case runs twice in a
// process of its own (see venueservicesfixture.h).
#include "eqbandallocationservice.h"
#include "eqbandparametertables.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "venue/VenueDataModel/vdmutils.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

// Flattens the groups to "id:Level " in the order given, with a space after each, so one string
// comparison checks ids, levels and order together. An empty list gives "", and expected strings
// need the trailing space.
std::string Text(const std::vector<GroupRef>& groups)
{
    std::string text;
    for (const GroupRef& group : groups)
        text += group.groupId.toStdString() + ":" + GroupLevelToString(group.level).toStdString() + " ";
    return text;
}

// Keeps the order of the input, so comparing the result checks the sorting of the bands as well as
// which ones are there.
std::vector<int32_t> Numbers(const std::vector<VirtualBand>& bands)
{
    std::vector<int32_t> numbers;
    for (const VirtualBand& band : bands)
        numbers.push_back(band.vbNumber);
    return numbers;
}

// Builds a band without assignments, which is enough for cases that look only at types, numbers
// and flags.
VirtualBand Band(const QString& group, const QString& type, int32_t vb, bool allocated, bool readOnly = false)
{
    VirtualBand band;
    band.groupId = group;
    band.bandType = type;
    band.vbNumber = vb;
    band.isAllocated = allocated;
    band.isReadOnly = readOnly;
    // A read-only band is a copy of a band held by another group, so it names that parent. Here
    // the parent is the venue and the number there equals the band's own.
    if (readOnly) {
        band.parentGroupId = QStringLiteral("VENUE_GUID");
        band.parentVBNumber = vb;
    }
    return band;
}

// Counts what the save service would hear.
class Counter : public IAllocatedVirtualBandStoreListener {
public:
    void OnBandAdded(const VirtualBand&, bool) override { ++calls; }
    void OnBandRemoved(const VirtualBand&) override { ++calls; }
    void OnAllBandsRemoved(const QString&, const QString&) override { ++calls; }
    void OnAssignmentSet(const VirtualBand&, const PBAssignment&) override { ++calls; }
    void OnAssignmentRemoved(const VirtualBand&, const QString&) override { ++calls; }
    // One total over all five callbacks. Adding bands raises it too, so a case compares it with an
    // earlier reading and not with zero.
    int calls = 0;
};

// Cases call Venue() themselves instead of getting it from a SetUp, because some of them need to
// start with no groups at all.
class EQBandAllocationTest : public VenueServicesWithEQFixture {
protected:
    // G1: P1 (MAINS S1, S2; SUBS S3), P2 (MAINS S4). G2: P3 (empty). User groups U2 {S1, S4},
    // U1 {S2}.
    void Venue()
    {
        g1 = MakeGroup("G1");
        g2 = MakeGroup("G2");
        p1 = AddPosition(g1, "P1");
        p2 = AddPosition(g1, "P2");
        p3 = AddPosition(g2, "P3");
        s1 = AddSpeaker(p1, "S1", "One");
        s2 = AddSpeaker(p1, "S2", "Two");
        // S3 names its section explicitly to land in SUBS. The other three end up in MAINS, so P1
        // has two sections and P2 has one.
        s3 = p1->AddSpeaker("S3", SectionType::SUBS, "POINT-MODEL-A", "Three", false);
        s4 = AddSpeaker(p2, "S4", "Four");
        // U2 is made before U1 on purpose: children are expected in creation order (U2, U1) and
        // peers in sorted order (U1, U2), so the two orders can be told apart.
        u2 = MakeUserGroup("U2", "Front fills");
        u2->AddSpeaker(s1, true, false);
        u2->AddSpeaker(s4, true, false);
        u1 = MakeUserGroup("U1", "Delays");
        u1->AddSpeaker(s2, true, false);
    }

    // These are filled by Venue(), so a case that does not call it must not use them.
    VALSystemGroupPtr g1, g2;
    VALPositionPtr p1, p2, p3;
    VALSpeakerPtr s1, s2, s3, s4;
    VALUserGroupPtr u1, u2;
};

// The order is not purely depth first: the venue lists its system groups together, then the
// positions, each followed at once by its sections, then the user groups. Only sections that hold
// speakers appear, so P2 has no P2_SUBS.
TEST_F(EQBandAllocationTest, ChildrenComeInHierarchyOrder)
{
    Venue();
    struct Case {
        const char* id;
        GroupLevel level;
        const char* children;
    };
    for (const Case& c : {
             Case{"VENUE_GUID", GroupLevel::Venue,
                  "G1:SystemGroup G2:SystemGroup P1:Position P1_MAINS:Section P1_SUBS:Section P2:Position "
                  "P2_MAINS:Section P3:Position U2:UserGroup U1:UserGroup "},
             Case{"G1", GroupLevel::SystemGroup,
                  "P1:Position P1_MAINS:Section P1_SUBS:Section P2:Position P2_MAINS:Section "},
             Case{"P2", GroupLevel::Position, "P2_MAINS:Section "}, // MAINS only
             Case{"P3", GroupLevel::Position, ""},
             Case{"P1_MAINS", GroupLevel::Section, ""},
             Case{"U1", GroupLevel::UserGroup, ""},
             Case{"S1", GroupLevel::Circuit, ""},
         }) {
        SCOPED_TRACE(c.id);
        // Counts from here on, so it has to exist before the call. A known group without children,
        // such as P3, is a normal answer and must not warn, unlike an unknown id.
        LogDelta warned("EQBandAllocationService::GetChildGroups", 'W');
        EXPECT_EQ(Text(eq().GetChildGroups(c.id, c.level)), c.children);
        EXPECT_EQ(warned.Count(), 0);
    }
    // The logger joins message and id without a space, which is why G9 follows "found" directly.
    LogDelta unknown("EQBandAllocationService::GetChildGroups: SystemGroup not foundG9", 'W');
    EXPECT_TRUE(eq().GetChildGroups("G9", GroupLevel::SystemGroup).empty());
    EXPECT_EQ(unknown.Count(), 1);
}

// A section id is resolved through the position and the section type around its underscore. When
// either part fails, the position and system group drop out and only the venue is left. The venue
// itself and a circuit have no parents.
TEST_F(EQBandAllocationTest, ParentsAreNearestFirstAndEndWithTheVenue)
{
    Venue();
    struct Case {
        const char* id;
        GroupLevel level;
        const char* parents;
    };
    for (const Case& c : {
             Case{"P1_SUBS", GroupLevel::Section, "P1:Position G1:SystemGroup VENUE_GUID:Venue "},
             Case{"P1", GroupLevel::Position, "G1:SystemGroup VENUE_GUID:Venue "},
             Case{"G2", GroupLevel::SystemGroup, "VENUE_GUID:Venue "},
             Case{"U1", GroupLevel::UserGroup, "VENUE_GUID:Venue "},
             Case{"P1", GroupLevel::Section, "VENUE_GUID:Venue "},       // no underscore
             Case{"P1_FILLS", GroupLevel::Section, "VENUE_GUID:Venue "}, // no such section type
             Case{"P9_MAINS", GroupLevel::Section, "VENUE_GUID:Venue "},
             Case{"VENUE_GUID", GroupLevel::Venue, ""},
             Case{"S1", GroupLevel::Circuit, ""},
         }) {
        SCOPED_TRACE(std::string(c.id) + " " + GroupLevelToString(c.level).toStdString());
        EXPECT_EQ(Text(eq().GetParentGroups(c.id, c.level)), c.parents);
    }
}

TEST_F(EQBandAllocationTest, PeersAreParentsAndGroupsSharingACircuitSortedOnce)
{
    Venue();
    u1->AddSpeaker(s1, true, false); // S1 is in both user groups
    struct Case {
        const char* id;
        GroupLevel level;
        // The physical bands whose circuits are looked up, as circuit id and band index. The index
        // does not affect the peers: S1 with 1 and with 2 leads to the same groups.
        std::vector<PBAssignment> band;
        const char* peers;
        int unknownSpeakers;
    };
    // Peers go upwards and sideways, never down: the G1 case uses S4, yet neither P2 nor P2_MAINS
    // is listed, only U2, which shares the circuit, and the venue. The P1 case leaves out P1_MAINS
    // in the same way.
    for (const Case& c : {
             // Two user groups share S1: each once, sorted with the parents.
             Case{"P1",
                  GroupLevel::Position,
                  {{"S1", 1}, {"S2", 1}, {"S1", 2}},
                  "G1:SystemGroup U1:UserGroup U2:UserGroup VENUE_GUID:Venue ",
                  0},
             Case{"P1_MAINS",
                  GroupLevel::Section,
                  {{"S1", 1}, {"S9", 1}},
                  "G1:SystemGroup P1:Position U1:UserGroup U2:UserGroup VENUE_GUID:Venue ",
                  1},
             Case{"G1", GroupLevel::SystemGroup, {{"S4", 3}}, "U2:UserGroup VENUE_GUID:Venue ", 0},
             // A user group: every group of its speakers, never itself.
             Case{"U2",
                  GroupLevel::UserGroup,
                  {{"S1", 1}, {"S4", 1}},
                  "G1:SystemGroup P1:Position P1_MAINS:Section P2:Position P2_MAINS:Section U1:UserGroup "
                  "VENUE_GUID:Venue ",
                  0},
         }) {
        SCOPED_TRACE(c.id);
        LogDelta unknown("EQBandAllocationService::GetPeerGroups: Speaker not foundS9", 'W');
        // The list is sorted by id, so the venue comes last here only because "V" follows "G", "P"
        // and "U". An unknown speaker such as S9 is skipped with one warning, and S1 beside it
        // still brings in its groups.
        EXPECT_EQ(Text(eq().GetPeerGroups(c.id, c.level, c.band)), c.peers);
        EXPECT_EQ(unknown.Count(), c.unknownSpeakers);
    }
}

// GetCircuitsInGroup answers from the venue model alone, while GetCircuitsForGroup keeps just
// those circuits that the registry also holds.
TEST_F(EQBandAllocationTest, CircuitsForAGroupAreTheRegisteredOnes)
{
    Venue();
    struct Case {
        const char* id;
        GroupLevel level;
        QStringList inGroup;
    };
    const std::vector<Case> cases = {
        {"VENUE_GUID", GroupLevel::Venue, {"S1", "S2", "S3", "S4"}},
        {"G1", GroupLevel::SystemGroup, {"S1", "S2", "S3", "S4"}},
        {"P1", GroupLevel::Position, {"S1", "S2", "S3"}},
        {"P1_SUBS", GroupLevel::Section, {"S3"}},
        {"U2", GroupLevel::UserGroup, {"S1", "S4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(eq().GetCircuitsInGroup(c.id, c.level), c.inGroup);
        // None registered yet: all filtered out. The same line of the case before is in first.
        VenueTest::SettleLog();
        // The count is logged without spaces around it, as in "Filtered out4circuits" for the
        // venue. G1 has four circuits too and so logs the very same text.
        LogDelta filtered("EQBAS: [DEBUG] GetCircuitsForGroup: Filtered out" + std::to_string(c.inGroup.size()) +
                              "circuits not in registry (likely being removed)",
                          'D');
        EXPECT_TRUE(eq().GetCircuitsForGroup(c.id, c.level).isEmpty());
        EXPECT_EQ(filtered.Count(), 1);
    }
    // Registered in the order S4, S2, while the result below is S2, S4: the order comes from the
    // group and not from the registry.
    eq().GetCircuitRegistry().AddCircuit("S4");
    eq().GetCircuitRegistry().AddCircuit("S2");
    EXPECT_EQ(eq().GetCircuitsForGroup("G1", GroupLevel::SystemGroup), (QStringList{"S2", "S4"}));
    EXPECT_EQ(eq().GetCircuitsForGroup("P1_MAINS", GroupLevel::Section), QStringList{"S2"});

    // S2 is registered by now, but the circuit level is not a group that can be resolved, so the
    // result is still empty.
    LogDelta none("EQBAS: [DEBUG] GetCircuitsForGroup: Returning0circuits", 'D');
    EXPECT_TRUE(eq().GetCircuitsForGroup("S2", GroupLevel::Circuit).isEmpty());
    EXPECT_EQ(none.Count(), 1);

    struct Warning {
        const char* id;
        GroupLevel level;
        const char* text;
    };
    // The two bad section ids fail at different steps: "P1-MAINS" has no underscore to split at,
    // while "P9_MAINS" splits well but names a position that does not exist.
    for (const Warning& w : {
             Warning{"S2", GroupLevel::Circuit, "EQBandAllocationService::GetCircuitsInGroup: Invalid group level"},
             Warning{"P9_MAINS", GroupLevel::Section,
                     "EQBandAllocationService::GetCircuitsInGroup: Position not found for sectionP9_MAINS"},
             Warning{"P1-MAINS", GroupLevel::Section,
                     "EQBandAllocationService::GetCircuitsInGroup: Invalid section ID formatP1-MAINS"},
             Warning{"U9", GroupLevel::UserGroup, "EQBandAllocationService::GetCircuitsInGroup: UserGroup not foundU9"},
         }) {
        SCOPED_TRACE(w.text);
        LogDelta warned(w.text, 'W');
        EXPECT_TRUE(eq().GetCircuitsInGroup(w.id, w.level).isEmpty());
        EXPECT_EQ(warned.Count(), 1);
    }
}

// No venue is built here: levels are stored and read back without a check against the model, so G1
// can have one although no such group exists.
TEST_F(EQBandAllocationTest, LevelsComeFromTheCacheTheVenueAlone)
{
    LogDelta notCached("EQBandAllocationService: Group level not found in cache for", 'W');
    // The venue is recognised by its id, so it has a level and logs no warning even while the
    // cache is empty. HasGroupLevel reports the cache alone and therefore says false.
    EXPECT_EQ(eq().GetGroupLevel("VENUE_GUID"), GroupLevel::Venue);
    EXPECT_FALSE(eq().HasGroupLevel("VENUE_GUID"));
    EXPECT_EQ(notCached.Count(), 0);
    EXPECT_EQ(eq().GetGroupLevel("G1"), GroupLevel::Unknown);
    EXPECT_EQ(notCached.Count(), 1);
    EXPECT_FALSE(eq().HasGroupLevel("G1")); // asking adds nothing

    eq().SetGroupLevel("VENUE_GUID", GroupLevel::Venue);
    eq().SetGroupLevel("G1", GroupLevel::Position);
    // A second Set for the same group replaces the first, so the level read below is SystemGroup
    // and not Position.
    eq().SetGroupLevel("G1", GroupLevel::SystemGroup);
    EXPECT_TRUE(eq().HasGroupLevel("VENUE_GUID"));
    EXPECT_EQ(eq().GetGroupLevel("G1"), GroupLevel::SystemGroup);

    struct Name {
        int level;
        const char* text;
    };
    // Ties the numeric values 0 to 5 to their names, so a new enumerator put between them would
    // fail here. Other values, negative ones included, give an empty string. The level is an int
    // to allow such values.
    for (const Name& n : {Name{0, "Venue"}, Name{1, "SystemGroup"}, Name{2, "Position"}, Name{3, "Section"},
                          Name{4, "Circuit"}, Name{5, "UserGroup"}, Name{6, ""}, Name{7, ""}, Name{-1, ""}})
        EXPECT_EQ(GroupLevelToString(static_cast<GroupLevel>(n.level)).toStdString(), n.text) << n.level;
}

TEST_F(EQBandAllocationTest, AccessorsMergeSortAndFilterBands)
{
    AllocatedVirtualBandStore& allocated = eq().GetAllocatedBandStore();
    AvailableVirtualBandStore& available = eq().GetAvailableBandStore();
    // Listeners are never removed from the process-wide store: this one lives as long.
    static Counter saveService;
    // The static initialiser runs once per process, so running this body again does not register
    // the listener a second time, which could make the final count rise by more than one. The
    // comma expression only supplies the value true.
    static const bool registered = (allocated.AddListener(&saveService), true);
    ASSERT_TRUE(registered);
    // Numbers go in unsorted and split over both stores, 3, 1, 5 here and 4, 2 below, so the
    // expected 1 to 5 shows that GetAllBands both merges and sorts.
    allocated.AddBand(Band("P1", "PEQ", 3, true), false);
    allocated.AddBand(Band("P1", "PEQ", 1, true, true), false);
    allocated.AddBand(Band("P1", "LPF", 1, true), false);
    allocated.AddBand(Band("P1", "HPF", 1, true), false);
    allocated.AddBand(Band("P1", "PEQ", 5, true), false);
    available.AddBand(Band("P1", "PEQ", 4, false));
    available.AddBand(Band("P1", "PEQ", 2, false));

    EXPECT_EQ(Numbers(eq().GetAllBands("P1", "PEQ")), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    const std::vector<VirtualBand> all = eq().GetAllocatedBandsAllTypes("P1");
    std::string order;
    for (const VirtualBand& band : all)
        order += band.bandType.toStdString() + std::to_string(band.vbNumber) + " ";
    // Types come as PEQ, HPF, LPF, which is neither alphabetical nor the order of adding (LPF went
    // in before HPF). Within a type the numbers ascend.
    EXPECT_EQ(order, "PEQ1 PEQ3 PEQ5 HPF1 LPF1 ");
    // Band 1 is allocated but read-only, so it is left out.
    EXPECT_EQ(Numbers(eq().GetAllocatedReadWriteBands("P1", "PEQ")), (std::vector<int32_t>{3, 5}));
    EXPECT_TRUE(eq().GetAllBands("P1", "peq").empty()); // exact band types

    // Puts something in the registry and the level cache too, so that the checks after the clear
    // cover every kind of state filled here.
    eq().GetCircuitRegistry().AddCircuit("S1");
    eq().SetGroupLevel("P1", GroupLevel::Position);
    // Read after the bands were added, so the comparison below sees only what the clear itself
    // reports.
    const int told = saveService.calls;
    eq().ClearAllState();
    EXPECT_EQ(saveService.calls, told); // the saved bands stay in the venue model
    EXPECT_TRUE(eq().GetAllBands("P1", "PEQ").empty());
    EXPECT_TRUE(eq().GetAllocatedBandsAllTypes("P1").empty());
    EXPECT_TRUE(allocated.GetGroupIds().isEmpty());
    EXPECT_TRUE(available.GetGroupIds().isEmpty());
    EXPECT_EQ(eq().GetCircuitRegistry().GetCircuit("S1"), nullptr);
    EXPECT_FALSE(eq().HasGroupLevel("P1"));
    EXPECT_EQ(eq().GetGroupLevel("P1"), GroupLevel::Unknown);
    // Still registered after the clear.
    allocated.AddBand(Band("P1", "PEQ", 1, true), false);
    EXPECT_EQ(saveService.calls, told + 1);
}

TEST_F(EQBandAllocationTest, TheSummaryShowsEachGroupsCounts)
{
    {
        // Lines logged earlier reach the capture first, so that only the summary's are counted.
        VenueTest::SettleLog();
        // Matches the prefix shared by all lines of the summary, so it counts the whole output.
        // The more exact texts count single lines within it.
        LogDelta lines("EQBAS:", 'D');
        LogDelta empty("EQBAS: No groups with virtual bands", 'D');
        eq().DebugPrintStateSummary();
        // The line about having no groups is one of the three, which leaves two that do not depend
        // on any group.
        EXPECT_EQ(lines.Count(), 3);
        EXPECT_EQ(empty.Count(), 1);
    }
    Venue();
    eq().SetGroupLevel("P1", GroupLevel::Position);
    eq().SetGroupLevel("P1_MAINS", GroupLevel::Section);
    AllocatedVirtualBandStore& allocated = eq().GetAllocatedBandStore();
    allocated.AddBand(Band("P1", "PEQ", 1, true, true), false);
    allocated.AddBand(Band("P1", "PEQ", 2, true), false);
    allocated.AddBand(Band("P1", "PEQ", 3, true), false);
    // Numbers 4 to 24 inclusive make 21 bands, the "21avail" expected for P1.
    for (int32_t vb = 4; vb <= 24; ++vb)
        eq().GetAvailableBandStore().AddBand(Band("P1", "PEQ", vb, false));
    eq().GetAvailableBandStore().AddBand(Band("P1", "HPF", 1, false));
    allocated.AddBand(Band("P1_MAINS", "LPF", 1, true), false);

    VenueTest::SettleLog();
    LogDelta lines("EQBAS:", 'D');
    // Read-only bands are included in the allocated count: bands 1 to 3 give "3alloc", of which
    // band 1 is the "1RO". Types without bands are still shown, with zeros.
    LogDelta position("EQBAS:PosPosition P1| PEQ:3alloc(1RO),21avail| HPF:0alloc(0RO),1avail| LPF:0alloc(0RO),0avail",
                      'D');
    LogDelta section(
        "EQBAS:UnknownPosition P1 MAINS| PEQ:0alloc(0RO),0avail| HPF:0alloc(0RO),0avail| LPF:1alloc(0RO),0avail", 'D');
    eq().DebugPrintStateSummary();
    EXPECT_EQ(position.Count(), 1);
    EXPECT_EQ(section.Count(), 1);
    // Two group lines plus the same two lines that do not depend on groups. G1, G2 and the others
    // hold no bands and get no line.
    EXPECT_EQ(lines.Count(), 4);
}

TEST_F(EQBandAllocationTest, GroupNamesAndTheirPaths)
{
    Venue();
    struct Case {
        const char* id;
        GroupLevel level;
        const char* name;
    };
    // The venue's name ignores the id, a section's name is its position's name plus the section
    // type, and a user group shows its own name instead of its id.
    for (const Case& c :
         {Case{"anything", GroupLevel::Venue, "Venue"}, Case{"G1", GroupLevel::SystemGroup, "Group G1"},
          Case{"P1", GroupLevel::Position, "Position P1"}, Case{"P1_SUBS", GroupLevel::Section, "Position P1 SUBS"},
          Case{"U2", GroupLevel::UserGroup, "Front fills"}, Case{"P1_FILLS", GroupLevel::Section, ""},
          Case{"S1", GroupLevel::Circuit, ""}}) {
        SCOPED_TRACE(c.id);
        LogDelta failed("EQBandAllocationService: Failed to get group name for", 'W');
        EXPECT_EQ(eq().GetGroupName(c.id, c.level).toStdString(), c.name);
        // An empty name is the sign of failure, and it goes with exactly one warning.
        EXPECT_EQ(failed.Count(), std::string(c.name).empty() ? 1 : 0);
    }
    const QString positionPath = p1->GetParamPath("name");
    EXPECT_EQ(eq().GetGroupNameParameterPath("P1", GroupLevel::Position), positionPath);
    // A section has no name parameter of its own. As its name is built from the position's,
    // whoever follows the name has to watch the position's path.
    EXPECT_EQ(eq().GetGroupNameParameterPath("P1_MAINS", GroupLevel::Section), positionPath);
    EXPECT_EQ(eq().GetGroupNameParameterPath("U2", GroupLevel::UserGroup), "venue/usergroups/U2/name");
    EXPECT_EQ(eq().GetGroupNameParameterPath("G1", GroupLevel::SystemGroup), "venue/systemgroups/G1/name");
    // The venue's name is fixed, so there is no parameter to follow, and an unresolvable section
    // gives an empty path too.
    EXPECT_TRUE(eq().GetGroupNameParameterPath("VENUE_GUID", GroupLevel::Venue).isEmpty());
    EXPECT_TRUE(eq().GetGroupNameParameterPath("P1_FILLS", GroupLevel::Section).isEmpty());
}

// ---- the band parameter tables

TEST(EQBandParameterTablesTest, ActionGroupRowsAndTheirKeys)
{
    EXPECT_EQ(BandActionGroupDefinitions.size(), 25u);
    // A parameter can be in both sets, since it may have a number row and a string row. Being
    // sets, they also drop the repeats from several band types.
    std::set<std::string> numberOnly, both;
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions) {
        SCOPED_TRACE(std::string(row.bandType) + " " + row.parameterName + " " + row.valueKind);
        // Every row's parameter has a key in its band type's table.
        EXPECT_NE(FindBandParameterKey(row.bandType, row.parameterName), nullptr);
        // Copied to a std::string so that the comparisons below compare text and not pointers.
        const std::string kind = row.valueKind;
        EXPECT_EQ(row.definitionName,
                  kind == "String" ? std::string("AG_Basic_Mode_String") : std::string("AG_Basic_Mode_Number"));
        (kind == "String" ? both : numberOnly).insert(row.parameterName);
    }
    // These three must not have a string row in any band type.
    for (const char* name : {"Enable", "Active", "Filter_Status"})
        EXPECT_EQ(both.count(name), 0u) << name;
    EXPECT_EQ(both, (std::set<std::string>{"Frequency", "Gain", "Q", "Octave", "Type", "Slope"}));
    EXPECT_EQ(std::string(BandActionGroupDefinitions.front().parameterName), "Frequency");
    EXPECT_EQ(std::string(BandActionGroupDefinitions.back().bandType), "LPF");

    struct Case {
        const char* bandType;
        const char* parameter;
        const char* key; // nullptr: no row
    };
    // HPF has no gain, and band types are case-sensitive. "XYZ" still finds a key for "Active", so
    // a key that is found does not prove that the band type exists.
    for (const Case& c :
         {Case{"PEQ", "Gain", "gain"}, Case{"PEQ", "Filter_Status", "filterStatus"}, Case{"HPF", "Gain", nullptr},
          Case{"LPF", "Frequency", "frequency"}, Case{"peq", "Gain", nullptr}, Case{"XYZ", "Active", "active"}}) {
        SCOPED_TRACE(std::string(c.bandType) + " " + c.parameter);
        const char* key = FindBandParameterKey(c.bandType, c.parameter);
        EXPECT_EQ(key ? std::string(key) : std::string("<none>"), c.key ? std::string(c.key) : std::string("<none>"));
    }
    // The other half of the "XYZ" case above: although a key lookup can succeed for it, the table
    // of rows has none for that type.
    for (const char* type : {"XYZ", "peq"}) {
        const auto rows =
            std::count_if(BandActionGroupDefinitions.begin(), BandActionGroupDefinitions.end(),
                          [&](const BandActionGroupDefinition& row) { return row.bandType == std::string(type); });
        EXPECT_EQ(rows, 0) << type;
    }
}

} // namespace
