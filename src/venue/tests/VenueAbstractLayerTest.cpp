// The abstract layer against fakes of the venue services: which services hear of speakers added and
// removed, in what order; user groups and their memberships; system groups created and removed; the
// rebuild from the venue model; the speaker's device parameters and features; and that no object
// outlives a rebuild or the shut-down. Each case runs twice in a process of its own (see
// abstractlayerfixture.h).
#include "controlapi_testsupport/memorymodel.h"
#include "venue_testsupport/abstractlayerfixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace LayerTest;
using ::testing::_;
using ::testing::InSequence;
using ::testing::Return;
using VenueTest::LogDelta;

namespace {

// The tests share one way of working. MakePosition() builds the venue and drops the expectations
// that allowed the building, then the test sets its own expectations and calls the layer. The
// services are strict, so a call without an expectation fails the test. Many cases below rely on
// that: where no expectation is set, silence is what they check. Results are read twice, from the
// layer's objects and from the model behind executor(), because the two can differ on purpose.
class VenueAbstractLayerTest : public LayerFixture {
protected:
    // A point-source group "G" with one position "P" holding the speakers, with every service call
    // of their making accepted.
    VALPositionPtr MakePosition(int mains, int subs)
    {
        // The building calls are allowed first, and the expectations on five mocks are cleared
        // afterwards. Without the clearing, the broad permission would also accept calls the test
        // means to forbid. Clearing drops every expectation on those mocks, so a test has to call
        // this before it sets its own.
        services.AllowStructureCalls();
        const VALPositionPtr position = AddPosition(MakeGroup("G", PointSource), "P");
        // Mains get the ids P-S0, P-S1 and so on, subs P-U0, P-U1. With two of each, GetSpeakers()
        // on this point-source position gives P-S0, P-S1, P-U0, P-U1, which is what the indexes in
        // the tests count on.
        AddSpeakers(position, SectionType::MAINS, mains);
        AddSpeakers(position, SectionType::SUBS, subs);
        ::testing::Mock::VerifyAndClearExpectations(&services.devices);
        ::testing::Mock::VerifyAndClearExpectations(&services.contributionGroups);
        ::testing::Mock::VerifyAndClearExpectations(&services.eqBands);
        ::testing::Mock::VerifyAndClearExpectations(&services.relationBuilder);
        ::testing::Mock::VerifyAndClearExpectations(&services.relationService);
        return position;
    }
    // A user group holding the speakers, made without any service call.
    VALUserGroupPtr MakeUserGroup(const QString& id, const VALSpeakerList& members)
    {
        const VALUserGroupPtr group = layer().CreateUserGroup(id);
        for (const VALSpeakerPtr& speaker : members) {
            // The first false keeps AddSpeaker() from writing the model and calling the services,
            // the second from copying values of an earlier member.
            group->AddSpeaker(speaker, false, false);
            // As AddSpeaker() wrote nothing, the member is put into the model's list by hand.
            // Without this the object and the model would disagree, and a rebuild from the model
            // would find an empty group.
            executor().InsertMapEntry(group->GetParamPath("speakers"), speaker->GetGuid());
        }
        return group;
    }
    // Reads the member list from the model, not from the group object, as ids joined by commas.
    // Tests compare it with group->GetSpeakers() to see whether both sides changed.
    static QString Speakers(const VALUserGroupPtr& group) { return Read(group->GetParamPath("speakers")); }
};

TEST_F(VenueAbstractLayerTest, ALayerOfItsOwnRebuildsTheVenueOfTheExecutorItWasHandedAndCallsNoService)
{
    // The venue is built through the installed layer but also lands in the executor's model, which
    // is all the second layer gets to rebuild from.
    MakePosition(2, 1);
    {
        // No services installed on it: the fixture's strict services hear nothing.
        VenueAbstractLayer own(executor());
        own.RebuildVenue();
        const VALSystemGroupPtr group = own.GetSystemGroup("G");
        ASSERT_NE(group, nullptr);
        // The same id has to give two different objects. Equal pointers would mean that the two
        // layers share state, and the shut-down of one would then reach into the other.
        EXPECT_NE(group, layer().GetSystemGroup("G"));
        EXPECT_EQ(own.GetAllSpeakers().size(), 3u);
        const VALSpeakerPtr speaker = own.GetSpeaker("P-S0");
        ASSERT_NE(speaker, nullptr);
        EXPECT_NE(speaker, layer().GetSpeaker("P-S0"));
        // The second layer is shut down while the installed one is still in use, so the checks
        // after the block show that a shut-down clears only the layer it was called on.
        own.Shutdown();
    }
    // The installed layer keeps its own objects.
    EXPECT_EQ(layer().GetAllSpeakers().size(), 3u);
    EXPECT_NE(layer().GetSpeaker("P-S0"), nullptr);
}

// A position's speakers come section by section, in the order its group's kind gives the two
// sections, each section's in the order they came; with a section empty the other's alone.
TEST_F(VenueAbstractLayerTest, APositionsSpeakersComeInTheOrderOfItsGroupsSections)
{
    services.AllowStructureCalls();
    struct Case {
        int32_t kind;
        int mains, subs;
    };
    const Case cases[] = {{PointSource, 2, 0},    {PointSource, 0, 2},    {PointSource, 2, 1},
                          {RepeatingArray, 2, 1}, {RepeatingArray, 1, 3}, {RepeatingArray, 0, 2},
                          {RepeatingArray, 2, 0}, {SubwooferArray, 1, 1}, {PointSource, 0, 0}};
    // The counter gives each case a group and a position id of its own, since all cases stay in
    // the same layer until the test ends.
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QString::number(n++);
        const VALPositionPtr position = AddPosition(MakeGroup("G" + id, c.kind), "P" + id);
        const VALSpeakerList mains = AddSpeakers(position, SectionType::MAINS, c.mains);
        const VALSpeakerList subs = AddSpeakers(position, SectionType::SUBS, c.subs);
        // Only the repeating array puts its subs first. For one main and three subs it gives the
        // three subs and then the main, while a point source with two mains and one sub gives the
        // mains and then the sub.
        const VALSpeakerList expected = c.kind == RepeatingArray ? subs + mains : mains + subs;
        EXPECT_EQ(position->GetSpeakers(), expected) << "case " << id.toStdString();
    }
}

TEST_F(VenueAbstractLayerTest, AddingASpeakerCreatesItsDeviceThenTellsTheServices)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G", PointSource), "P");
    {
        // The sequence makes the order part of the check: device first, then the hierarchical
        // groups, then the equaliser bands. The same three calls in another order fail.
        InSequence order;
        EXPECT_CALL(services.devices, CreateVeyraDevice(QString("S1"), QString("Mains Model"), QString("Left 1")));
        // The predicate runs while the service call is being made, so it sees the layer and the
        // model as they are at that moment. Checks placed after AddSpeaker() could not show that
        // the speaker was registered before the service heard of it.
        EXPECT_CALL(services.contributionGroups, AssignHierarchicalGroups(::testing::Truly([](const VALSpeakerPtr& s) {
                        // The speaker is in the model, the position and the layer by then.
                        return s && s->GetGuid() == "S1" && s->GetIndexInSection() == 0 &&
                               VenueAbstractLayer::GetInstance().GetSpeaker("S1") == s &&
                               Read("venue/systemgroups/G/deviceids") == "P_S1";
                    })));
        EXPECT_CALL(services.eqBands, AddCircuit(_, false));
    }
    // The last argument asks for the device to be created. The two calls further down pass false,
    // and as the expectation on services.devices is cleared by then, a creation there would fail
    // the test.
    const VALSpeakerPtr speaker = position->AddSpeaker("S1", SectionType::MAINS, "Mains Model", "Left 1", true);
    ::testing::Mock::VerifyAndClearExpectations(&services.devices);

    // Without the device creation, the rest still follows; the section's count is written each time.
    EXPECT_CALL(services.contributionGroups, AssignHierarchicalGroups(_)).Times(2);
    // Newer expectations are matched before older ones, so these take the calls for S2 and S3, and
    // the ones used up by S1 are not asked again.
    EXPECT_CALL(services.eqBands, AddCircuit(_, false)).Times(2);
    position->AddSpeaker("S2", SectionType::MAINS, "Mains Model", "Left 2", false);
    position->AddSpeaker("S3", SectionType::MAINS, "Mains Model", "Left 3", false);
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountla")), 3);
    EXPECT_EQ(Read(position->GetParamPath("devicetypela")), "Mains Model");
    // Each item is the position id, an underscore and the speaker id. The rebuild takes the same
    // form apart again to find the position of a speaker.
    EXPECT_EQ(Read("venue/systemgroups/G/deviceids"), "P_S1,P_S2,P_S3");
    EXPECT_TRUE(executor().HasParameter(speaker->GetParamPath("ismatched")));

    // An existing speaker becomes an object only: no service, no model write, no count.
    const VALSpeakerPtr existing = position->AddExistingSpeaker("S4", SectionType::MAINS, "Mains Model");
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountla")), 3);
    EXPECT_EQ(Read("venue/systemgroups/G/deviceids"), "P_S1,P_S2,P_S3");
    EXPECT_EQ(layer().GetSpeaker("S4"), existing);
    // The index is 3 although the stored count is still 3, because the index comes from the
    // position's own speakers S1 to S4 and not from the model.
    EXPECT_EQ(existing->GetIndexInSection(), 3);
    // AddExistingSpeaker() leaves the count to its caller, so after adding existing speakers the
    // section's count has to be brought up to date by this call. Here it goes from 3 to 4.
    position->UpdateSpeakerCountParameter(SectionType::MAINS);
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountla")), 4);
}

TEST_F(VenueAbstractLayerTest, RemovingSpeakersDeletesDevicesLeavesGroupsAndReleasesServicesInOrder)
{
    const VALPositionPtr position = MakePosition(2, 0);
    const VALSpeakerList speakers = position->GetSpeakers();
    const VALUserGroupPtr group = MakeUserGroup("UG", {speakers[0], speakers[1]});
    {
        InSequence order;
        EXPECT_CALL(services.devices, DeleteVeyraDevice(QString("P-S0")));
        // The flags differ from those of a speaker that merely leaves its groups. A speaker being
        // removed is unassigned with false and its circuit taken from the group with true;
        // RemoveSpeakerFromUserGroups() with false gives the opposite pair, as a later test
        // expects.
        EXPECT_CALL(services.contributionGroups, UnassignUserGroup(speakers[0], group, false));
        EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(QString("P-S0"), QString("UG"), true));
        // The group still holds P-S1, so its relations are updated. Had P-S0 been its last member,
        // RemoveUserGroupRelations() would be expected here instead.
        EXPECT_CALL(services.relationBuilder, UpdateUserGroupMembership(group, true));
        EXPECT_CALL(services.contributionGroups, RemoveCircuit(QString("P-S0")));
        EXPECT_CALL(services.eqBands, RemoveCircuit(speakers[0]));
    }
    // The first flag lets the removal change the position's counts and device lists in the model,
    // the second would limit it to the layer's objects. The combinations true/false, false/false
    // and false/true are covered by this test and the next two.
    position->RemoveSpeakers({speakers[0]}, true, false);
    EXPECT_EQ(Guids(position->GetSpeakers()), QStringList({"P-S1"}));
    EXPECT_EQ(layer().GetSpeaker("P-S0"), nullptr);
    EXPECT_EQ(Read("venue/systemgroups/G/deviceids"), "P_P-S1");
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountla")), 1);
    // The removed speaker is still held by the local list, so it can be asked for its path. The
    // parameter under that path has to be gone from the model.
    EXPECT_FALSE(executor().HasParameter(speakers[0]->GetParamPath("ismatched")));
    EXPECT_EQ(Speakers(group), "P-S1");
    EXPECT_EQ(group->GetSpeakers(), VALSpeakerList{speakers[1]});
}

TEST_F(VenueAbstractLayerTest, EmptyingOneOfTwoSectionsReleasesTheOtherSectionsBands)
{
    const VALPositionPtr position = MakePosition(2, 2);
    // MakePosition() has cleared the permissions, so they are given again for the removals. The
    // expectation below is set after them and therefore wins for the section's bands.
    services.AllowStructureCalls();
    // The group id is the position id, an underscore and the section name. The subs are the ones
    // removed, yet it is the mains section whose bands are released, because after the removal it
    // is the only section left in the position.
    EXPECT_CALL(services.eqBands, DeallocateAllBandsForGroup(QString("P_MAINS"), GroupLevel::Section))
        .WillOnce(Return(true));
    position->RemoveSpeakers(position->GetSpeakersForSection(SectionType::SUBS), true, false);
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountsub")), 0);
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountla")), 2);
    EXPECT_EQ(Read("venue/systemgroups/G/subdeviceids"), "");

    // One section alone: nothing more to release.
    EXPECT_CALL(services.eqBands, DeallocateAllBandsForGroup(_, _)).Times(0);
    // One of the two remaining mains goes. The subs were empty before and the mains still have a
    // speaker, so no section becomes empty and no bands may be released.
    position->RemoveSpeakers(position->GetSpeakersForSection(SectionType::MAINS).mid(0, 1), true, false);
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountla")), 1);
}

TEST_F(VenueAbstractLayerTest, RemovingSpeakersOutsideTheModelOrLayerOnlyTouchesLess)
{
    const VALPositionPtr position = MakePosition(2, 2);
    const VALSpeakerList speakers = position->GetSpeakers();
    const VALUserGroupPtr group = MakeUserGroup("UG", speakers);

    // Outside the model: the services hear of it, but counts, lists and section bands stay.
    EXPECT_CALL(services.devices, DeleteVeyraDevice(QString("P-U0")));
    // speakers[2] is P-U0, the first sub, since a point source lists its two mains first.
    EXPECT_CALL(services.contributionGroups, UnassignUserGroup(speakers[2], group, false));
    EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(QString("P-U0"), QString("UG"), true));
    EXPECT_CALL(services.relationBuilder, UpdateUserGroupMembership(group, true));
    EXPECT_CALL(services.contributionGroups, RemoveCircuit(QString("P-U0")));
    EXPECT_CALL(services.eqBands, RemoveCircuit(speakers[2]));
    position->RemoveSpeakers({speakers[2]}, false, false);
    // The count stays 2 and the list keeps P-U0, although the position no longer has that speaker.
    // With the first flag false, these entries are left for the caller to deal with.
    EXPECT_EQ(executor().GetParameterInt(position->GetParamPath("devicecountsub")), 2);
    EXPECT_EQ(Read("venue/systemgroups/G/subdeviceids"), "P_P-U0,P_P-U1");
    ::testing::Mock::VerifyAndClearExpectations(&services.eqBands);

    // Layer only: no service at all, yet the speakers leave the position and the layer.
    position->RemoveSpeakers({speakers[0], speakers[3]}, false, true);
    // P-U0 went with the first removal, P-S0 and P-U1 with this one, which leaves one of the four
    // speakers.
    EXPECT_EQ(Guids(position->GetSpeakers()), QStringList({"P-S1"}));
    EXPECT_EQ(layer().GetSpeaker("P-S0"), nullptr);
    EXPECT_EQ(layer().GetSpeaker("P-U1"), nullptr);
    // A layer-only removal does not touch memberships, so the user group still owns speakers that
    // the layer no longer finds by id.
    EXPECT_TRUE(group->HasSpeaker(speakers[0]));
    // Only P-U0 is missing. Its removal was told to keep the position's counts and lists, but the
    // membership list in the model was still written. The two speakers removed from the layer only
    // remain listed.
    EXPECT_EQ(Speakers(group), "P-S0,P-S1,P-U1");
}

TEST_F(VenueAbstractLayerTest, ASpeakerLeavingItsUserGroupsDeletesTheOnesItWasTheOnlyMemberOf)
{
    const VALPositionPtr position = MakePosition(2, 0);
    const VALSpeakerList speakers = position->GetSpeakers();
    const VALUserGroupPtr alone = MakeUserGroup("G1", {speakers[0]});
    const VALUserGroupPtr shared = MakeUserGroup("G2", {speakers[1], speakers[0]});
    // G3 does not hold the leaving speaker, so no service call may name it, and it must come out
    // of the test unchanged.
    const VALUserGroupPtr other = MakeUserGroup("G3", {speakers[1]});
    {
        InSequence order;
        EXPECT_CALL(services.contributionGroups, UnassignUserGroup(speakers[0], alone, true));
        EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(QString("P-S0"), QString("G1"), false));
        // With P-S0 gone G1 is empty, so its relations are removed and the group is deleted at
        // once, before G2 is handled. G2 keeps P-S1 and has its relations updated instead.
        EXPECT_CALL(services.relationBuilder, RemoveUserGroupRelations(alone));
        EXPECT_CALL(services.contributionGroups, UnassignUserGroup(speakers[0], shared, true));
        EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(QString("P-S0"), QString("G2"), false));
        EXPECT_CALL(services.relationBuilder, UpdateUserGroupMembership(shared, true));
    }
    // False marks a speaker that leaves its groups but stays in the venue. Each unassignment is
    // then made with true and each circuit removal with false.
    layer().RemoveSpeakerFromUserGroups(speakers[0], false);
    EXPECT_EQ(layer().GetUserGroup("G1"), nullptr);
    EXPECT_EQ(layer().GetUserGroups(), VALUserGroupList({shared, other}));
    EXPECT_EQ(Read("venue/usergroups"), "G2,G3");
    EXPECT_EQ(Speakers(shared), "P-S1");
    EXPECT_EQ(shared->GetSpeakers(), VALSpeakerList{speakers[1]});
    EXPECT_EQ(speakers[1]->GetUserGroups(), VALUserGroupList({shared, other}));
    EXPECT_TRUE(speakers[0]->GetUserGroups().isEmpty());
}

TEST_F(VenueAbstractLayerTest, NewSpeakersEndUpInExactlyTheReferencesUserGroups)
{
    const VALPositionPtr position = MakePosition(5, 0);
    const VALSpeakerList s = position->GetSpeakers();
    const VALSpeakerPtr first = s[0], reference = s[1], n1 = s[2], n2 = s[3], x = s[4];
    // The reference is a member of GA alone, so both new speakers must end up in GA and nowhere
    // else. N1 starts in GB, N2 in GA, GB and GC. X is there so that GC outlives the loss of N2,
    // and GD shows that a group without a new speaker is left alone.
    const VALUserGroupPtr withReference = MakeUserGroup("GA", {first, reference, n2});
    const VALUserGroupPtr newOnes = MakeUserGroup("GB", {n1, n2});
    const VALUserGroupPtr n2AndX = MakeUserGroup("GC", {n2, x});
    const VALUserGroupPtr untouched = MakeUserGroup("GD", {x});
    {
        InSequence order;
        // GA gains N1 (N2 is a member already) with the values of its first member.
        EXPECT_CALL(services.contributionGroups, AssignUserGroup(n1, withReference));
        EXPECT_CALL(services.eqBands, AddCircuitToUserGroup(QString("P-S2"), QString("GA"), false));
        // The values come from the first member of the group, P-S0, and not from the reference
        // P-S1, which only decides which groups to join.
        EXPECT_CALL(services.relationService, CopyAllContributionGroupParams(first, n1, QString("GA"), QString("GA")));
        EXPECT_CALL(services.relationService, CopyAllocatedEQBandValues(first, QString("GA"), n1, QString("GA")));
        // GB loses N1, then N2, its last member: deleted, and no longer among the touched.
        EXPECT_CALL(services.contributionGroups, UnassignUserGroup(n1, newOnes, true));
        EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(QString("P-S2"), QString("GB"), false));
        EXPECT_CALL(services.contributionGroups, UnassignUserGroup(n2, newOnes, true));
        EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(QString("P-S3"), QString("GB"), false));
        EXPECT_CALL(services.relationBuilder, RemoveUserGroupRelations(newOnes));
        // GC loses N2 and keeps X.
        EXPECT_CALL(services.contributionGroups, UnassignUserGroup(n2, n2AndX, true));
        EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(QString("P-S3"), QString("GC"), false));
        // Each surviving touched group once, at the end, in the order touched.
        EXPECT_CALL(services.relationBuilder, UpdateUserGroupMembership(withReference, true));
        EXPECT_CALL(services.relationBuilder, UpdateUserGroupMembership(n2AndX, true));
    }
    // Joining comes before leaving, and the relations of the surviving groups are updated once at
    // the end. GA changes by one member and GC by one, so there are two updates. GB was deleted on
    // the way and must not be updated after that.
    layer().AddSpeakersToMatchingUserGroups(reference, {n1, n2});
    EXPECT_EQ(withReference->GetSpeakers(), VALSpeakerList({first, reference, n2, n1}));
    // N1 goes to the end of the list, after N2 who was a member before. The object's list and the
    // model's list have to show the same order.
    EXPECT_EQ(Speakers(withReference), "P-S0,P-S1,P-S3,P-S2");
    EXPECT_EQ(layer().GetUserGroup("GB"), nullptr);
    EXPECT_EQ(Read("venue/usergroups"), "GA,GC,GD");
    EXPECT_EQ(Speakers(n2AndX), "P-S4");
    EXPECT_EQ(n1->GetUserGroups(), VALUserGroupList{withReference});
    EXPECT_EQ(n2->GetUserGroups(), VALUserGroupList{withReference});
}

TEST_F(VenueAbstractLayerTest, AUserGroupMemberCopiesFromTheFirstMemberOnlyWhenThereIsOne)
{
    const VALPositionPtr position = MakePosition(3, 0);
    const VALSpeakerList s = position->GetSpeakers();
    const VALUserGroupPtr group = layer().CreateUserGroup("UG");
    group->SetName("Front fill");
    EXPECT_EQ(group->GetName(), "Front fill");
    EXPECT_EQ(Read("venue/usergroups/UG/name"), "Front fill");

    // Into an empty group: nothing to copy.
    EXPECT_CALL(services.contributionGroups, AssignUserGroup(s[0], group));
    EXPECT_CALL(services.eqBands, AddCircuitToUserGroup(QString("P-S0"), QString("UG"), false));
    // Copying is asked for, but the group has no earlier member to copy from. No copy call is
    // expected on the relation service, so an attempt would fail the test.
    group->AddSpeaker(s[0], true, true);
    ::testing::Mock::VerifyAndClearExpectations(&services.contributionGroups);

    // Without copy from reference, the services still hear of the member.
    EXPECT_CALL(services.contributionGroups, AssignUserGroup(s[1], group));
    EXPECT_CALL(services.eqBands, AddCircuitToUserGroup(QString("P-S1"), QString("UG"), false));
    group->AddSpeaker(s[1], true, false);
    ::testing::Mock::VerifyAndClearExpectations(&services.contributionGroups);

    // Without writing the model, no service is told; a member is never added twice.
    group->AddSpeaker(s[2], false, true);
    // A LogDelta counts the matching messages logged after it was made, so it has to stand before
    // the call it watches.
    const LogDelta twice("is already in user group UG", 'W');
    group->AddSpeaker(s[0], true, true);
    EXPECT_EQ(twice.Count(), 1);
    // The object has three members while the model lists two, because P-S2 was added without
    // writing the model. The second attempt to add P-S0 changed neither.
    EXPECT_EQ(group->GetSpeakers(), VALSpeakerList({s[0], s[1], s[2]}));
    EXPECT_EQ(group->GetSpeakerCount(), 3);
    EXPECT_EQ(Speakers(group), "P-S0,P-S1");

    // Removing the group releases every member from the services and deletes its entry.
    {
        InSequence order;
        // The release follows the members of the object, not the list in the model. P-S2 is
        // released as well, although the model never listed it and no service was told when it
        // joined.
        for (int i = 0; i < 3; ++i) {
            EXPECT_CALL(services.contributionGroups, UnassignUserGroup(s[i], group, true));
            EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(s[i]->GetGuid(), QString("UG"), false));
        }
    }
    layer().RemoveUserGroup(group, true);
    EXPECT_EQ(layer().GetUserGroup("UG"), nullptr);
    EXPECT_FALSE(executor().HasParameter("venue/usergroups/UG/name"));
}

TEST_F(VenueAbstractLayerTest, TheHardwareLinkIsForcedWhereTheKindDoesNotLetTheUserChoose)
{
    // The first two rows ask for the opposite of what gets stored: a repeating array is linked
    // even when false is requested, a point source is not linked even when true is requested. Only
    // the subwoofer array keeps the request, so it is tried with both values.
    const struct {
        int32_t groupType;
        bool requested;
        const char* stored;
    } cases[] = {
        {RepeatingArray, false, "true"},
        {PointSource, true, "false"},
        {SubwooferArray, true, "true"},
        {SubwooferArray, false, "false"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString id = "G" + QString::number(n++);
        const VALSystemGroupPtr group = MakeGroup(id, c.groupType, SymmetryOff, c.requested);
        EXPECT_EQ(Read(group->GetParamPath("hwlinked")), c.stored) << c.groupType;
        EXPECT_EQ(layer().GetSystemGroup(id), group);
        EXPECT_EQ(group->GetName(), "Group " + id);
        EXPECT_EQ(group->GetPositionCount(), 0);
    }
    EXPECT_EQ(Read("venue/systemgroups"), "G0,G1,G2,G3");
    EXPECT_EQ(layer().GetSystemGroups().size(), 4);
}

TEST_F(VenueAbstractLayerTest, RemovingASystemGroupLayerOnlyLeavesModelDevicesAndMemberships)
{
    const VALPositionPtr position = MakePosition(1, 1);
    const VALSystemGroupPtr group = position->GetSystemGroup();
    const VALSpeakerList speakers = position->GetSpeakers();
    const VALUserGroupPtr userGroup = MakeUserGroup("UG", speakers);

    // True limits the removal to the layer's objects. No expectation is set after MakePosition(),
    // so any service call made here would fail the test.
    layer().RemoveSystemGroup(group, true);
    EXPECT_EQ(layer().GetSystemGroup("G"), nullptr);
    EXPECT_EQ(layer().GetPosition("P"), nullptr);
    EXPECT_EQ(layer().GetSpeaker("P-S0"), nullptr);
    EXPECT_TRUE(layer().GetSystemGroups().isEmpty());
    EXPECT_EQ(Read("venue/systemgroups"), "G");
    EXPECT_EQ(Read("venue/systemgroups/G/positions"), "P");
    // The group object and its two speakers survive since the user group still holds them.
    // Position and system group are no longer found in the layer, but the model keeps their
    // entries.
    EXPECT_EQ(userGroup->GetSpeakers(), speakers);
    EXPECT_EQ(Speakers(userGroup), "P-S0,P-U0");
}

// A speaker points back at its position, and a position at its group, without owning them: what
// still holds a speaker (here a user group kept by a layer-only removal) keeps neither alive, and
// the speaker answers with its own ids and no neighbours.
TEST_F(VenueAbstractLayerTest, ASpeakerKeepsNeitherItsPositionNorItsGroupAlive)
{
    // Weak pointers observe the objects without keeping them alive. The user group is the one
    // strong pointer that leaves the block, and through it the three speakers stay.
    std::weak_ptr<VALSystemGroup> group;
    std::weak_ptr<VALPosition> position;
    VALUserGroupPtr userGroup;
    {
        // This owning pointer has to end with the block. If it lived on, the position would not
        // expire and the test would say nothing about the speakers' back references.
        const VALPositionPtr made = MakePosition(2, 1);
        position = made;
        group = made->GetSystemGroup();
        userGroup = MakeUserGroup("UG", made->GetSpeakers());
        EXPECT_EQ(made->GetSpeakers().first()->GetPosition(), made);
        EXPECT_EQ(made->GetSpeakers().first()->GetSystemGroup(), group.lock());
        // lock() gives an owning pointer for the duration of the call only, so the test itself
        // does not hold the group once the removal returns.
        layer().RemoveSystemGroup(group.lock(), true);
    }
    EXPECT_TRUE(position.expired());
    EXPECT_TRUE(group.expired());

    const VALSpeakerList orphans = userGroup->GetSpeakers();
    ASSERT_EQ(orphans.size(), 3);
    for (const VALSpeakerPtr& speaker : orphans) {
        const std::string id = speaker->GetGuid().toStdString();
        EXPECT_EQ(speaker->GetPosition(), nullptr) << id;
        EXPECT_EQ(speaker->GetSystemGroup(), nullptr) << id;
        EXPECT_EQ(speaker->GetPositionGuid(), "P") << id;
        EXPECT_EQ(speaker->GetSystemGroupGuid(), "G") << id;
        // The path can still be built because the speaker answers with its own copies of the group
        // and position ids and does not need to reach the objects.
        EXPECT_EQ(speaker->GetParamPath("ismatched"),
                  QString("venue/systemgroups/G/positions/P/devices/%1/ismatched").arg(speaker->GetGuid()));
        // Without a position there is no section to be counted in, hence -1. The linked lists fall
        // back to the speaker alone, so callers that walk them still find the speaker itself.
        EXPECT_EQ(speaker->GetIndexInSection(), -1) << id;
        EXPECT_EQ(speaker->GetHardwareLinkedSpeakers(), VALSpeakerList{speaker}) << id;
        EXPECT_EQ(speaker->GetSymmetryLinkedSpeakers(), VALSpeakerList{speaker}) << id;
    }
}

TEST_F(VenueAbstractLayerTest, RemovingASystemGroupDeletesItsDevicesMembershipsAndEntry)
{
    const VALPositionPtr position = MakePosition(1, 1);
    const VALSystemGroupPtr group = position->GetSystemGroup();
    const VALSpeakerList speakers = position->GetSpeakers();
    const VALUserGroupPtr userGroup = MakeUserGroup("UG", speakers);
    {
        InSequence order;
        for (const VALSpeakerPtr& speaker : speakers) {
            EXPECT_CALL(services.devices, DeleteVeyraDevice(speaker->GetGuid()));
            EXPECT_CALL(services.contributionGroups, UnassignUserGroup(speaker, userGroup, false));
            EXPECT_CALL(services.eqBands, RemoveCircuitFromUserGroup(speaker->GetGuid(), QString("UG"), true));
            // The two speakers go one after the other. After P-S0 the user group still holds P-U0
            // and is updated; after P-U0 it is empty, so its relations are removed and the group
            // is deleted with them.
            if (speaker == speakers.last())
                EXPECT_CALL(services.relationBuilder, RemoveUserGroupRelations(userGroup));
            else
                EXPECT_CALL(services.relationBuilder, UpdateUserGroupMembership(userGroup, true));
            EXPECT_CALL(services.contributionGroups, RemoveCircuit(speaker->GetGuid()));
            EXPECT_CALL(services.eqBands, RemoveCircuit(speaker));
        }
    }
    layer().RemoveSystemGroup(group, false);
    // An empty list in the model reads as an empty string. Both lists are checked, since removing
    // the system group also removed the user group that lost its last member.
    EXPECT_EQ(Read("venue/systemgroups"), "");
    EXPECT_EQ(Read("venue/usergroups"), "");
    EXPECT_TRUE(layer().GetUserGroups().isEmpty());
    EXPECT_TRUE(layer().GetAllSpeakers().isEmpty());
}

TEST_F(VenueAbstractLayerTest, TheRebuildMakesEveryObjectFromTheModelAndTellsNoServiceButOne)
{
    // System group A with positions P1 and P2, speakers listed out of position order; group B with
    // one position that no item names; group C with ids that hold "_".
    auto makeGroup = [](const QString& id, const QStringList& positions) {
        NewSystemGroupData data;
        data.id = id;
        data.groupType = PointSource;
        // The model is filled through the executor alone. The layer knows nothing of these groups
        // until RebuildVenue() reads them, so every object found later was made by the rebuild.
        executor().CreateSystemGroup(data);
        for (const QString& positionId : positions) {
            NewPositionData position;
            position.id = positionId;
            position.systemGroupId = id;
            executor().CreatePosition(position);
        }
    };
    makeGroup("A", {"P1", "P2"});
    makeGroup("B", {"P3"});
    // An item is split at its last "_".
    makeGroup("C", {"Q", "Q_X"});
    // Split at the last underscore, Q_X_S5 gives position Q_X and speaker S5. A split at the first
    // one would give position Q and speaker X_S5.
    ASSERT_TRUE(executor().SetParameterString("venue/systemgroups/C/deviceids", "Q_X_S5,Q_S6"));
    // Three items are good and three give no speaker: P1 has no underscore, P1_ has an empty
    // speaker id, and P9_S9 names a position that does not exist. The good ones are listed out of
    // position order, so the rebuild has to sort them by position.
    ASSERT_TRUE(executor().SetParameterString("venue/systemgroups/A/deviceids", "P1_S1,P2_S2,P1_S3,P1,P1_,P9_S9"));
    ASSERT_TRUE(executor().SetParameterString("venue/systemgroups/A/positions/P1/devicetypela", "Mains Model"));
    // A position no item names gets a count of 0; an empty list writes no count at all.
    ASSERT_TRUE(executor().SetParameterString("venue/systemgroups/B/deviceids", "P1_S4"));
    // The 7 makes a written value visible. After the rebuild the mains count is 0, because the
    // group's mains list has an item, though none for P3. The subs count is still 7, because the
    // list of subs is empty.
    ASSERT_TRUE(executor().SetParameterInt("venue/systemgroups/B/positions/P3/devicecountla", 7));
    ASSERT_TRUE(executor().SetParameterInt("venue/systemgroups/B/positions/P3/devicecountsub", 7));

    // The action runs inside the rebuild, so it shows that the service is called only after all
    // objects exist. The five speakers are S1, S2 and S3 of group A plus S5 and S6 of group C.
    EXPECT_CALL(services.contributionGroups, InitializeFromVenue()).WillOnce([] {
        // The layer is complete when the contribution groups are reassigned from it.
        EXPECT_EQ(VenueAbstractLayer::GetInstance().GetAllSpeakers().size(), 5);
    });
    layer().RebuildVenue();

    const VALSystemGroupPtr group = layer().GetSystemGroup("A");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Guids(group->GetPositions()), QStringList({"P1", "P2"}));
    EXPECT_EQ(Guids(layer().GetAllPositions()), QStringList({"P1", "P2", "P3", "Q", "Q_X"}));
    EXPECT_EQ(Guids(layer().GetPosition("Q")->GetSpeakers()), QStringList({"S6"}));
    EXPECT_EQ(Guids(layer().GetPosition("Q_X")->GetSpeakers()), QStringList({"S5"}));
    const VALPositionPtr p1 = layer().GetPosition("P1");
    ASSERT_NE(p1, nullptr);
    // S1 and S3 keep the order of the list even though the item of P2 stands between them, and the
    // stored count for P1 becomes 2.
    EXPECT_EQ(Guids(p1->GetSpeakersForSection(SectionType::MAINS)), QStringList({"S1", "S3"}));
    EXPECT_EQ(Guids(layer().GetPosition("P2")->GetSpeakersForSection(SectionType::MAINS)), QStringList({"S2"}));
    EXPECT_EQ(p1->GetSpeakerTypeForSection(SectionType::MAINS), "Mains Model");
    EXPECT_EQ(executor().GetParameterInt("venue/systemgroups/A/arraycount"), 2);
    EXPECT_EQ(executor().GetParameterInt("venue/systemgroups/B/arraycount"), 1);
    EXPECT_EQ(executor().GetParameterInt("venue/systemgroups/A/positions/P1/devicecountla"), 2);
    EXPECT_EQ(executor().GetParameterInt("venue/systemgroups/B/positions/P3/devicecountla"), 0);
    EXPECT_EQ(executor().GetParameterInt("venue/systemgroups/B/positions/P3/devicecountsub"), 7);
    for (const char* id : {"S1", "S2", "S3"})
        EXPECT_NE(layer().GetSpeaker(id), nullptr) << id;
    EXPECT_EQ(layer().GetSpeaker("S9"), nullptr);
    // The item for S4 stands in the list of group B but names P1, a position of group A. A
    // position is looked up within the group that owns the list, so S4 is not made.
    EXPECT_EQ(layer().GetSpeaker("S4"), nullptr);
    // The item P1_ must not leave a speaker under an empty id.
    EXPECT_EQ(layer().GetSpeaker(""), nullptr);
    EXPECT_EQ(layer().GetAllSpeakers().size(), 5);
    // The rebuild changed no list of the model.
    EXPECT_EQ(Read("venue/systemgroups/A/deviceids"), "P1_S1,P2_S2,P1_S3,P1,P1_,P9_S9");
}

TEST_F(VenueAbstractLayerTest, RebuiltUserGroupsKeepTheirFoundMembersAndLogTheRest)
{
    services.AllowStructureCalls();
    const VALPositionPtr position = AddPosition(MakeGroup("A", PointSource), "P1");
    position->AddSpeaker("S1", SectionType::MAINS, "Mains Model", "one", false);
    // Both user groups are made in the model only, so the rebuild has to create their objects. G1
    // lists S1, which exists, and S9, which does not; G2 lists nobody.
    executor().CreateUserGroup("G1");
    executor().InsertMapEntry("venue/usergroups/G1/speakers", "S1");
    executor().InsertMapEntry("venue/usergroups/G1/speakers", "S9");
    executor().CreateUserGroup("G2");

    const LogDelta missing("RebuildUserGroups() failed to find speaker", 'C');
    const LogDelta empty("RebuildUserGroups() found empty user group", 'C');
    layer().RebuildVenue();
    EXPECT_EQ(missing.Count(), 1);
    EXPECT_EQ(empty.Count(), 1);

    const VALSpeakerPtr s1 = layer().GetSpeaker("S1");
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(layer().GetUserGroup("G1"), nullptr);
    EXPECT_EQ(layer().GetUserGroup("G1")->GetSpeakers(), VALSpeakerList{s1});
    ASSERT_NE(layer().GetUserGroup("G2"), nullptr);
    // A group without members is logged but still becomes an object, so the layer's user groups
    // match those of the model.
    EXPECT_EQ(layer().GetUserGroup("G2")->GetSpeakerCount(), 0);
    // The check for an empty list comes first because taking element 0 of an empty list is not
    // allowed. If S1 had no group, the comparison would fail without a crash.
    EXPECT_EQ(Guids(s1->GetUserGroups().isEmpty() ? VALSpeakerList() : s1->GetUserGroups()[0]->GetSpeakers()),
              QStringList({"S1"}));
    // The model keeps the member the rebuild could not find.
    EXPECT_EQ(Read("venue/usergroups/G1/speakers"), "S1,S9");
}

TEST_F(VenueAbstractLayerTest, NoObjectOutlivesARebuildOrTheShutDown)
{
    services.AllowStructureCalls();
    // A weak pointer to void can watch any type of object, so groups, positions, speakers and user
    // groups fit in one list.
    std::vector<std::weak_ptr<void>> objects;
    // Building inside a lambda ends all local owning pointers on return. After that only the layer
    // and its objects keep anything alive.
    auto build = [&] {
        const VALSystemGroupPtr group = MakeArray("A", PointSource, InsideOut, {2, 3}, true);
        objects.push_back(group);
        for (const VALPositionPtr& position : group->GetPositions()) {
            objects.push_back(position);
            for (const VALSpeakerPtr& speaker : position->GetSpeakers())
                objects.push_back(speaker);
        }
        objects.push_back(MakeUserGroup("UG", group->GetSpeakers()));
        return group->GetTotalSpeakerCount();
    };
    ASSERT_EQ(build(), 5);
    auto alive = [&] {
        int count = 0;
        for (const auto& object : objects)
            count += object.expired() ? 0 : 1;
        return count;
    };
    // Nine objects: one system group, two positions, five speakers (2 + 3) and one user group.
    ASSERT_EQ(alive(), 9);

    // The rebuild makes new objects from the model and lets every old one go.
    layer().RebuildVenue();
    // Objects that owned each other in a circle would never be freed and would keep this count
    // above 0. Speakers and user groups know each other, as do speakers and positions, so a new
    // owning pointer between them would show up here.
    EXPECT_EQ(alive(), 0);
    ASSERT_EQ(layer().GetAllSpeakers().size(), 5);
    // The rebuild finds the members because MakeUserGroup() also wrote them to the model.
    ASSERT_EQ(layer().GetUserGroup("UG")->GetSpeakerCount(), 5);

    // The old entries have all expired. The list is filled again with the objects the rebuild
    // made, so that the shut-down is checked on these.
    objects.clear();
    for (const VALSpeakerPtr& speaker : layer().GetAllSpeakers())
        objects.push_back(speaker);
    for (const VALPositionPtr& position : layer().GetAllPositions())
        objects.push_back(position);
    objects.push_back(layer().GetSystemGroup("A"));
    objects.push_back(layer().GetUserGroup("UG"));
    ASSERT_EQ(alive(), 9);
    layer().Shutdown();
    EXPECT_EQ(alive(), 0);
    EXPECT_TRUE(layer().GetSystemGroups().isEmpty());
    EXPECT_TRUE(layer().GetUserGroups().isEmpty());
    EXPECT_EQ(layer().GetPosition("A-P0"), nullptr);
    // The model is not touched by the shut-down.
    EXPECT_EQ(Read("venue/systemgroups"), "A");
}

TEST_F(VenueAbstractLayerTest, ASpeakersPresetPathsFollowItsModelsFeatures)
{
    // The mock hands out pointers to these sets, so they have to live as long as any speaker may
    // be asked for its features.
    const QSet<QString> modeOnly{"Calibration", "Mode"};
    const QSet<QString> orientation{"Orientation", "LPF"};
    // The features are looked up in two steps: the speaker type gives a class name, and the class
    // name gives the feature set. ON_CALL only sets the answers and does not require that the
    // calls are made.
    ON_CALL(services.deviceCapabilities, GetDeviceClassName(QString("Mains Mode")))
        .WillByDefault(Return(QString("class.mains.mode")));
    ON_CALL(services.deviceCapabilities, GetDeviceClassName(QString("Mains Plain")))
        .WillByDefault(Return(QString("class.mains.plain")));
    ON_CALL(services.deviceCapabilities, GetDeviceClassName(QString("Sub Cardioid")))
        .WillByDefault(Return(QString("class.sub.cardioid")));
    ON_CALL(services.capabilityLibrary, GetSpeakerFeatures(QString("class.mains.mode")))
        .WillByDefault(Return(&modeOnly));
    ON_CALL(services.capabilityLibrary, GetSpeakerFeatures(QString("class.mains.plain")))
        .WillByDefault(Return(&orientation));
    ON_CALL(services.capabilityLibrary, GetSpeakerFeatures(QString("class.sub.cardioid")))
        .WillByDefault(Return(&orientation));

    services.AllowStructureCalls();
    const VALPositionPtr position = AddPosition(MakeGroup("G", PointSource), "P");
    const struct {
        const char* speakerType;
        SectionType section;
        const char* className;
        QStringList paths;
    } cases[] = {
        {"Mains Mode", SectionType::MAINS, "class.mains.mode", {"/Speaker/High Pass Enable", "/Speaker/Mode"}},
        {"Mains Plain", SectionType::MAINS, "class.mains.plain", {"/Speaker/High Pass Enable"}},
        {"Sub Cardioid",
         SectionType::SUBS,
         "class.sub.cardioid",
         {"/Speaker/Low Pass Frequency", "/Speaker/Polar Pattern"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const VALSpeakerPtr speaker =
            position->AddSpeaker("S" + QString::number(n++), c.section, c.speakerType, "name", false);
        EXPECT_EQ(speaker->GetClassName(), c.className) << c.speakerType;
        EXPECT_EQ(speaker->GetPresetParameterPaths(), c.paths) << c.speakerType;
    }
    EXPECT_FALSE(layer().GetSpeaker("S0")->HasFeature("mode")); // exact names only

    // A type the tables lack: no class name, every feature warned and absent.
    const VALSpeakerPtr unknown = position->AddSpeaker("S9", SectionType::SUBS, "Unknown", "name", false);
    EXPECT_EQ(unknown->GetClassName(), "");
    const LogDelta warned("HasFeature() failed: Could not find speaker entry for className:", 'W');
    EXPECT_FALSE(unknown->HasFeature("Orientation"));
    EXPECT_EQ(unknown->GetPresetParameterPaths(), QStringList({"/Speaker/Low Pass Frequency"}));
    // One warning comes from the direct HasFeature() call, the other from
    // GetPresetParameterPaths(), which asks for one feature of a sub. The low pass path needs no
    // feature and is given even for an unknown type.
    EXPECT_EQ(warned.Count(), 2);

    // A section type that is neither gives nothing.
    const VALSpeakerPtr invalid = position->AddExistingSpeaker("S10", static_cast<SectionType>(4), "Mains Mode");
    const LogDelta failed("GetPresetParameterPaths() failed", 'C');
    EXPECT_TRUE(invalid->GetPresetParameterPaths().isEmpty());
    EXPECT_EQ(failed.Count(), 1);
}

TEST_F(VenueAbstractLayerTest, ASpeakerReadsAndWritesItsDeviceThroughTheModelInterface)
{
    auto owned = std::make_unique<ControlApiTest::MemoryModel>();
    // The reference is taken before the ownership moves to services.model. It lets the test look
    // into the model and switch its behaviour, and it is valid only until services.model is reset.
    ControlApiTest::MemoryModel& model = *owned;
    model.AddDevice("S1", "Left 1", {{"/configuration/device/name", "Left 1"}, {"/Speaker/Mode", "1"}});
    services.model = std::move(owned);

    services.AllowStructureCalls();
    const VALPositionPtr position = AddPosition(MakeGroup("G", PointSource), "P");
    const VALSpeakerPtr speaker = position->AddSpeaker("S1", SectionType::MAINS, "Mains Model", "Left 1", false);
    EXPECT_EQ(speaker->GetDeviceName(), "Left 1");
    EXPECT_TRUE(speaker->SetVeyraParameter("/Speaker/Mode", "2"));
    EXPECT_EQ(model.Value("S1", "/Speaker/Mode"), "2");
    EXPECT_EQ(speaker->GetVeyraParameter("/Speaker/Mode"), "2");
    EXPECT_EQ(speaker->GetParamPath("ismatched"), "venue/systemgroups/G/positions/P/devices/S1/ismatched");
    EXPECT_EQ(speaker->GetSystemGroup(), position->GetSystemGroup());

    // A device the model lacks, a path it lacks, and a model client that throws: logged, empty, false.
    const VALSpeakerPtr absent = position->AddSpeaker("S2", SectionType::MAINS, "Mains Model", "Left 2", false);
    const LogDelta readFailed("GetVeyraParameter() failed for /configuration/device/name", 'C');
    EXPECT_EQ(absent->GetDeviceName(), "");
    EXPECT_EQ(readFailed.Count(), 1);
    const LogDelta writeFailed("SetVeyraParameter() failed for /Speaker/Nothing", 'C');
    EXPECT_FALSE(speaker->SetVeyraParameter("/Speaker/Nothing", "1"));
    EXPECT_EQ(writeFailed.Count(), 1);
    model.throwOnRead = true;
    const LogDelta thrown("GetVeyraParameter() failed for /Speaker/Mode", 'C');
    EXPECT_EQ(speaker->GetVeyraParameter("/Speaker/Mode"), "");
    EXPECT_FALSE(speaker->SetVeyraParameter("/Speaker/Mode", "3"));
    // One message, not two: the failed write is not logged with the text for a failed read.
    EXPECT_EQ(thrown.Count(), 1);

    // The speakers reach the model they were handed, not the server's; once it has gone, nothing.
    EXPECT_EQ(ControlApiServer::GetInstance().GetModelInterface(), nullptr);
    // The switch is turned off before the reset, because the reference must not be used once the
    // model is destroyed. It also makes sure that the next failures come from the missing model
    // and not from the throwing one.
    model.throwOnRead = false;
    services.model.reset();
    const LogDelta gone("GetVeyraParameter() failed for /Speaker/Mode", 'C');
    EXPECT_EQ(speaker->GetVeyraParameter("/Speaker/Mode"), "");
    EXPECT_FALSE(speaker->SetVeyraParameter("/Speaker/Mode", "4"));
    EXPECT_EQ(gone.Count(), 1);
}

} // namespace
