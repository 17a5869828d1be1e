// The contribution tests of the group relation service and its checks of user-group membership, a
// new system group and imported values, on real simulated loudspeakers whose slots the real
// contribution-group service assigned; and that no check writes anything. Each case runs twice in a
// process of its own (see venueservicesfixture.h).
#include "grouprelationchecksfixture.h"

#include "eq/eqcircuitregistry.h"
#include "venue/VenueDataModel/venuekeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using GroupRelationChecksTest::ChecksFixture;
using VenueTest::LogDelta;

namespace {

// Puts gains, delays and filter bands on simulated speakers, asks the service whether an edit
// would pass, and compares the answer with a table of cases. The helpers keep their state in the
// fixture: TwoSpeakers() fills the three members, while the band helpers change the shared EQ
// store and circuit registry. Cases in a loop work on the same speakers, so each one sets anew the
// values that its predecessor changed. The tables place the limits at -100 to 20 for a gain total
// and 0 to 2000 for a delay total, both ends included.
class GroupRelationRangeChecksTest : public ChecksFixture {
protected:
    // Speakers S1 (first of the venue) and S2 in one position.
    void TwoSpeakers()
    {
        position = AddPosition(MakeGroup("G"), "P");
        s1 = AddSpeaker(position, "S1", "One");
        s2 = AddSpeaker(position, "S2", "Two");
    }
    // An allocated band of the group; read-only copies stand for a parent's band.
    static void AllocateBands(const QString& group, const QString& type, int count, bool readOnly = false)
    {
        // Numbering goes on after the bands the group already has of this type. Two read-write
        // bands take 1 and 2, and a read-only one added by a second call takes 3 instead of
        // replacing band 1.
        const int32_t first = static_cast<int32_t>(eq().GetAllBands(group, type).size()) + 1;
        for (int i = 0; i < count; ++i) {
            VirtualBand band;
            band.groupId = group;
            band.bandType = type;
            band.vbNumber = first + i;
            band.isAllocated = true;
            band.isReadOnly = readOnly;
            eq().GetAllocatedBandStore().AddBand(band, true);
        }
    }
    // The circuit's physical bands of the type given to another group, leaving `free` of them.
    static void LeaveFree(const QString& circuit, const QString& type, int32_t free)
    {
        // The circuit is dereferenced straight away, so it must have been added to the registry
        // before this helper runs.
        const int32_t total =
            static_cast<int32_t>(eq().GetCircuitRegistry().GetCircuit(circuit)->bands.at(type).size());
        // Band indexes start at 1 and the last ones stay free: with a total of 10 and `free` of 2,
        // bands 1 to 8 go to "Other" and 9 and 10 remain. When `free` equals the total or exceeds
        // it, nothing is assigned.
        for (int32_t index = 1; index <= total - free; ++index)
            eq().GetCircuitRegistry().AssignPhysicalBand(circuit, type, index, "Other", "Other", true, false, false);
    }

    // Unset until TwoSpeakers() runs; a test that builds its own group must not use these members.
    VALPositionPtr position;
    VALSpeakerPtr s1, s2;
};

TEST_F(GroupRelationRangeChecksTest, ANewSystemGroupFollowsTheVenueGainOfTheFirstSpeaker)
{
    // This has to come before TwoSpeakers(), while there is no venue gain that could refuse the
    // group.
    EXPECT_TRUE(service().IsNewSystemGroupAllowed()); // no speakers at all

    TwoSpeakers();
    // The device keeps gains to a tenth of a decibel, so the nearest values past the limits are
    // 20.1 and -100.1; the limits themselves are exact in the imported-values test.
    const struct {
        // The first two rows hold values outside the limits but disabled, so they must not count.
        // The limits 20 and -100 themselves still pass.
        double value;
        bool enabled;
        bool allowed;
    } cases[] = {
        {50, false, true},  {-110, false, true}, {20, true, true},      {0, true, true},
        {-100, true, true}, {20.1, true, false}, {-100.1, true, false}, {30, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + (c.enabled ? " enabled" : " disabled"));
        SetGain(s1, VENUE_GUID, c.value, c.enabled);
        // The second speaker stays in range in every case, so a refusal can only come from the
        // first.
        SetGain(s2, VENUE_GUID, 0); // only the first speaker counts
        EXPECT_EQ(service().IsNewSystemGroupAllowed(), c.allowed);
    }
}

TEST_F(GroupRelationRangeChecksTest, ImportedValuesAddUpWithTheVenueValue)
{
    // With no speaker in the venue, only the three arguments are summed: 1000 + 1000 + 1 = 2001 is
    // refused as a delay. The rows also pin the tolerance at the limits: 0.001 beyond still
    // passes, as with 2000.001 or -100.001, while 0.002 beyond does not, as with 10 + 10 + 0.002.
    const struct {
        int32_t type;
        double a, b, c;
        bool allowed;
    } alone[] =
        {
            {1, 500, 500, 500, true},  {1, 1000, 1000, 1, false}, {1, 2000.001, 0, 0, true},
            {1, 0, -0.001, 0, true},   {1, 0, 0, -0.002, false},  {0, 20.001, 0, 0, true},
            {0, 10, 10, 0.002, false}, {0, -100.001, 0, 0, true}, {0, -50, -50, -0.002, false},
            {0, 0, 0, 0, true},        {3, 1000, 1000, 1, false}, // other delay units share the limits
        };
    for (const auto& c : alone) {
        SCOPED_TRACE(std::to_string(c.type) + ": " + std::to_string(c.a) + " " + std::to_string(c.b) + " " +
                     std::to_string(c.c));
        EXPECT_EQ(service().IsContributionValueAllowed(c.type, c.a, c.b, c.c), c.allowed);
    }

    // The speakers come only after the table above, because from here on the venue value of the
    // first one joins each sum.
    TwoSpeakers();
    SetGain(s1, VENUE_GUID, -10);
    SetContribution(s1, VENUE_GUID, "Delay", 1500);
    // 25 alone would be over the maximum of 20; the venue's -10 brings it to 15. In the next line
    // the same -10 takes -91 down to -101, below the minimum.
    EXPECT_TRUE(service().IsContributionValueAllowed(0, 25, 0, 0));   // 25 - 10
    EXPECT_FALSE(service().IsContributionValueAllowed(0, -91, 0, 0)); // -91 - 10
    // 300 + 100 + 100 + 1500 gives exactly 2000, which passes; one more in the next line gives
    // 2001.
    EXPECT_TRUE(service().IsContributionValueAllowed(1, 300, 100, 100));
    EXPECT_FALSE(service().IsContributionValueAllowed(1, 300, 100, 101));
    SetContribution(s1, VENUE_GUID, "Delay", 1500, false); // a disabled venue value counts as 0
    // The arguments alone reach 2000. Had the disabled 1500 still counted, the sum would be 3500
    // and refused.
    EXPECT_TRUE(service().IsContributionValueAllowed(1, 1000, 900, 100));
}

TEST_F(GroupRelationRangeChecksTest, LeavingGroupsTestsTheGainTotalWithoutTheirEnabledValues)
{
    TwoSpeakers();
    const VALUserGroupPtr u1 = MakeUserGroup("U1", "One");
    const VALUserGroupPtr u2 = MakeUserGroup("U2", "Two");
    const VALUserGroupPtr u3 = MakeUserGroup("U3", "Three");
    // Membership gives the speaker its slots for U1 and U2, which the SetGain() calls below rely
    // on. U3 stays without members, so the speaker has no slot for it.
    u1->AddSpeaker(s1, true, false);
    u2->AddSpeaker(s1, true, false);
    // The check takes the enabled values of the groups being left off the current total and tests
    // the rest. 25 - 10 = 15 becomes 25 without U1, over the maximum; 20 + 50 - 50 = 20 becomes 70
    // without U2, yet stays 20 when both go. A disabled -50 is not in the total, so leaving its
    // group changes nothing. At the lower end, -100 + 10 - 5 = -95 becomes -105 without U1.
    const struct {
        const char* name;
        double own, one, two;
        bool twoEnabled;
        QStringList groups;
        double total;
        bool outOfRange;
    } cases[] = {
        {"15 leaving a -10 group", 25, -10, 0, true, {"U1"}, 15, true},
        {"15 leaving a +10 group", 5, 10, 0, true, {"U1"}, 15, false},
        {"leaving a -50 group", 20, 50, -50, true, {"U2"}, 20, true},
        {"changes adding up to 0", 20, 50, -50, true, {"U1", "U2"}, 20, false},
        {"a disabled group", 20, 0, -50, false, {"U2"}, 20, false},
        {"groups without a slot", 25, -10, 0, true, {"U3", "nobody"}, 15, false},
        {"no groups", 25, -10, 0, true, {}, 15, false},
        {"below the minimum", -100, 10, -5, true, {"U1"}, -95, true},
        {"up from the minimum", -95, 0, -5, true, {"U2"}, -100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetGain(s1, "S1", c.own);
        SetGain(s1, "U1", c.one);
        SetGain(s1, "U2", c.two, c.twoEnabled);
        // Confirms the starting total that the device reports; if it were off, the expected answer
        // would prove nothing, so the test stops here.
        ASSERT_NEAR(Total(s1), c.total, 1e-6);
        EXPECT_EQ(service().SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(s1, c.groups), c.outOfRange);
    }

    // The user-group release takes every group holding the speaker; the removal check one group.
    SetGain(s1, "S1", 15);
    SetGain(s1, "U1", -10);
    SetGain(s1, "U2", 10);
    // The total is 15 - 10 + 10 = 15. Releasing both groups leaves 15, but leaving U1 alone gives
    // 25 and leaving U2 alone gives 5, which is why the two removal checks below differ.
    EXPECT_FALSE(service().UserGroupReleaseWouldDriveGainOutOfRange(s1)); // -10 and +10
    EXPECT_FALSE(service().AnyUserGroupReleaseWouldDriveGainOutOfRange({s2, s1}));
    QStringList reasons{"stale"};
    EXPECT_FALSE(service().IsCircuitRemovalFromUserGroupAllowed(s1, u1, reasons));
    // Comparing the whole list also shows that the check empties it first: "stale" must be gone.
    EXPECT_EQ(reasons, QStringList{"Removal would drive gain out of range"});
    EXPECT_TRUE(service().IsCircuitRemovalFromUserGroupAllowed(s1, u2, reasons));
    EXPECT_TRUE(reasons.isEmpty());
    EXPECT_TRUE(service().IsCircuitRemovalFromUserGroupAllowed(s1, u3, reasons)); // no slot for U3
    EXPECT_TRUE(reasons.isEmpty());

    SetGain(s1, "S1", 25);
    SetGain(s1, "U2", 0);
    // Now the total is 25 - 10 + 0 = 15, and releasing both groups leaves 25.
    EXPECT_TRUE(service().UserGroupReleaseWouldDriveGainOutOfRange(s1));
    // The offending speaker stands second, so the search must go on past a speaker that passes. An
    // empty list has nothing to refuse.
    EXPECT_TRUE(service().AnyUserGroupReleaseWouldDriveGainOutOfRange({s2, s1}));
    EXPECT_FALSE(service().AnyUserGroupReleaseWouldDriveGainOutOfRange({s2}));
    EXPECT_FALSE(service().AnyUserGroupReleaseWouldDriveGainOutOfRange({}));
}

TEST_F(GroupRelationRangeChecksTest, EnabledValuesNeedADefinitionASlotAndAnEnable)
{
    TwoSpeakers();
    SetGain(s1, "P", 7.5);
    SetContribution(s1, "P", "Delay", 12.25);
    // Exact comparison works here because 7.5 and 12.25 have exact binary forms and 7.5 fits the
    // device's tenth of a decibel.
    EXPECT_EQ(service().GetEnabledValueOfContributionGroupParameter(s1, "P", "gain", "value"), 7.5);
    EXPECT_EQ(service().GetEnabledValueOfContributionGroupParameter(s1, "P", "delay", "valueMs"), 12.25);

    SetGain(s1, "P", 7.5, false);
    // The slot still exists and was given 7.5, but a disabled value yields no result at all.
    EXPECT_FALSE(service().GetEnabledValueOfContributionGroupParameter(s1, "P", "gain", "value"));

    // Each row breaks a different lookup while the rest of its arguments are valid: the parameter
    // type, the group's slot, then the name of the value parameter.
    const struct {
        const char* group;
        const char* type;
        const char* value;
        const char* warning;
    } failures[] = {
        {"P", "volume", "value", "failed to get group definition for typevolume"},
        {"nobody", "gain", "value", "failed to get assigned index"},
        {"P", "gain", "valueFathoms", "failed to find enable or value parameter"},
    };
    // Objects the layer no longer holds answer as if nothing were in the way.
    QStringList reasons{"stale"};
    EXPECT_FALSE(service().GetEnabledValueOfContributionGroupParameter(nullptr, "P", "gain", "value"));
    EXPECT_FALSE(service().SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(nullptr, {"P"}));
    EXPECT_TRUE(service().IsCircuitAdditionToUserGroupAllowed(s1, nullptr, reasons));
    EXPECT_TRUE(reasons.isEmpty());
    EXPECT_TRUE(service().IsCircuitRemovalFromUserGroupAllowed(nullptr, nullptr, reasons));

    for (const auto& f : failures) {
        SCOPED_TRACE(f.warning);
        // The counter is created right before the call, in every round, so that exactly one line
        // is expected from that call alone.
        const LogDelta warned(std::string("GetEnabledValueOfContributionGroupParameter() ") + f.warning, 'W');
        EXPECT_FALSE(service().GetEnabledValueOfContributionGroupParameter(s1, f.group, f.type, f.value));
        EXPECT_EQ(warned.Count(), 1);
    }
}

TEST_F(GroupRelationRangeChecksTest, JoiningAUserGroupTestsGainAndDelayAgainstItsFirstMember)
{
    TwoSpeakers();
    const VALUserGroupPtr group = MakeUserGroup("U", "Fills");
    // As first member, s1 carries the group's values in its slot. The check adds those to the
    // totals of s2, the speaker that wants to join.
    group->AddSpeaker(s1, true, false);
    SetGain(s2, "S2", 15);
    SetContribution(s2, "S2", "Delay", 1000);
    ASSERT_NEAR(Total(s2, "/Audio/User/Delay/Total Actual ms"), 1000, 1e-6);
    // The joining speaker starts at gain 15 and delay 1000. A group gain of 10 gives 25 and is
    // refused, while 5 and 1000 land exactly on 20 and 2000 and pass. 6 and 1001 exceed both
    // limits by one and give both reasons, gain first. A disabled group gain adds nothing.
    const struct {
        const char* name;
        double gain;
        bool gainEnabled;
        double delay;
        QStringList reasons;
    } cases[] = {
        {"gain up", 10, true, 0, {"Gain range limit reached"}},
        {"gain down", -10, true, 0, {}},
        {"exactly at the maximum", 5, true, 1000, {}},
        {"delay up", 0, true, 1500, {"Delay range limit reached"}},
        {"both", 6, true, 1001, {"Gain range limit reached", "Delay range limit reached"}},
        {"gain disabled", 10, false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetGain(s1, "U", c.gain, c.gainEnabled);
        SetContribution(s1, "U", "Delay", c.delay);
        QStringList reasons{"stale"};
        EXPECT_EQ(service().IsCircuitAdditionToUserGroupAllowed(s2, group, reasons), c.reasons.isEmpty());
        EXPECT_EQ(reasons, c.reasons);
    }

    // A joining speaker whose device cannot be read counts as within range.
    const VALSpeakerPtr silent = position->AddSpeaker("S3", SectionType::MAINS, "POINT-MODEL-A", "Three", false);
    // Guards the premise of the next check: the last argument of AddSpeaker() left S3 without a
    // device.
    ASSERT_FALSE(model->HasDevice("S3"));
    SetGain(s1, "U", 10);
    EXPECT_FALSE(service().SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(silent, group));
    // The first member without a slot for the group: nothing to add.
    const VALUserGroupPtr other = MakeUserGroup("V", "Other");
    other->AddSpeaker(s1, true, false);
    // The speaker stays a member of V but loses its slot, so the first member is found and has no
    // value to give.
    cg().UnassignUserGroup(s1, other, false);
    EXPECT_FALSE(service().SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(s2, other));
    // The group gain of 10 on top of 15 would be out of range, so false can only come from the
    // type name "level", for which no value is found.
    EXPECT_FALSE(
        service().SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(s2, group, "level", "value"));
}

TEST_F(GroupRelationRangeChecksTest, JoiningNeedsFreeBandsForTheGroupsReadWriteBands)
{
    TwoSpeakers();
    // A group without members has no gain or delay to hand on, so any reason in the table below
    // comes from the bands.
    const VALUserGroupPtr empty = MakeUserGroup("U", "Empty");
    QStringList reasons{"stale"};
    // A circuit the registry does not know gives no band reasons.
    AllocateBands("U", "PEQ", 3);
    EXPECT_TRUE(service().IsCircuitAdditionToUserGroupAllowed(s2, empty, reasons));
    EXPECT_TRUE(reasons.isEmpty());

    // The circuit must be known before LeaveFree() reads its bands, and the two free PEQ bands
    // then hold for the whole table.
    eq().GetCircuitRegistry().AddCircuit("S2");
    LeaveFree("S2", "PEQ", 2);
    const struct {
        const char* name;
        // Only read-write bands need a free physical band: two plus one read-only copy fit into
        // two free ones, three read-write do not. In the last row the LPF band finds a free place
        // and therefore adds no reason.
        int peq, peqReadOnly, hpf, lpf;
        int32_t hpfFree;
        QStringList reasons;
    } cases[] = {
        {"3 PEQ against 2 free", 3, 0, 0, 0, 1, {"Bell/Shelf filter limit reached"}},
        {"2 PEQ and a read-only copy", 2, 1, 0, 0, 1, {}},
        {"HPF taken", 0, 0, 1, 0, 0, {"High-pass filter limit reached"}},
        {"PEQ, HPF and a free LPF",
         3,
         0,
         1,
         1,
         0,
         {"Bell/Shelf filter limit reached", "High-pass filter limit reached"}},
    };
    // The store and the registry outlive a round, so each round first clears the group's bands,
    // including the three PEQ bands allocated above, and sets the state of the HPF band again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* type : {"PEQ", "HPF", "LPF"})
            eq().GetAllocatedBandStore().RemoveAllBands("U", type);
        const bool taken = c.hpfFree == 0;
        eq().GetCircuitRegistry().AssignPhysicalBand("S2", "HPF", 1, taken ? "Other" : "", "", taken, false, false);
        AllocateBands("U", "PEQ", c.peq);
        AllocateBands("U", "PEQ", c.peqReadOnly, true);
        AllocateBands("U", "HPF", c.hpf);
        AllocateBands("U", "LPF", c.lpf);
        EXPECT_EQ(service().IsCircuitAdditionToUserGroupAllowed(s2, empty, reasons), c.reasons.isEmpty());
        EXPECT_EQ(reasons, c.reasons);
    }

    // Gain and delay reasons come first.
    const VALUserGroupPtr fills = MakeUserGroup("W", "Fills");
    fills->AddSpeaker(s1, true, false);
    // For the joining speaker the gain becomes 30 and the delay 1995 + 10 = 2005, both over their
    // maximum.
    SetGain(s1, "W", 30);
    SetContribution(s1, "W", "Delay", 1995);
    SetContribution(s2, "S2", "Delay", 10);
    AllocateBands("W", "PEQ", 3);
    // One LPF band passed in the table above, so two are needed to run out.
    AllocateBands("W", "LPF", 2);
    EXPECT_FALSE(service().IsCircuitAdditionToUserGroupAllowed(s2, fills, reasons));
    EXPECT_EQ(reasons, (QStringList{"Gain range limit reached", "Delay range limit reached",
                                    "Bell/Shelf filter limit reached", "Low-pass filter limit reached"}));

    // The band reasons come from the EQ bands the service was handed, and only from them.
    service().SetEQBands(nullptr);
    EXPECT_FALSE(service().IsCircuitAdditionToUserGroupAllowed(s2, fills, reasons));
    EXPECT_EQ(reasons, (QStringList{"Gain range limit reached", "Delay range limit reached"}));
    InstallEQBandCopies(eq(), service());
    service().SetBandCopies(nullptr);
    // The EQ bands are back while the band copies are gone, and all four reasons return: counting
    // bands does not depend on the copies.
    EXPECT_FALSE(service().IsCircuitAdditionToUserGroupAllowed(s2, fills, reasons));
    EXPECT_EQ(reasons.size(), 4);
}

TEST_F(GroupRelationRangeChecksTest, NoCheckWritesAnything)
{
    const VALSystemGroupPtr group = Group("G", 1);
    const VALPositionPtr p1 = Position(group, "P1", 3, true);
    const VALPositionPtr p2 = Position(group, "P2", 2, true);
    const VALSpeakerPtr first = p1->GetSpeakers().front();
    // Only one speaker is hot, so a check answers for trouble only if it tests that speaker.
    for (const VALSpeakerPtr& speaker : group->GetSpeakers())
        SetHot(speaker, speaker == first);
    const VALUserGroupPtr empty = MakeUserGroup("E", "Empty");
    eq().GetCircuitRegistry().AddCircuit(first->GetGuid());
    // More bands than the circuit has free, so that joining E is refused for its bands.
    AllocateBands("E", "PEQ", 30);
    AllocateBands("Release", "HPF", 1);

    const std::map<std::string, std::string> before = Snapshot();
    // The write counter and the snapshot complement each other: a write that puts the same value
    // back leaves the snapshot equal but raises the counter. Both must be taken after the setup
    // above, which writes itself.
    const long writes = model->writes;
    bool flag = false;
    QStringList reasons;
    // A braced list evaluates its calls from left to right, so the answers line up with the
    // expected list by position. Mind the two senses: true from an "Allowed" check lets the edit
    // pass, true from a "Would" check refuses it. Removing the hot speaker itself is allowed,
    // because only cold ones stay.
    const std::vector<bool> answers{
        service().IsNewSystemGroupAllowed(),
        service().IsContributionValueAllowed(1, 1000, 1000, 1),
        service().IsCircuitAdditionToUserGroupAllowed(first, empty, reasons),
        service().IsCircuitAdditionToUserGroupAllowed(p2->GetSpeakers().front(), release, reasons),
        service().IsCircuitRemovalFromUserGroupAllowed(first, release, reasons),
        service().AddingNewPositionsWouldDriveGainOutOfRange(group),
        service().RemovingPositionsWouldDriveGainOutOfRange(group, {p2}),
        service().ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(p1),
        service().AddingSpeakersToPositionAllowed(p1, static_cast<int32_t>(SectionType::MAINS), flag),
        service().AddingSpeakersToPositionAllowed(p1, static_cast<int32_t>(SectionType::SUBS), flag),
        service().RemovingSpeakersFromPositionAllowed(p1, {first}, static_cast<int32_t>(SectionType::MAINS), flag),
        service().IsSymmetryChangeAllowed(group, 2, flag),
        service().OrientationChangeWouldDriveGainOutOfRange(p1, false),
        service().ReplacingSectionSpeakersWouldDriveGainOutOfRange({"P1"}, static_cast<int32_t>(SectionType::MAINS)),
    };
    // The hot speaker makes several of them refuse: the checks did read the devices.
    EXPECT_EQ(answers, (std::vector<bool>{true, false, false, true, false, true, true, true, false, true, true, false,
                                          true, false}));
    EXPECT_EQ(model->writes, writes);
    EXPECT_EQ(Snapshot(), before);
}

} // namespace
