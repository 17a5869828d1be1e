// The group hierarchy the EQ bands see, on the real venue abstract layer with real simulated
// loudspeakers, over a circuit registry of the test's own (not the service's): children, parents,
// peers, circuits with and without the registry's filter, names and name families. Each case runs
// twice in a process of its own (see venueservicesfixture.h).
#include "eqgrouphierarchy.h"
#include "eqcircuitregistry.h"
#include "eqtestservices.h"
#include "venue/VenueDataModel/vdmutils.h"

#include "venue_testsupport/venueservicesfixture.h"

#include "controlapi/parameters/parameterservice.h"

#include <gtest/gtest.h>

#include <random>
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
    EQGroupHierarchy hierarchy{registry, EQTest::ProcessServices()};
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

    // In the layer's order, across system groups and their positions: bands are formed in it.
    const VALPositionPtr second = AddPosition(MakeGroup("H"), "Q");
    second->AddSpeaker("S5", SectionType::SUBS, "POINT-MODEL-A", "Speaker 5", true);
    second->AddSpeaker("S4", SectionType::MAINS, "POINT-MODEL-A", "Speaker 4", true);
    for (const char* circuit : {"S1", "S4", "S5"})
        registry.AddCircuit(circuit);
    for (const auto& [id, level] :
         {std::pair{VenueId, GroupLevel::Venue}, std::pair{QString("H"), GroupLevel::SystemGroup},
          std::pair{QString("Q"), GroupLevel::Position}}) {
        SCOPED_TRACE(id.toStdString());
        QStringList expected = hierarchy.GetCircuitsInGroup(id, level);
        expected.removeIf([&](const QString& circuit) { return !registry.GetCircuit(circuit); });
        EXPECT_EQ(hierarchy.GetCircuitsForGroup(id, level), expected);
    }
    EXPECT_EQ(hierarchy.GetCircuitsForGroup(VenueId, GroupLevel::Venue).join(' ').toStdString(), "S1 S3 S4 S5");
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

// Each peer's share read in one pass over the band must be what reading the peer's circuits
// gives: the same peers in the same order, each with the assignments whose circuit it holds.
TEST_F(EQHierarchyTest, PeerSharesAreWhatEachPeersCircuitsGive)
{
    // Beside the fixture's groups: two system groups of three positions with speakers in both
    // sections, three user groups of random members, and a registry missing some speakers.
    std::mt19937 random(138);
    const auto roll = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
    QStringList speakers{"S1", "S2", "S3"};
    std::vector<GroupRef> groups{{VenueId, GroupLevel::Venue},
                                 {"G", GroupLevel::SystemGroup},
                                 {"P", GroupLevel::Position},
                                 {"U", GroupLevel::UserGroup}};
    std::vector<VALSpeakerPtr> made;
    for (int g = 0; g < 2; ++g) {
        const QString groupId = "H" + QString::number(g);
        const VALSystemGroupPtr group = MakeGroup(groupId);
        groups.push_back({groupId, GroupLevel::SystemGroup});
        for (int p = 0; p < 3; ++p) {
            const QString positionId = groupId + "-P" + QString::number(p);
            const VALPositionPtr position = AddPosition(group, positionId);
            groups.push_back({positionId, GroupLevel::Position});
            for (SectionType section : {SectionType::MAINS, SectionType::SUBS})
                groups.push_back({VDMUtils::GetPositionSectionId(positionId, section), GroupLevel::Section});
            for (int s = 0; s < 4; ++s) {
                const QString id = positionId + "-S" + QString::number(s);
                made.push_back(position->AddSpeaker(id, s % 3 == 2 ? SectionType::SUBS : SectionType::MAINS,
                                                    "POINT-MODEL-A", "Speaker " + id, true));
                speakers.append(id);
                if (roll(5) != 0)
                    registry.AddCircuit(id);
            }
        }
    }
    for (int u = 1; u <= 3; ++u) {
        const QString id = "U" + QString::number(u);
        const VALUserGroupPtr group = MakeUserGroup(id, "Users " + id);
        groups.push_back({id, GroupLevel::UserGroup});
        for (const VALSpeakerPtr& speaker : made)
            if (roll(3) == 0)
                group->AddSpeaker(speaker, true, false);
    }
    speakers.append("S9"); // no speaker of the layer

    for (int round = 0; round < 60; ++round) {
        const GroupRef allocating = groups[static_cast<std::size_t>(roll(static_cast<int>(groups.size())))];
        // From one assignment to most of the venue, now and then a circuit twice.
        std::vector<PBAssignment> band;
        const int count = 1 + roll(round % 3 == 0 ? 4 : static_cast<int>(speakers.size()));
        for (int i = 0; i < count; ++i)
            band.push_back({speakers[roll(static_cast<int>(speakers.size()))], 1 + roll(24)});
        SCOPED_TRACE("round " + std::to_string(round) + " at " + allocating.groupId.toStdString());

        const std::vector<GroupRef> peers = hierarchy.GetPeerGroups(allocating.groupId, allocating.level, band);
        const std::vector<PeerShare> shares = hierarchy.GetPeerShares(allocating.groupId, allocating.level, band);
        ASSERT_EQ(shares.size(), peers.size());
        for (std::size_t i = 0; i < peers.size(); ++i) {
            EXPECT_EQ(shares[i].peer, peers[i]);
            const QStringList circuits = hierarchy.GetCircuitsForGroup(peers[i].groupId, peers[i].level);
            std::string expected, given;
            for (const PBAssignment& a : band)
                if (circuits.contains(a.circuitId))
                    expected += a.circuitId.toStdString() + ":" + std::to_string(a.physicalIndex) + " ";
            for (const PBAssignment& a : shares[i].assignments)
                given += a.circuitId.toStdString() + ":" + std::to_string(a.physicalIndex) + " ";
            EXPECT_EQ(given, expected) << peers[i].groupId.toStdString();
            // The one-by-one reading agrees as well.
            std::string oneByOne;
            for (const PBAssignment& a : hierarchy.AssignmentsInGroup(peers[i].groupId, peers[i].level, band))
                oneByOne += a.circuitId.toStdString() + ":" + std::to_string(a.physicalIndex) + " ";
            EXPECT_EQ(oneByOne, expected) << peers[i].groupId.toStdString();
        }
    }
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
