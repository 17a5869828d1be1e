// Design groups against a real venue of simulated loudspeakers: position numbering from the
// venue's counters, the correlation of design groups with the workspace groups imported from
// them, and the summary pushed again to a page when the structure topic deletes or edits groups.

#include "sgftopicfixture.h"

using namespace SgfTopicTest;

namespace {

const char ArrayCounter[] = "venue/configsettings/nextarrayindex";
const char SubCounter[] = "venue/configsettings/nextsubwooferindex";

class SgfVenueTest : public SgfTopicFixture {
protected:
    struct Flags {
        bool inWorkspace, refreshSupported, updateAvailable;
        bool operator==(const Flags& o) const
        {
            return inWorkspace == o.inWorkspace && refreshSupported == o.refreshSupported &&
                   updateAvailable == o.updateAvailable;
        }
    };
    static Flags FlagsOf(const QJsonObject& summary, const QString& id)
    {
        const QJsonObject group = GroupOf(summary, id);
        EXPECT_FALSE(group.isEmpty()) << id.toStdString();
        return {group.value("inWorkspace").toBool(), group.value("refreshSupported").toBool(),
                group.value("updateAvailable").toBool()};
    }
};

TEST_F(SgfVenueTest, PositionsAreNumberedFromTheVenueCounters)
{
    const SgfFileData data = SgfTest::Parsed("design.resn", Coordinator().CapabilityLibrary());
    SetVenueInt(ArrayCounter, 7);
    SetVenueInt(SubCounter, 40);

    NewSystemGroupData fronts, subs, empty;
    ASSERT_TRUE(OnProcessingThread([&] {
        ParameterService& parameters = ParameterService::GetInstance();
        SgfJsonUtil::ConvertToNewSystemGroupData(*SgfTest::Find(data, "g-ps"), fronts, parameters);
        SgfJsonUtil::ConvertToNewSystemGroupData(
            SgfTest::Parsed("design.krt3", Coordinator().CapabilityLibrary()).groups[0], subs, parameters);
        SgfJsonUtil::ConvertToNewSystemGroupData(*SgfTest::Find(data, "g-empty"), empty, parameters);
    }));
    QStringList ids;
    for (const NewPositionData& position : fronts.positions) {
        ids.append(position.id);
        EXPECT_EQ(position.systemGroupId, "g-ps");
    }
    EXPECT_EQ(ids, QStringList({"7", "8", "9"}));
    EXPECT_EQ(fronts.id, "g-ps");
    EXPECT_EQ(fronts.groupType, 3);
    EXPECT_EQ(fronts.symmetry, 2);
    EXPECT_EQ(fronts.color, 0x00ff7f);
    EXPECT_EQ(fronts.speakerType, "POINT-MODEL-B");
    EXPECT_EQ(fronts.speakerCount, 3);
    EXPECT_EQ(fronts.sectionType, SectionType::MAINS);
    EXPECT_EQ(fronts.positions[0].xpos, 1.0);
    EXPECT_EQ(fronts.positions[0].ypos, 5.0);
    EXPECT_EQ(fronts.positions[0].name, "Turned");
    EXPECT_EQ(fronts.positions[0].orientation, 1);
    EXPECT_EQ(fronts.positions[1].orientation, 0);

    // A subwoofer array numbers from the other counter; a group without positions from neither.
    ASSERT_EQ(subs.positions.size(), 1u);
    EXPECT_EQ(subs.positions[0].id, "40");
    EXPECT_EQ(subs.sectionType, SectionType::SUBS);
    EXPECT_TRUE(subs.hwLinked);
    EXPECT_TRUE(empty.positions.empty());
    EXPECT_EQ(empty.speakerType, "");
    EXPECT_EQ(empty.speakerCount, 0);
    EXPECT_EQ(VenueInt(ArrayCounter), 10);
    EXPECT_EQ(VenueInt(SubCounter), 41);
}

TEST_F(SgfVenueTest, ImportedGroupsShowInTheWorkspaceAndStructureEditsRepublish)
{
    ASSERT_EQ(Subscribe().value("status"), 200);
    const QString file = CopyFixture("import.resn");
    const QJsonObject opened = Open(file);
    ASSERT_EQ(opened.value("status"), 200);
    const QJsonObject first = SummaryNumber(1);
    const QString arrayHash = HashOf(first, "g-array");
    ASSERT_EQ(arrayHash.size(), 32);

    // One group imported under its own hash, one under a hash the design no longer has.
    EXPECT_EQ(ImportGroup("g-array", arrayHash).value("issues"), QJsonArray());
    EXPECT_EQ(ImportGroup("g-ps", "stale").value("issues"), QJsonArray());
    ASSERT_EQ(SummaryNumber(3).size(), first.size());
    EXPECT_EQ(VenueText("venue/systemgroups/g-ps/importguid"), "g-ps");
    EXPECT_EQ(VenueText("venue/systemgroups/g-ps/importhash"), "stale");

    // Opened again, the design finds both in the workspace, the changed one marked.
    ASSERT_EQ(Open(file).value("status"), 200);
    const QJsonObject reopened = SummaryNumber(4);
    EXPECT_TRUE(FlagsOf(reopened, "g-array") == (Flags{true, true, false}));
    EXPECT_TRUE(FlagsOf(reopened, "g-ps") == (Flags{true, true, true}));
    EXPECT_TRUE(FlagsOf(reopened, "g-subs") == (Flags{false, false, false}));

    // Deleting a group through the structure topic pushes the summary without it.
    ASSERT_EQ(AskStructure({{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "g-ps"}}}})
                  .value("status"),
              200);
    const QJsonObject afterDelete = SummaryNumber(5);
    EXPECT_TRUE(FlagsOf(afterDelete, "g-ps") == (Flags{false, false, false}));
    EXPECT_TRUE(FlagsOf(afterDelete, "g-array") == (Flags{true, true, false}));

    // Replacing the speakers of every position with a model the design does not hold leaves
    // the group unfit for a refresh, and the push says so.
    const QStringList positions = PositionIds("g-array");
    ASSERT_EQ(positions.size(), 2);
    ASSERT_EQ(AskStructure({{"command", "REPLACE_POSITION_SECTION_SPEAKERS"},
                            {"replacementData", QJsonObject{{"section", 1},
                                                            {"speakerType", "ARRAY-MODEL-B"},
                                                            {"positionIds", QJsonArray::fromStringList(positions)}}}})
                  .value("status"),
              200);
    const QJsonObject afterEdit = SummaryNumber(6);
    EXPECT_EQ(SpeakerTypes(positions[0]), QStringList({"ARRAY-MODEL-B", "ARRAY-MODEL-B"}));
    EXPECT_TRUE(FlagsOf(afterEdit, "g-array") == (Flags{true, false, false}));

    // Cleared, the design is forgotten: a further edit pushes nothing.
    ASSERT_EQ(AskSgf({{"command", "IMPORT_CLEAR"}, {"imporUrl", file}}).value("status"), 200);
    ASSERT_EQ(
        AskStructure({{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "g-array"}}}})
            .value("status"),
        200);
    EXPECT_EQ(SystemGroupIds(), QStringList());
    EXPECT_EQ(Summaries().size(), 6u);
}

TEST_F(SgfVenueTest, ParsedGroupsAreLookedUpWithoutAddingAny)
{
    ASSERT_TRUE(OnProcessingThread([&] {
        Coordinator().ParseSgfFile(QJsonDocument(SgfTest::Design("design.resn")), "design.RESN", "/d");
        EXPECT_EQ(Coordinator().GetSgfData().iconKey, "");
        const auto count = Coordinator().ParsedGroups().size();
        EXPECT_EQ(Coordinator().GetParsedGroup("missing"), nullptr);
        EXPECT_EQ(Coordinator().ParsedGroups().size(), count);
        SgfSystemGroup* group = Coordinator().GetParsedGroup("g-array");
        ASSERT_NE(group, nullptr);
        group->positions[0].x = 123.0;
        EXPECT_EQ(Coordinator().GetParsedGroup("g-array")->positions[0].x, 123.0);
        // The list keeps the parsed value; only the index copy moved.
        EXPECT_EQ(Coordinator().GetSgfData().groups[0].positions[0].x, 10.0);

        // A document that is no object loads no groups.
        Coordinator().ParseSgfFile(QJsonDocument(QJsonArray{1, 2}), "x.krt3", "/d");
        EXPECT_TRUE(Coordinator().GetSgfData().groups.isEmpty());
        EXPECT_TRUE(Coordinator().ParsedGroups().isEmpty());
    }));
}

} // namespace
