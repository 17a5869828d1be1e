// The contribution-group service on real simulated loudspeakers built from the project's files,
// driven through the venue abstract layer: slot numbering on a fresh pool, reuse of freed indices,
// the pool's end, unassigning with and without the slot's values, the rebuild from the devices and
// slot names that follow renamed groups. Each case runs twice in a process of its own (see
// venueservicesfixture.h).
#include "venue_testsupport/venueservicesfixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using VenueTest::LogDelta;

namespace {

class ContributionGroups : public VenueServicesFixture {
protected:
    // Group "G", position "P" with one speaker "S1" named "Left 1".
    VALSpeakerPtr OneSpeaker()
    {
        position = AddPosition(MakeGroup("G"), "P");
        return AddSpeaker(position, "S1", "Left 1");
    }
    // The number a slot parameter reads as.
    int Number(const QString& circuit, const char* bank, int32_t index, const char* parameter)
    {
        return static_cast<int>(std::stod(model->Value(
            circuit.toStdString(),
            std::string("/Audio/User/") + bank + "/Group " + std::to_string(index) + "/" + parameter, "number")));
    }
    // id, name, enable, active of a slot in both banks agree and are these.
    void ExpectSlot(const QString& circuit, int32_t index, const std::string& id, const std::string& name, int on)
    {
        for (const char* bank : {"Gain", "Delay"}) {
            SCOPED_TRACE(std::string(bank) + " slot " + std::to_string(index));
            EXPECT_EQ(Slot(circuit, bank, index, "ID"), id);
            EXPECT_EQ(Slot(circuit, bank, index, "Name"), name);
            EXPECT_EQ(Number(circuit, bank, index, "Enable"), on);
            EXPECT_EQ(Number(circuit, bank, index, "Active"), on);
        }
    }
    VALPositionPtr position;
};

TEST_F(ContributionGroups, AFreshCircuitGetsVenueGroupPositionCircuitThenItsFirstUserGroup)
{
    const VALSpeakerPtr speaker = OneSpeaker();
    ASSERT_TRUE(model->HasDevice("S1"));
    EXPECT_EQ(model->Value("S1", "/configuration/device/name"), "Left 1");

    ExpectSlot("S1", 1, "VENUE_GUID", "Venue", 1);
    ExpectSlot("S1", 2, "G", "Group G", 1);
    ExpectSlot("S1", 3, "P", "Position P", 1);
    ExpectSlot("S1", 4, "S1", "Left 1", 1);
    ExpectSlot("S1", 5, "", "", 0);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "VENUE_GUID"), 1);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "G"), 2);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "P"), 3);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "S1"), 4);

    const VALUserGroupPtr front = MakeUserGroup("U1", "Front fill");
    front->AddSpeaker(speaker, true, false);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "U1"), 5);
    ExpectSlot("S1", 5, "U1", "Front fill", 1);

    // A second assignment of the same group changes nothing.
    const long writes = model->writes;
    LogDelta again("CG Service: Circuit S1 already assigned to UserGroup U1", 'W');
    cg().AssignUserGroup(speaker, front);
    EXPECT_EQ(again.Count(), 1);
    EXPECT_EQ(model->writes, writes);
    EXPECT_EQ(cg().GetGroupAssignments("U1").size(), 1u);
}

TEST_F(ContributionGroups, AFreedIndexIsTakenAgainBeforeHigherOnes)
{
    const VALSpeakerPtr speaker = OneSpeaker();
    const VALUserGroupPtr first = MakeUserGroup("U1", "First");
    const VALUserGroupPtr second = MakeUserGroup("U2", "Second");
    cg().AssignUserGroup(speaker, first);
    cg().AssignUserGroup(speaker, second);
    ASSERT_EQ(cg().GetAssignedIndex("S1", "U1"), 5);
    ASSERT_EQ(cg().GetAssignedIndex("S1", "U2"), 6);

    cg().UnassignUserGroup(speaker, first, false);
    EXPECT_FALSE(cg().GetAssignedIndex("S1", "U1"));
    EXPECT_TRUE(cg().GetGroupAssignments("U1").empty());
    const VALUserGroupPtr third = MakeUserGroup("U3", "Third");
    cg().AssignUserGroup(speaker, third);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "U3"), 5);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "U2"), 6);
    ExpectSlot("S1", 5, "U3", "Third", 1);

    // Unassigning a group the circuit does not hold writes and logs nothing.
    const long writes = model->writes;
    VenueTest::SettleLog(); // the first unassignment's line is in the output
    LogDelta unassigned("CG Service: Unassigned circuit");
    cg().UnassignUserGroup(speaker, first, true);
    EXPECT_EQ(unassigned.Count(), 0);
    EXPECT_EQ(model->writes, writes);
}

TEST_F(ContributionGroups, The46thUserGroupGetsTheLastIndexAndThe47thWritesNothing)
{
    const VALSpeakerPtr speaker = OneSpeaker();
    std::vector<VALUserGroupPtr> groups;
    for (int i = 1; i <= 46; ++i) {
        groups.push_back(MakeUserGroup("U" + QString::number(i), "User " + QString::number(i)));
        cg().AssignUserGroup(speaker, groups.back());
    }
    EXPECT_EQ(cg().GetAssignedIndex("S1", "U1"), 5);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "U46"), 50);
    ExpectSlot("S1", 50, "U46", "User 46", 1);
    EXPECT_TRUE(cg().GetFreeIndices("S1")->empty());

    const VALUserGroupPtr extra = MakeUserGroup("U47", "User 47");
    const long writes = model->writes;
    LogDelta exhausted("CG Service: Pool exhausted for circuit S1", 'W');
    LogDelta failed("CG Service: Failed to allocate pool index for UserGroup assignment", 'E');
    cg().AssignUserGroup(speaker, extra);
    EXPECT_EQ(exhausted.Count(), 1);
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_EQ(model->writes, writes);
    EXPECT_FALSE(cg().GetAssignedIndex("S1", "U47"));
    EXPECT_EQ(exhausted.Count(), 1);
}

TEST_F(ContributionGroups, UnassigningEmptiesTheSlotAndResetsItsValuesOnlyWhenAsked)
{
    struct Case {
        bool resetValues;
        int gainAfter;
        int delayMetresAfter;
    };
    for (const Case& c : {Case{false, -6, 2}, Case{true, 0, 0}}) {
        SCOPED_TRACE(c.resetValues ? "with reset" : "without reset");
        const QString id = c.resetValues ? "R" : "K";
        const VALPositionPtr here = AddPosition(MakeGroup("G" + id), "P" + id);
        const VALSpeakerPtr speaker = AddSpeaker(here, "S" + id, "Speaker " + id);
        const VALUserGroupPtr group = MakeUserGroup("U" + id, "Group " + id);
        cg().AssignUserGroup(speaker, group);
        ASSERT_EQ(cg().GetAssignedIndex(speaker->GetGuid(), group->GetGuid()), 5);
        SetSlot(speaker->GetGuid(), "Gain", 5, "Actual Level", "-6", "number");
        SetSlot(speaker->GetGuid(), "Delay", 5, "Actual Meter", "2", "number");
        ASSERT_EQ(Number(speaker->GetGuid(), "Gain", 5, "Actual Level"), -6);
        ASSERT_EQ(Number(speaker->GetGuid(), "Delay", 5, "Actual Meter"), 2);

        cg().UnassignUserGroup(speaker, group, c.resetValues);
        ExpectSlot(speaker->GetGuid(), 5, "", "", 0);
        EXPECT_EQ(Number(speaker->GetGuid(), "Gain", 5, "Actual Level"), c.gainAfter);
        EXPECT_EQ(Number(speaker->GetGuid(), "Delay", 5, "Actual Meter"), c.delayMetresAfter);
        EXPECT_EQ(cg().GetFreeIndices(speaker->GetGuid())->count(5), 1u);
    }
}

TEST_F(ContributionGroups, ARebuildRecordsActiveSlotsWithAnIdAndLeavesTheOthersFree)
{
    OneSpeaker();
    SetSlot("S1", "Gain", 7, "Active", "1", "number");
    SetSlot("S1", "Gain", 7, "ID", "X");
    SetSlot("S1", "Gain", 9, "Active", "1", "number");
    SetSlot("S1", "Gain", 9, "ID", "");

    LogDelta missingId("ReadAssignmentsFromParameters() found active parameter without a group id", 'E');
    cg().InitializeFromVenue();
    EXPECT_EQ(missingId.Count(), 1);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "VENUE_GUID"), 1);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "G"), 2);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "P"), 3);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "S1"), 4);
    EXPECT_EQ(cg().GetAssignedIndex("S1", "X"), 7);
    const std::set<int32_t> free = *cg().GetFreeIndices("S1");
    EXPECT_EQ(free.size(), 45u);
    EXPECT_EQ(free.count(9), 1u);
    EXPECT_EQ(free.count(7), 0u);
    EXPECT_EQ(*free.begin(), 5);
    // The names of the venue's groups are followed again.
    EXPECT_TRUE(cg().GetNameSynchronizer().IsSubscribed(position->GetParamPath("name")));
    EXPECT_TRUE(cg().GetNameSynchronizer().IsSubscribed(position->GetSystemGroup()->GetParamPath("name")));

    // A removed circuit leaves no trace in the tables.
    cg().RemoveCircuit("S1");
    EXPECT_FALSE(cg().GetAssignedIndex("S1", "X"));
    EXPECT_FALSE(cg().GetFreeIndices("S1"));
    EXPECT_TRUE(cg().GetGroupAssignments("X").empty());
    EXPECT_TRUE(cg().GetGroupAssignments("VENUE_GUID").empty());
}

TEST_F(ContributionGroups, ASpeakerWithoutADeviceRebuildsToAFullPoolThatRemoveCircuitLeaves)
{
    position = AddPosition(MakeGroup("G"), "P");
    // No device behind it: every slot's active flag is unreadable, so every id is read, and empty.
    position->AddSpeaker("S0", SectionType::MAINS, "POINT-MODEL-A", "Ghost", false);
    ASSERT_FALSE(model->HasDevice("S0"));
    LogDelta missingId("ReadAssignmentsFromParameters() found active parameter without a group id", 'E');
    cg().InitializeFromVenue();
    EXPECT_EQ(missingId.Count(), 50);
    EXPECT_FALSE(cg().GetAssignedIndex("S0", "VENUE_GUID"));
    ASSERT_TRUE(cg().GetFreeIndices("S0"));
    EXPECT_EQ(cg().GetFreeIndices("S0")->size(), 50u);

    // Without assignments the circuit is unknown to RemoveCircuit, and its pool stays.
    cg().RemoveCircuit("S0");
    ASSERT_TRUE(cg().GetFreeIndices("S0"));
    EXPECT_EQ(cg().GetFreeIndices("S0")->size(), 50u);
}

TEST_F(ContributionGroups, RenamingAPositionRewritesEachCircuitsSlotAtItsOwnIndex)
{
    OneSpeaker();
    AddSpeaker(position, "S2", "Left 2");
    // On S2 the position sits in slot 8: as a device of an older project would have it.
    SetSlot("S2", "Gain", 3, "Active", "0", "number");
    SetSlot("S2", "Gain", 8, "Active", "1", "number");
    SetSlot("S2", "Gain", 8, "ID", "P");
    cg().InitializeFromVenue();
    ASSERT_EQ(cg().GetAssignedIndex("S1", "P"), 3);
    ASSERT_EQ(cg().GetAssignedIndex("S2", "P"), 8);

    LogDelta updated("CG Service: Updated name for group P to Stage left for 2 circuits", 'D');
    ASSERT_TRUE(
        executor().SetParameter(VenueModelId, position->GetParamPath("name").toStdString(), "string", "Stage left"));
    EXPECT_EQ(updated.Count(), 1);
    for (const char* bank : {"Gain", "Delay"}) {
        EXPECT_EQ(Slot("S1", bank, 3, "Name"), "Stage left");
        EXPECT_EQ(Slot("S2", bank, 8, "Name"), "Stage left");
        EXPECT_EQ(Slot("S2", bank, 3, "Name"), "Position P"); // S2's old slot is not the position's
    }

    // The venue slot keeps "Venue", and the circuit slot does not follow the device's name.
    ASSERT_TRUE(model->SetParameter("S1", "/configuration/device/name", "Renamed", "variant"));
    EXPECT_EQ(Slot("S1", "Gain", 1, "Name"), "Venue");
    EXPECT_EQ(Slot("S1", "Gain", 4, "Name"), "Left 1");
}

// Members leave in a scrambled order (seeded) and come back: after each step the group lists the
// rest in the order they joined, and a rename writes to those members only, each at its own slot.
TEST_F(ContributionGroups, AGroupsMembersLeavingInAnyOrderKeepTheOthersInTheOrderTheyJoined)
{
    position = AddPosition(MakeGroup("G"), "P");
    std::vector<VALSpeakerPtr> speakers;
    for (int s = 0; s < 9; ++s)
        speakers.push_back(AddSpeaker(position, QString("S%1").arg(s), QString("Speaker %1").arg(s)));
    const VALUserGroupPtr group = MakeUserGroup("U1", "Front");
    std::vector<std::pair<QString, int32_t>> expected;
    for (const VALSpeakerPtr& speaker : speakers) {
        cg().AssignUserGroup(speaker, group);
        expected.emplace_back(speaker->GetGuid(), 5);
    }
    ASSERT_EQ(cg().GetGroupAssignments("U1"), expected);

    for (const unsigned seed : {1u, 7u, 42u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<VALSpeakerPtr> leaving = speakers;
        std::mt19937 random(seed);
        std::shuffle(leaving.begin(), leaving.end(), random);
        leaving.resize(6);
        for (const VALSpeakerPtr& speaker : leaving) {
            cg().UnassignUserGroup(speaker, group, false);
            std::erase_if(expected, [&](const auto& pair) { return pair.first == speaker->GetGuid(); });
            EXPECT_EQ(cg().GetGroupAssignments("U1"), expected);
        }
        LogDelta updated("CG Service: Updated name for group U1 to Renamed for 3 circuits", 'D');
        cg().UpdateGroupName("U1", "Renamed");
        EXPECT_EQ(updated.Count(), 1);
        for (const VALSpeakerPtr& speaker : speakers) {
            const bool member = std::any_of(expected.begin(), expected.end(),
                                            [&](const auto& pair) { return pair.first == speaker->GetGuid(); });
            EXPECT_EQ(Slot(speaker->GetGuid(), "Gain", 5, "Name"), member ? "Renamed" : "")
                << speaker->GetGuid().toStdString();
        }
        // Back again, each at the end of the list.
        for (const VALSpeakerPtr& speaker : leaving) {
            cg().AssignUserGroup(speaker, group);
            expected.emplace_back(speaker->GetGuid(), 5);
        }
        EXPECT_EQ(cg().GetGroupAssignments("U1"), expected);
        cg().UpdateGroupName("U1", "Front");
    }
    for (const VALSpeakerPtr& speaker : speakers)
        cg().UnassignUserGroup(speaker, group, false);
    EXPECT_TRUE(cg().GetGroupAssignments("U1").empty());
}

TEST_F(ContributionGroups, AMissingDefinitionOrSystemGroupAssignsNothing)
{
    position = AddPosition(MakeGroup("G"), "P");
    // A type the library lacks: no device, no definitions, nothing recorded.
    LogDelta noDefinitions("CG Service: AssignHierarchicalGroups - no contribution group definitions for device", 'W');
    const VALSpeakerPtr unknown = position->AddSpeaker("S9", SectionType::MAINS, "NO-SUCH-MODEL", "Nine", true);
    EXPECT_EQ(noDefinitions.Count(), 1);
    EXPECT_FALSE(cg().GetAssignedIndex("S9", "VENUE_GUID"));
    EXPECT_FALSE(cg().GetFreeIndices("S9"));

    LogDelta nullCircuit("CG Service: AssignHierarchicalGroups - null circuit", 'W');
    cg().AssignHierarchicalGroups(nullptr);
    EXPECT_EQ(nullCircuit.Count(), 1);
}

TEST_F(ContributionGroups, AServiceReadsTheDefinitionsAndTheVenueItWasHanded)
{
    OneSpeaker();
    // Over a library of its own that holds nothing, no slot of a known speaker is written.
    CapabilityLibraryService empty;
    ContributionGroupService blind(ParameterService::GetInstance(), empty, layer());
    const long writes = model->writes;
    LogDelta noDefinitions("CG Service: AssignHierarchicalGroups - no contribution group definitions for device", 'W');
    blind.AssignHierarchicalGroups(layer().GetSpeaker("S1"));
    EXPECT_EQ(noDefinitions.Count(), 1);
    EXPECT_EQ(model->writes, writes);
    EXPECT_FALSE(blind.GetAssignedIndex("S1", "VENUE_GUID"));

    // Over the process's library, a second service rebuilds from the same layer's speakers what the
    // installed one assigned, and follows the same names.
    ContributionGroupService second(ParameterService::GetInstance(), CapabilityLibraryService::GetInstance(), layer());
    second.InitializeFromVenue();
    EXPECT_EQ(second.GetAssignedIndex("S1", "G"), 2);
    EXPECT_EQ(second.GetAssignedIndex("S1", "S1"), 4);
    EXPECT_TRUE(second.GetNameSynchronizer().IsSubscribed(position->GetParamPath("name")));
    EXPECT_FALSE(blind.GetNameSynchronizer().IsSubscribed(position->GetParamPath("name")));
}

TEST_F(ContributionGroups, SlotsAreWrittenWhereTheLibraryAsLoadedLastNamesThem)
{
    OneSpeaker();
    const VALSpeakerPtr speaker = layer().GetSpeaker("S1");
    const VALUserGroupPtr group = MakeUserGroup("U1", "Front fill");
    // A library of its own, loaded as shipped and then with the id and name roles of both banks
    // swapped: a service over it writes each slot where the library names its parameters now,
    // at every index it has written before.
    const QJsonObject shipped = LibraryRootFromResources();
    QJsonObject swapped = shipped;
    QJsonObject traits = swapped["ampTraits"].toObject();
    QJsonObject common = traits["common"].toObject();
    QJsonObject banks = common["contributionGroups"].toObject();
    for (const char* bank : {"gain", "delay"}) {
        QJsonObject definition = banks[bank].toObject();
        QJsonObject parameters = definition["parameters"].toObject();
        ASSERT_EQ(parameters["id"].toString(), "ID");
        parameters["id"] = "Name";
        parameters["name"] = "ID";
        definition["parameters"] = parameters;
        banks[bank] = definition;
    }
    common["contributionGroups"] = banks;
    traits["common"] = common;
    swapped["ampTraits"] = traits;

    CapabilityLibraryService library;
    ContributionGroupService service(ParameterService::GetInstance(), library, layer());
    struct Step {
        const QJsonObject* root;
        const char* id;   // what the slot's "ID" parameter reads after the assignment
        const char* name; // and its "Name"
    };
    for (const Step& step :
         {Step{&shipped, "U1", "Front fill"}, Step{&swapped, "Front fill", "U1"}, Step{&shipped, "U1", "Front fill"}}) {
        SCOPED_TRACE(step.root == &shipped ? "shipped" : "swapped");
        ASSERT_TRUE(library.LoadCapabilityLibrary(*step.root));
        // The service's own pool hands out its first index.
        service.AssignUserGroup(speaker, group);
        ASSERT_EQ(service.GetAssignedIndex("S1", "U1"), 1);
        for (const char* bank : {"Gain", "Delay"}) {
            EXPECT_EQ(Slot("S1", bank, 1, "ID"), step.id);
            EXPECT_EQ(Slot("S1", bank, 1, "Name"), step.name);
            EXPECT_EQ(Number("S1", bank, 1, "Active"), 1);
        }
        service.UnassignUserGroup(speaker, group, false);
        ExpectSlot("S1", 1, "", "", 0);
    }
}

} // namespace

TEST(ContributionGroupServiceTest, TheSlotPathReplacesTheFirstIndexPlaceholderOnly)
{
    ContributionGroupDefinition definition;
    definition.basePath = "/Audio/User/Gain";
    struct Case {
        const char* indexedPath;
        int32_t index;
        const char* expected;
    };
    for (const Case& c : {Case{"Group [INDEX]", 5, "/Audio/User/Gain/Group 5"},
                          Case{"Group [INDEX]/[INDEX]", 12, "/Audio/User/Gain/Group 12/[INDEX]"},
                          Case{"Fixed", 5, "/Audio/User/Gain/Fixed"}, Case{"Fixed", 49, "/Audio/User/Gain/Fixed"}}) {
        definition.indexedPath = c.indexedPath;
        EXPECT_EQ(ContributionGroupService::BuildIndexedPath(definition, c.index).toStdString(), c.expected);
    }
}
