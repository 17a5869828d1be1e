// The range checks of structure edits of the group relation service on real simulated loudspeakers:
// which speakers each symmetry, orientation and count selects for the release test, the symmetry
// refactor flag, and the replacement of a section's speakers. A "hot" speaker is one whose
// user-group release would drive its total gain out of range (see the fixture). Each case runs
// twice in a process of its own (see venueservicesfixture.h).
#include "grouprelationchecksfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using GroupRelationChecksTest::ChecksFixture;
using VenueTest::LogDelta;

namespace {

constexpr int32_t Off = 0;
constexpr int32_t InsideOut = 1;
constexpr int32_t AllSame = 2;
constexpr int32_t Mains = static_cast<int32_t>(SectionType::MAINS);
constexpr int32_t Subs = static_cast<int32_t>(SectionType::SUBS);

class GroupRelationStructureChecksTest : public ChecksFixture {
protected:
    // A group of `count` positions "<id>-p0".., each a column with one speaker.
    VALSystemGroupPtr Columns(const QString& id, int count, int32_t symmetry)
    {
        const VALSystemGroupPtr group = Group(id, symmetry);
        for (int p = 0; p < count; ++p)
            Position(group, QStringLiteral("%1-p%2").arg(id).arg(p), 1, false);
        SetAllCold(group);
        return group;
    }
};

TEST_F(GroupRelationStructureChecksTest, InsideOutTestsTheLeadingHalfOfThePositions)
{
    for (int count : {5, 4, 1}) {
        const VALSystemGroupPtr group = Columns(QStringLiteral("g%1").arg(count), count, InsideOut);
        const VALSystemGroupPtr off = Columns(QStringLiteral("off%1").arg(count), count, Off);
        for (int hot = 0; hot < count; ++hot) {
            SCOPED_TRACE(std::to_string(count) + " positions, hot at " + std::to_string(hot));
            const bool leading = hot < (count + 1) / 2;
            SetAllCold(group);
            SetHot(group->GetPositions().at(hot)->GetSpeakers().front(), true);
            SetAllCold(off);
            SetHot(off->GetPositions().at(hot)->GetSpeakers().front(), true);
            EXPECT_EQ(service().AddingNewPositionsWouldDriveGainOutOfRange(group), leading);
            EXPECT_FALSE(service().AddingNewPositionsWouldDriveGainOutOfRange(off));
            if (count > 2) {
                // The leading half of the positions that stay.
                const VALPositionPtr last = group->GetPositions().back();
                const int remaining = count - 1;
                EXPECT_EQ(service().RemovingPositionsWouldDriveGainOutOfRange(group, {last}),
                          hot < (remaining + 1) / 2);
                bool flag = false;
                EXPECT_EQ(service().IsSymmetryChangeAllowed(off, InsideOut, flag), !leading);
                EXPECT_TRUE(flag);
            }
        }
    }
}

TEST_F(GroupRelationStructureChecksTest, SymmetryChangesSetTheRefactorFlag)
{
    // Two positions of three main speakers each; the first speaker of the first position is hot.
    const struct {
        const char* name;
        int32_t current;
        int32_t requested;
        bool row;
        int positions;
        bool allowed;
        bool flag;
    } cases[] = {
        {"towards off", InsideOut, Off, true, 2, true, false},
        {"all-same to inside-out, columns", AllSame, InsideOut, false, 2, true, false},
        {"all-same to inside-out, rows", AllSame, InsideOut, true, 2, false, true},
        {"off to inside-out", Off, InsideOut, false, 2, false, true},
        {"inside-out to all-same, two columns", InsideOut, AllSame, false, 2, true, false},
        {"inside-out to all-same, two rows", InsideOut, AllSame, true, 2, false, true},
        {"off to all-same", Off, AllSame, false, 2, false, true},
        {"one column to inside-out", Off, InsideOut, false, 1, true, false},
        {"one row to inside-out", Off, InsideOut, true, 1, false, true},
        {"one row, all-same to inside-out", AllSame, InsideOut, true, 1, true, false},
        {"one row to all-same", Off, AllSame, true, 1, false, true},
        {"one column to all-same", Off, AllSame, false, 1, true, false},
        {"unknown symmetry", Off, 3, false, 2, false, false},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VALSystemGroupPtr group = Group(QStringLiteral("g%1").arg(++made), c.current);
        for (int p = 0; p < c.positions; ++p)
            Position(group, QStringLiteral("g%1-p%2").arg(made).arg(p), 3, c.row);
        SetAllCold(group);
        SetHot(group->GetSpeakers().front(), true);
        bool flag = !c.flag;
        EXPECT_EQ(service().IsSymmetryChangeAllowed(group, c.requested, flag), c.allowed);
        EXPECT_EQ(flag, c.flag);
    }

    // The same group without its hot speaker passes wherever the flag is raised.
    const VALSystemGroupPtr cold = Group("cold", Off);
    Position(cold, "cold-p0", 3, true);
    SetAllCold(cold);
    bool flag = false;
    EXPECT_TRUE(service().IsSymmetryChangeAllowed(cold, InsideOut, flag));
    EXPECT_TRUE(flag);

    // An unknown requested symmetry is refused, with a critical line, unless the group is empty.
    const LogDelta failed("IsSymmetryChangeAllowed() failed", 'C');
    EXPECT_FALSE(service().IsSymmetryChangeAllowed(cold, 3, flag));
    EXPECT_TRUE(service().IsSymmetryChangeAllowed(Group("empty", Off), 3, flag));
    EXPECT_FALSE(flag);
    EXPECT_EQ(failed.Count(), 1);
}

TEST_F(GroupRelationStructureChecksTest, SinglePositionsInsideOutAndAllSameTestTheirSections)
{
    // One row of four main speakers: the leading half is s1, s2; all-same tests s1 only.
    const struct {
        int32_t symmetry;
        int hot; // 1-based, 0 none
        bool single;
    } cases[] = {
        {InsideOut, 0, false}, {InsideOut, 1, true}, {InsideOut, 2, true}, {InsideOut, 3, false},
        {AllSame, 1, true},    {AllSame, 2, false},  {Off, 1, false},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.symmetry) + " hot " + std::to_string(c.hot));
        const VALSystemGroupPtr group = Group(QStringLiteral("g%1").arg(++made), c.symmetry);
        const VALPositionPtr row = Position(group, QStringLiteral("g%1-p").arg(made), 4, true);
        SetAllCold(group);
        if (c.hot)
            SetHot(row->GetSpeakers().at(c.hot - 1), true);
        EXPECT_EQ(service().ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(row), c.single);
        EXPECT_EQ(service().OrientationChangeWouldDriveGainOutOfRange(row, true), c.single);
        row->SetIsRow(false);
        EXPECT_FALSE(service().ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(row));
    }

    // A lone inside-out position tests every speaker when positions are added, row or column.
    for (bool isRow : {true, false}) {
        SCOPED_TRACE(isRow ? "row" : "column");
        const VALSystemGroupPtr group = Group(QStringLiteral("lone%1").arg(isRow ? 1 : 0), InsideOut);
        const VALPositionPtr position = Position(group, QStringLiteral("lone%1-p").arg(isRow ? 1 : 0), 3, isRow);
        SetAllCold(group);
        EXPECT_FALSE(service().AddingNewPositionsWouldDriveGainOutOfRange(group));
        SetHot(position->GetSpeakers().back(), true);
        EXPECT_TRUE(service().AddingNewPositionsWouldDriveGainOutOfRange(group));
    }
}

TEST_F(GroupRelationStructureChecksTest, AnEmptySectionTakesTheTestOfItsReferenceSpeaker)
{
    // A column under off: nothing but the reference speaker is tested.
    const VALSystemGroupPtr group = Group("G", Off);
    const VALPositionPtr position = Position(group, "P", 2, false);
    SetAllCold(group);
    const VALSpeakerPtr reference = position->GetSpeakers().front();
    const struct {
        const char* name;
        double own, positionValue;
        bool allowed;
    } cases[] = {
        {"own -10 going, total 15", -10, 25, false},
        {"own +10 going, total 15", 10, 5, true},
        {"nothing going", 0, 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetGain(reference, reference->GetGuid(), c.own);
        SetGain(reference, "P", c.positionValue);
        bool flag = true;
        EXPECT_EQ(service().AddingSpeakersToPositionAllowed(position, Subs, flag), c.allowed);
        EXPECT_FALSE(flag);
        // The filled section is a column under off: allowed without a test.
        EXPECT_TRUE(service().AddingSpeakersToPositionAllowed(position, Mains, flag));
        EXPECT_FALSE(flag);
    }
    // A position without speakers has no reference and is a column: allowed.
    bool flag = true;
    EXPECT_TRUE(service().AddingSpeakersToPositionAllowed(AddPosition(group, "Empty"), Subs, flag));
    EXPECT_FALSE(flag);
}

TEST_F(GroupRelationStructureChecksTest, RowsOfAnInsideOutGroupChangeSpeakersByTheirMirror)
{
    // Three rows of two main speakers, every speaker hot.
    const VALSystemGroupPtr group = Group("G", InsideOut);
    for (const char* id : {"P0", "P1", "P2"})
        Position(group, id, 2, true);
    for (const VALSpeakerPtr& speaker : group->GetSpeakers())
        SetHot(speaker, true);
    const VALPositionList positions = group->GetPositions();
    const struct {
        int position;
        bool addAllowed;
        bool removeAllowed;
        bool flag;
    } cases[] = {
        {0, false, false, true}, // below its mirror: tested
        {1, true, true, false},  // the centre changes freely
        {2, true, true, true},   // above its mirror: its mirror was tested
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const VALPositionPtr position = positions.at(c.position);
        bool flag = !c.flag;
        EXPECT_EQ(service().AddingSpeakersToPositionAllowed(position, Mains, flag), c.addAllowed);
        EXPECT_EQ(flag, c.flag);
        flag = !c.flag;
        EXPECT_EQ(
            service().RemovingSpeakersFromPositionAllowed(position, {position->GetSpeakers().back()}, Mains, flag),
            c.removeAllowed);
        EXPECT_EQ(flag, c.flag);
        // Removing every speaker of the section passes.
        flag = true;
        EXPECT_TRUE(service().RemovingSpeakersFromPositionAllowed(position, position->GetSpeakers(), Mains, flag));
        EXPECT_FALSE(flag);
    }
    EXPECT_FALSE(service().RemovingPositionsWouldDriveGainOutOfRange(group, positions));
    EXPECT_TRUE(service().RemovingPositionsWouldDriveGainOutOfRange(group, {positions.at(2)}));

    // A lone inside-out row: the leading half of what stays, and a single speaker left passes.
    const VALSystemGroupPtr lone = Group("L", InsideOut);
    const VALPositionPtr row = Position(lone, "L-p", 4, true);
    SetAllCold(lone);
    const VALSpeakerList speakers = row->GetSpeakers();
    SetHot(speakers.at(2), true);
    bool flag = false;
    EXPECT_FALSE(service().RemovingSpeakersFromPositionAllowed(row, {speakers.at(0)}, Mains, flag)); // s2, s3 lead
    EXPECT_TRUE(flag);
    EXPECT_TRUE(service().RemovingSpeakersFromPositionAllowed(row, {speakers.at(3)}, Mains, flag)); // s1, s2 lead
    EXPECT_TRUE(service().RemovingSpeakersFromPositionAllowed(row, {speakers.at(0), speakers.at(1), speakers.at(3)},
                                                              Mains, flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(service().AddingSpeakersToPositionAllowed(row, Mains, flag)); // s1, s2 lead
    EXPECT_TRUE(flag);
    SetHot(speakers.at(1), true);
    EXPECT_FALSE(service().AddingSpeakersToPositionAllowed(row, Mains, flag));
    // A column never tests its speakers.
    row->SetIsRow(false);
    EXPECT_TRUE(service().RemovingSpeakersFromPositionAllowed(row, {speakers.at(3)}, Mains, flag));
    EXPECT_FALSE(flag);
}

TEST_F(GroupRelationStructureChecksTest, OrientationChangesTestWhatTheNewOrientationLinks)
{
    const struct {
        const char* name;
        int32_t symmetry;
        int positions;
        int speakers;
        int at;     // the position changed
        bool toRow; // its new orientation
        bool outOfRange;
    } cases[] = {
        {"one position to a column, off", Off, 1, 2, 0, false, true},
        {"one speaker to a column, off", Off, 1, 1, 0, false, false},
        {"two positions, off", Off, 2, 2, 0, false, false},
        {"one position to a column, inside-out, two speakers", InsideOut, 1, 2, 0, false, false},
        {"one position to a column, inside-out, three speakers", InsideOut, 1, 3, 0, false, true},
        {"one position to a row, inside-out", InsideOut, 1, 2, 0, true, true},
        {"below its mirror", InsideOut, 2, 2, 0, true, true},
        {"above its mirror", InsideOut, 2, 2, 1, true, false},
        {"centre of a point source", InsideOut, 3, 2, 1, true, false},
        {"one position to a row, all-same", AllSame, 1, 2, 0, true, true},
        {"one position to a column, all-same", AllSame, 1, 2, 0, false, false},
        {"two positions, all-same", AllSame, 2, 2, 0, true, false},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const VALSystemGroupPtr group = Group(QStringLiteral("g%1").arg(++made), c.symmetry);
        for (int p = 0; p < c.positions; ++p)
            Position(group, QStringLiteral("g%1-p%2").arg(made).arg(p), c.speakers, !c.toRow);
        for (const VALSpeakerPtr& speaker : group->GetSpeakers())
            SetHot(speaker, true);
        EXPECT_EQ(service().OrientationChangeWouldDriveGainOutOfRange(group->GetPositions().at(c.at), c.toRow),
                  c.outOfRange);
    }

    // Unknown symmetry values log and never refuse, except for speaker counts.
    const VALSystemGroupPtr odd = Group("odd", 7);
    const VALPositionPtr position = Position(odd, "odd-p", 2, true);
    for (const VALSpeakerPtr& speaker : odd->GetSpeakers())
        SetHot(speaker, true);
    const struct {
        const char* text;
        bool result;
        std::function<bool()> check;
    } unknown[] = {
        {"AddingNewPositionsWouldDriveGainOutOfRange() failed", false,
         [&] { return service().AddingNewPositionsWouldDriveGainOutOfRange(odd); }},
        {"RemovingPositionsWouldDriveGainOutOfRange() failed", false,
         [&] { return service().RemovingPositionsWouldDriveGainOutOfRange(odd, {}); }},
        {"ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange() failed", false,
         [&] { return service().ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(position); }},
        {"OrientationChangeWouldDriveGainOutOfRange() failed", false,
         [&] { return service().OrientationChangeWouldDriveGainOutOfRange(position, true); }},
        {"AddingSpeakersToPositionsWouldDriveGainOutOfRange() failed", false,
         [&] {
             bool flag = false;
             return service().AddingSpeakersToPositionAllowed(position, Mains, flag);
         }},
        {"RemovingSpeakersFromPositionsWouldDriveGainOutOfRange() failed", false,
         [&] {
             bool flag = false;
             return service().RemovingSpeakersFromPositionAllowed(position, {}, Mains, flag);
         }},
    };
    for (const auto& u : unknown) {
        SCOPED_TRACE(u.text);
        const LogDelta failed(u.text, 'C');
        EXPECT_EQ(u.check(), u.result);
        EXPECT_EQ(failed.Count(), 1);
    }
}

TEST_F(GroupRelationStructureChecksTest, ReplacingSectionSpeakersTestsTheGroupsTheyWouldLeave)
{
    // G1: P1 with MAINS S1 only. G2: P2 with MAINS S2 and SUBS B2.
    const VALSystemGroupPtr g1 = Group("G1", Off);
    const VALSystemGroupPtr g2 = Group("G2", Off);
    const VALPositionPtr p1 = AddPosition(g1, "P1");
    const VALPositionPtr p2 = AddPosition(g2, "P2");
    const VALSpeakerPtr s1 = AddSpeaker(p1, "S1", "One");
    const VALSpeakerPtr s2 = AddSpeaker(p2, "S2", "Two");
    const VALSpeakerPtr b2 = p2->AddSpeaker("B2", SectionType::SUBS, "POINT-MODEL-A", "Sub", true);
    // S1 would leave its own, its position's and its group's slots: -5 -5 -5 of a total of 10.
    SetGain(s1, "S1", -5);
    SetGain(s1, "P1", -5);
    SetGain(s1, "G1", -5);
    SetGain(s1, VENUE_GUID, 25);
    // S2 would leave only its own slot (its position keeps B2, its group B2).
    SetGain(s2, "S2", -5);
    SetGain(s2, "P2", -10);
    SetGain(s2, "G2", -10);
    SetGain(s2, VENUE_GUID, 30);
    const struct {
        const char* name;
        QStringList positions;
        int32_t section;
        bool outOfRange;
    } cases[] = {
        {"S1 out of its position and group", {"P1"}, Mains, true},
        {"unknown ids are skipped", {"nowhere", "P1", "P1"}, Mains, true},
        {"S2 out of its own slot only", {"P2"}, Mains, false},
        {"two of the venue's three speakers", {"P1", "P2"}, Mains, true},
        {"no position", {"nowhere"}, Mains, false},
        {"an empty section", {"P1"}, Subs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service().ReplacingSectionSpeakersWouldDriveGainOutOfRange(c.positions, c.section), c.outOfRange);
    }

    // Once the section's speakers are every speaker of the venue, nothing is tested.
    p2->RemoveSpeakers({b2}, true, false);
    ASSERT_EQ(layer().GetAllSpeakers().size(), 2);
    EXPECT_TRUE(service().ReplacingSectionSpeakersWouldDriveGainOutOfRange({"P1"}, Mains));
    EXPECT_FALSE(service().ReplacingSectionSpeakersWouldDriveGainOutOfRange({"P2", "P1"}, Mains));
}

} // namespace
