// The contribution range checks on their own, on real simulated loudspeakers whose slots the real
// contribution-group service assigned: a speaker joining a user group takes the first member's
// value on top of its own total, and no check writes anything. Each case runs twice in a process of
// its own (see venueservicesfixture.h).
#include "grouprelationchecksfixture.h"

#include "GroupRelations/contributionrangechecks.h"

#include <gtest/gtest.h>

#include <string>

using GroupRelationChecksTest::ChecksFixture;

namespace {

class ContributionRangeChecksTest : public ChecksFixture {
protected:
    ContributionRangeChecks checks{ControlApiServer::GetInstance().GetModelInterface(), ParameterService::GetInstance(),
                                   CapabilityLibraryService::GetInstance(), ContributionGroupService::GetInstance(),
                                   VenueAbstractLayer::GetInstance()};
};

TEST_F(ContributionRangeChecksTest, TheTotalsAreReadThroughTheModelTheChecksWereHanded)
{
    const VALPositionPtr position = Position(Group("G", 0), "P", 2, false);
    const VALSpeakerList speakers = position->GetSpeakers();
    const VALUserGroupPtr user = MakeUserGroup("U", "User");
    user->AddSpeaker(speakers[0], true, false);
    SetGain(speakers[0], "U", -50);
    SetGain(speakers[1], speakers[1]->GetGuid(), -60);
    EXPECT_TRUE(checks.SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(speakers[1], user));

    // Handed an empty slot, no total can be read: nothing is judged out of range.
    std::unique_ptr<IModelInterface> none;
    ContributionRangeChecks blind{none, ParameterService::GetInstance(), CapabilityLibraryService::GetInstance(),
                                  ContributionGroupService::GetInstance(), VenueAbstractLayer::GetInstance()};
    EXPECT_FALSE(blind.SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(speakers[1], user));
}

TEST_F(ContributionRangeChecksTest, AJoiningSpeakerTakesTheFirstMembersValueOnTopOfItsOwnTotal)
{
    const VALSystemGroupPtr group = Group("G", 0);
    const VALPositionPtr position = Position(group, "P", 3, false);
    const VALSpeakerList speakers = position->GetSpeakers();
    const VALUserGroupPtr user = MakeUserGroup("U", "User");
    user->AddSpeaker(speakers[0], true, false);
    user->AddSpeaker(speakers[1], true, false);
    SetGain(speakers[0], "U", -50);
    SetContribution(speakers[0], "U", "Delay", 1500);
    SetGain(speakers[1], "U", 15); // only the first member counts
    const VALSpeakerPtr joining = speakers[2];

    const struct {
        const char* name;
        double ownGain, ownDelay;
        bool firstEnabled;
        QStringList reasons;
    } cases[] = {
        {"both within", -40, 400, true, {}},
        {"gain below the minimum", -60, 400, true, {"Gain range limit reached"}},
        {"delay past the maximum", 0, 600, true, {"Delay range limit reached"}},
        {"both", -60, 600, true, {"Gain range limit reached", "Delay range limit reached"}},
        {"the first member's values disabled", -60, 600, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetGain(joining, joining->GetGuid(), c.ownGain);
        SetContribution(joining, joining->GetGuid(), "Delay", c.ownDelay);
        SetGain(speakers[0], "U", -50, c.firstEnabled);
        SetContribution(speakers[0], "U", "Delay", 1500, c.firstEnabled);
        const auto before = Snapshot();
        QStringList reasons{"stale"};
        EXPECT_EQ(checks.IsCircuitAdditionToUserGroupAllowed(joining, user, reasons), c.reasons.isEmpty());
        EXPECT_EQ(reasons, c.reasons);
        EXPECT_EQ(checks.SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(joining, user),
                  c.reasons.contains("Gain range limit reached"));
        EXPECT_EQ(checks.SpeakerAdditionToUserGroupWouldDriveDelayOutOfRange(joining, user),
                  c.reasons.contains("Delay range limit reached"));
        // An unknown type tests nothing.
        EXPECT_FALSE(
            checks.SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(joining, user, "volume", "value"));
        EXPECT_EQ(Snapshot(), before);
    }

    // An empty group has no value to take over.
    const VALUserGroupPtr empty = MakeUserGroup("E", "Empty");
    SetGain(joining, joining->GetGuid(), -100);
    EXPECT_FALSE(checks.SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(joining, empty));
}

} // namespace
