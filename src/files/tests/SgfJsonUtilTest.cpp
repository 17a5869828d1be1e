// Design documents: the parser over the project's design-file fixtures, fingerprints, the split of
// ground stacks, the conversion tables, the summary, and hostile input.

#include "sgftestsupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <random>

using namespace SgfTest;

namespace {

// Each case reads the shipped capability library into a library of its own.
class SgfJsonUtilTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so changes to the library cannot reach
    // the next one.
    void SetUp() override { LoadShippedLibrary(library); }
    // The qualified name is needed: inside the class a plain Parsed finds this one-argument member
    // and hides the function in SgfTest.
    SgfFileData Parsed(const QString& name) const { return SgfTest::Parsed(name, library); }

    CapabilityLibraryService library;
};

// Keeps the order of the parsed list, so comparing the result checks order, dropped groups and
// split groups at once.
QStringList Ids(const SgfFileData& data)
{
    QStringList ids;
    for (const SgfSystemGroup& group : data.groups)
        ids.append(group.id);
    return ids;
}

QStringList PositionNames(const SgfSystemGroup& group)
{
    QStringList names;
    for (const SgfPosition& position : group.positions)
        names.append(position.name);
    return names;
}

// One inner list per position, empty ones included, so a speaker that moved to another position
// shows up in a comparison.
QList<QStringList> SpeakerIds(const SgfSystemGroup& group)
{
    QList<QStringList> ids;
    for (const SgfPosition& position : group.positions) {
        QStringList speakers;
        for (const SgfSpeaker& speaker : position.speakers)
            speakers.append(speaker.id);
        ids.append(speakers);
    }
    return ids;
}

// Text that does not parse, or is no object, silently becomes an empty object; a typing error in a
// literal shows only in the later expectations.
QJsonObject Object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST_F(SgfJsonUtilTest, BothFixturesGiveTheirGroupsInFileOrder)
{
    const SgfFileData resn = Parsed("design.resn");
    EXPECT_EQ(resn.fileVersion, "2.1");
    // The group without "symmetry" and the ground stack whose first position is empty are dropped;
    // the mixed stack is split in place.
    EXPECT_EQ(Ids(resn), QStringList({"g-array", "g-ps", "g-psa", "g-stack_1", "g-stack_2", "g-subs", "g-empty"}));

    const SgfFileData krt = Parsed("design.krt3");
    EXPECT_EQ(krt.fileVersion, "2.0");
    // Asserted, not expected, because the lines below index the first group.
    ASSERT_EQ(Ids(krt), QStringList({"k-subs"}));
    EXPECT_EQ(krt.groups[0].color, "#ff8000");
    EXPECT_EQ(krt.groups[0].positions[0].speakers[0].type, "SUB-MODEL-B");
    EXPECT_EQ(krt.groups[0].positions[0].speakers[0].className, "tavrin.odalin.b5");

    const SgfFileData none = Parsed("no-groups.krt3");
    EXPECT_TRUE(none.groups.isEmpty());
    EXPECT_EQ(none.fileVersion, "");
}

// The parser turns symmetry into a number but keeps the colour as the text in the file;
// ConvertColorToInt is what makes a number of it.
TEST_F(SgfJsonUtilTest, GroupFieldsFollowTheTables)
{
    const SgfFileData data = Parsed("design.resn");
    struct Case {
        const char* id;
        const char* type;
        int symmetry;
        const char* color;
        int arrayCount;
        QStringList positions;
    };
    // The array count is not the number of positions kept: "g-array" says 4 and has two. A
    // position without a usable name is called "Imported Array 0".
    const Case cases[] = {
        {"g-array", "SuspendedArray", 1, "#0000ff", 4, {"Left", "Imported Array 0"}},
        {"g-ps", "PointSource", 2, "#00FF7F", 3, {"Turned", "Sideways", "Unplaced"}},
        {"g-psa", "PointSourceArray", 2, "blue", 3, {"Turned", "Row", "Lower row"}},
        {"g-stack_1", "SubwooferArray", 0, "", 2, {"Stack 1", "Stack 2"}},
        {"g-stack_2", "Array", 0, "", 2, {"Stack 1", "Stack 2"}},
        {"g-subs", "SubwooferArray", 0, "#ABCDEF", 2, {"Wrong class", "Right class"}},
        {"g-empty", "Array", 0, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const SgfSystemGroup* group = Find(data, c.id);
        // Find gives null for an id that is not there, and the lines below dereference the result.
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->type, c.type);
        EXPECT_EQ(group->symmetry, c.symmetry);
        EXPECT_EQ(group->color, c.color);
        EXPECT_EQ(group->arrayCount, c.arrayCount);
        EXPECT_EQ(PositionNames(*group), c.positions);
        // Parsing alone leaves these flags false; they depend on the workspace, which the parser
        // is not given.
        EXPECT_FALSE(group->inWorkspace || group->refreshSupported || group->updateAvailable);
        // An MD5 digest has 16 bytes, written as 32 hexadecimal digits.
        EXPECT_EQ(group->md5hash.size(), 32);
    }
    const SgfSystemGroup* array = Find(data, "g-array");
    EXPECT_TRUE(array->linkHardwareConfiguration);
    EXPECT_EQ(array->gain, -2.0);
    EXPECT_EQ(array->delay, 1.5);
}

TEST_F(SgfJsonUtilTest, PositionsSpeakersAndFiltersKeepTheirValues)
{
    const SgfFileData data = Parsed("design.resn");
    // A reference into data, which has to outlive it and stay unchanged while it is used.
    const SgfPosition& left = Find(data, "g-array")->positions[0];
    EXPECT_EQ(left.id, "p1");
    // Right after parsing, the position and its design coordinates are the same.
    EXPECT_EQ(left.x, 10.0);
    EXPECT_EQ(left.designX, 10.0);
    EXPECT_EQ(left.y, 2.0);
    EXPECT_EQ(left.designY, 2.0);
    EXPECT_EQ(left.gain, -1.0);
    EXPECT_EQ(left.delay, 0.5);
    EXPECT_EQ(left.temperature, 21.5);
    EXPECT_EQ(left.humidity, 40.0);
    EXPECT_EQ(left.directivityMethod, "Auto");
    // This filter carries the id of the position it belongs to.
    EXPECT_EQ(left.filters.asc.systemGroupArrayId, "p1");
    EXPECT_FALSE(left.filters.asc.isEnabled);
    EXPECT_EQ(left.filters.asc.dbValue, -2.5);
    EXPECT_EQ(left.filters.aac.type, "HighShelf");
    EXPECT_EQ(left.filters.aac.frequency, 8000);
    EXPECT_EQ(left.filters.aac.qOrSlope, 0.7);
    // The size is asserted before the first element is taken; the same holds for the user filters
    // and speakers below.
    ASSERT_EQ(left.filters.calibrationGroups.size(), 1);
    const SgfCalibrationGroup& cg = left.filters.calibrationGroups[0];
    EXPECT_EQ(cg.id, 1);
    EXPECT_EQ(cg.name, "Top");
    EXPECT_TRUE(cg.tdc.isEnabled);
    EXPECT_EQ(cg.tdc.frequency, 4000);
    EXPECT_EQ(cg.tdc.gain, -3.0);
    ASSERT_EQ(cg.userFilters.size(), 2);
    EXPECT_EQ(cg.userFilters[1].type, "Peak");
    EXPECT_EQ(cg.userFilters[1].qOrSlope, 4.0);

    ASSERT_EQ(left.speakers.size(), 3);
    const SgfSpeaker& first = left.speakers[0];
    EXPECT_EQ(first.section, 1);
    EXPECT_EQ(first.gain, -1.5);
    EXPECT_EQ(first.delay, 0.25);
    EXPECT_TRUE(first.isRear);
    EXPECT_EQ(first.presetCrossover, "FR");
    EXPECT_EQ(first.presetType, "array");
    // The preset's rear mark is kept as text, apart from the speaker's own isRear, which is a
    // bool.
    EXPECT_EQ(first.presetIsRear, "true");
    EXPECT_EQ(first.cgroup, 1);
    EXPECT_EQ(first.cgMode, "Auto");
    EXPECT_EQ(left.speakers[1].presetIsRear, ""); // a JSON bool is no text
    EXPECT_EQ(left.speakers[2].cgroup, 0);        // 2.5 is no integer

    // A ground-stacked sub sits in the SUBS section.
    EXPECT_EQ(Find(data, "g-stack_1")->positions[0].speakers[0].section, 0);
}

// A row is decided by different values for the two types, so "Turned" is a row in "g-ps" but not
// in "g-psa".
TEST_F(SgfJsonUtilTest, RowsFollowRotationForPointSourcesAndOrientationOtherwise)
{
    const SgfFileData data = Parsed("design.resn");
    struct Case {
        const char* id;
        QList<int> rows;
    };
    // The expected rows stand in position order. For "g-ps" that is Turned 1, Sideways 0, Unplaced
    // 1, so a position without placement counts as a row.
    for (const Case& c : {Case{"g-ps", {1, 0, 1}}, Case{"g-psa", {0, 1, 0}}}) {
        QList<int> rows;
        for (const SgfPosition& position : Find(data, c.id)->positions)
            rows.append(position.isRow);
        EXPECT_EQ(rows, c.rows) << c.id;
    }
}

// A mixed stack becomes two groups with the suffixes "_1" for the subwoofers and "_2" for the
// rest. Both keep the positions of the original, so they stay aligned by index.
TEST_F(SgfJsonUtilTest, GroundStackSplitsByClassAndSkipsMissingIndices)
{
    const SgfFileData data = Parsed("design.resn");
    const SgfSystemGroup* subs = Find(data, "g-stack_1");
    const SgfSystemGroup* tops = Find(data, "g-stack_2");
    ASSERT_TRUE(subs && tops);
    // The second position holds two speakers where the first held three: index 2 is skipped.
    EXPECT_EQ(SpeakerIds(*subs), (QList<QStringList>{{"b1", "b2"}, {"b3"}}));
    // Together with the subwoofers, the first position gives 2 + 1 = 3 speakers and the second 1 +
    // 1 = 2: none is lost or doubled by the split.
    EXPECT_EQ(SpeakerIds(*tops), (QList<QStringList>{{"t1"}, {"t2"}}));
    EXPECT_EQ(subs->positions[0].speakers[0].className, "tavrin.odalin.b2");

    // The index counts groups in the file, before any is dropped or split, so the id is checked
    // before the group is used.
    const QJsonObject original = Design("design.resn").value("groups").toArray().at(3).toObject();
    ASSERT_EQ(original.value("id").toString(), "g-stack");
    // Both parts carry the fingerprint of the unsplit group, so a change to either half in the
    // file marks both as changed.
    EXPECT_EQ(subs->md5hash, SgfJsonUtil::GroupHash(original));
    EXPECT_EQ(tops->md5hash, subs->md5hash);

    // One class only: the same id, typed "Array".
    SgfFileData single;
    SgfJsonUtil::ParseSgfGroups(
        Object(R"({"groups":[{"id":"one","name":"n","symmetry":"Off","linkHardwareConfiguration":false,
            "type":"GroundStackArray","arrays":[{"name":"a","filters":{"asc":{},"aac":{},"cg":[]},
            "speakers":[{"id":"x","className":"tavrin.odalin.b5"},{"id":"y","className":"tavrin.odalin.b5rc"}]}]}]})"),
        single, library);
    // The suffixes appear only when a stack is really split in two.
    ASSERT_EQ(Ids(single), QStringList({"one"}));
    EXPECT_EQ(single.groups[0].type, "Array");
    // Both class names, with and without "rc", land in the same part.
    EXPECT_EQ(single.groups[0].positions[0].speakers.size(), 2);
}

// A missing key drops the group or position it belongs to, and reading goes on with the next one.
// A speaker without an id costs its whole position, not just that speaker.
TEST_F(SgfJsonUtilTest, MissingRequiredKeysFailOnlyTheirLevel)
{
    struct Case {
        const char* name;
        const char* group;
        int positions; // -1: the group is dropped
    };
    // A complete position, put in place of "%1" in the cases below. It comes after the faulty one,
    // so it also shows that reading went on.
    const char* position = R"({"name":"p","filters":{"asc":{},"aac":{},"cg":[]},"speakers":[{"id":"s"}]})";
    const Case cases[] = {
        {"no name", R"({"symmetry":"Off","linkHardwareConfiguration":true})", -1},
        {"no link", R"({"name":"g","symmetry":"Off"})", -1},
        {"no symmetry", R"({"name":"g","linkHardwareConfiguration":true})", -1},
        {"all present", R"({"name":"g","symmetry":"Off","linkHardwareConfiguration":true,"arrays":[%1]})", 1},
        {"position without name",
         R"({"name":"g","symmetry":"Off","linkHardwareConfiguration":true,"arrays":[{"filters":{"asc":{},"aac":{},"cg":[]}},%1]})",
         1},
        {"filters without aac",
         R"({"name":"g","symmetry":"Off","linkHardwareConfiguration":true,"arrays":[{"name":"x","filters":{"asc":{},"cg":[]}},%1]})",
         1},
        {"speaker without id",
         R"({"name":"g","symmetry":"Off","linkHardwareConfiguration":true,"arrays":[{"name":"x","filters":{"asc":{},"aac":{},"cg":[]},"speakers":[{"id":"a"},{}]},%1]})",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Group texts without "%1" come back unchanged; Qt only logs a warning that the argument
        // is missing.
        const QString group = QString::fromUtf8(c.group).arg(QString::fromUtf8(position));
        // The group "after" is complete, so it has to appear whatever happened to the group before
        // it.
        const QString document =
            QStringLiteral(
                R"({"groups":[%1,{"id":"after","name":"a","symmetry":"Off","linkHardwareConfiguration":false}]})")
                .arg(group);
        SgfFileData data;
        // A dropped group or position is no failure of the document: the parse still answers true.
        EXPECT_TRUE(SgfJsonUtil::ParseSgfGroups(Object(document.toUtf8().constData()), data, library));
        if (c.positions < 0) {
            EXPECT_EQ(Ids(data), QStringList({"after"}));
        } else {
            ASSERT_EQ(data.groups.size(), 2);
            EXPECT_EQ(data.groups[0].positions.size(), c.positions);
            // The count alone would not tell which position survived; the name shows that it is
            // the complete one.
            EXPECT_EQ(data.groups[0].positions.last().name, "p");
        }
    }
}

TEST_F(SgfJsonUtilTest, FingerprintIgnoresLayoutAndKeyOrderOnly)
{
    // QJsonObject keeps its keys sorted, so the order in the text is lost before the hash is
    // taken.
    const QString base = SgfJsonUtil::GroupHash(Object(R"({"a":"x","b":1})"));
    // The fixed value pins the exact bytes that are hashed. Hashes noted at an import are compared
    // with those of a design opened later, so another way of writing the JSON would make unchanged
    // groups look updated.
    EXPECT_EQ(base, "ee0d9126fa9a3ac9850bed8a722d2d11"); // MD5 of {"a":"x","b":1}
    EXPECT_EQ(SgfJsonUtil::GroupHash(Object("{ \"b\" : 1,\n\t\"a\": \"x\" }")), base);
    EXPECT_EQ(SgfJsonUtil::GroupHash(Object(R"({"b":1.0,"a":"x"})")), base);
    EXPECT_NE(SgfJsonUtil::GroupHash(Object(R"({"a":"x","b":2})")), base);
    // Values count exactly, letter case included.
    EXPECT_NE(SgfJsonUtil::GroupHash(Object(R"({"a":"X","b":1})")), base);

    // Numbers that print in more than one way hash alike, and again after a round trip.
    const std::pair<const char*, const char*> spellings[] = {
        {R"({"v":0.1})", R"({"v":1e-1})"},
        {R"({"v":1e21})", R"({"v":1000000000000000000000})"},
        {R"({"v":-0})", R"({"v":-0.0})"},
        {R"({"v":1.0})", R"({"v":1})"},
    };
    for (const auto& [a, b] : spellings) {
        const QJsonObject object = Object(a);
        const QString hash = SgfJsonUtil::GroupHash(object);
        EXPECT_EQ(hash, SgfJsonUtil::GroupHash(Object(b))) << a;
        // Written out indented and read back, so this also covers numbers that change their
        // spelling when Qt prints them.
        const QJsonObject again = QJsonDocument::fromJson(QJsonDocument(object).toJson()).object();
        EXPECT_EQ(SgfJsonUtil::GroupHash(again), hash) << a;
    }

    // The fixture group with its keys reversed and spread over lines hashes alike.
    const QJsonObject group = Design("design.krt3").value("groups").toArray().at(0).toObject();
    // The text is put together by hand because a QJsonObject would sort the keys again.
    QByteArray reversed = "{\n";
    const QStringList keys = group.keys();
    // keys() is in ascending order, so walking it backwards gives the reverse.
    for (auto it = keys.crbegin(); it != keys.crend(); ++it) {
        // QJsonDocument takes only an object or array at the top, so the value is wrapped in an
        // array and the brackets are cut off again: "[3]" becomes "3".
        const QByteArray value = QJsonDocument(QJsonArray{group.value(*it)}).toJson(QJsonDocument::Compact);
        // The last pair gets no comma, since JSON does not allow a trailing one.
        reversed +=
            "  \"" + it->toUtf8() + "\" :  " + value.mid(1).chopped(1) + (it + 1 == keys.crend() ? "\n" : ",\n");
    }
    reversed += "}";
    EXPECT_EQ(SgfJsonUtil::GroupHash(QJsonDocument::fromJson(reversed).object()),
              Parsed("design.krt3").groups[0].md5hash);
}

// The lookups compare exact text and fall back to a default for what they do not know, so a
// misspelt word gives no error.
TEST_F(SgfJsonUtilTest, ConversionTables)
{
    // Two words share the value 2. "off" gives 0 as well, but through the default, as "insideout"
    // shows by giving 0 and not 1.
    const std::pair<const char*, int> symmetries[] = {{"Off", 0}, {"", 0},    {"InsideOut", 1}, {"AllTheSame", 2},
                                                      {"All", 2}, {"off", 0}, {"insideout", 0}};
    for (const auto& [text, value] : symmetries)
        EXPECT_EQ(SgfJsonUtil::GetSymmetryFromSgf(text), value) << text;

    // Several names share a number, and unknown or lower-case names end up at 0.
    const std::pair<const char*, int> types[] = {{"SuspendedArray", 0}, {"SuspendedSubwooferArray", 0},
                                                 {"Array", 0},          {"DistributedSubwooferArray", 1},
                                                 {"SubwooferArray", 1}, {"GroundStackArray", 2},
                                                 {"PointSource", 3},    {"PointSourceArray", 3},
                                                 {"pointsource", 0},    {"", 0}};
    for (const auto& [text, value] : types)
        EXPECT_EQ(SgfJsonUtil::GetSystemGroupTypeFromSgfType(text), value) << text;
    // The way back gives one name per number, so it does not restore the original:
    // "SuspendedArray" becomes 0 and then "Array".
    EXPECT_EQ(SgfJsonUtil::GetSgfTypeName(0), "Array");
    EXPECT_EQ(SgfJsonUtil::GetSgfTypeName(1), "SubwooferArray");
    EXPECT_EQ(SgfJsonUtil::GetSgfTypeName(2), "GroundStackArray");
    EXPECT_EQ(SgfJsonUtil::GetSgfTypeName(3), "PointSource");

    // The components are shifted into place: rgb(255, 128, 0) is 255 * 65536 + 128 * 256 =
    // 0xff8000. They are not clamped, so 256 as red gives 0x1000000. Text that cannot be read, too
    // few components or a number that overflows give white, 0xffffff.
    const std::pair<const char*, uint32_t> colours[] = {{"rgb(0,0,255)", 0x0000ffu},
                                                        {"rgb(255, 128, 0)", 0xff8000u},
                                                        {"rgb(256,0,0)", 0x1000000u},
                                                        {"rgb(1,2)", 0xffffffu},
                                                        {"#00FF7F", 0x00ff7fu},
                                                        {"0x10", 0x10u},
                                                        {"blue", 0xffffffu},
                                                        {"", 0xffffffu},
                                                        {"rgb(99999999999999999999,0,0)", 0xffffffu}};
    for (const auto& [text, value] : colours)
        EXPECT_EQ(SgfJsonUtil::ConvertColorToInt(text), value) << text;

    // The ending is removed from the subwoofer names alone and only in this exact case:
    // "sub-model-arc" and "ARRAY-MODEL-ARC" stay as they are.
    const std::pair<const char*, const char*> names[] = {
        {"SUB-MODEL-ARC", "SUB-MODEL-A"},           {"SUB-MODEL-BRC", "SUB-MODEL-B"},
        {"tavrin.odalin.b2rc", "tavrin.odalin.b2"}, {"tavrin.odalin.b5rc", "tavrin.odalin.b5"},
        {"sub-model-arc", "sub-model-arc"},         {"SUB-MODEL-A", "SUB-MODEL-A"},
        {"ARRAY-MODEL-ARC", "ARRAY-MODEL-ARC"}};
    for (const auto& [text, value] : names)
        EXPECT_EQ(SgfJsonUtil::NormalizeSpeakerType(text), value) << text;
}

// Both functions depend on the type number as well as the text, so the same text can give
// different results.
TEST_F(SgfJsonUtilTest, PresetAndCrossoverTables)
{
    struct Preset {
        const char* text;
        int type;
        const char* mode;
    };
    // Types 0 and 3 know their own exact words and fall back to "Fill" and "Main": "Main" is
    // unknown to type 0, "array" to type 3. Types 1 and 2 hand the text back unchanged, even when
    // it is empty.
    const Preset presets[] = {{"array", 0, "Array"},
                              {"sa", 0, "SA"},
                              {"fill", 0, "Fill"},
                              {"Main", 0, "Fill"},
                              {"monitor", 3, "Monitor"},
                              {"MAIN", 3, "Main"},
                              {"array", 3, "Main"},
                              {"anything", 1, "anything"},
                              {"", 2, ""}};
    for (const Preset& p : presets)
        EXPECT_EQ(SgfJsonUtil::GetSpeakerPresetMode(p.text, p.type), p.mode) << p.text << " " << p.type;

    // Here the mode column holds the crossover. "60" or "80" is found anywhere in the text, so
    // "180" gives "80Hz", but "8 0" does not match. Without a match, types 1 and 2 give "60HZ" and
    // types 0 and 3 give "FR". The fallback's capital Z differs from the matched "60Hz", which
    // matters to an exact comparison.
    const Preset crossovers[] = {{"160", 0, "60Hz"}, {"180", 3, "80Hz"}, {"Cardioid 60", 1, "60Hz"},
                                 {"", 1, "60HZ"},    {"", 2, "60HZ"},    {"", 0, "FR"},
                                 {"", 3, "FR"},      {"FR", 1, "60HZ"},  {"8 0", 0, "FR"}};
    for (const Preset& c : crossovers)
        EXPECT_EQ(SgfJsonUtil::GetSpeakerCrossoverValue(c.text, c.type), c.mode) << c.text << " " << c.type;
}

// A speaker of the right class in a later position does not rescue a group whose first position is
// refused.
TEST_F(SgfJsonUtilTest, CompatibilityReadsTheFirstPositionOnly)
{
    const SgfFileData data = Parsed("design.resn");
    struct Case {
        const char* id;
        bool compatible;
    };
    // "g-subs" holds an array model first and a sub second; "g-empty" has no position at all.
    for (const Case& c : {Case{"g-array", true}, Case{"g-ps", true}, Case{"g-stack_1", true}, Case{"g-stack_2", true},
                          Case{"g-subs", false}, Case{"g-empty", true}})
        EXPECT_EQ(SgfJsonUtil::IsGroupCompatible(*Find(data, c.id), library), c.compatible) << c.id;

    // A copy, so the parsed design stays as it was. With the first position emptied there is
    // nothing left to refuse, although the second still holds a speaker.
    SgfSystemGroup emptyFirst = *Find(data, "g-subs");
    emptyFirst.positions[0].speakers.clear();
    EXPECT_TRUE(SgfJsonUtil::IsGroupCompatible(emptyFirst, library));
}

// Compatibility, the split of ground stacks and the summary ask the library they are handed: one
// that takes no class at all leaves every group with speakers out, whatever the process's holds.
TEST_F(SgfJsonUtilTest, TheLibraryHandedInDecidesCompatibilityTheSplitAndTheSummary)
{
    // Never loaded, so it knows no class.
    const CapabilityLibraryService empty;
    const SgfFileData shipped = Parsed("design.resn");
    // The same file parsed with the other library; the fixture's own Parsed would use the loaded
    // one.
    const SgfFileData bare = SgfTest::Parsed("design.resn", empty);

    EXPECT_TRUE(SgfJsonUtil::IsGroupCompatible(*Find(shipped, "g-array"), library));
    // The group is the same as in the line above, so the different answer can come only from the
    // library passed in.
    EXPECT_FALSE(SgfJsonUtil::IsGroupCompatible(*Find(shipped, "g-array"), empty));
    // Without a subwoofer class the stack's parts are both arrays.
    ASSERT_NE(Find(bare, "g-stack_1"), nullptr);
    // The stack is still split in two here; what the empty library changes is the type of the
    // parts.
    ASSERT_NE(Find(bare, "g-stack_2"), nullptr);
    QStringList types;
    for (const char* id : {"g-stack_1", "g-stack_2"})
        types.append(Find(bare, id)->type);
    EXPECT_EQ(types, QStringList({"Array", "Array"}));
    types.clear();
    for (const char* id : {"g-stack_1", "g-stack_2"})
        types.append(Find(shipped, id)->type);
    EXPECT_TRUE(types.contains("SubwooferArray")) << types.join(",").toStdString();

    // The summary the empty library gives keeps only the groups without a speaker to refuse.
    QStringList withoutSpeakers;
    // Repeats the compatibility rule by hand: only a speaker in the first position can get a group
    // refused.
    for (const SgfSystemGroup& group : bare.groups)
        if (group.positions.isEmpty() || group.positions.first().speakers.isEmpty())
            withoutSpeakers.append(group.id);
    // Makes sure that at least one group has speakers to refuse; otherwise the comparison below
    // would pass without showing anything.
    ASSERT_LT(withoutSpeakers.size(), bare.groups.size());
    const QJsonObject summary = SgfJsonUtil::BuildSgfInfo(bare, empty);
    QStringList listed;
    for (const QJsonValue& group : summary.value("groups").toArray())
        listed.append(group.toObject().value("id").toString());
    EXPECT_EQ(listed, withoutSpeakers);
    // Groups left out of the summary are counted, so listed and refused groups add up to the whole
    // design.
    EXPECT_EQ(summary.value("incompatibleGroupCount").toInt(), bare.groups.size() - withoutSpeakers.size());
    EXPECT_GT(SgfJsonUtil::BuildSgfInfo(shipped, library).value("groups").toArray().size(), listed.size());
}

TEST_F(SgfJsonUtilTest, SummaryMatchesTheGoldenFiles)
{
    for (const char* name : {"design.resn", "design.krt3"}) {
        SCOPED_TRACE(name);
        SgfFileData data = Parsed(name);
        // The folder is part of the summary, and the golden files were written with this one.
        data.filePath = "/designs";
        const QJsonObject golden =
            QJsonDocument::fromJson(FixtureBytes(QString::fromUtf8(name) + ".summary.json")).object();
        // A golden file that does not parse reads as an empty object; this says so before the long
        // comparison does.
        ASSERT_FALSE(golden.isEmpty());
        EXPECT_EQ(SgfJsonUtil::BuildSgfInfo(data, library), golden)
            << QJsonDocument(SgfJsonUtil::BuildSgfInfo(data, library)).toJson().toStdString();
    }
}

TEST_F(SgfJsonUtilTest, SummaryIconFollowsTheCaseSensitiveExtension)
{
    // A null icon means that the summary has no "fileIcon" key at all, not that it is empty.
    const std::pair<const char*, const char*> icons[] = {{"hall.resn", "resonelIcon"},
                                                         {"hall.krt3", "krtIcon"},
                                                         {"hall.RESN", nullptr},
                                                         {"hall.KRT3", nullptr},
                                                         {"hall.json", nullptr}};
    for (const auto& [name, icon] : icons) {
        // Only the file name is set, which shows that a summary needs no parsed document.
        SgfFileData data;
        data.fileName = name;
        const QJsonObject info = SgfJsonUtil::BuildSgfInfo(data, library);
        EXPECT_EQ(info.contains("fileIcon"), icon != nullptr) << name;
        if (icon) {
            EXPECT_EQ(info.value("fileIcon").toString(), icon) << name;
        }
        EXPECT_EQ(info.value("displayName").toString(), name);
        EXPECT_EQ(info.value("groups").toArray().size(), 0);
    }
}

// A refusal has to name its reason and leave the caller's document empty, so that nothing from an
// earlier read is mistaken for the new file.
TEST_F(SgfJsonUtilTest, HostileDocumentsAreRefusedWithAReason)
{
    // nested(3) gives "[[[]]]".
    auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    const QByteArray design = FixtureBytes("design.resn");
    // The "deep" case is valid JSON: the outer object adds one level to MaxDepth arrays, just past
    // the limit. The "huge" case is one byte too long and nothing but spaces, so its reason shows
    // that the size is checked before the parsing. QJsonDocument refuses a bare number itself,
    // while "[]" parses and fails at the test for an object.
    const Case cases[] = {
        {"truncated", design.left(design.size() / 2), "not valid JSON"},
        {"empty", QByteArray(), "not valid JSON"},
        {"deep", "{\"groups\":" + nested(SgfJsonUtil::MaxDepth) + "}", "nested deeper"},
        {"deep in strings is fine", "{\"a\":\"" + QByteArray(200, '[') + "\"}", nullptr},
        {"huge", QByteArray(SgfJsonUtil::MaxDocumentBytes + 1, ' '), "exceeds the limit"},
        {"an array", "[]", "not a JSON object"},
        {"a number", "3", "not valid JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand to show that a refused read clears it.
        QJsonObject document{{"stale", true}};
        QString error;
        const bool read = SgfJsonUtil::ReadDocument(c.bytes, document, error);
        // A case without a reason is one that must be read.
        EXPECT_EQ(read, c.reason == nullptr);
        if (c.reason) {
            EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
            EXPECT_TRUE(document.isEmpty());
        }
    }
}

// The bounds are checked before anything is stored, so one list that is too long refuses the whole
// document, unlike a missing key, which costs only its group or position.
TEST_F(SgfJsonUtilTest, CountsPastTheirBoundLoadNothing)
{
    // The version "9" is there to be missed: if it turned up in the data, the parse would have
    // stored something before refusing.
    auto groups = [](int count, const QJsonObject& group) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(group);
        return QJsonObject{{"fileinfo", QJsonObject{{"version", "9"}}}, {"groups", list}};
    };
    auto repeated = [](int count, const QJsonValue& value) {
        QJsonArray list;
        for (int i = 0; i < count; ++i)
            list.append(value);
        return list;
    };
    const QJsonObject filters{{"asc", QJsonObject()}, {"aac", QJsonObject()}, {"cg", QJsonArray()}};
    // Has the required keys, so a case cannot lose its groups for any reason other than the bound
    // it exceeds.
    const QJsonObject group{{"id", "g"}, {"name", "g"}, {"symmetry", "Off"}, {"linkHardwareConfiguration", false}};
    QJsonObject manyArrays = group;
    // One position past the bound, each with complete filters. The cases below likewise exceed a
    // single bound by one.
    manyArrays["arrays"] =
        repeated(SgfJsonUtil::MaxArraysPerGroup + 1, QJsonObject{{"name", "p"}, {"filters", filters}});
    QJsonObject manySpeakers = group;
    manySpeakers["arrays"] =
        QJsonArray{QJsonObject{{"name", "p"},
                               {"filters", filters},
                               {"speakers", repeated(SgfJsonUtil::MaxSpeakersPerArray + 1, QJsonObject{{"id", "s"}})}}};
    QJsonObject manyCalibrations = group;
    QJsonObject cgFilters = filters;
    // Empty calibration groups are enough, since only their number is tested.
    cgFilters["cg"] = repeated(SgfJsonUtil::MaxCalibrationGroups + 1, QJsonObject());
    manyCalibrations["arrays"] = QJsonArray{QJsonObject{{"name", "p"}, {"filters", cgFilters}}};

    const std::pair<const char*, QJsonObject> cases[] = {
        {"groups", groups(SgfJsonUtil::MaxGroups + 1, group)},
        {"arrays", groups(1, manyArrays)},
        {"speakers", groups(1, manySpeakers)},
        {"calibration groups", groups(1, manyCalibrations)},
    };
    for (const auto& [name, document] : cases) {
        SCOPED_TRACE(name);
        SgfFileData data;
        QString error;
        // The check gives the reason; ParseSgf, called on its own, refuses the same document
        // without one.
        EXPECT_FALSE(SgfJsonUtil::CheckDocumentBounds(document, error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(SgfJsonUtil::ParseSgf(document, data, library));
        EXPECT_TRUE(data.groups.isEmpty());
        EXPECT_EQ(data.fileVersion, "");
    }
    // At the bound itself the document loads.
    SgfFileData data;
    // The groups share the id "g" and still count one by one: the parsed list does not merge
    // duplicates.
    EXPECT_TRUE(SgfJsonUtil::ParseSgf(groups(SgfJsonUtil::MaxGroups, group), data, library));
    EXPECT_EQ(data.groups.size(), SgfJsonUtil::MaxGroups);
}

// A required key has to be present, but its type is not demanded: a wrong type reads as empty,
// zero or false and does not drop the group.
TEST_F(SgfJsonUtilTest, MistypedValuesReadAsEmpty)
{
    SgfFileData data;
    // The entries 7 and "x" are no objects and disappear. The third has its required keys with
    // wrong types, down to the filters and the speaker's id, and is kept.
    SgfJsonUtil::ParseSgf(
        Object(R"({"fileinfo":"2.1","groups":[7,"x",{"name":3,"symmetry":[],"linkHardwareConfiguration":"yes",
        "gain":"loud","color":{},"arrays":[{"name":{},"topPosX":"a","topPosY":null,"rAngle":true,
        "filters":{"asc":1,"aac":[],"cg":{}},"speakers":[{"id":5,"preset":"x","cgroup":"2"}]}]}]})"),
        data, library);
    EXPECT_EQ(data.fileVersion, "");
    ASSERT_EQ(data.groups.size(), 1);
    const SgfSystemGroup& group = data.groups[0];
    EXPECT_EQ(group.name, "");
    // The text "yes" is not a JSON bool, so it reads as false.
    EXPECT_FALSE(group.linkHardwareConfiguration);
    EXPECT_EQ(group.gain, 0.0);
    ASSERT_EQ(group.positions.size(), 1);
    // The name is an object here, so the position gets the fallback name as if it had none.
    EXPECT_EQ(group.positions[0].name, "Imported Array 0");
    EXPECT_EQ(group.positions[0].speakers[0].id, "");
    // "2" is text, not a number, and does not count as calibration group 2.
    EXPECT_EQ(group.positions[0].speakers[0].cgroup, 0);
}

// Random damage to the fixtures: every outcome is a refusal with a reason or a parse whose
// groups all carry a fingerprint; the sanitizer build watches the rest.
TEST_F(SgfJsonUtilTest, SeededMutationsStayClean)
{
    // The standard fixes the output of mt19937 for a given seed, so a failing round can be
    // repeated. One generator serves both files: changing the rounds or the draws changes the
    // damage that follows.
    std::mt19937 random(20261218u);
    for (const char* name : {"design.resn", "design.krt3"}) {
        const QByteArray original = FixtureBytes(name);
        for (int round = 0; round < 300; ++round) {
            // Each round starts from the undamaged file, so damage does not pile up beyond its own
            // 1 to 8 edits.
            QByteArray bytes = original;
            const int edits = 1 + static_cast<int>(random() % 8);
            // The emptiness test is needed because removing or truncating can leave no bytes, and
            // the next position is taken modulo the size.
            for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
                const qsizetype at = static_cast<qsizetype>(random() % static_cast<uint32_t>(bytes.size()));
                switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    // Takes out 1 to 16 bytes; near the end QByteArray removes just what is there.
                    bytes.remove(at, 1 + static_cast<qsizetype>(random() % 16));
                    break;
                case 2:
                    // Opens an array, an object and a string without closing them, which upsets
                    // both the nesting and the quotes.
                    bytes.insert(at, "[{\"");
                    break;
                default:
                    // A position of 0 leaves nothing, and the loop ends.
                    bytes.truncate(at);
                }
            }
            QJsonObject container;
            QString error;
            if (!SgfJsonUtil::ReadDocument(bytes, container, error)) {
                EXPECT_FALSE(error.isEmpty());
                continue;
            }
            SgfFileData data;
            data.fileName = name;
            // Damage to the "SgfData" or "Data" key gives an empty object here, so ParseSgf has to
            // cope with that as well.
            if (!SgfJsonUtil::ParseSgf(container.value("SgfData").toObject().value("Data").toObject(), data, library))
                continue;
            const QJsonObject info = SgfJsonUtil::BuildSgfInfo(data, library);
            // A parsed group is either listed or counted as incompatible; none may vanish in
            // between.
            EXPECT_EQ(info.value("groups").toArray().size() + info.value("incompatibleGroupCount").toInt(),
                      data.groups.size());
            for (const SgfSystemGroup& group : data.groups)
                EXPECT_EQ(group.md5hash.size(), 32);
        }
    }
}

} // namespace
