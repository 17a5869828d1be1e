// Design groups imported over the "SGF_IMPORT" topic into a real venue of simulated loudspeakers
// (see sgftopicfixture.h): the group with its positions, speakers and import ids, the design's
// DSP values read back from the devices, the gain and delay checks, the whole design dropped on
// the canvas, and the mended and safe cases.

#include "sgftopicfixture.h"

using namespace SgfTopicTest;

namespace {

class SgfGroupImportTest : public SgfTopicFixture {
protected:
    void SetUp() override
    {
        SgfTopicFixture::SetUp();
        ASSERT_EQ(Subscribe().value("status"), 200);
    }
};

TEST_F(SgfGroupImportTest, AnArrayArrivesWithItsImportIdsAndTheDesignsDsp)
{
    const QJsonObject summary = OpenDesign(design);
    const QString hash = HashOf(summary, "g-array");
    EXPECT_EQ(ImportGroup("g-array", hash, {QJsonObject{{"x", 100}, {"y", 50}}, QJsonObject{{"x", 316}, {"y", 50}}})
                  .value("issues"),
              QJsonArray());

    EXPECT_EQ(SystemGroupIds(), QStringList{"g-array"});
    EXPECT_EQ(VenueText("venue/systemgroups/g-array/importguid"), "g-array");
    EXPECT_EQ(VenueText("venue/systemgroups/g-array/importhash"), hash);
    EXPECT_EQ(Places("g-array"), (std::vector<std::pair<double, double>>{{100, 50}, {316, 50}}));
    const QStringList positions = PositionIds("g-array");
    ASSERT_EQ(positions.size(), 2);
    EXPECT_EQ(Related("system_group", "g-array", "position"), std::set<QString>(positions.begin(), positions.end()));
    const QStringList left = SpeakerIds(positions[0]);
    const QStringList right = SpeakerIds(positions[1]);
    ASSERT_EQ(left.size(), 2);
    ASSERT_EQ(right.size(), 2);
    EXPECT_EQ(SpeakerTypes(positions[0]), QStringList({"ARRAY-MODEL-A", "ARRAY-MODEL-A"}));

    // The first speaker: its position's temperature, the three levels of gain and delay
    // (group, array, speaker; the group's since 2.1), its preset, ASC, and the TDC of the first
    // calibration group with its id.
    const struct {
        const char* path;
        double value;
    } numbers[] = {
        {"/Audio/User/Delay/Actual Ambient TempC", 18.5},
        {"/Audio/User/Gain/Group 2/Actual Level", -1.0},
        {"/Audio/User/Gain/Group 3/Actual Level", -2.0},
        {"/Audio/User/Gain/Group 4/Actual Level", -0.5},
        {"/Audio/User/Delay/Group 2/Actual ms", 2.0},
        {"/Audio/User/Delay/Group 3/Actual ms", 0.5},
        {"/Audio/User/Delay/Group 4/Actual ms", 0.25},
        {"/Audio/User/ASC/Level", -2.5},
        {"/Audio/User/TDC/Level", -4.0},
    };
    for (const auto& n : numbers)
        EXPECT_DOUBLE_EQ(Number(left[0], n.path), n.value) << n.path;
    EXPECT_EQ(Written(left[0], "/Audio/User/ASC/Level"), std::vector<std::string>{"-2.500000"});
    EXPECT_EQ(Written(left[0], "/Audio/User/ASC/Enable"), std::vector<std::string>{"false"});
    EXPECT_EQ(Written(left[0], "/Audio/User/TDC/Enable"), std::vector<std::string>{"true"});
    EXPECT_EQ(DeviceValue(left[0], "/Speaker/High Pass Enable"), "80Hz");
    EXPECT_EQ(DeviceValue(left[0], "/Speaker/Mode"), "Array");
    // The second has no calibration group of its id: ASC, no TDC; "fill" is "Fill", and "FR" is
    // no choice of the crossover's law.
    EXPECT_TRUE(Written(left[1], "/Audio/User/TDC/Enable").empty());
    EXPECT_TRUE(Written(left[1], "/Audio/User/TDC/Level").empty());
    EXPECT_EQ(Written(left[1], "/Audio/User/ASC/Enable"), std::vector<std::string>{"false"});
    EXPECT_EQ(DeviceValue(left[1], "/Speaker/Mode"), "Fill");
    EXPECT_EQ(Written(left[1], "/Speaker/High Pass Enable"), std::vector<std::string>{"FR"});
    EXPECT_EQ(DeviceValue(left[1], "/Speaker/High Pass Enable"), "Full-Range");
    // The other position takes its own values.
    EXPECT_DOUBLE_EQ(Number(right[1], "/Audio/User/Gain/Group 4/Actual Level"), -3.5);
    EXPECT_DOUBLE_EQ(Number(right[0], "/Audio/User/TDC/Level"), -1.0);
    EXPECT_EQ(Written(right[0], "/Audio/User/ASC/Enable"), std::vector<std::string>{"true"});
    EXPECT_EQ(DeviceValue(right[0], "/Speaker/Mode"), "SA");

    // The push after the import shows the group in the workspace, up to date.
    const QJsonObject pushed = GroupOf(SummaryNumber(2), "g-array");
    EXPECT_TRUE(pushed.value("inWorkspace").toBool());
    EXPECT_TRUE(pushed.value("refreshSupported").toBool());
    EXPECT_FALSE(pushed.value("updateAvailable").toBool());
}

TEST_F(SgfGroupImportTest, SubwoofersFollowTheHardwareLinkAndMonitorsTheirMode)
{
    const QJsonObject summary = OpenDesign(design);
    EXPECT_EQ(ImportGroup("g-subs", HashOf(summary, "g-subs")).value("issues"), QJsonArray());
    EXPECT_EQ(SpeakerCounts("g-subs"), (std::vector<int>{1, 2, 3}));
    const QStringList subs = SpeakerIds(PositionIds("g-subs")[0]);
    ASSERT_EQ(subs.size(), 1);
    EXPECT_EQ(DeviceValue(subs[0], "/Speaker/Polar Pattern"), "Rear");
    EXPECT_EQ(DeviceValue(subs[0], "/Speaker/Low Pass Frequency"), "60Hz");
    // Without a crossover a subwoofer array is sent "60HZ", which the law reads as its "60Hz".
    const QString plain = SpeakerIds(PositionIds("g-subs")[2])[0];
    EXPECT_EQ(Written(plain, "/Speaker/Low Pass Frequency").back(), "60HZ");
    EXPECT_EQ(DeviceValue(plain, "/Speaker/Low Pass Frequency"), "60Hz");
    EXPECT_EQ(DeviceValue(plain, "/Speaker/Polar Pattern"), "Forward");

    // Hardware-linked, every position takes the first design position's count.
    ASSERT_EQ(
        AskStructure({{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "g-subs"}}}})
            .value("status"),
        200);
    EXPECT_EQ(ImportGroup("g-subs", HashOf(summary, "g-subs"), {}, true).value("issues"), QJsonArray());
    EXPECT_EQ(SpeakerCounts("g-subs"), (std::vector<int>{1, 1, 1}));

    EXPECT_EQ(ImportGroup("g-ps", HashOf(summary, "g-ps")).value("issues"), QJsonArray());
    for (const QString& monitor : SpeakerIds(PositionIds("g-ps")[0]))
        EXPECT_EQ(DeviceValue(monitor, "/Speaker/Mode"), "Monitor");
}

TEST_F(SgfGroupImportTest, RangeChecksDecideWhatIsWrittenAndWhatIsRefused)
{
    const auto loud = [](QJsonObject& group) { group.insert("gain", 25.0); };
    const auto remove = [&](const char* id) {
        ASSERT_EQ(AskStructure({{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", id}}}})
                      .value("status"),
                  200);
    };
    // Before 2.1 a group's own gain counts for nothing: no issue, and it is not written.
    QJsonObject summary = OpenDesign(WithVersion(Changed(design, "g-ps", loud), "2.0"));
    EXPECT_EQ(ImportGroup("g-ps", HashOf(summary, "g-ps")).value("issues"), QJsonArray());
    QString monitor = SpeakerIds(PositionIds("g-ps")[0])[0];
    EXPECT_TRUE(Written(monitor, "/Audio/User/Gain/Group 2/Actual Level").empty());
    EXPECT_EQ(Written(monitor, "/Audio/User/Gain/Group 3/Actual Level"), std::vector<std::string>{"0.000000"});
    remove("g-ps");

    // From 2.1 it drives the total out of range: the group comes without any gain of the design.
    summary = OpenDesign(WithVersion(Changed(design, "g-ps", loud), "2.1"));
    EXPECT_EQ(ImportGroup("g-ps", HashOf(summary, "g-ps")).value("issues"),
              QJsonArray{"Gain values were not applied since they would drive total out of range."});
    monitor = SpeakerIds(PositionIds("g-ps")[0])[0];
    for (const char* path : {"/Audio/User/Gain/Group 2/Actual Level", "/Audio/User/Gain/Group 3/Actual Level",
                             "/Audio/User/Gain/Group 4/Actual Level"})
        EXPECT_TRUE(Written(monitor, path).empty()) << path;
    EXPECT_EQ(Written(monitor, "/Audio/User/Delay/Group 3/Actual ms"), std::vector<std::string>{"0.000000"});
    EXPECT_EQ(DeviceValue(monitor, "/Speaker/Mode"), "Monitor");

    // A delay past the limit as well: both issues, gain first.
    const QJsonObject late =
        Changed(Changed(design, "g-array", loud), "g-array", [](QJsonObject& group) { group.insert("delay", 2500.0); });
    summary = OpenDesign(late);
    EXPECT_EQ(ImportGroup("g-array", HashOf(summary, "g-array")).value("issues"),
              (QJsonArray{"Gain values were not applied since they would drive total out of range.",
                          "Delay values were not applied since they would drive total out of range."}));

    // A venue-level gain out of range refuses the import whole and changes nothing.
    SetVenueGain(30.0);
    const QStringList groups = SystemGroupIds();
    const int counter = VenueInt("venue/configsettings/nextsubwooferindex");
    EXPECT_EQ(ImportGroup("g-subs", HashOf(summary, "g-subs")).value("issues"),
              QJsonArray{"Venue level gain value prevents importing group."});
    EXPECT_EQ(AskSgf({{"command", "IMPORT_VENUE"}, {"dropPointX", 0}, {"dropPointY", 0}}).value("issues"),
              QJsonArray{"Venue level gain value prevents importing venue."});
    EXPECT_EQ(SystemGroupIds(), groups);
    EXPECT_EQ(VenueInt("venue/configsettings/nextsubwooferindex"), counter);
    EXPECT_TRUE(VenueText("venue/systemgroups/g-subs/importguid").isEmpty());
    EXPECT_FALSE(Read<bool>([this] { return Coordinator().ImportGuidCache().contains("g-subs"); }));
}

TEST_F(SgfGroupImportTest, AVenueDropPlacesEveryImportableGroupAroundThePoint)
{
    OpenDesign(design);
    SetVenueInt("venue/configsettings/nextarrayindex", 7);
    SetVenueInt("venue/configsettings/nextsubwooferindex", 40);
    EXPECT_EQ(AskSgf({{"command", "IMPORT_VENUE"}, {"dropPointX", 100}, {"dropPointY", 200}}).value("issues"),
              QJsonArray());
    // The position furthest along x and highest up lands on the drop point: 50 canvas units per
    // design unit.
    EXPECT_EQ(SystemGroupIds(), QStringList({"g-array", "g-ps", "g-subs"}));
    EXPECT_EQ(Places("g-array"), (std::vector<std::pair<double, double>>{{100, 200}, {500, 400}}));
    EXPECT_EQ(Places("g-ps"), (std::vector<std::pair<double, double>>{{200, 300}}));
    EXPECT_EQ(Places("g-subs"), (std::vector<std::pair<double, double>>{{300, 250}, {350, 300}, {400, 350}}));
    EXPECT_EQ(PositionIds("g-array"), QStringList({"7", "8"}));
    EXPECT_EQ(PositionIds("g-ps"), QStringList({"9"}));
    EXPECT_EQ(PositionIds("g-subs"), QStringList({"40", "41", "42"}));
    // One push after the whole drop, every group in the workspace.
    const QJsonObject pushed = SummaryNumber(2);
    for (const char* id : {"g-array", "g-ps", "g-subs"})
        EXPECT_TRUE(GroupOf(pushed, id).value("inWorkspace").toBool()) << id;
    EXPECT_EQ(Summaries().size(), 2u);

    // Dropped again, nothing is left to import.
    EXPECT_EQ(AskSgf({{"command", "IMPORT_VENUE"}, {"dropPointX", 0}, {"dropPointY", 0}}).value("issues"),
              QJsonArray());
    EXPECT_EQ(SystemGroupIds(), QStringList({"g-array", "g-ps", "g-subs"}));
}

TEST_F(SgfGroupImportTest, RequestsThatNameNoNewGroupMakeNothing)
{
    const QJsonObject summary = OpenDesign(design);
    EXPECT_EQ(ImportGroup("g-ps", HashOf(summary, "g-ps")).value("issues"), QJsonArray());
    const int parsed = Read<int>([this] { return static_cast<int>(Coordinator().ParsedGroups().size()); });
    const struct {
        const char* name;
        QJsonObject request;
        const char* issue;
    } cases[] = {
        {"unknown id",
         {{"action", QJsonObject{{"group", QJsonObject{{"id", "g-none"}}}}}},
         "Group not found in design."},
        {"id of another type",
         {{"action", QJsonObject{{"group", QJsonObject{{"id", 7}, {"positions", 3}}}}}},
         "Group not found in design."},
        {"no action", {{"action", "g-ps"}}, "Group not found in design."},
        {"imported already",
         {{"action", QJsonObject{{"group", QJsonObject{{"id", "g-ps"}}}}}},
         "Group is already in the workspace."},
    };
    for (const auto& c : cases) {
        QJsonObject request = c.request;
        request.insert("command", "IMPORT_GROUP");
        EXPECT_EQ(AskSgf(request).value("issues"), QJsonArray{c.issue}) << c.name;
    }
    EXPECT_EQ(SystemGroupIds(), QStringList{"g-ps"});
    EXPECT_EQ(Read<int>([this] { return static_cast<int>(Coordinator().ParsedGroups().size()); }), parsed);
}

TEST_F(SgfGroupImportTest, ShortListsKeepPlacesAndSurplusSpeakersKeepTheirValues)
{
    // The second design position holds one speaker where the first holds two: hardware-linked,
    // the workspace position gets two, and only the first of them has a design partner.
    const QJsonObject fewer = Changed(design, "g-array", [](QJsonObject& group) {
        QJsonArray arrays = group.value("arrays").toArray();
        QJsonObject second = arrays.at(1).toObject();
        QJsonArray speakers = second.value("speakers").toArray();
        speakers.removeLast();
        QJsonObject speaker = speakers.at(0).toObject();
        speaker.insert("gain", -7.0);
        speakers.replace(0, speaker);
        second.insert("speakers", speakers);
        QJsonObject filters = second.value("filters").toObject();
        filters.insert("asc", QJsonObject{{"isEnabled", true}, {"dbValue", 3.5}});
        second.insert("filters", filters);
        arrays.replace(1, second);
        group.insert("arrays", arrays);
    });
    const QJsonObject summary = OpenDesign(fewer);
    EXPECT_EQ(ImportGroup("g-array", HashOf(summary, "g-array"), {QJsonObject{{"x", 7}, {"y", 8}}}).value("issues"),
              QJsonArray());
    // The position the request leaves out keeps its design place.
    EXPECT_EQ(Places("g-array"), (std::vector<std::pair<double, double>>{{7, 8}, {2, 3}}));
    const QStringList speakers = SpeakerIds(PositionIds("g-array")[1]);
    ASSERT_EQ(speakers.size(), 2);
    EXPECT_EQ(Written(speakers[0], "/Audio/User/Gain/Group 4/Actual Level"), std::vector<std::string>{"-7.000000"});
    EXPECT_EQ(Written(speakers[0], "/Audio/User/ASC/Level"), std::vector<std::string>{"3.500000"});
    for (const char* path : {"/Audio/User/Gain/Group 4/Actual Level", "/Audio/User/ASC/Level"}) {
        const std::vector<std::string> written = Written(speakers[1], path);
        EXPECT_EQ(std::count(written.begin(), written.end(), "-7.000000") +
                      std::count(written.begin(), written.end(), "3.500000"),
                  0)
            << path;
    }
    EXPECT_NE(Number(speakers[1], "/Audio/User/Gain/Group 4/Actual Level"), -7.0);
}

TEST_F(SgfGroupImportTest, ADesignIdUnfitForTheVenueGivesTheGroupAFreshId)
{
    // A group of the venue that came from no design already holds one of the ids.
    QJsonObject taken{{"systemGroupGuid", "taken"},
                      {"name", "Taken"},
                      {"groupType", 3},
                      {"symmetry", 0},
                      {"hwLinked", false},
                      {"color", 7},
                      {"speakerType", "POINT-MODEL-A"},
                      {"section", 1},
                      {"speakerCount", 1},
                      {"positions", QJsonArray{QJsonObject{{"positionId", "taken-1"},
                                                           {"systemGroupGuid", "taken"},
                                                           {"x", 0},
                                                           {"y", 0},
                                                           {"name", "T"},
                                                           {"orientation", 0}}}}};
    ASSERT_EQ(AskStructure({{"command", "CREATE_SYS_GROUPS"}, {"groupData", taken}}).value("status"), 200);
    ASSERT_EQ(SystemGroupIds(), QStringList{"taken"});

    const QString unfit[] = {"bad/id", "a,b", QString(129, 'x'), "taken"};
    QJsonObject document = design;
    QJsonArray groups;
    for (const QString& id : unfit) {
        QJsonObject group = design.value("groups").toArray().at(2).toObject(); // the monitors
        group.insert("id", id);
        groups.append(group);
    }
    document.insert("groups", groups);
    const QJsonObject summary = OpenDesign(document);
    for (const QString& id : unfit) {
        SCOPED_TRACE(id.left(16).toStdString());
        EXPECT_EQ(ImportGroup(id, HashOf(summary, id)).value("issues"), QJsonArray());
        const QString guid =
            Read<QString>([&] { return QString::fromUtf8(Coordinator().ImportGuidCache().value(id.toUtf8())); });
        EXPECT_FALSE(QUuid::fromString(guid).isNull());
        EXPECT_EQ(VenueText("venue/systemgroups/" + guid + "/importguid"), id);
        EXPECT_EQ(SpeakerCounts(guid), std::vector<int>{2});
    }
    EXPECT_EQ(SystemGroupIds().size(), 5);
    EXPECT_EQ(SpeakerIds("taken-1").size(), 1);
    // Opened again, every one of them shows in the workspace.
    const QJsonObject reopened = OpenDesign(document);
    for (const QString& id : unfit)
        EXPECT_TRUE(GroupOf(reopened, id).value("inWorkspace").toBool()) << id.left(16).toStdString();
}

} // namespace
