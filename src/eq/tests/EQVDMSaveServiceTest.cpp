// The EQ allocation kept in the venue model: allocated read-write bands mirrored into
// "venue/eq/groups" as they change, pruned upward as they go, and the whole band state rebuilt from
// the tree after a load. On the real venue executor with simulated loudspeakers, each case twice in
// a process of its own (see venueservicesfixture.h).
#include "eqvdmsaveservice.h"

#include "venue_testsupport/eqbandsfixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace VenueServicesTest;
using namespace EQTest;
using VenueTest::LogDelta;

namespace {

const QString Groups = QStringLiteral("venue/eq/groups");

class EQVDMSaveServiceTest : public EQBandsFixture {
protected:
    void SetUp() override
    {
        EQBandsFixture::SetUp();
        EQVDMSaveService::GetInstance().Initialize();
    }

    std::string Names(const QString& path) { return executor().GetChildNames(path).join(" ").toStdString(); }
    // Every node below the path with its value, depth first in the tree's order.
    std::string Dump(const QString& path)
    {
        std::string text;
        for (const QString& name : executor().GetChildNames(path)) {
            const QString child = path + "/" + name;
            text += child.toStdString();
            if (name == QLatin1String("physicalindex") || name == QLatin1String("parentvb"))
                text += "=" + std::to_string(executor().GetParameterInt(child));
            if (name == QLatin1String("parentgroup"))
                text += "=" + executor().GetParameterString(child).toStdString();
            text += "\n" + Dump(child);
        }
        return text;
    }
    void Entry(const QString& group, const QString& type, const QString& vb, const std::map<QString, int32_t>& pbs)
    {
        if (!executor().HasParameter(Groups + "/" + group)) {
            ASSERT_TRUE(executor().InsertMapEntry(Groups, group));
        }
        const QString types = Groups + "/" + group + "/bandtypes";
        if (!executor().HasParameter(types + "/" + type)) {
            ASSERT_TRUE(executor().InsertMapEntry(types, type));
        }
        const QString bands = types + "/" + type + "/virtualbands";
        ASSERT_TRUE(executor().InsertMapEntry(bands, vb));
        for (const auto& [circuit, pb] : pbs) {
            ASSERT_TRUE(executor().InsertMapEntry(bands + "/" + vb + "/circuits", circuit));
            ASSERT_TRUE(executor().SetParameterInt(bands + "/" + vb + "/circuits/" + circuit + "/physicalindex", pb));
        }
    }
    // A read-only copy's entry: its number and its parent band.
    void CopyEntry(const QString& group, const QString& type, const QString& vb, const QString& parent, int parentVB)
    {
        if (!executor().HasParameter(Groups + "/" + group)) {
            ASSERT_TRUE(executor().InsertMapEntry(Groups, group));
        }
        const QString types = Groups + "/" + group + "/bandtypes";
        if (!executor().HasParameter(types + "/" + type)) {
            ASSERT_TRUE(executor().InsertMapEntry(types, type));
        }
        const QString copies = types + "/" + type + "/readonlybands";
        ASSERT_TRUE(executor().InsertMapEntry(copies, vb));
        ASSERT_TRUE(executor().SetParameterString(copies + "/" + vb + "/parentgroup", parent));
        ASSERT_TRUE(executor().SetParameterInt(copies + "/" + vb + "/parentvb", parentVB));
    }
    // The group's read-only copies of the type: "VB#<-parent/VB#@PB of the first circuit".
    std::string Copies(const QString& group, const QString& type)
    {
        std::string text;
        for (const VirtualBand& band : allocated().GetBands(group, type))
            if (band.isReadOnly)
                text += std::to_string(band.vbNumber) + "<-" + band.parentGroupId.value_or("").toStdString() + "/" +
                        std::to_string(band.parentVBNumber.value_or(0)) + "@" +
                        std::to_string(band.assignments.empty() ? 0 : band.assignments.front().physicalIndex) + " ";
        return text;
    }
    // What a load does before the restore: the band state goes, the tree stays.
    void Restore()
    {
        eq().ClearAllState();
        EQVDMSaveService::GetInstance().InitializeBandDataAfterFileLoad();
    }
};

TEST_F(EQVDMSaveServiceTest, AllocationsAreMirroredInOrderAndPrunedUpward)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    Add(position, "S2");
    EXPECT_EQ(Names(Groups), "");

    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
    // The read-only copy in the section below is kept by its number and its parent band alone.
    EXPECT_EQ(Dump(Groups), "venue/eq/groups/P\n"
                            "venue/eq/groups/P/bandtypes\n"
                            "venue/eq/groups/P/bandtypes/PEQ\n"
                            "venue/eq/groups/P/bandtypes/PEQ/readonlybands\n"
                            "venue/eq/groups/P/bandtypes/PEQ/virtualbands\n"
                            "venue/eq/groups/P/bandtypes/PEQ/virtualbands/1\n"
                            "venue/eq/groups/P/bandtypes/PEQ/virtualbands/1/circuits\n"
                            "venue/eq/groups/P/bandtypes/PEQ/virtualbands/1/circuits/S1\n"
                            "venue/eq/groups/P/bandtypes/PEQ/virtualbands/1/circuits/S1/physicalindex=1\n"
                            "venue/eq/groups/P/bandtypes/PEQ/virtualbands/1/circuits/S2\n"
                            "venue/eq/groups/P/bandtypes/PEQ/virtualbands/1/circuits/S2/physicalindex=1\n"
                            "venue/eq/groups/P_MAINS\n"
                            "venue/eq/groups/P_MAINS/bandtypes\n"
                            "venue/eq/groups/P_MAINS/bandtypes/PEQ\n"
                            "venue/eq/groups/P_MAINS/bandtypes/PEQ/readonlybands\n"
                            "venue/eq/groups/P_MAINS/bandtypes/PEQ/readonlybands/1\n"
                            "venue/eq/groups/P_MAINS/bandtypes/PEQ/readonlybands/1/parentgroup=P\n"
                            "venue/eq/groups/P_MAINS/bandtypes/PEQ/readonlybands/1/parentvb=1\n"
                            "venue/eq/groups/P_MAINS/bandtypes/PEQ/virtualbands\n");
    ASSERT_TRUE(allocated().FindBand("P_MAINS", "PEQ", 1).has_value());

    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "HPF", 1, false));
    const std::vector<VirtualBand> free = available().GetBands("G", "PEQ");
    ASSERT_FALSE(free.empty());
    const int32_t gBand = free.front().vbNumber;
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("G", GroupLevel::SystemGroup, "PEQ", gBand, false));
    EXPECT_EQ(Names(Groups), "P P_MAINS G");
    EXPECT_EQ(Names(Groups + "/P/bandtypes"), "PEQ HPF");
    EXPECT_EQ(Names(Groups + "/P/bandtypes/PEQ/virtualbands"), "1 2");
    EXPECT_EQ(Names(Groups + "/P/bandtypes/PEQ/virtualbands/2/circuits"), "S1 S2");
    EXPECT_EQ(Names(Groups + "/G/bandtypes/PEQ/virtualbands"), std::to_string(gBand));
    // The position's copy of its group's band, and the section's copies of all three.
    EXPECT_EQ(Names(Groups + "/P/bandtypes/PEQ/readonlybands"), "3");
    EXPECT_EQ(executor().GetParameterString(Groups + "/P/bandtypes/PEQ/readonlybands/3/parentgroup"), "G");
    EXPECT_EQ(Names(Groups + "/P_MAINS/bandtypes/PEQ/readonlybands"), "1 2 3");
    EXPECT_EQ(Names(Groups + "/P_MAINS/bandtypes/HPF/readonlybands"), "1");

    // Each removal takes the parents it leaves empty, and only those: a group's entry stays while
    // it holds a read-write band or a copy.
    struct Step {
        const char* group;
        GroupLevel level;
        const char* type;
        int32_t vb;
        const char* groups;
        const char* pTypes;
        const char* sectionCopies;
    };
    for (const Step& s : {Step{"P", GroupLevel::Position, "PEQ", 2, "P P_MAINS G", "PEQ HPF", "1 3"},
                          Step{"P", GroupLevel::Position, "PEQ", 1, "P P_MAINS G", "PEQ HPF", "3"},
                          Step{"P", GroupLevel::Position, "HPF", 1, "P P_MAINS G", "PEQ", "3"},
                          Step{"G", GroupLevel::SystemGroup, "PEQ", 3, "", "", ""}}) {
        SCOPED_TRACE(std::string(s.group) + " " + s.type + " " + std::to_string(s.vb));
        ASSERT_TRUE(eq().ConvertAllocatedToAvailable(s.group, s.level, s.type, s.vb, false));
        EXPECT_EQ(Names(Groups), s.groups);
        EXPECT_EQ(Names(Groups + "/P/bandtypes"), s.pTypes);
        EXPECT_EQ(Names(Groups + "/P_MAINS/bandtypes/PEQ/readonlybands"), s.sectionCopies);
    }
}

TEST_F(EQVDMSaveServiceTest, StoreChangesReachTheTreeAsTheyHappen)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    VirtualBand band;
    band.groupId = "X";
    band.bandType = "LPF";
    band.vbNumber = 4;
    band.isAllocated = true;
    band.assignments = {{"C1", 1}, {"C2", 1}};
    const QString circuits = Groups + "/X/bandtypes/LPF/virtualbands/4/circuits";

    // Restoring, or a copy without its parent band: nothing written.
    allocated().AddBand(band, true);
    EXPECT_EQ(Names(Groups), "");
    VirtualBand copy = band;
    copy.groupId = "Y";
    copy.isReadOnly = true;
    allocated().AddBand(copy, false);
    EXPECT_EQ(Names(Groups), "");

    allocated().AddBand(band, false);
    EXPECT_EQ(Names(circuits), "C1 C2");
    ASSERT_TRUE(allocated().SetAssignment("X", "LPF", 4, {"C3", 1}));
    ASSERT_TRUE(allocated().SetAssignment("X", "LPF", 4, {"C1", 7}));
    EXPECT_EQ(Names(circuits), "C1 C2 C3");
    EXPECT_EQ(executor().GetParameterInt(circuits + "/C1/physicalindex"), 7);

    ASSERT_TRUE(allocated().RemoveAssignment("X", "LPF", 4, "C2"));
    ASSERT_TRUE(allocated().RemoveAssignment("X", "LPF", 4, "C1"));
    EXPECT_EQ(Names(circuits), "C3");
    // The last circuit takes the band, its type and its group.
    ASSERT_TRUE(allocated().RemoveAssignment("X", "LPF", 4, "C3"));
    EXPECT_EQ(Names(Groups), "");

    // Removing all bands of a type prunes whatever the bands were, also with no entry at all.
    allocated().AddBand(band, false);
    allocated().RemoveAllBands("Y", "LPF");
    EXPECT_EQ(Names(Groups), "X");
    allocated().RemoveAllBands("X", "LPF");
    EXPECT_EQ(Names(Groups), "");
}

TEST_F(EQVDMSaveServiceTest, ARestoreKeepsNumbersGapsAndTheTreeAndSkipsWhatIsNoNumber)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    Add(position, "S2");
    Entry("P", "PEQ", "1", {{"S1", 1}, {"S2", 1}});
    Entry("P", "PEQ", "x1", {{"S1", 9}});
    Entry("P", "PEQ", "3", {{"S1", 3}, {"S2", 4}});
    Entry("P", "PEQ", "07", {{"S1", 7}, {"S2", 7}});
    Entry("P", "PEQ", "99999999999", {{"S1", 11}});
    Entry("P", "HPF", "1", {{"S1", 1}, {"S2", 1}});
    // The section's copies of those bands, under the numbers they had.
    CopyEntry("P_MAINS", "PEQ", "4", "P", 1);
    CopyEntry("P_MAINS", "PEQ", "1", "P", 3);
    CopyEntry("P_MAINS", "PEQ", "2", "P", 7);
    CopyEntry("P_MAINS", "HPF", "1", "P", 1);
    const std::string before = Dump(Groups);

    VenueTest::SettleLog();
    LogDelta skipped("EQVDMSaveService: Skipped band entry", 'W');
    Restore();
    EXPECT_EQ(skipped.Count(), 2);
    EXPECT_EQ(Dump(Groups), before);

    const std::vector<VirtualBand> bands = allocated().GetBands("P", "PEQ");
    EXPECT_EQ(Numbers(bands), (std::vector<int32_t>{1, 3, 7}));
    for (const VirtualBand& b : bands) {
        EXPECT_FALSE(b.isReadOnly);
        EXPECT_TRUE(b.isAllocated);
    }
    EXPECT_EQ(PBOf(bands[1], "S2"), 4);
    EXPECT_EQ(allocated().GetBandCount("P", "HPF"), 1);
    // The devices' bands name the group again; the skipped entry's band stays free.
    EXPECT_EQ(Device("S2", 4, "Group ID"), "P");
    EXPECT_EQ(Device("S1", 7, "Group Name"), "Position P");
    EXPECT_EQ(Device("S1", 9, "Group ID"), "");
    // Restored bands hold the group's name as allocated ones do.
    EXPECT_EQ(eq().GetNameSubscriptionCount("P"), 4);
    // Derived again: available bands beside the restored ones, and the copies under their numbers.
    EXPECT_EQ(available().GetBandCount("P", "PEQ"), 21);
    EXPECT_EQ(Copies("P_MAINS", "PEQ"), "1<-P/3@3 2<-P/7@7 4<-P/1@1 ");
    EXPECT_EQ(Copies("P_MAINS", "HPF"), "1<-P/1@1 ");
    ExpectInvariants("after the restore");
}

TEST_F(EQVDMSaveServiceTest, CopiesKeepTheirNumbersAcrossARestoreWhateverTheOrderTheyCameIn)
{
    const VALSystemGroupPtr group = MakeGroup("G");
    const VALPositionPtr position = AddPosition(group, "P");
    Add(position, "S1");
    // The venue's band first, then the position's: the section's copy of the venue's band comes
    // first, where a restore taking the nearest parent first would put the position's.
    ASSERT_TRUE(eq().ConvertAvailableToAllocated(VenueId, GroupLevel::Venue, "PEQ", 1, false));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 2, false));
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("G", GroupLevel::SystemGroup, "HPF", 1, false));
    const std::string section = Copies("P_MAINS", "PEQ");
    ASSERT_EQ(section, "1<-VENUE_GUID/1@1 2<-P/2@2 ");
    const std::string groupCopies = Copies("G", "PEQ") + Copies("P", "PEQ") + Copies("P", "HPF");
    const std::string tree = Dump(Groups);

    Restore();
    EXPECT_EQ(Copies("P_MAINS", "PEQ"), section);
    EXPECT_EQ(Copies("G", "PEQ") + Copies("P", "PEQ") + Copies("P", "HPF"), groupCopies);
    EXPECT_EQ(Dump(Groups), tree); // read, not written again
    ExpectInvariants("after the restore");

    // A saved number that a band of the group's own holds is not taken: that copy goes to the
    // first number left free.
    Entry("P_MAINS", "PEQ", "1", {{"S1", 5}});
    Restore();
    EXPECT_EQ(Copies("P_MAINS", "PEQ"), "2<-P/2@2 3<-VENUE_GUID/1@1 ");
    EXPECT_EQ(Numbers(eq().GetAllocatedReadWriteBands("P_MAINS", "PEQ")), std::vector<int32_t>{1});
}

TEST_F(EQVDMSaveServiceTest, CopiesOfATreeWithoutTheirNumbersAreNumberedAfreshAndThenKept)
{
    // A tree from before the copies were kept: the position's band and the venue's.
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    Entry(VenueId, "PEQ", "1", {{"S1", 1}});
    Entry("P", "PEQ", "2", {{"S1", 2}});
    Restore();
    // Nearest parent first: the position's band takes the section's first number.
    EXPECT_EQ(Copies("P_MAINS", "PEQ"), "1<-P/2@2 2<-VENUE_GUID/1@1 ");
    EXPECT_EQ(Names(Groups + "/P_MAINS/bandtypes/PEQ/readonlybands"), "1 2");
    EXPECT_EQ(executor().GetParameterString(Groups + "/P_MAINS/bandtypes/PEQ/readonlybands/2/parentgroup"),
              "VENUE_GUID");
    // From then on they keep those numbers.
    Restore();
    EXPECT_EQ(Copies("P_MAINS", "PEQ"), "1<-P/2@2 2<-VENUE_GUID/1@1 ");
}

TEST_F(EQVDMSaveServiceTest, ACopyFollowingItsRenumberedParentIsKeptSo)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    ASSERT_TRUE(eq().ConvertAvailableToAllocated("P", GroupLevel::Position, "PEQ", 1, false));
    const QString copy = Groups + "/P_MAINS/bandtypes/PEQ/readonlybands/1";
    ASSERT_EQ(executor().GetParameterInt(copy + "/parentvb"), 1);
    ASSERT_TRUE(allocated().SetParentVBNumber("P_MAINS", "PEQ", 1, 5));
    EXPECT_EQ(executor().GetParameterInt(copy + "/parentvb"), 5);
    EXPECT_EQ(executor().GetParameterString(copy + "/parentgroup"), "P");
    // The copy going takes its entry and the group's, which held nothing else.
    ASSERT_TRUE(allocated().RemoveBand("P_MAINS", "PEQ", 1));
    EXPECT_EQ(Names(Groups), "P");
}

TEST_F(EQVDMSaveServiceTest, ARestoreGivesEachStoredGroupItsLevel)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr s1 = Add(position, "S1");
    const VALUserGroupPtr user = MakeUserGroup("U", "Fills");
    user->AddSpeaker(s1, true, false);
    struct Case {
        const char* group;
        GroupLevel level;
        int32_t pb;
    };
    const Case cases[] = {{"VENUE_GUID", GroupLevel::Venue, 1},
                          {"G", GroupLevel::SystemGroup, 2},
                          {"P", GroupLevel::Position, 3},
                          {"P_MAINS", GroupLevel::Section, 4},
                          {"U", GroupLevel::UserGroup, 5}};
    for (const Case& c : cases)
        Entry(c.group, "PEQ", "1", {{"S1", c.pb}});
    Restore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        EXPECT_EQ(eq().GetGroupLevel(c.group), c.level);
        const std::optional<VirtualBand> band = allocated().FindBand(c.group, "PEQ", 1);
        ASSERT_TRUE(band);
        EXPECT_FALSE(band->isReadOnly);
        EXPECT_EQ(Device("S1", c.pb, "Group ID"), c.group);
    }
}

TEST_F(EQVDMSaveServiceTest, AnEmptyTreeStillBringsBackEverySpeakerAndUserGroup)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    const VALSpeakerPtr s1 = Add(position, "S1");
    Add(position, "S2");
    const VALUserGroupPtr user = MakeUserGroup("U", "Fills");
    user->AddSpeaker(s1, true, false);
    Restore();
    for (const char* group : {"VENUE_GUID", "G", "P", "P_MAINS", "U"}) {
        SCOPED_TRACE(group);
        EXPECT_EQ(available().GetBandCount(group, "PEQ"), 24);
        EXPECT_TRUE(allocated().GetBands(group, "PEQ").empty());
    }
    EXPECT_NE(eq().GetCircuitRegistry().GetCircuit("S2"), nullptr);
    ExpectInvariants("after restoring nothing");
}

TEST_F(EQVDMSaveServiceTest, ARestoreReadsNoMoreThanTheLimits)
{
    const VALPositionPtr position = AddPosition(MakeGroup("G"), "P");
    Add(position, "S1");
    for (int vb = 1; vb <= static_cast<int>(EQVDMSaveService::MaxBandsPerType) + 2; ++vb)
        Entry("P", "PEQ", QString::number(vb), {{"S1", vb}});
    VenueTest::SettleLog();
    LogDelta limited("only the first 24 are restored", 'W');
    Restore();
    EXPECT_EQ(limited.Count(), 1);
    EXPECT_EQ(allocated().GetBandCount("P", "PEQ"), static_cast<int32_t>(EQVDMSaveService::MaxBandsPerType));
}

} // namespace
