// Groups imported from a design whose file is then rewritten, refreshed over the "SGF_IMPORT"
// topic on a real venue of simulated loudspeakers (see sgftopicfixture.h): what the refresh
// information tells, the DSP refresh of the chosen categories, and the structural refresh, whose
// group ends as a fresh import of the changed design would be.

#include "sgftopicfixture.h"

using namespace SgfTopicTest;

namespace {

class SgfRefreshTest : public SgfTopicFixture {
protected:
    void SetUp() override
    {
        SgfTopicFixture::SetUp();
        ASSERT_EQ(Subscribe().value("status"), 200);
    }

    // The group's arrays made by `change` from its present ones.
    static QJsonObject Arrays(const QJsonObject& document, const QString& id,
                              const std::function<void(QJsonArray&)>& change)
    {
        return Changed(document, id, [&](QJsonObject& group) {
            QJsonArray arrays = group.value("arrays").toArray();
            change(arrays);
            group.insert("arrays", arrays);
        });
    }
    // A copy of the array at `index` under another name and id.
    static QJsonObject CopyOf(const QJsonArray& arrays, int index, const QString& name)
    {
        QJsonObject copy = arrays.at(index).toObject();
        copy.insert("name", name);
        copy.insert("id", name);
        return copy;
    }
    // Every speaker of the array at `index` of the given count, type and class, gain `gain`.
    static void Speakers(QJsonArray& arrays, int index, int count, const QString& type, const QString& className,
                         double gain = 0.0)
    {
        QJsonObject array = arrays.at(index).toObject();
        QJsonArray speakers;
        for (int i = 0; i < count; ++i)
            speakers.append(QJsonObject{{"id", array.value("name").toString() + QString::number(i)},
                                        {"type", type},
                                        {"className", className},
                                        {"gain", gain - i}});
        array.insert("speakers", speakers);
        arrays.replace(index, array);
    }
    QJsonObject Apply(const QString& id, const char* type, const QJsonArray& selection = {}, bool bulk = false)
    {
        QJsonObject reply = AskSgf({{"command", "APPLY_REFRESH"},
                                    {"groupId", id},
                                    {"refreshType", type},
                                    {"selectedParameters", selection},
                                    {"bulkUpdate", bulk}});
        reply.remove("command");
        reply.remove("status");
        return reply;
    }
    QJsonObject Info(const QString& id)
    {
        QJsonObject reply = AskSgf({{"command", "GET_REFRESH_INFO"}, {"groupId", id}});
        reply.remove("command");
        reply.remove("status");
        return reply;
    }
    static QJsonObject Compatible(bool symmetry, bool arrayCount, bool orientation, bool speakerCount)
    {
        return QJsonObject{{"isCompatible", true},
                           {"requiresSymmetryRefactor", symmetry || arrayCount || orientation || speakerCount},
                           {"mismatches", QJsonObject{{"symmetry", symmetry},
                                                      {"arrayCount", arrayCount},
                                                      {"arrayOrientation", orientation},
                                                      {"speakerCount", speakerCount}}}};
    }
    static QJsonObject With(QJsonObject object, const QString& id)
    {
        object.insert("groupId", id);
        return object;
    }
    std::size_t Writes()
    {
        return Read<std::size_t>([&] { return devices->writeLog.size(); });
    }
    QStringList PositionNames(const QString& group)
    {
        QStringList names;
        for (const QString& position : PositionIds(group))
            names.append(VenueText(PositionPath(group, position, "name")));
        return names;
    }
    // What the group is made of, without the ids a run draws: per position its name, place and
    // speakers with their relations, contribution slots, action groups and design values.
    std::string Shape(const QString& group)
    {
        QStringList lines;
        lines.append("positions " + QString::number(Related("system_group", group, "position").size()));
        for (const QString& position : PositionIds(group)) {
            lines.append(VenueText(PositionPath(group, position, "name")) + " at " +
                         QString::number(VenueNumber(PositionPath(group, position, "xpos"))) + " circuits " +
                         QString::number(Related("position", position, "circuit").size()));
            for (const QString& speaker : SpeakerIds(position)) {
                const QString assigned = Read<QString>([&] {
                    QString text;
                    for (const QString& scope : {QString(VENUE_GUID), group, position})
                        text += ContributionGroupService::GetInstance().GetAssignedIndex(speaker, scope) ? "+" : "-";
                    return text;
                });
                const int groups = Read<int>([&] {
                    const auto& owners = ActionGroupController::GetInstance()->Owners();
                    const auto found = owners.find(speaker);
                    return found == owners.end() ? 0 : static_cast<int>(found->second.size());
                });
                lines.append("  " + Read<QString>([&] { return Layer().GetSpeaker(speaker)->GetSpeakerType(); }) +
                             " slots " + assigned + " action groups " + QString::number(groups) + " gain " +
                             QString::fromStdString(DeviceValue(speaker, "/Audio/User/Gain/Group 4/Actual Level")) +
                             " temp " +
                             QString::fromStdString(DeviceValue(speaker, "/Audio/User/Delay/Actual Ambient TempC")));
            }
        }
        return lines.join("\n").toStdString();
    }
};

TEST_F(SgfRefreshTest, RefreshInfoTellsHowEachImportedGroupDiffers)
{
    // Imported with a third array and a second monitor position.
    const QJsonObject changed =
        Arrays(design, "g-ps", [](QJsonArray& arrays) { arrays.append(CopyOf(arrays, 0, "Wedge 2")); });
    const QJsonObject wider =
        Arrays(changed, "g-array", [](QJsonArray& arrays) { arrays.append(CopyOf(arrays, 1, "Main C")); });
    const QJsonObject summary = OpenDesign(wider);
    for (const char* id : {"g-array", "g-subs", "g-ps"})
        ASSERT_EQ(ImportGroup(id, HashOf(summary, id)).value("issues"), QJsonArray()) << id;
    // Nothing differs yet.
    EXPECT_EQ(Info("g-array"), With(Compatible(false, false, false, false), "g-array"));

    // The monitors' second position takes another model, a subwoofer position another model,
    // and the design loses the third array.
    const QString wedge = PositionIds("g-ps")[1];
    const QString sub = PositionIds("g-subs")[0];
    for (const auto& [position, section, type] :
         {std::tuple{wedge, 1, "POINT-MODEL-B"}, std::tuple{sub, 0, "SUB-MODEL-B"}})
        ASSERT_EQ(AskStructure({{"command", "REPLACE_POSITION_SECTION_SPEAKERS"},
                                {"replacementData", QJsonObject{{"section", section},
                                                                {"speakerType", type},
                                                                {"positionIds", QJsonArray{position}}}}})
                      .value("status"),
                  200);
    const QJsonObject rewritten = Rewrite(changed);
    EXPECT_TRUE(GroupOf(rewritten, "g-array").value("updateAvailable").toBool());

    EXPECT_EQ(Info("g-array"), With(Compatible(false, true, false, false), "g-array"));
    EXPECT_EQ(Info("g-ps"), With(Compatible(false, false, false, true), "g-ps"));
    // A subwoofer array must hold the design's models, no more.
    EXPECT_EQ(Info("g-subs"), (QJsonObject{{"groupId", "g-subs"}, {"isCompatible", false}}));
    EXPECT_EQ(Info("g-none"),
              (QJsonObject{{"groupId", "g-none"}, {"isCompatible", false}, {"error", "Group not found in SGF file"}}));
    // A refusal is the reply's status too; an incompatible group is an answer, not a failure.
    EXPECT_EQ(AskSgf({{"command", "GET_REFRESH_INFO"}, {"groupId", "g-none"}}).value("status"), 404);
    EXPECT_EQ(AskSgf({{"command", "GET_REFRESH_INFO"}, {"groupId", "g-subs"}}).value("status"), 200);
    EXPECT_EQ(AskSgf({{"command", "GET_REFRESH_INFO"}, {"groupId", "g-array"}}).value("status"), 200);

    QJsonObject bulk = AskSgf({{"command", "GET_REFRESH_INFO_BULK"}});
    EXPECT_EQ(bulk.value("totalGroups"), 3);
    QStringList order;
    for (const QJsonValue& each : bulk.value("groups").toArray()) {
        const QJsonObject info = each.toObject();
        order.append(info.value("groupId").toString() + "/" + info.value("groupName").toString());
        QJsonObject alone = info;
        alone.remove("groupName");
        EXPECT_EQ(alone, Info(info.value("groupId").toString()));
    }
    EXPECT_EQ(order, QStringList({"g-array/Main", "g-subs/Subs", "g-ps/Monitors"}));

    // Deleted from the workspace, a design group has nothing to compare with.
    ASSERT_EQ(
        AskStructure({{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "g-subs"}}}})
            .value("status"),
        200);
    EXPECT_EQ(Info("g-subs"),
              (QJsonObject{{"groupId", "g-subs"}, {"isCompatible", false}, {"error", "Group not found in workspace"}}));
    EXPECT_EQ(AskSgf({{"command", "GET_REFRESH_INFO"}, {"groupId", "g-subs"}}).value("status"), 404);
    EXPECT_EQ(AskSgf({{"command", "GET_REFRESH_INFO_BULK"}}).value("totalGroups"), 2);
}

TEST_F(SgfRefreshTest, TheDspRefreshWritesOnlyTheChosenCategoriesOfMatchedSpeakers)
{
    const QJsonObject summary = OpenDesign(design);
    ASSERT_EQ(ImportGroup("g-array", HashOf(summary, "g-array")).value("issues"), QJsonArray());
    const QStringList positions = PositionIds("g-array");
    const QStringList left = SpeakerIds(positions[0]);
    const QStringList right = SpeakerIds(positions[1]);

    // The design changes its values, loses a speaker of the second array and gains a third.
    QJsonObject changed = Arrays(design, "g-array", [](QJsonArray& arrays) {
        QJsonObject first = arrays.at(0).toObject();
        first.insert("temperature", 25.0);
        first.insert("name", "Left new");
        QJsonArray speakers = first.value("speakers").toArray();
        QJsonObject speaker = speakers.at(0).toObject();
        speaker.insert("gain", -6.0);
        speakers.replace(0, speaker);
        first.insert("speakers", speakers);
        arrays.replace(0, first);
        QJsonObject second = arrays.at(1).toObject();
        second.insert("name", "Right new");
        speakers = second.value("speakers").toArray();
        speakers.removeLast();
        second.insert("speakers", speakers);
        arrays.replace(1, second);
        arrays.append(CopyOf(arrays, 1, "Main C"));
    });
    changed = Changed(changed, "g-array", [](QJsonObject& group) {
        group.insert("name", "Main new");
        group.insert("color", "#123456");
    });
    const QString newHash = HashOf(Rewrite(changed), "g-array");
    const QString oldHash = HashOf(summary, "g-array");
    ASSERT_NE(newHash, oldHash);

    // A refresh type that is not one of the two changes nothing, not even the import hash.
    EXPECT_EQ(Apply("g-array", "overwrite_dsp"), (QJsonObject{{"success", false}, {"error", "Invalid refresh type"}}));
    EXPECT_EQ(VenueText("venue/systemgroups/g-array/importhash"), oldHash);
    EXPECT_EQ(Apply("g-none", "OVERWRITE_DSP"),
              (QJsonObject{{"success", false}, {"error", "Import GUID not found in workspace"}}));
    // Each refusal is the reply's status: a type that is none of the two is the request's fault,
    // a group that is not there is not found.
    const auto applyStatus = [&](const char* id, const char* type) {
        return AskSgf({{"command", "APPLY_REFRESH"}, {"groupId", id}, {"refreshType", type}}).value("status");
    };
    EXPECT_EQ(applyStatus("g-array", "overwrite_dsp"), 400);
    EXPECT_EQ(applyStatus("g-none", "OVERWRITE_DSP"), 404);
    EXPECT_EQ(VenueText("venue/systemgroups/g-array/importhash"), oldHash);
    // An empty selection records the hash alone; the refused ones above pushed no summary.
    const std::size_t writes = Writes();
    const std::size_t pushed = Summaries().size();
    EXPECT_EQ(Apply("g-array", "OVERWRITE_DSP"), (QJsonObject{{"success", true}, {"issues", QJsonArray()}}));
    EXPECT_EQ(VenueText("venue/systemgroups/g-array/importhash"), newHash);
    EXPECT_EQ(Writes(), writes);
    // The pages hear at once that the group is up to date.
    const QJsonObject refreshed = SummaryNumber(pushed + 1);
    EXPECT_FALSE(GroupOf(refreshed, "g-array").value("updateAvailable").toBool(true))
        << QJsonDocument(refreshed).toJson().toStdString();

    const std::size_t surplusWrites = Written(right[1], "/Audio/User/Gain/Group 4/Actual Level").size();
    const std::size_t delayWrites = Written(left[0], "/Audio/User/Delay/Group 4/Actual ms").size();
    EXPECT_EQ(Apply("g-array", "OVERWRITE_DSP", {"Gain", "Atmospheric Settings", "Group Color", "Group/Array Names"}),
              (QJsonObject{{"success", true}, {"issues", QJsonArray()}}));
    EXPECT_DOUBLE_EQ(Number(left[0], "/Audio/User/Gain/Group 4/Actual Level"), -6.0);
    EXPECT_DOUBLE_EQ(Number(left[0], "/Audio/User/Delay/Actual Ambient TempC"), 25.0);
    EXPECT_DOUBLE_EQ(Number(right[0], "/Audio/User/Gain/Group 4/Actual Level"), -2.5);
    // The speaker that lost its design partner keeps its value; the third array has no
    // workspace position to go to.
    EXPECT_DOUBLE_EQ(Number(right[1], "/Audio/User/Gain/Group 4/Actual Level"), -3.5);
    EXPECT_EQ(Written(right[1], "/Audio/User/Gain/Group 4/Actual Level").size(), surplusWrites);
    EXPECT_EQ(PositionIds("g-array").size(), 2);
    EXPECT_EQ(VenueInt("venue/systemgroups/g-array/groupcolor"), 0x123456);
    EXPECT_EQ(VenueText("venue/systemgroups/g-array/name"), "Main new");
    EXPECT_EQ(PositionNames("g-array"), QStringList({"Left new", "Right new"}));
    // Unselected, the delay stays as imported.
    EXPECT_EQ(Written(left[0], "/Audio/User/Delay/Group 4/Actual ms").size(), delayWrites);

    // The next summary shows the group up to date.
    ASSERT_EQ(ImportGroup("g-ps", HashOf(summary, "g-ps")).value("issues"), QJsonArray());
    EXPECT_FALSE(GroupOf(Summaries().back(), "g-array").value("updateAvailable").toBool());

    // A gain the totals cannot take drops the category for the whole group, reported only when
    // chosen; the bulk form says "for some groups".
    Rewrite(Changed(changed, "g-array", [](QJsonObject& group) { group.insert("gain", 25.0); }));
    const struct {
        QJsonArray selection;
        bool bulk;
        QJsonArray issues;
    } cases[] = {
        {{"Delay"}, false, {}},
        {{"Gain", "Delay"}, false, {"Gain values were not applied since they would drive total out of range."}},
        {{"Gain"}, true, {"Gain values were not applied for some groups since they would drive total out of range."}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Apply("g-array", "OVERWRITE_DSP", c.selection, c.bulk).value("issues"), c.issues)
            << QJsonDocument(c.selection).toJson().toStdString();
    const std::vector<std::string> groupGains = Written(left[0], "/Audio/User/Gain/Group 2/Actual Level");
    EXPECT_EQ(std::count(groupGains.begin(), groupGains.end(), "25.000000"), 0);
}

TEST_F(SgfRefreshTest, TheGroupRefreshRebuildsPositionsAndSpeakers)
{
    const QJsonObject single = Arrays(design, "g-array", [](QJsonArray& arrays) { arrays.removeLast(); });
    const QJsonObject summary = OpenDesign(single);
    ASSERT_EQ(ImportGroup("g-array", HashOf(summary, "g-array"), {QJsonObject{{"x", 100}, {"y", 50}}}).value("issues"),
              QJsonArray());
    const int next = VenueInt("venue/configsettings/nextarrayindex");
    const int subs = VenueInt("venue/configsettings/nextsubwooferindex");

    // Two arrays more, each a spacing and a width to the right of the last, numbered on.
    const QJsonObject three =
        Arrays(design, "g-array", [](QJsonArray& arrays) { arrays.append(CopyOf(arrays, 1, "Main C")); });
    Rewrite(three);
    EXPECT_EQ(Apply("g-array", "OVERWRITE_GROUP"), (QJsonObject{{"success", true}, {"issues", QJsonArray()}}));
    EXPECT_EQ(Places("g-array"), (std::vector<std::pair<double, double>>{{100, 50}, {316, 50}, {532, 50}}));
    EXPECT_EQ(PositionIds("g-array").mid(1), QStringList({QString::number(next), QString::number(next + 1)}));
    EXPECT_EQ(VenueInt("venue/configsettings/nextarrayindex"), next + 2);
    EXPECT_EQ(VenueInt("venue/configsettings/nextsubwooferindex"), subs);
    EXPECT_EQ(SpeakerCounts("g-array"), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(PositionNames("g-array"), QStringList({"Main L", "Main R", "Main C"}));

    // Three speakers added to the first array reach its hardware-linked neighbours; then a
    // subwoofer joins every array, and goes again with a design of one model.
    const auto speakers = [&](int mains, int flysubs) {
        return Arrays(three, "g-array", [&](QJsonArray& arrays) {
            for (int i = 0; i < arrays.size(); ++i) {
                Speakers(arrays, i, mains, "ARRAY-MODEL-A", "tavrin.odalin.t4", -1.0);
                if (flysubs == 0)
                    continue;
                QJsonObject array = arrays.at(i).toObject();
                QJsonArray list = array.value("speakers").toArray();
                list.append(QJsonObject{
                    {"id", "fly" + QString::number(i)}, {"type", "FLYSUB-MODEL-B"}, {"className", "tavrin.odalin.f6"}});
                array.insert("speakers", list);
                arrays.replace(i, array);
            }
        });
    };
    Rewrite(speakers(3, 0));
    EXPECT_EQ(Apply("g-array", "OVERWRITE_GROUP").value("success"), true);
    EXPECT_EQ(SpeakerCounts("g-array"), (std::vector<int>{3, 3, 3}));
    Rewrite(speakers(3, 1));
    EXPECT_EQ(Apply("g-array", "OVERWRITE_GROUP").value("success"), true);
    EXPECT_EQ(SpeakerTypes(PositionIds("g-array")[2]).count("FLYSUB-MODEL-B"), 1);
    EXPECT_EQ(SpeakerCounts("g-array"), (std::vector<int>{4, 4, 4}));
    Rewrite(speakers(3, 0));
    EXPECT_EQ(Apply("g-array", "OVERWRITE_GROUP").value("success"), true);
    for (const QString& position : PositionIds("g-array"))
        EXPECT_EQ(SpeakerTypes(position), QStringList({"ARRAY-MODEL-A", "ARRAY-MODEL-A", "ARRAY-MODEL-A"}));

    // Without arrays the group stays, empty; arrays that come back start from (0, 0).
    Rewrite(Arrays(design, "g-array", [](QJsonArray& arrays) { arrays = QJsonArray(); }));
    EXPECT_EQ(Apply("g-array", "OVERWRITE_GROUP").value("success"), true);
    EXPECT_EQ(PositionIds("g-array"), QStringList());
    EXPECT_EQ(SystemGroupIds(), QStringList{"g-array"});
    Rewrite(design);
    EXPECT_EQ(Apply("g-array", "OVERWRITE_GROUP").value("success"), true);
    EXPECT_EQ(Places("g-array"), (std::vector<std::pair<double, double>>{{0, 0}, {216, 0}}));
    EXPECT_EQ(SpeakerCounts("g-array"), (std::vector<int>{2, 2}));
}

TEST_F(SgfRefreshTest, TheGroupRefreshTakesTheLinkSymmetryAndOrientationsOfTheDesign)
{
    const QJsonObject summary = OpenDesign(design);
    ASSERT_EQ(ImportGroup("g-subs", HashOf(summary, "g-subs")).value("issues"), QJsonArray());
    ASSERT_EQ(ImportGroup("g-array", HashOf(summary, "g-array")).value("issues"), QJsonArray());
    const QString arrayLink = VenueText("venue/systemgroups/g-array/hwlinked");
    EXPECT_EQ(VenueText("venue/systemgroups/g-subs/hwlinked"), "false");
    const auto rows = [&] {
        const QStringList positions = PositionIds("g-subs");
        return Read<std::vector<bool>>([&] {
            std::vector<bool> list;
            for (const QString& position : positions)
                list.push_back(Layer().GetPosition(position)->IsRow());
            return list;
        });
    };

    // Unlinked positions turn one by one.
    const QJsonObject turned = Arrays(design, "g-subs", [](QJsonArray& arrays) {
        QJsonObject first = arrays.at(0).toObject();
        first.insert("subwooferOrientation", "Column");
        arrays.replace(0, first);
    });
    Rewrite(turned);
    EXPECT_EQ(Apply("g-subs", "OVERWRITE_GROUP").value("success"), true);
    EXPECT_EQ(rows(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(VenueText("venue/systemgroups/g-subs/hwlinked"), "false");

    // Then the link and the symmetry; only a subwoofer array lets its link be chosen.
    QJsonObject linked = Changed(turned, "g-subs", [](QJsonObject& group) {
        group.insert("linkHardwareConfiguration", true);
        group.insert("symmetry", "AllTheSame");
    });
    linked = Changed(linked, "g-array", [](QJsonObject& group) { group.insert("linkHardwareConfiguration", false); });
    Rewrite(linked);
    for (const char* id : {"g-subs", "g-array"})
        EXPECT_EQ(Apply(id, "OVERWRITE_GROUP").value("success"), true) << id;
    EXPECT_EQ(VenueText("venue/systemgroups/g-subs/hwlinked"), "true");
    EXPECT_EQ(VenueText("venue/systemgroups/g-array/hwlinked"), arrayLink);
    EXPECT_EQ(Read<int>([] { return Layer().GetSystemGroup("g-subs")->GetSymmetryType(); }), 2);
}

TEST_F(SgfRefreshTest, ARefreshedGroupIsWhatAFreshImportOfTheChangedDesignMakes)
{
    const QJsonObject summary = OpenDesign(design);
    ASSERT_EQ(ImportGroup("g-array", HashOf(summary, "g-array"),
                          {QJsonObject{{"x", 100}, {"y", 50}}, QJsonObject{{"x", 316}, {"y", 50}}})
                  .value("issues"),
              QJsonArray());
    const QJsonObject changed = Arrays(design, "g-array", [](QJsonArray& arrays) {
        arrays.append(CopyOf(arrays, 1, "Main C"));
        for (int i = 0; i < arrays.size(); ++i)
            Speakers(arrays, i, 3, "ARRAY-MODEL-A", "tavrin.odalin.t4", -1.0 - i);
    });
    const QString hash = HashOf(Rewrite(changed), "g-array");
    EXPECT_EQ(Apply("g-array", "OVERWRITE_GROUP"), (QJsonObject{{"success", true}, {"issues", QJsonArray()}}));
    EXPECT_EQ(Info("g-array"), With(Compatible(false, false, false, false), "g-array"));
    // The next summary shows it up to date.
    ASSERT_EQ(ImportGroup("g-ps", HashOf(summary, "g-ps")).value("issues"), QJsonArray());
    EXPECT_FALSE(GroupOf(Summaries().back(), "g-array").value("updateAvailable").toBool());
    const std::string refreshed = Shape("g-array");

    // The same design imported afresh at the same place.
    ASSERT_EQ(
        AskStructure({{"command", "DELETE_SYS_GROUPS"}, {"groupData", QJsonObject{{"systemGroupGuid", "g-array"}}}})
            .value("status"),
        200);
    ASSERT_EQ(ImportGroup("g-array", hash,
                          {QJsonObject{{"x", 100}, {"y", 50}}, QJsonObject{{"x", 316}, {"y", 50}},
                           QJsonObject{{"x", 532}, {"y", 50}}})
                  .value("issues"),
              QJsonArray());
    EXPECT_EQ(Shape("g-array"), refreshed);
}

} // namespace
