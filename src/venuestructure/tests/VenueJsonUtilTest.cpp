// The structure request readers: value conversion, required keys, nested positions, id lists, and
// hostile objects (wrong types everywhere, deep nesting, oversized lists).
#include "Structure/venuejsonutil.h"

#include "venue_testsupport/venuetestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <string>

using VenueTest::LogDelta;

namespace {

// Turns literal JSON into the object the readers take. The parse check is non-fatal: malformed
// text fails the test with the text shown, and the case then goes on with an empty object, as it
// would for valid JSON that is not an object at its top level.
QJsonObject Object(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

// These texts are matched against the log, so they must stay in step with the wording the readers
// write. The counts made with them tell a refused record apart from one that was merely read as
// defaults.
constexpr const char* PositionFailed = "Position parse failed: missing required fields";
constexpr const char* GroupFailed = "SystemGroup parse failed: missing required fields";
constexpr const char* PositionSkipped = "SystemGroup parse failed: invalid position in PositionList";

class VenueJsonUtilTest : public VenueTest::VenueFixture {};

// Each row puts one value under the key "v" and sends it through four readers, so a row states
// both what the fitting reader gives and what the other three fall back to: 0, 0.0, an empty text
// or false.
TEST_F(VenueJsonUtilTest, IntegersAreWholeNumbersWithin32BitsAndEverythingElseReadsItsDefault)
{
    // 3000000000 is above 2147483647, so the integer reader gives 0 instead of a wrapped or
    // clamped number, while the double reader keeps it. 1.5 likewise reads 0 as an integer, not 1.
    // There is no conversion between kinds: "1" is not the number 1, 1 is not true, and true is
    // not 1.
    const struct {
        const char* json;
        int32_t integer;
        double number;
        const char* text;
        bool flag;
    } cases[] = {
        {R"({"v": 7})", 7, 7.0, "", false},
        {R"({"v": -2147483648})", -2147483648, -2147483648.0, "", false},
        {R"({"v": 2147483647})", 2147483647, 2147483647.0, "", false},
        {R"({"v": 3000000000})", 0, 3000000000.0, "", false},
        {R"({"v": 1.5})", 0, 1.5, "", false},
        {R"({"v": "1"})", 0, 0.0, "1", false},
        {R"({"v": 1})", 1, 1.0, "", false},
        {R"({"v": true})", 0, 0.0, "", true},
        {R"({"v": null})", 0, 0.0, "", false},
        {R"({"v": [1]})", 0, 0.0, "", false},
        {R"({"v": {"a": 1}})", 0, 0.0, "", false},
        {R"({})", 0, 0.0, "", false},
    };
    for (const auto& c : cases) {
        const QJsonObject object = Object(c.json);
        EXPECT_EQ(VenueJsonUtil::ReadInt(object, "v"), c.integer) << c.json;
        // Exact comparison is fine here, because each number in the table has an exact double
        // form.
        EXPECT_EQ(VenueJsonUtil::ReadDouble(object, "v"), c.number) << c.json;
        // QString compares null and empty as equal, so this does not tell which of the two a
        // missing text gives.
        EXPECT_EQ(VenueJsonUtil::ReadString(object, "v"), QString(c.text)) << c.json;
        EXPECT_EQ(VenueJsonUtil::ReadBool(object, "v"), c.flag) << c.json;
    }
}

// The four keys are x, y, name and orientation. The check is for the presence of the key, not for
// its type: an orientation of null passes and reads 0, while the same object without the key is
// refused.
TEST_F(VenueJsonUtilTest, APositionNeedsItsFourKeysButNotItsIds)
{
    const struct {
        const char* json;
        bool ok;
        int32_t orientation;
    } cases[] = {
        {R"({"positionId": "p", "systemGroupGuid": "g", "x": 1.5, "y": -2, "name": "P", "orientation": 1})", true, 1},
        {R"({"x": 1, "y": 2, "name": "P", "orientation": null})", true, 0},
        {R"({"x": 1, "y": 2, "name": "P"})", false, 0},
        {R"({"x": 1, "name": "P", "orientation": 0})", false, 0},
        {R"({})", false, 0},
    };
    for (const auto& c : cases) {
        NewPositionData position;
        // A marker that no row contains. If a refused read had already copied the name, "P" would
        // stand here instead.
        position.name = "untouched";
        // Made anew for each row, so that a message from an earlier row is not counted again.
        const LogDelta failed(PositionFailed, 'W');
        EXPECT_EQ(VenueJsonUtil::ParsePosition(Object(c.json), position), c.ok) << c.json;
        EXPECT_EQ(failed.Count(), c.ok ? 0 : 1) << c.json;
        if (!c.ok) {
            EXPECT_EQ(position.name, "untouched") << "a failed read leaves the record as it was";
            // The expectations below describe a record that was filled, so they do not apply to a
            // refused row.
            continue;
        }
        EXPECT_EQ(position.name, "P");
        EXPECT_EQ(position.orientation, c.orientation) << c.json;
    }

    // The table looks only at the name and orientation, so the first row is read again for the
    // other fields. The key systemGroupGuid lands in systemGroupId, and x and y in xpos and ypos.
    NewPositionData position;
    ASSERT_TRUE(VenueJsonUtil::ParsePosition(
        Object(R"({"positionId": "p", "systemGroupGuid": "g", "x": 1.5, "y": -2, "name": "P", "orientation": 1})"),
        position));
    EXPECT_EQ(position.id, "p");
    EXPECT_EQ(position.systemGroupId, "g");
    EXPECT_EQ(position.xpos, 1.5);
    EXPECT_EQ(position.ypos, -2.0);
}

// A bad element costs only itself. The group is still read, the order of the good elements is
// kept, and the keys that follow the list are read as usual.
TEST_F(VenueJsonUtilTest, AGroupKeepsItsValidPositionsInOrderAndSkipsTheOthers)
{
    const LogDelta positionFailed(PositionFailed, 'W');
    const LogDelta skipped(PositionSkipped, 'W');
    NewSystemGroupData group;
    // Of the four elements, the text is no object and "b" has no y, which leaves "a" and "c".
    ASSERT_TRUE(VenueJsonUtil::ParseSystemGroup(Object(R"({
        "systemGroupGuid": "g1", "name": "Left", "groupType": 1, "hwLinked": true, "symmetry": 2, "color": 255,
        "positions": [
            {"positionId": "a", "x": 0, "y": 0, "name": "A", "orientation": 0},
            "not a position",
            {"positionId": "b", "x": 0, "name": "B", "orientation": 0},
            {"positionId": "c", "x": 1, "y": 1, "name": "C", "orientation": 1}
        ],
        "speakerCount": 4, "section": 1, "speakerType": "T4"})"),
                                                group));
    // Both bad elements give both messages: the position reader reports the missing fields, and
    // the group reader then reports the skip. The plain text takes the same path as an object
    // without keys.
    EXPECT_EQ(positionFailed.Count(), 2);
    EXPECT_EQ(skipped.Count(), 2);
    // Fatal on purpose, since the next two lines index into the list.
    ASSERT_EQ(group.positions.size(), 2u);
    EXPECT_EQ(group.positions[0].id, "a");
    EXPECT_EQ(group.positions[1].id, "c");
    EXPECT_EQ(group.id, "g1");
    EXPECT_EQ(group.name, "Left");
    EXPECT_EQ(group.groupType, 1);
    EXPECT_TRUE(group.hwLinked);
    EXPECT_EQ(group.symmetry, 2);
    EXPECT_EQ(group.color, 255);
    EXPECT_EQ(group.speakerCount, 4);
    // The request's number 1 arrives as the enumerator MAINS here, whereas the speaker record
    // further down keeps its section as a plain number.
    EXPECT_EQ(group.sectionType, SectionType::MAINS);
    EXPECT_EQ(group.speakerType, "T4");
}

// name, groupType, hwLinked and symmetry must be present, but may hold a value of the wrong type
// or null. The row with four nulls is therefore accepted with defaults, and the last two rows are
// refused for lacking symmetry and name.
TEST_F(VenueJsonUtilTest, AGroupReadsItsKeysAsThePageSendsThem)
{
    // In the first row hwLinked is 1, which is not a boolean and reads false, and section 1 still
    // ends as SUBS because no speakerCount comes with it. For the two refused rows, the columns
    // after ok are placeholders that are not compared.
    const struct {
        const char* json;
        bool ok;
        int32_t groupType;
        bool hwLinked;
        SectionType section;
        const char* speakerType;
    } cases[] = {
        // Without a count, section and type are not taken.
        {R"({"name": "G", "groupType": 0, "hwLinked": 1, "symmetry": 0, "section": 1, "speakerType": "T4"})", true, 0,
         false, SectionType::SUBS, ""},
        {R"({"name": "G", "groupType": 1.5, "hwLinked": true, "symmetry": 0})", true, 0, true, SectionType::SUBS, ""},
        {R"({"name": "G", "groupType": "1", "hwLinked": false, "symmetry": 0})", true, 0, false, SectionType::SUBS, ""},
        {R"({"name": null, "groupType": null, "hwLinked": null, "symmetry": null})", true, 0, false, SectionType::SUBS,
         ""},
        {R"({"name": "G", "groupType": 0, "hwLinked": true})", false, 0, false, SectionType::MAINS, ""},
        {R"({"groupType": 0, "hwLinked": true, "symmetry": 0})", false, 0, false, SectionType::MAINS, ""},
    };
    for (const auto& c : cases) {
        NewSystemGroupData group;
        group.name = "untouched";
        const LogDelta failed(GroupFailed, 'W');
        EXPECT_EQ(VenueJsonUtil::ParseSystemGroup(Object(c.json), group), c.ok) << c.json;
        EXPECT_EQ(failed.Count(), c.ok ? 0 : 1) << c.json;
        if (!c.ok) {
            EXPECT_EQ(group.name, "untouched") << c.json;
            // A refused group is checked for its name alone, which must still hold the marker.
            continue;
        }
        EXPECT_EQ(group.groupType, c.groupType) << c.json;
        EXPECT_EQ(group.hwLinked, c.hwLinked) << c.json;
        EXPECT_EQ(group.sectionType, c.section) << c.json;
        EXPECT_EQ(group.speakerType, QString(c.speakerType)) << c.json;
        // No row has a speakerCount or a positions key, so both must come out empty without the
        // read being refused.
        EXPECT_EQ(group.speakerCount, 0) << c.json;
        EXPECT_TRUE(group.positions.empty()) << c.json;
    }
}

// The first object has no qnid. Its positionId is present, yet must not reach the record, which
// shows that the required keys are checked before anything is stored. The same record is then
// filled by a complete object.
TEST_F(VenueJsonUtilTest, ASpeakerNeedsItsIdAndItsDeviceId)
{
    SpeakerData speaker;
    const LogDelta failed("Speaker parse failed: missing required fields", 'W');
    EXPECT_FALSE(VenueJsonUtil::parseSpeaker(Object(R"({"speakerGuid": "s1", "positionId": "p"})"), speaker));
    EXPECT_EQ(failed.Count(), 1);
    EXPECT_TRUE(speaker.positionId.isEmpty());

    ASSERT_TRUE(VenueJsonUtil::parseSpeaker(Object(R"({"speakerGuid": "s1", "qnid": "q1", "positionId": "p",
        "systemGroupGuid": "g", "speakerType": "T4", "section": 1})"),
                                            speaker));
    EXPECT_EQ(speaker.speakerGuid, "s1");
    EXPECT_EQ(speaker.qnid, "q1");
    EXPECT_EQ(speaker.positionId, "p");
    EXPECT_EQ(speaker.systemGroupGuid, "g");
    EXPECT_EQ(speaker.speakerType, "T4");
    EXPECT_EQ(speaker.section, 1);
}

// An element that is not a text becomes an empty one instead of being dropped, so the list keeps
// its length and each id its index: "a", 5, "b" gives "a", "", "b".
TEST_F(VenueJsonUtilTest, IdListsKeepEveryElementInOrderWithNonTextsEmpty)
{
    UserGroupEditData edit;
    ASSERT_TRUE(
        VenueJsonUtil::ParseUserGroupEdit(Object(R"({"userGroupGuid": "u", "speakersToAdd": ["a", 5, "b"]})"), edit));
    EXPECT_EQ(edit.userGroupGuid, "u");
    EXPECT_EQ(edit.speakersToAdd, (QStringList{"a", "", "b"}));
    // The key is absent from the request, which gives an empty list and no refusal.
    EXPECT_TRUE(edit.speakersToRemove.isEmpty());

    UserGroupData userGroup;
    ASSERT_TRUE(VenueJsonUtil::ParseUserGroup(Object(R"({"userGroupGuid": "u", "name": "N", "speakerList": "a,b"})"),
                                              userGroup));
    EXPECT_TRUE(userGroup.speakerList.isEmpty()) << "a text is not a list";

    // A null inside a list is treated like the number above: it leaves an empty entry between p1
    // and p2.
    SectionReplacementData replacement;
    ASSERT_TRUE(VenueJsonUtil::ParseSectionReplacement(
        Object(R"({"section": 1, "speakerType": "T4", "positionIds": ["p1", null, "p2"]})"), replacement));
    EXPECT_EQ(replacement.positionIds, (QStringList{"p1", "", "p2"}));
    EXPECT_EQ(replacement.section, 1);
    EXPECT_EQ(replacement.speakerType, "T4");
}

// These readers have no required keys, so an empty object is accepted. Each record starts with
// values other than the defaults, so the test also shows that a missing key overwrites the old
// value instead of leaving it.
TEST_F(VenueJsonUtilTest, EverySimpleReaderOnAnEmptyObjectGivesDefaults)
{
    const QJsonObject empty;
    // The records are filled by position, so a change to the order of their fields must be
    // followed here.
    SpeakerAdditionData addition{"x", "x", "x", 9, 9};
    EXPECT_TRUE(VenueJsonUtil::ParseSpeakerAddition(empty, addition));
    EXPECT_TRUE(addition.positionId.isEmpty() && addition.systemGroupGuid.isEmpty() && addition.speakerType.isEmpty());
    EXPECT_EQ(addition.section, 0);
    EXPECT_EQ(addition.speakerCount, 0);

    SpeakerRefData ref{"x", "x", "x"};
    EXPECT_TRUE(VenueJsonUtil::ParseSpeakerRef(empty, ref));
    EXPECT_TRUE(ref.speakerGuid.isEmpty() && ref.positionId.isEmpty() && ref.systemGroupGuid.isEmpty());

    SymmetryChangeData symmetry{"x", 9};
    EXPECT_TRUE(VenueJsonUtil::ParseSymmetryChange(empty, symmetry));
    EXPECT_TRUE(symmetry.systemGroupGuid.isEmpty());
    EXPECT_EQ(symmetry.symmetry, 0);

    OrientationChangeData orientation{"x", 9};
    EXPECT_TRUE(VenueJsonUtil::ParseOrientationChange(empty, orientation));
    EXPECT_TRUE(orientation.positionId.isEmpty());
    EXPECT_EQ(orientation.orientation, 0);

    SectionReplacementData replacement{9, "x", {"x"}};
    EXPECT_TRUE(VenueJsonUtil::ParseSectionReplacement(empty, replacement));
    EXPECT_EQ(replacement.section, 0);
    EXPECT_TRUE(replacement.speakerType.isEmpty() && replacement.positionIds.isEmpty());

    UserGroupData userGroup{"x", "x", {"x"}};
    EXPECT_TRUE(VenueJsonUtil::ParseUserGroup(empty, userGroup));
    EXPECT_TRUE(userGroup.userGroupGuid.isEmpty() && userGroup.name.isEmpty() && userGroup.speakerList.isEmpty());

    UserGroupEditData edit{"x", {"x"}, {"x"}};
    EXPECT_TRUE(VenueJsonUtil::ParseUserGroupEdit(empty, edit));
    EXPECT_TRUE(edit.userGroupGuid.isEmpty() && edit.speakersToAdd.isEmpty() && edit.speakersToRemove.isEmpty());

    QString id = "x";
    EXPECT_TRUE(VenueJsonUtil::ParsePositionId(empty, id));
    EXPECT_TRUE(id.isEmpty());
    // Set again before each reader. The id left empty by the reader before would otherwise satisfy
    // the check even if this one wrote nothing.
    id = "x";
    EXPECT_TRUE(VenueJsonUtil::ParseSystemGroupId(empty, id));
    EXPECT_TRUE(id.isEmpty());
    id = "x";
    EXPECT_TRUE(VenueJsonUtil::ParseUserGroupId(empty, id));
    EXPECT_TRUE(id.isEmpty());
}

TEST_F(VenueJsonUtilTest, HostileObjectsAreReadAsDefaultsOrRefusedWithoutBuildingTheirLists)
{
    // Wrong types at every key read as defaults.
    NewSystemGroupData group;
    // The four required keys are there, so the group is accepted although their types are wrong.
    // The text "true" does not read as true, nor "2" as 2, and an object in place of the positions
    // array counts as no positions.
    ASSERT_TRUE(VenueJsonUtil::ParseSystemGroup(Object(R"({"systemGroupGuid": 1, "name": [], "groupType": {},
        "hwLinked": "true", "symmetry": "2", "color": false, "positions": {"x": 1}, "speakerCount": "4",
        "section": [], "speakerType": 3})"),
                                                group));
    EXPECT_TRUE(group.id.isEmpty() && group.name.isEmpty() && group.speakerType.isEmpty());
    EXPECT_EQ(group.groupType, 0);
    EXPECT_FALSE(group.hwLinked);
    EXPECT_EQ(group.symmetry, 0);
    EXPECT_EQ(group.color, 0);
    EXPECT_EQ(group.speakerCount, 0);
    EXPECT_TRUE(group.positions.empty());

    // A position nested far deeper than any request goes is just a non-position.
    std::string deep = "[";
    // One bracket is already there, so this makes 501, matched by the 501 closing ones. The text
    // has to remain valid JSON within the nesting depth Qt's parser accepts, because Object()
    // expects it to parse without an error.
    for (int i = 0; i < 500; ++i)
        deep += "[";
    deep += std::string(501, ']');
    const std::string nested =
        R"({"name": "G", "groupType": 0, "hwLinked": false, "symmetry": 0, "positions": [)" + deep + "]}";
    const LogDelta skipped(PositionSkipped, 'W');
    ASSERT_TRUE(VenueJsonUtil::ParseSystemGroup(Object(nested.c_str()), group));
    EXPECT_TRUE(group.positions.empty());
    // The whole nest is a single element of the positions list, so it is skipped once, not once
    // per level.
    EXPECT_EQ(skipped.Count(), 1);

    // Lists past their limits are refused before one record is built.
    QJsonArray positions;
    // Valid in itself, so the length of the list is the only reason left for refusing the group.
    const QJsonObject valid = Object(R"({"x": 0, "y": 0, "name": "P", "orientation": 0})");
    for (int i = 0; i < 100000; ++i)
        positions.append(valid);
    QJsonObject huge = Object(R"({"name": "G", "groupType": 0, "hwLinked": false, "symmetry": 0})");
    huge.insert("positions", positions);
    // The marker is needed again: the group holds "G" from the read above, and the huge object has
    // the same name, so a stray write would not show.
    group.name = "untouched";
    const LogDelta positionFailures(PositionFailed, 'W');
    EXPECT_FALSE(VenueJsonUtil::ParseSystemGroup(huge, group));
    EXPECT_EQ(group.name, "untouched");
    EXPECT_EQ(positionFailures.Count(), 0);

    QJsonArray limit;
    for (std::size_t i = 0; i < VenueJsonUtil::MaxPositionsPerGroup; ++i)
        limit.append(valid);
    // Inserting under an existing key replaces its value, so only the length of the list differs
    // from the refused object.
    huge.insert("positions", limit);
    ASSERT_TRUE(VenueJsonUtil::ParseSystemGroup(huge, group)) << "the limit itself is accepted";
    EXPECT_EQ(group.positions.size(), VenueJsonUtil::MaxPositionsPerGroup);

    QJsonArray ids;
    // The bound is inclusive, which gives one id more than the limit. Taking one off below lands
    // on the limit exactly, so both sides of the boundary are tried.
    for (std::size_t i = 0; i <= VenueJsonUtil::MaxIdsPerList; ++i)
        ids.append("s");
    QJsonObject edit;
    edit.insert("speakersToRemove", ids);
    UserGroupEditData editData;
    EXPECT_FALSE(VenueJsonUtil::ParseUserGroupEdit(edit, editData));
    EXPECT_TRUE(editData.speakersToRemove.isEmpty());
    ids.removeLast();
    // The object holds its own copy of the array, so the shortened list has to be inserted again
    // to take effect.
    edit.insert("speakersToRemove", ids);
    EXPECT_TRUE(VenueJsonUtil::ParseUserGroupEdit(edit, editData));
    // Qt's list size is signed and the limit is not, hence the cast.
    EXPECT_EQ(static_cast<std::size_t>(editData.speakersToRemove.size()), VenueJsonUtil::MaxIdsPerList);
}

} // namespace
