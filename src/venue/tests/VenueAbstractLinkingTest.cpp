// The abstract layer's positions and system groups: section order and counts, rows and columns,
// hardware linking, the inside-out and all-same symmetries of positions and of the speakers in
// them, and "arraycount". Each case runs twice in a process of its own (see
// abstractlayerfixture.h).
#include "venue_testsupport/abstractlayerfixture.h"

#include <gtest/gtest.h>

using namespace LayerTest;
using VenueTest::LogDelta;

namespace {

class VenueAbstractLinkingTest : public LayerFixture {
protected:
    // The fixture's own set-up runs first, since services belongs to it; after it, structure calls
    // are allowed for the whole case.
    void SetUp() override
    {
        LayerFixture::SetUp();
        services.AllowStructureCalls();
    }
};

// Each group gets its two sections in the opposite order to the one expected back, so the listed
// order can only come from the group's kind and not from the order of adding.
TEST_F(VenueAbstractLinkingTest, ANewPositionIsEmptyAndListsItsSectionsByKind)
{
    const VALSystemGroupPtr array = MakeGroup("A", RepeatingArray);
    const VALPositionPtr position = AddPosition(array, "A-P0");
    EXPECT_EQ(position->GetSpeakerCount(), 0);
    EXPECT_EQ(position->GetSpeakerCountForSection(SectionType::MAINS), 0);
    EXPECT_EQ(position->GetSpeakerCountForSection(SectionType::SUBS), 0);
    EXPECT_TRUE(position->GetSpeakers().isEmpty());
    EXPECT_EQ(position->GetSpeakerTypeForSection(SectionType::MAINS), QString());
    // A section number cast from a plain 7 counts as empty instead of failing.
    EXPECT_EQ(position->GetSpeakerCountForSection(static_cast<SectionType>(7)), 0);
    EXPECT_EQ(position->GetIndex(), 0);
    EXPECT_EQ(position->GetName(), "Position A-P0");

    // A repeating array lists its subwoofers first, the other kinds their mains.
    const VALSpeakerList mains = AddSpeakers(position, SectionType::MAINS, 2);
    const VALSpeakerList subs = AddSpeakers(position, SectionType::SUBS, 1);
    EXPECT_EQ(Guids(position->GetSpeakers()), QStringList({"A-P0-U0", "A-P0-S0", "A-P0-S1"}));
    EXPECT_EQ(position->GetSpeakerTypeForSection(SectionType::MAINS), "Mains Model");
    EXPECT_EQ(position->GetSpeakerTypeForSection(SectionType::SUBS), "Sub Model");
    // Indices restart in each section: the second of the mains is 1 and the only subwoofer is 0,
    // although in the position's whole list they stand third and first.
    EXPECT_EQ(mains[1]->GetIndexInSection(), 1);
    EXPECT_EQ(subs[0]->GetIndexInSection(), 0);
    EXPECT_EQ(array->GetTotalSpeakerCount(), 3);

    const VALSystemGroupPtr points = MakeGroup("B", PointSource);
    const VALPositionPtr other = AddPosition(points, "B-P0");
    AddSpeakers(other, SectionType::SUBS, 1);
    AddSpeakers(other, SectionType::MAINS, 1);
    EXPECT_EQ(Guids(other->GetSpeakers()), QStringList({"B-P0-S0", "B-P0-U0"}));
    // A speaker of another position has no index here, even at the same section and index.
    EXPECT_EQ(other->GetSpeakerIndexInSection(mains[0]), -1);
    // The layer goes group by group and keeps each position's own order, so the subwoofer leads in
    // A and trails in B.
    EXPECT_EQ(Guids(layer().GetAllSpeakers()), QStringList({"A-P0-U0", "A-P0-S0", "A-P0-S1", "B-P0-S0", "B-P0-U0"}));
}

// Outside a repeating array, orientation 1 reads as a row and 0 as a column, and SetIsRow writes
// those same numbers. A repeating array ignores the stored value in both directions.
TEST_F(VenueAbstractLinkingTest, RowsAreWhatOrientationSaysExceptInARepeatingArray)
{
    const VALPositionPtr array = AddPosition(MakeGroup("A", RepeatingArray), "A-P0");
    const QString arrayOrientation = array->GetParamPath("orientation");
    // Written through the executor and not through SetIsRow, so that the 1 read back after
    // SetIsRow(false) proves that call left the model alone.
    ASSERT_TRUE(executor().SetParameterInt(arrayOrientation, 1));
    EXPECT_FALSE(array->IsRow());
    array->SetIsRow(false);
    EXPECT_EQ(executor().GetParameterInt(arrayOrientation), 1);

    // Both kinds start as columns, then go to a row and back, so each written value is seen to
    // differ from the one before it.
    for (int32_t kind : {PointSource, SubwooferArray}) {
        const VALPositionPtr position =
            AddPosition(MakeGroup("G" + QString::number(kind), kind), "P" + QString::number(kind));
        const QString orientation = position->GetParamPath("orientation");
        EXPECT_FALSE(position->IsRow()) << kind;
        position->SetIsRow(true);
        EXPECT_EQ(executor().GetParameterInt(orientation), 1) << kind;
        EXPECT_TRUE(position->IsRow()) << kind;
        position->SetIsRow(false);
        EXPECT_EQ(executor().GetParameterInt(orientation), 0) << kind;
        EXPECT_FALSE(position->IsRow()) << kind;
    }

    const VALSystemGroupPtr broken = MakeGroup("X", PointSource);
    // The last argument makes the position a row, which gives orientation 1 to begin with.
    // SetIsRow(false) below would turn that into 0 if it wrote anything.
    const VALPositionPtr position = AddPosition(broken, "X-P0", true);
    // The type is changed only once the position exists. With type 2 neither call knows what to
    // do: IsRow answers false, SetIsRow writes nothing, and each logs one line.
    ASSERT_TRUE(executor().SetParameterInt(broken->GetParamPath("grouptype"), 2));
    // "SetIsRow() failed" holds the other text: counted by caller.
    const LogDelta isRow("VALPosition::IsRow", 'C');
    const LogDelta setIsRow("SetIsRow() failed", 'C');
    EXPECT_FALSE(position->IsRow());
    position->SetIsRow(false);
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("orientation")), 1);
    EXPECT_EQ(isRow.Count(), 1);
    EXPECT_EQ(setIsRow.Count(), 1);
}

// The stored flag decides only for a subwoofer array. A repeating array is linked even with
// "false", a point source is not even with "true", and the types 2 and 7 count as linked but log a
// failure.
TEST_F(VenueAbstractLinkingTest, HardwareLinkingFollowsTheKind)
{
    const struct {
        int32_t groupType;
        const char* hwlinked; // as stored in the model after creation
        bool linked;
        bool failed;
    } cases[] = {
        {RepeatingArray, "false", true, false},
        {RepeatingArray, "true", true, false},
        {SubwooferArray, "false", false, false},
        {SubwooferArray, "true", true, false},
        {PointSource, "true", false, false},
        {2, "false", true, true},
        {7, "false", true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = "G" + QString::number(n++);
        // Every group starts as a point source with symmetry off, and type and flag are then
        // overwritten in the model. That way each pair in the table is stored exactly as written,
        // whatever creation itself would have put there.
        const VALSystemGroupPtr group = MakeGroup(id, PointSource, SymmetryOff);
        const VALPositionPtr first = AddPosition(group, id + "-P0");
        AddPosition(group, id + "-P1");
        // A refused write has to stop the case here, because the checks below would otherwise
        // judge a point source against another kind's row.
        ASSERT_TRUE(executor().SetParameterInt(group->GetParamPath("grouptype"), c.groupType));
        ASSERT_TRUE(executor().SetParameterString(group->GetParamPath("hwlinked"), c.hwlinked));
        VenueTest::SettleLog(); // the previous case's lines are in before counting
        const LogDelta failed("IsHardwareLinked() failed", 'C');
        EXPECT_EQ(group->IsHardwareLinked(), c.linked) << c.groupType << " " << c.hwlinked;
        // Read before GetLinkedPositions is called, so a line logged by that call cannot add to
        // this count.
        EXPECT_EQ(failed.Count(), c.failed ? 1 : 0) << c.groupType;
        // Hardware linking wins over symmetry (off here).
        EXPECT_EQ(Guids(first->GetLinkedPositions()),
                  c.linked ? QStringList({id + "-P0", id + "-P1"}) : QStringList({id + "-P0"}))
            << c.groupType << " " << c.hwlinked;
    }
}

// The mirror of position i among n is n - 1 - i. With five positions 1 pairs with 3 and 2 falls on
// itself; with an even count such as four, no position is its own mirror.
TEST_F(VenueAbstractLinkingTest, InsideOutMirrorsPositionsAboutTheMiddle)
{
    const struct {
        int count;
        std::vector<int> mirrors; // mirror index of each position
    } cases[] = {
        {1, {0}},
        {2, {1, 0}},
        {4, {3, 2, 1, 0}},
        {5, {4, 3, 2, 1, 0}},
    };
    for (const auto& c : cases) {
        const QString id = "G" + QString::number(c.count);
        // The sizes are all 0, so the positions hold no speakers: mirroring goes by their order in
        // the group alone.
        const VALSystemGroupPtr group = MakeArray(id, PointSource, InsideOut, std::vector<int>(c.count, 0));
        const VALPositionList positions = group->GetPositions();
        for (int i = 0; i < c.count; ++i) {
            const VALPositionPtr& position = positions[i];
            const VALPositionPtr& mirror = positions[c.mirrors[i]];
            EXPECT_EQ(position->GetInsideOutPosition(), mirror) << c.count << " " << i;
            EXPECT_EQ(position->IsOwnInsideOutPosition(), mirror == position) << c.count << " " << i;
            // The asked position comes first and its mirror second, so of four positions number 3
            // gives {3, 0}. A position that is its own mirror is listed once, not twice.
            const VALPositionList expected =
                mirror == position ? VALPositionList{position} : VALPositionList{position, mirror};
            EXPECT_EQ(position->GetSymmetryLinkedPositions(), expected) << c.count << " " << i;
            // Not hardware linked: the linked positions are the symmetry-linked ones.
            EXPECT_EQ(position->GetLinkedPositions(), expected) << c.count << " " << i;
        }
    }
}

// The middle one of three is asked because it tells the settings apart: off gives it alone,
// all-same gives all three.
TEST_F(VenueAbstractLinkingTest, SymmetryLinksOneAllOrNoneAndAnUnknownSettingOnlyTheSelf)
{
    const VALSystemGroupPtr group = MakeArray("G", PointSource, SymmetryOff, {0, 0, 0});
    const VALPositionPtr middle = group->GetPositions()[1];
    EXPECT_EQ(middle->GetSymmetryLinkedPositions(), VALPositionList{middle});

    group->SetSymmetryType(AllSame);
    EXPECT_EQ(group->GetSymmetryType(), AllSame);
    // Here the result is the group's own order with the asked position in its usual place, unlike
    // inside-out, where it is moved to the front.
    EXPECT_EQ(middle->GetSymmetryLinkedPositions(), group->GetPositions());

    group->SetSymmetryType(5);
    // Made after the setting is changed, so the one line counted comes from the query. An unknown
    // setting is noticed when links are asked for and then treated like "off".
    const LogDelta failed("GetSymmetryLinkedPositions() failed", 'C');
    EXPECT_EQ(middle->GetSymmetryLinkedPositions(), VALPositionList{middle});
    EXPECT_EQ(failed.Count(), 1);
}

TEST_F(VenueAbstractLinkingTest, APositionOfAnotherGroupIsItsOwnMirror)
{
    // Two positions here and one in the other group: the stranger has index 0 at home, which would
    // give a false partner if that index were used in this group.
    const VALSystemGroupPtr group = MakeArray("G", PointSource, InsideOut, {0, 0});
    const VALSystemGroupPtr other = MakeArray("H", PointSource, InsideOut, {0});
    const VALPositionPtr stranger = other->GetPositions()[0];
    const LogDelta failed("GetInsideOutPosition() failed", 'W');
    EXPECT_EQ(group->GetInsideOutPosition(stranger), stranger);
    // Index -1 is why no mirror can be worked out: 2 - 1 - (-1) is 2, one past the last of two
    // positions. The caller gets back the position it passed in, never null.
    EXPECT_EQ(group->GetPositionIndex(stranger), -1);
    EXPECT_EQ(failed.Count(), 1);

    // An empty group has no mirror for anything either.
    const VALSystemGroupPtr empty = MakeGroup("E", PointSource, InsideOut);
    // A fresh counter, because the first one would go on counting and mix both calls. The line is
    // a 'W' here, while an unknown symmetry setting logs a 'C'.
    const LogDelta emptyFailed("GetInsideOutPosition() failed", 'W');
    EXPECT_EQ(empty->GetInsideOutPosition(stranger), stranger);
    EXPECT_EQ(emptyFailed.Count(), 1);
}

// Symmetry-linked speakers: the speaker at (position, index) and the ones expected with it.
struct SpeakerCase {
    const char* what;
    int32_t symmetry;
    // Applies to all positions of the group alike; false makes them columns.
    bool rows;
    // One entry for each position, giving its number of mains: {3, 2} is two positions with three
    // and two speakers.
    std::vector<int> sizes;
    int position;
    int index;
    // Compared in order, so a case also fixes which speaker comes first.
    QStringList linked; // "<position>:<index>"
};

// Inside-out rows pair end for end: in rows of three, 0:0 goes with 1:2, as 3 - 1 - 0 is 2. A
// single row mirrors within itself, but the middle one of several rows does not, and rows of
// unequal length do not pair at all. Columns keep the index and skip positions too short for it.
// All-same takes the whole section when there is one row, and otherwise the same index in each
// position that has it.
TEST_F(VenueAbstractLinkingTest, SymmetryLinkedSpeakersMirrorRowsEndForEnd)
{
    const SpeakerCase cases[] = {
        {"inside-out rows of 3: first pairs with last", InsideOut, true, {3, 3}, 0, 0, {"0:0", "1:2"}},
        {"inside-out rows of 3: middle pairs with middle", InsideOut, true, {3, 3}, 1, 1, {"1:1", "0:1"}},
        {"inside-out one row of 4: 0 with 3", InsideOut, true, {4}, 0, 0, {"0:0", "0:3"}},
        {"inside-out one row of 4: 1 with 2", InsideOut, true, {4}, 0, 1, {"0:1", "0:2"}},
        {"inside-out one row of 4: 3 with 0", InsideOut, true, {4}, 0, 3, {"0:3", "0:0"}},
        {"inside-out one row of 3: the middle alone", InsideOut, true, {3}, 0, 1, {"0:1"}},
        {"inside-out middle row of three rows: alone", InsideOut, true, {2, 2, 2}, 1, 0, {"1:0"}},
        {"inside-out rows of unequal length: alone", InsideOut, true, {3, 2}, 0, 0, {"0:0"}},
        {"inside-out columns: same index in the mirror", InsideOut, false, {3, 3}, 0, 0, {"0:0", "1:0"}},
        {"inside-out columns of unequal length: where long enough", InsideOut, false, {3, 2}, 0, 2, {"0:2"}},
        {"all-same one row: the whole section", AllSame, true, {3}, 0, 1, {"0:0", "0:1", "0:2"}},
        {"all-same rows: same index where long enough", AllSame, true, {3, 1, 3}, 2, 2, {"0:2", "2:2"}},
        {"all-same columns: same index everywhere", AllSame, false, {2, 2, 2}, 1, 1, {"0:1", "1:1", "2:1"}},
        {"off row: alone", SymmetryOff, true, {3, 3}, 0, 1, {"0:1"}},
        {"off one row of 4: alone", SymmetryOff, true, {4}, 0, 0, {"0:0"}},
        {"off columns: alone", SymmetryOff, false, {3, 3}, 1, 2, {"1:2"}},
    };
    int n = 0;
    for (const SpeakerCase& c : cases) {
        const QString id = "G" + QString::number(n++);
        const VALSystemGroupPtr group = MakeArray(id, PointSource, c.symmetry, c.sizes, c.rows);
        const VALPositionList positions = group->GetPositions();
        const VALSpeakerPtr speaker = positions[c.position]->GetSpeakersForSection(SectionType::MAINS)[c.index];
        QStringList linked;
        // Turns each speaker back into the table's "position:index" form. A speaker from outside
        // the group would show up as "-1:..." and fail the comparison, since indexOf finds no
        // position for it.
        for (const VALSpeakerPtr& other : speaker->GetSymmetryLinkedSpeakers())
            linked.append(QString::number(positions.indexOf(other->GetPosition())) + ":" +
                          QString::number(other->GetIndexInSection()));
        EXPECT_EQ(linked, c.linked) << c.what;
    }
}

// The row has no rule for setting 5, so the speaker query logs and goes on to the rule used for
// columns. That one asks for the linked positions, which logs a second, different line and gives
// only the speaker's own position, hence the speaker alone.
TEST_F(VenueAbstractLinkingTest, AnUnknownSymmetryOnARowFallsBackToTheGeneralRule)
{
    const VALSystemGroupPtr group = MakeArray("G", PointSource, SymmetryOff, {2, 2}, true);
    group->SetSymmetryType(5);
    const VALSpeakerPtr speaker = group->GetPositions()[0]->GetSpeakersForSection(SectionType::MAINS)[1];
    const LogDelta speakers("GetSymmetryLinkedSpeakers() failed", 'C');
    const LogDelta positions("GetSymmetryLinkedPositions() failed", 'C');
    EXPECT_EQ(speaker->GetSymmetryLinkedSpeakers(), VALSpeakerList{speaker});
    EXPECT_EQ(speakers.Count(), 1);
    EXPECT_EQ(positions.Count(), 1);
}

TEST_F(VenueAbstractLinkingTest, HardwareLinkedSpeakersShareTheirIndexAcrossLinkedPositions)
{
    // A repeating array links every position; a position too short adds nothing.
    const VALSystemGroupPtr array = MakeArray("A", RepeatingArray, SymmetryOff, {3, 1, 2});
    // Index 1 exists in the positions of three and two speakers but not in the one with a single
    // speaker, so P1 is missing from the result.
    const VALSpeakerPtr last = array->GetPositions()[2]->GetSpeakersForSection(SectionType::MAINS)[1];
    // Hardware links come in position order, so the asked speaker is last here. In the symmetry
    // case below it comes first.
    EXPECT_EQ(Guids(last->GetHardwareLinkedSpeakers()), QStringList({"A-P0-S1", "A-P2-S1"}));

    // Without the link, symmetry decides: inside-out columns pair with the mirror.
    const VALSystemGroupPtr points = MakeArray("B", PointSource, InsideOut, {2, 2, 2});
    const VALSpeakerPtr speaker = points->GetPositions()[2]->GetSpeakersForSection(SectionType::MAINS)[0];
    EXPECT_EQ(Guids(speaker->GetHardwareLinkedSpeakers()), QStringList({"B-P2-S0", "B-P0-S0"}));

    // Only the speaker's own section counts.
    const VALPositionPtr mixed = array->GetPositions()[1];
    // Index 0 also exists among the mains of all three positions, yet none of them joins the new
    // subwoofer, and no other position has a subwoofer.
    const VALSpeakerList subs = AddSpeakers(mixed, SectionType::SUBS, 1);
    EXPECT_EQ(Guids(subs[0]->GetHardwareLinkedSpeakers()), QStringList({"A-P1-U0"}));
}

// The group is both hardware linked and all-same, with index 0 present in both positions, so
// either query would find a partner if the speaker were still listed.
TEST_F(VenueAbstractLinkingTest, ASpeakerItsPositionNoLongerListsLinksOnlyToItself)
{
    const VALSystemGroupPtr group = MakeArray("G", RepeatingArray, AllSame, {2, 2});
    const VALPositionPtr position = group->GetPositions()[0];
    const VALSpeakerPtr speaker = position->GetSpeakersForSection(SectionType::MAINS)[0];
    position->RemoveSpeakers({speaker}, false, true);
    // The rest rests on this -1: without an index there is nothing to look up in the other
    // positions, and both queries fall back to the speaker itself.
    ASSERT_EQ(speaker->GetIndexInSection(), -1);

    const LogDelta hardware("GetHardwareLinkedSpeakers() failed", 'C');
    const LogDelta symmetry("GetSymmetryLinkedSpeakers() failed", 'C');
    EXPECT_EQ(speaker->GetHardwareLinkedSpeakers(), VALSpeakerList{speaker});
    EXPECT_EQ(speaker->GetSymmetryLinkedSpeakers(), VALSpeakerList{speaker});
    // One line from each query also shows that the hardware query stops at its own failure and
    // does not go on to the symmetry one, which would make the second count 2.
    EXPECT_EQ(hardware.Count(), 1);
    EXPECT_EQ(symmetry.Count(), 1);
}

// Counts are read from the model through the executor, so the case sees what is stored and not
// what the objects would answer.
TEST_F(VenueAbstractLinkingTest, ArrayCountFollowsAddedPositionsButNotRebuiltOnes)
{
    const VALSystemGroupPtr group = MakeGroup("G", PointSource);
    const QString arrayCount = group->GetParamPath("arraycount");
    AddPosition(group, "P0");
    EXPECT_EQ(executor().GetParameterInt(arrayCount), 1);
    AddPosition(group, "P1");
    EXPECT_EQ(executor().GetParameterInt(arrayCount), 2);
    // The model keeps the ids as one comma-separated text, in the order of adding.
    EXPECT_EQ(Read(group->GetParamPath("positions")), "P0,P1");

    // A position the model already holds is only made an object; the count waits for the rebuild.
    NewPositionData data;
    data.id = "P2";
    data.systemGroupId = "G";
    // Puts P2 into the model only; the object for it is made by AddExistingPosition on the next
    // line.
    executor().CreatePosition(data);
    const VALPositionPtr existing = group->AddExistingPosition("P2");
    EXPECT_EQ(executor().GetParameterInt(arrayCount), 2);
    EXPECT_EQ(layer().GetPosition("P2"), existing);
    EXPECT_EQ(existing->GetIndex(), 2);
    // Has to be called once the existing positions are in place; until then the count stays at 2
    // although the group holds three.
    group->UpdateArrayCount();
    EXPECT_EQ(executor().GetParameterInt(arrayCount), 3);

    // A user deleting a position: the entry goes and the count follows.
    group->RemovePosition(group->GetPositions()[0], true, false);
    // No UpdateArrayCount is needed after this kind of removal: 3 drops to 2 by itself, and the
    // remaining positions keep their order.
    EXPECT_EQ(executor().GetParameterInt(arrayCount), 2);
    EXPECT_EQ(Read(group->GetParamPath("positions")), "P1,P2");
    EXPECT_EQ(layer().GetPosition("P0"), nullptr);
    EXPECT_EQ(Guids(layer().GetAllPositions()), QStringList({"P1", "P2"}));
}

} // namespace
