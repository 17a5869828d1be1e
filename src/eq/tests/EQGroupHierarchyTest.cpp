// The group hierarchy the EQ bands see, on the real venue abstract layer with real simulated
// loudspeakers, over a circuit registry of the test's own (not the service's): children, parents,
// peers, circuits with and without the registry's filter, names and name families. Each case runs
// twice in a process of its own (see venueservicesfixture.h).
#include "eqgrouphierarchy.h"
#include "eqcircuitregistry.h"
#include "venue/VenueDataModel/vdmutils.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VenueServicesTest;

namespace {

const QString VenueId = QStringLiteral("VENUE_GUID");

std::string Text(const std::vector<GroupRef>& groups)
{
    std::string text;
    for (const GroupRef& group : groups)
        text += group.groupId.toStdString() + "/" + GroupLevelToString(group.level).toStdString() + " ";
    return text;
}

// Sorted: the layer's own order is not what these tests are about.
std::string Text(QStringList ids)
{
    ids.sort();
    return ids.join(' ').toStdString();
}

// System group "G" with position "P": S1 and S2 in MAINS, S3 in SUBS; user group "U" holds S1.
// Only S1 and S3 are in the registry.
class EQHierarchyTest : public VenueServicesFixture {
protected:
    void SetUp() override
    {
        VenueServicesFixture::SetUp();
        const VALSystemGroupPtr group = MakeGroup("G");
        const VALPositionPtr position = AddPosition(group, "P");
        const VALSpeakerPtr s1 = position->AddSpeaker("S1", SectionType::MAINS, "POINT-MODEL-A", "Speaker 1", true);
        position->AddSpeaker("S2", SectionType::MAINS, "POINT-MODEL-A", "Speaker 2", true);
        position->AddSpeaker("S3", SectionType::SUBS, "POINT-MODEL-A", "Speaker 3", true);
        MakeUserGroup("U", "Fills")->AddSpeaker(s1, true, false);
        registry.AddCircuit("S1");
        registry.AddCircuit("S3");
    }
    static QString Section(SectionType section) { return VDMUtils::GetPositionSectionId("P", section); }

    // The log capture goes in before the parts below log for the first time.
    const bool logCaptured = (HLoggerOutput::Get(), true);
    EQCircuitRegistry registry{ParameterService::GetInstance()};
    EQGroupHierarchy hierarchy{registry};
};

TEST_F(EQHierarchyTest, ChildrenAndParentsFollowTheLayer)
{
    const std::string mains = Section(SectionType::MAINS).toStdString();
    const std::string subs = Section(SectionType::SUBS).toStdString();
    EXPECT_EQ(Text(hierarchy.GetChildGroups(VenueId, GroupLevel::Venue)),
              "G/SystemGroup P/Position " + mains + "/Section " + subs + "/Section U/UserGroup ");
    EXPECT_EQ(Text(hierarchy.GetChildGroups("G", GroupLevel::SystemGroup)),
              "P/Position " + mains + "/Section " + subs + "/Section ");
    EXPECT_EQ(Text(hierarchy.GetChildGroups("P", GroupLevel::Position)), mains + "/Section " + subs + "/Section ");
    EXPECT_EQ(Text(hierarchy.GetChildGroups("U", GroupLevel::UserGroup)), "");
    EXPECT_EQ(Text(hierarchy.GetChildGroups("gone", GroupLevel::Position)), "");

    EXPECT_EQ(Text(hierarchy.GetParentGroups(Section(SectionType::SUBS), GroupLevel::Section)),
              "P/Position G/SystemGroup VENUE_GUID/Venue ");
    EXPECT_EQ(Text(hierarchy.GetParentGroups("P", GroupLevel::Position)), "G/SystemGroup VENUE_GUID/Venue ");
    EXPECT_EQ(Text(hierarchy.GetParentGroups("G", GroupLevel::SystemGroup)), "VENUE_GUID/Venue ");
    EXPECT_EQ(Text(hierarchy.GetParentGroups("U", GroupLevel::UserGroup)), "VENUE_GUID/Venue ");
    EXPECT_EQ(Text(hierarchy.GetParentGroups(VenueId, GroupLevel::Venue)), "");
}

TEST_F(EQHierarchyTest, CircuitsAreFilteredByTheRegistryItIsGiven)
{
    struct Case {
        QString id;
        GroupLevel level;
        const char* inGroup;
        const char* forGroup;
    };
    const Case cases[] = {
        {VenueId, GroupLevel::Venue, "S1 S2 S3", "S1 S3"},
        {"G", GroupLevel::SystemGroup, "S1 S2 S3", "S1 S3"},
        {"P", GroupLevel::Position, "S1 S2 S3", "S1 S3"},
        {Section(SectionType::MAINS), GroupLevel::Section, "S1 S2", "S1"},
        {Section(SectionType::SUBS), GroupLevel::Section, "S3", "S3"},
        {"U", GroupLevel::UserGroup, "S1", "S1"},
        {"gone", GroupLevel::Position, "", ""},
        {"P", GroupLevel::Circuit, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(Text(hierarchy.GetCircuitsInGroup(c.id, c.level)), c.inGroup);
        EXPECT_EQ(Text(hierarchy.GetCircuitsForGroup(c.id, c.level)), c.forGroup);
    }
    // The registry is read at each call.
    registry.RemoveCircuit("S1");
    EXPECT_EQ(Text(hierarchy.GetCircuitsForGroup("U", GroupLevel::UserGroup)), "");
}

TEST_F(EQHierarchyTest, PeersAreParentsAndGroupsSharingTheCircuitsNotBelow)
{
    const std::vector<PBAssignment> s1{{"S1", 3}};
    // A section's peers: its parents and the user group that shares S1.
    EXPECT_EQ(Text(hierarchy.GetPeerGroups(Section(SectionType::MAINS), GroupLevel::Section, s1)),
              "G/SystemGroup P/Position U/UserGroup VENUE_GUID/Venue ");
    // A user group's: every hierarchy group holding S1, each once, sorted by id.
    const std::string mains = Section(SectionType::MAINS).toStdString();
    EXPECT_EQ(Text(hierarchy.GetPeerGroups("U", GroupLevel::UserGroup, {{"S1", 3}, {"S1", 4}})),
              "G/SystemGroup P/Position " + mains + "/Section VENUE_GUID/Venue ");
    // A system group's children are not its peers.
    EXPECT_EQ(Text(hierarchy.GetPeerGroups("G", GroupLevel::SystemGroup, s1)), "U/UserGroup VENUE_GUID/Venue ");
    // A circuit the layer does not know adds nothing.
    EXPECT_EQ(Text(hierarchy.GetPeerGroups("G", GroupLevel::SystemGroup, {{"S9", 1}})), "VENUE_GUID/Venue ");
}

TEST_F(EQHierarchyTest, NamesAndNameFamilies)
{
    EXPECT_EQ(hierarchy.GetGroupName(VenueId, GroupLevel::Venue), "Venue");
    EXPECT_EQ(hierarchy.GetGroupName("anything", GroupLevel::Venue), "Venue");
    EXPECT_EQ(hierarchy.GetGroupName("G", GroupLevel::SystemGroup), "Group G");
    EXPECT_EQ(hierarchy.GetGroupName("P", GroupLevel::Position), "Position P");
    EXPECT_EQ(hierarchy.GetGroupName(Section(SectionType::MAINS), GroupLevel::Section),
              "Position P " + VDMUtils::SectionTypeToString(SectionType::MAINS));
    EXPECT_EQ(hierarchy.GetGroupName("U", GroupLevel::UserGroup), "Fills");
    EXPECT_EQ(hierarchy.GetGroupName("gone", GroupLevel::UserGroup), "");

    // A section's name lives on its position.
    const QString positionPath = hierarchy.GetGroupNameParameterPath("P", GroupLevel::Position);
    EXPECT_FALSE(positionPath.isEmpty());
    EXPECT_EQ(hierarchy.GetGroupNameParameterPath(Section(SectionType::SUBS), GroupLevel::Section), positionPath);
    EXPECT_EQ(hierarchy.GetGroupNameParameterPath(VenueId, GroupLevel::Venue), "");
    EXPECT_EQ(hierarchy.GetGroupNameParameterPath("gone", GroupLevel::Position), "");

    const std::string family = "P/Position " + Section(SectionType::MAINS).toStdString() + "/Section " +
                               Section(SectionType::SUBS).toStdString() + "/Section ";
    EXPECT_EQ(Text(EQGroupHierarchy::NameFamily("P", GroupLevel::Position)), family);
    EXPECT_EQ(Text(EQGroupHierarchy::NameFamily(Section(SectionType::SUBS), GroupLevel::Section)), family);
    EXPECT_EQ(Text(EQGroupHierarchy::NameFamily("U", GroupLevel::UserGroup)), "U/UserGroup ");
    EXPECT_EQ(Text(EQGroupHierarchy::NameFamily("not-a-section", GroupLevel::Section)), "not-a-section/Section ");
}

} // namespace
