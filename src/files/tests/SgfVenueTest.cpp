// Design groups against a real venue: position numbering from the venue's counters, and the
// correlation of design groups with the workspace groups imported from them.

#include "files/SGF/sgf_info.h"
#include "files/SGF/sgfimportcoordinator.h"

#include "controlapi/parameters/parameterservice.h"
#include "sgftestsupport.h"
#include "testsupport/childprocess.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue_testsupport/abstractlayerfixture.h"

#include <QJsonArray>

using namespace LayerTest;

namespace {

const char ArrayCounter[] = "venue/configsettings/nextarrayindex";
const char SubCounter[] = "venue/configsettings/nextsubwooferindex";

class SgfVenueChild : public LayerFixture {
protected:
    void SetUp() override
    {
        LayerFixture::SetUp();
        SgfTest::LoadShippedLibrary();
        services.AllowStructureCalls();
        coordinator().ClearSgfData();
    }
    void TearDown() override
    {
        coordinator().ClearSgfData();
        coordinator().SetSGFInfo(nullptr);
        LayerFixture::TearDown();
    }
    static SgfImportCoordinator& coordinator() { return SgfImportCoordinator::GetInstance(); }
    static ParameterService& parameters() { return ParameterService::GetInstance(); }
    static std::optional<int32_t> Counter(const char* path) { return parameters().GetAsInteger(VenueModelId, path); }

    // A workspace group imported from a design group, holding one position with the speaker types.
    VALSystemGroupPtr Imported(const QString& id, int32_t type, const QString& importGuid, const QString& importHash,
                               const QStringList& speakerTypes)
    {
        const VALSystemGroupPtr group = MakeGroup(id, type);
        const VALPositionPtr position = AddPosition(group, id + "-P");
        for (int k = 0; k < speakerTypes.size(); ++k)
            position->AddSpeaker(id + "-S" + QString::number(k), SectionType::MAINS, speakerTypes[k],
                                 "Speaker " + QString::number(k), false);
        if (!importGuid.isEmpty()) {
            EXPECT_TRUE(parameters().SetStringValue(VenueModelId,
                                                    VDMUtils::GetSystemGroupParamPath(id, "importguid").toStdString(),
                                                    importGuid.toStdString()));
            EXPECT_TRUE(parameters().SetStringValue(VenueModelId,
                                                    VDMUtils::GetSystemGroupParamPath(id, "importhash").toStdString(),
                                                    importHash.toStdString()));
        }
        return group;
    }

    struct Flags {
        bool inWorkspace, refreshSupported, updateAvailable;
        bool operator==(const Flags& o) const
        {
            return inWorkspace == o.inWorkspace && refreshSupported == o.refreshSupported &&
                   updateAvailable == o.updateAvailable;
        }
    };
    static Flags FlagsOf(const QString& id)
    {
        const SgfSystemGroup* group = SgfTest::Find(coordinator().GetSgfData(), id);
        EXPECT_NE(group, nullptr) << id.toStdString();
        return group ? Flags{group->inWorkspace, group->refreshSupported, group->updateAvailable} : Flags{};
    }
};

TEST_F(SgfVenueChild, DISABLED_PositionsAreNumberedFromTheVenueCounters)
{
    const SgfFileData data = SgfTest::Parsed("design.resn");
    ASSERT_TRUE(parameters().SetIntegerValue(VenueModelId, ArrayCounter, 7));
    ASSERT_TRUE(parameters().SetIntegerValue(VenueModelId, SubCounter, 40));

    NewSystemGroupData fronts;
    SgfJsonUtil::ConvertToNewSystemGroupData(*SgfTest::Find(data, "g-ps"), fronts);
    QStringList ids;
    for (const NewPositionData& position : fronts.positions) {
        ids.append(position.id);
        EXPECT_EQ(position.systemGroupId, "g-ps");
    }
    EXPECT_EQ(ids, QStringList({"7", "8", "9"}));
    EXPECT_EQ(Counter(ArrayCounter), 10);
    EXPECT_EQ(Counter(SubCounter), 40);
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

    // A subwoofer array numbers from the other counter.
    NewSystemGroupData subs;
    SgfJsonUtil::ConvertToNewSystemGroupData(SgfTest::Parsed("design.krt3").groups[0], subs);
    ASSERT_EQ(subs.positions.size(), 1u);
    EXPECT_EQ(subs.positions[0].id, "40");
    EXPECT_EQ(Counter(SubCounter), 41);
    EXPECT_EQ(Counter(ArrayCounter), 10);
    EXPECT_EQ(subs.sectionType, SectionType::SUBS);
    EXPECT_TRUE(subs.hwLinked);

    // No positions: both counters stay, nothing about speakers.
    NewSystemGroupData empty;
    SgfJsonUtil::ConvertToNewSystemGroupData(*SgfTest::Find(data, "g-empty"), empty);
    EXPECT_TRUE(empty.positions.empty());
    EXPECT_EQ(empty.speakerType, "");
    EXPECT_EQ(empty.speakerCount, 0);
    EXPECT_EQ(Counter(ArrayCounter), 10);
    EXPECT_EQ(Counter(SubCounter), 41);
}

TEST_F(SgfVenueChild, DISABLED_ImportedGroupsShowInTheWorkspaceAndChangesRepublish)
{
    const QJsonObject design = SgfTest::Design("design.resn");
    const QString arrayHash = SgfJsonUtil::GroupHash(design.value("groups").toArray().at(0).toObject());
    Imported("W1", RepeatingArray, "g-array", arrayHash, {"ARRAY-MODEL-A", "ARRAY-MODEL-B"});
    const VALSystemGroupPtr stale = Imported("W2", PointSource, "g-ps", "stale", {"Mains Model"});
    Imported("W3", RepeatingArray, "g-psa", "", {});
    Imported("W4", RepeatingArray, "", "", {"ARRAY-MODEL-A"});

    SGFInfo info;
    coordinator().SetSGFInfo(&info);
    coordinator().ParseSgfFile(QJsonDocument(design), "design.resn", "/designs");
    EXPECT_EQ(coordinator().GetSgfData().iconKey, "resonelIcon");
    EXPECT_EQ(coordinator().GetSgfData().filePath, "/designs");
    coordinator().OnWorkspaceSystemGroupsChanged();
    EXPECT_TRUE(info.HasData());
    EXPECT_EQ(coordinator().ImportGuidCache().value("g-array"), "W1");
    EXPECT_EQ(coordinator().ImportGuidCache().size(), 3);

    struct Case {
        const char* id;
        Flags flags;
    };
    // W2's speaker types are not the design's; W3 is a repeating array where the design has a
    // point source; W4 carries no import id.
    const Case before[] = {{"g-array", {true, true, false}},
                           {"g-ps", {true, false, true}},
                           {"g-psa", {true, false, true}},
                           {"g-stack_1", {false, false, false}}};
    for (const Case& c : before)
        EXPECT_TRUE(FlagsOf(c.id) == c.flags) << c.id;
    const QJsonArray summary = SgfJsonUtil::BuildSgfInfo(coordinator().GetSgfData()).value("groups").toArray();
    EXPECT_TRUE(summary.at(0).toObject().value("inWorkspace").toBool());
    EXPECT_TRUE(summary.at(1).toObject().value("updateAvailable").toBool());

    // Deleting a workspace group republishes without it.
    layer().RemoveSystemGroup(stale, false);
    info.Clear();
    coordinator().OnWorkspaceSystemGroupsChanged();
    EXPECT_TRUE(info.HasData());
    EXPECT_TRUE(FlagsOf("g-ps") == (Flags{false, false, false}));
    EXPECT_TRUE(FlagsOf("g-array") == (Flags{true, true, false}));

    // Clearing forgets the design but keeps the publisher; with nothing loaded nothing is pushed.
    coordinator().ClearSgfData();
    EXPECT_TRUE(coordinator().GetSgfData().groups.isEmpty());
    EXPECT_TRUE(coordinator().ImportGuidCache().isEmpty());
    info.Clear();
    coordinator().OnWorkspaceSystemGroupsChanged();
    EXPECT_FALSE(info.HasData());
}

TEST_F(SgfVenueChild, DISABLED_ParsedGroupsAreLookedUpWithoutAddingAny)
{
    coordinator().ParseSgfFile(QJsonDocument(SgfTest::Design("design.resn")), "design.RESN", "/d");
    EXPECT_EQ(coordinator().GetSgfData().iconKey, "");
    const auto count = coordinator().ParsedGroups().size();
    EXPECT_EQ(coordinator().GetParsedGroup("missing"), nullptr);
    EXPECT_EQ(coordinator().ParsedGroups().size(), count);
    SgfSystemGroup* group = coordinator().GetParsedGroup("g-array");
    ASSERT_NE(group, nullptr);
    group->positions[0].x = 123.0;
    EXPECT_EQ(coordinator().GetParsedGroup("g-array")->positions[0].x, 123.0);
    // The list keeps the parsed value; only the index copy moved.
    EXPECT_EQ(coordinator().GetSgfData().groups[0].positions[0].x, 10.0);

    // A document that is no object loads no groups.
    coordinator().ParseSgfFile(QJsonDocument(QJsonArray{1, 2}), "x.krt3", "/d");
    EXPECT_TRUE(coordinator().GetSgfData().groups.isEmpty());
    EXPECT_TRUE(coordinator().ParsedGroups().isEmpty());
}

TEST(SgfVenueTest, RunsInAProcessOfItsOwn)
{
    CoreTest::ExpectChildTestsPass("SgfVenueChild.DISABLED_*");
}

} // namespace
