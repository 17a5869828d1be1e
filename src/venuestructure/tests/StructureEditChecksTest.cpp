// The structure edit checks on their own, over contribution range checks of their own, on real
// simulated loudspeakers: which of a row's speakers an added or removed speaker puts to the release
// test, by the group's symmetry. A "hot" speaker is one whose user-group release would drive its
// total gain out of range (see the fixture). Each case runs twice in a process of its own (see
// venueservicesfixture.h).
#include "grouprelationchecksfixture.h"

#include "GroupRelations/contributionrangechecks.h"
#include "GroupRelations/structureeditchecks.h"

#include <gtest/gtest.h>

#include <string>

using GroupRelationChecksTest::ChecksFixture;

namespace {

constexpr int32_t Off = 0;
constexpr int32_t InsideOut = 1;
constexpr int32_t Mains = static_cast<int32_t>(SectionType::MAINS);

class StructureEditChecksTest : public ChecksFixture {
protected:
    ContributionRangeChecks gain{ControlApiServer::GetInstance().GetModelInterface(), ParameterService::GetInstance(),
                                 CapabilityLibraryService::GetInstance(), ContributionGroupService::GetInstance(),
                                 VenueAbstractLayer::GetInstance()};
    StructureEditChecks checks{gain, VenueAbstractLayer::GetInstance()};
};

TEST_F(StructureEditChecksTest, TheLowerOfAMirroredRowPairAnswersForBothAndOffNeverRefactors)
{
    // Two positions of two speakers; the first speaker of the first position is hot.
    const struct {
        const char* name;
        int32_t symmetry;
        bool row;
        int position;
        bool allowed;
        bool flag;
    } cases[] = {
        {"inside-out row, lower of the pair", InsideOut, true, 0, false, true},
        {"inside-out row, upper of the pair", InsideOut, true, 1, true, true},
        {"inside-out columns", InsideOut, false, 0, true, false},
        {"off rows", Off, true, 0, true, false},
    };
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("g%1").arg(++made);
        const VALSystemGroupPtr group = Group(id, c.symmetry);
        const VALPositionPtr p0 = Position(group, id + "-p0", 2, c.row);
        Position(group, id + "-p1", 2, c.row);
        SetAllCold(group);
        SetHot(p0->GetSpeakers().front(), true);
        const auto before = Snapshot();
        bool flag = !c.flag;
        EXPECT_EQ(checks.AddingSpeakersToPositionAllowed(group->GetPositions().at(c.position), Mains, flag), c.allowed);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(StructureEditChecksTest, RemovingSpeakersTestsTheSpeakersThatStay)
{
    const VALSystemGroupPtr group = Group("G", InsideOut);
    const VALPositionPtr p0 = Position(group, "p0", 2, true);
    Position(group, "p1", 2, true);
    SetAllCold(group);
    const VALSpeakerPtr hot = p0->GetSpeakers().at(0);
    const VALSpeakerPtr cold = p0->GetSpeakers().at(1);
    SetHot(hot, true);
    const struct {
        const char* name;
        VALSpeakerList removed;
        bool allowed;
        bool flag;
    } cases[] = {
        {"the hot one leaves", {hot}, true, true},
        {"the hot one stays", {cold}, false, true},
        {"none stays", {hot, cold}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool flag = !c.flag;
        EXPECT_EQ(checks.RemovingSpeakersFromPositionAllowed(p0, c.removed, Mains, flag), c.allowed);
        EXPECT_EQ(flag, c.flag);
    }
    bool flag = true;
    EXPECT_TRUE(checks.RemovingSpeakersFromPositionAllowed(nullptr, {hot}, Mains, flag));
    EXPECT_FALSE(flag);
}

} // namespace
