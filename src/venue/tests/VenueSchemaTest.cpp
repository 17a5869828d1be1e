/*
 * Holds the shipped venue schema against a hand-written table and checks how the schema builder
 * treats bad or incomplete nodes. The table gives one row per path, with "*" standing for a map
 * entry; the helpers turn a row into a real path and into the text its node should read. The
 * fixture builds the shipped tree before each of its tests and owns it, while the tests reach the
 * nodes by path through the one shared model. Nodes below a map exist only once an entry has been
 * inserted, so the tests that walk the whole table first insert an entry into each map. The
 * parameterised cases and the last test build small schemas of their own in place of the shipped
 * one.
 */
#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"
#include "VenueDataModel/VirtualParameters/virtualparameterfactory.h"

#include "modelcontract/formats/valueformats.h"

#include "venue_testsupport/venuetestsupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using VenueTest::Build;
using VenueTest::LogDelta;

namespace {

// Numbers read in this format carry six decimals, as in "-1.000000", so expected values have to be
// spelled that way.
constexpr int32_t String = ValueFormat::String;

// The venue schema's table, as written: path ("*" a map entry), class, save, default ("empty
// text" for the empty text; blank where the class reads none) and other ("step", "skipdirty",
// "enums", the link's default).
struct SchemaRow {
    const char* path;
    const char* className;
    const char* save;
    // For an enum this is the index into the names listed in "other", not a name: "1" with "row,
    // column" means "column".
    const char* defaultValue;
    // The tests compare or split this text literally. "skipdirty true" must match in full, and
    // enum names are separated by a comma and one blank.
    const char* other;
};

// Parents stand before their children, because entries are inserted in row order and a nested map
// needs its parent's entry first. Paths must be unique, since the number of rows is compared with
// the number of registered nodes. Adding or removing a row also means changing the count in the
// first test.
const SchemaRow Oracle[] = {
    {"venue", "object", "true", "", ""},
    {"venue/systemgroups", "map", "true", "", ""},
    {"venue/systemgroups/*", "object", "true", "", ""},
    {"venue/systemgroups/*/name", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/grouptype", "number", "true", "0", ""},
    {"venue/systemgroups/*/deviceids", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/subdeviceids", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/groupcolor", "number", "true", "0", ""},
    {"venue/systemgroups/*/symmetry", "number", "true", "0", ""},
    {"venue/systemgroups/*/symmetrytempunused", "enum", "false", "0", "enums Off, InsideOut, AllSame"},
    {"venue/systemgroups/*/hwlinked", "boolean", "true", "false", ""},
    {"venue/systemgroups/*/importguid", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/importhash", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/index", "number", "true", "-1", ""},
    {"venue/systemgroups/*/systemtype", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/arraycount", "number", "false", "0", ""},
    {"venue/systemgroups/*/configuration", "enum", "false", "6",
     "enums Mains, Mixed, SubsSuspended, SubsDistSingleRow, SubsDist, PointSource, Invalid"},
    {"venue/systemgroups/*/positions", "map", "true", "", ""},
    {"venue/systemgroups/*/positions/*", "object", "true", "", ""},
    {"venue/systemgroups/*/positions/*/name", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/positions/*/arraytype", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/positions/*/orientation", "number", "true", "0", ""},
    {"venue/systemgroups/*/positions/*/orientationtempunused", "enum", "false", "1", "enums row, column"},
    {"venue/systemgroups/*/positions/*/xpos", "number", "true", "0", "step 1"},
    {"venue/systemgroups/*/positions/*/ypos", "number", "true", "0", "step 1"},
    {"venue/systemgroups/*/positions/*/devicetypela", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/positions/*/devicetypesub", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/positions/*/devicecountla", "number", "false", "0", ""},
    {"venue/systemgroups/*/positions/*/devicecountsub", "number", "false", "0", ""},
    {"venue/systemgroups/*/positions/*/symmetricpositionguid", "string", "false", "empty text", ""},
    {"venue/systemgroups/*/positions/*/devices", "map", "true", "", ""},
    {"venue/systemgroups/*/positions/*/devices/*", "object", "true", "", ""},
    {"venue/systemgroups/*/positions/*/devices/*/ismatched", "number", "true", "0", ""},
    {"venue/systemgroups/*/positions/*/devices/*/matchedguid", "string", "true", "empty text", ""},
    {"venue/systemgroups/*/positions/*/devices/*/veyralink", "link", "true", "", "the device entry's id until set"},
    {"venue/systemgroups/*/positions/*/devices/*/symmetriccircuitguid", "string", "false", "empty text", ""},
    {"venue/custommutegroups", "map", "false", "", ""},
    {"venue/custommutegroups/*", "object", "false", "", ""},
    {"venue/custommutegroups/*/speakers", "map", "false", "", ""},
    {"venue/custommutegroups/*/speakers/*", "object", "false", "", ""},
    {"venue/custommutegroups/*/speakers/*/placeholder", "string", "false", "empty text", ""},
    {"venue/custommutegroups/*/index", "number", "false", "-1", ""},
    {"venue/usergroups", "map", "true", "", ""},
    {"venue/usergroups/*", "object", "true", "", ""},
    {"venue/usergroups/*/name", "string", "true", "empty text", ""},
    {"venue/usergroups/*/speakers", "map", "true", "", ""},
    {"venue/usergroups/*/speakers/*", "object", "true", "", ""},
    {"venue/usergroups/*/speakers/*/placeholder", "string", "true", "empty text", ""},
    {"venue/usergroups/*/index", "number", "true", "-1", ""},
    {"venue/configsettings", "object", "true", "", ""},
    {"venue/configsettings/muteprotection", "number", "true", "0", ""},
    {"venue/configsettings/ambienttemperaturecelsius", "number", "true", "22", ""},
    {"venue/configsettings/ambienttemperaturefahrenheit", "number", "true", "71.6", ""},
    {"venue/configsettings/appversion", "string", "true", "empty text", "skipdirty true"},
    {"venue/configsettings/speakerindex", "number", "true", "100", ""},
    {"venue/configsettings/nextarrayindex", "number", "true", "1", ""},
    {"venue/configsettings/nextsubwooferindex", "number", "true", "5001", ""},
    {"venue/viewfocuses", "map", "true", "", ""},
    {"venue/viewfocuses/*", "object", "true", "", ""},
    {"venue/viewfocuses/*/name", "string", "true", "empty text", ""},
    {"venue/viewfocuses/*/bounds", "object", "true", "", ""},
    {"venue/viewfocuses/*/bounds/left", "number", "true", "-1", ""},
    {"venue/viewfocuses/*/bounds/right", "number", "true", "-1", ""},
    {"venue/viewfocuses/*/bounds/top", "number", "true", "-1", ""},
    {"venue/viewfocuses/*/bounds/bottom", "number", "true", "-1", ""},
    {"venue/viewfocuses/*/content", "object", "true", "", ""},
    {"venue/viewfocuses/*/content/left", "number", "true", "-1", ""},
    {"venue/viewfocuses/*/content/right", "number", "true", "-1", ""},
    {"venue/viewfocuses/*/content/top", "number", "true", "-1", ""},
    {"venue/viewfocuses/*/content/bottom", "number", "true", "-1", ""},
    {"venue/eq", "object", "true", "", ""},
    {"venue/eq/groups", "map", "true", "", ""},
    {"venue/eq/groups/*", "object", "true", "", ""},
    {"venue/eq/groups/*/bandtypes", "map", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*", "object", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*/readonlybands", "map", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*/readonlybands/*", "object", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*/readonlybands/*/parentgroup", "string", "true", "empty text", ""},
    {"venue/eq/groups/*/bandtypes/*/readonlybands/*/parentvb", "number", "true", "-1", ""},
    {"venue/eq/groups/*/bandtypes/*/virtualbands", "map", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*/virtualbands/*", "object", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*/virtualbands/*/circuits", "map", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*/virtualbands/*/circuits/*", "object", "true", "", ""},
    {"venue/eq/groups/*/bandtypes/*/virtualbands/*/circuits/*/physicalindex", "number", "true", "-1", ""},
};

// Every "*" becomes this entry id.
const std::string EntryId = "E";

std::string Concrete(const std::string& path)
{
    std::string result;
    for (char c : path)
        result += c == '*' ? EntryId : std::string(1, c);
    return result;
}

// Gives what follows the prefix, so "step 1" with "step " yields "1". A text that begins otherwise
// yields the empty text, which callers read as "not given".
std::string Starting(const std::string& text, const std::string& prefix)
{
    // Searching backwards from position 0 can match only at the very start, so a prefix found
    // later in the text does not count.
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : std::string();
}

// The value a row's node reads in the string format right after it is built.
std::string ExpectedDefault(const SchemaRow& row)
{
    // Held as std::string so that the comparisons below look at the characters and not at the
    // pointers.
    const std::string className = row.className;
    const std::string given = row.defaultValue;
    if (className == "string")
        return given == "empty text" ? std::string() : given;
    // Passing the table's text through the venue's own formatter lets a row say "-1" where the
    // node reads "-1.000000".
    if (className == "number")
        return FormatVenueNumber(std::strtod(given.c_str(), nullptr));
    if (className == "boolean")
        return given;
    if (className == "enum") {
        std::string enums = Starting(row.other, "enums ");
        std::vector<std::string> names;
        // For "row, column" the first round takes "row" from 0 to 3 and moves to 5; the second
        // finds no comma, so the end, 11, closes "column", and 13 ends the loop. Without the cap
        // at the text's size the last step would start from npos.
        for (std::size_t at = 0; at <= enums.size();) {
            const std::size_t comma = std::min(enums.find(", ", at), enums.size());
            names.push_back(enums.substr(at, comma - at));
            at = comma + 2;
        }
        // An enum reads as its name: index 6 of the seven configuration names gives "Invalid". An
        // index past the list throws and fails the test instead of reading beyond the vector.
        return names.at(static_cast<std::size_t>(std::stoi(given)));
    }
    if (className == "link")
        return EntryId; // the device entry's id until set
    // Callers pass over objects and maps before asking, so this text turns up only if a row has
    // one of those classes or an unknown one, and then shows in the failure message.
    return "<object or map>";
}

// Provides the shipped venue tree, freshly built with its maps still empty. A test that wants a
// different tree has to release this one first, as both would stand at "venue".
class VenueSchemaTest : public VenueTest::VenueFixture {
protected:
    void SetUp() override
    {
        VenueFixture::SetUp();
        root = Build(VenueTest::ShippedVenueSchema());
        // A fatal failure here keeps the test body from running on a null tree.
        ASSERT_TRUE(root);
    }
    void TearDown() override
    {
        // Released by hand, ahead of the base class's teardown. As a plain member the tree would
        // otherwise live until the fixture object is destroyed, which comes after TearDown.
        root.reset();
        VenueFixture::TearDown();
    }
    // One entry in every map of the table, parents first (the table lists them so).
    void InsertAnEntryEverywhere()
    {
        // "venue/systemgroups" gets its entry E first, which creates
        // "venue/systemgroups/E/positions"; that map can then take an entry of its own, and so on
        // down to the devices.
        for (const SchemaRow& row : Oracle)
            if (std::string(row.className) == "map")
                model().InsertMapEntry(Concrete(row.path), EntryId);
    }
    static VenueDataModel& model() { return VenueDataModel::GetInstance(); }
    // Sole owner of the tree. The model finds nodes by path, but resetting this pointer is what
    // destroys them.
    std::unique_ptr<VirtualParameter> root;
};

TEST_F(VenueSchemaTest, TheShippedSchemaBuildsExactlyTheTabledTree)
{
    // Guards the table itself: a row lost or added by accident stops the test here, before the
    // table is used as the measure for the schema.
    ASSERT_EQ(std::size(Oracle), 84u);
    InsertAnEntryEverywhere();
    // Every tabled path is registered, and nothing else is.
    EXPECT_EQ(model().GetParameterCount(), std::size(Oracle));
    for (const SchemaRow& row : Oracle) {
        const std::string path = Concrete(row.path);
        // The equal totals above and a hit for each row here together prove that tree and table
        // match; neither check would do so alone.
        const VirtualParameter* node = model().FindParameter(path);
        ASSERT_NE(node, nullptr) << path;
        EXPECT_EQ(node->GetPath(), path);
        EXPECT_EQ(node->GetClassName(), row.className) << path;
        EXPECT_EQ(node->GetSave(), std::string(row.save) == "true") << path;
        EXPECT_EQ(node->GetSkipDirty(), std::string(row.other) == "skipdirty true") << path;

        QJsonObject attributes;
        // Fatal, because the checks further down read from the object that this call fills.
        ASSERT_TRUE(model().GetAttributeInfo(path, attributes));
        const QJsonObject info = attributes.value("quentaInfo").toObject();
        const std::string className = row.className;
        // Containers have no default, step or enum list to compare. Their values are checked in
        // the next test.
        if (className == "object" || className == "map")
            continue;
        EXPECT_EQ(model().GetParameter(path, String), ExpectedDefault(row)) << path;
        if (className == "number") {
            const std::string step = Starting(row.other, "step ");
            // The step is delivered as formatted text. A row without one expects zero, "0.000000",
            // while "step 1" expects "1.000000".
            EXPECT_EQ(info.value("_step").toString().toStdString(),
                      FormatVenueNumber(step.empty() ? 0.0 : std::strtod(step.c_str(), nullptr)))
                << path;
        }
        if (className == "enum") {
            // Joins the names back into the table's notation, so that one comparison covers their
            // spelling, number and order.
            std::string listed;
            for (const QJsonValue& name : info.value("_enums").toArray())
                listed += (listed.empty() ? "" : ", ") + name.toString().toStdString();
            EXPECT_EQ("enums " + listed, row.other) << path;
            // The attribute carries the raw index as text, such as "1", whereas reading the node
            // gives the name "column".
            EXPECT_EQ(info.value("_default").toString().toStdString(), row.defaultValue) << path;
        }
    }
}

TEST_F(VenueSchemaTest, MapsStartEmptyAndObjectsListTheirChildren)
{
    std::vector<std::string> rootChildren = root->GetChildNames();
    // Sorted so that the check does not depend on the order in which the children are listed.
    std::sort(rootChildren.begin(), rootChildren.end());
    EXPECT_EQ(rootChildren, (std::vector<std::string>{"configsettings", "custommutegroups", "eq", "systemgroups",
                                                      "usergroups", "viewfocuses"}));
    for (const SchemaRow& row : Oracle) {
        const std::string path = Concrete(row.path);
        // Before any insertion only the five maps that lie under no other map exist: the four
        // directly below the venue and "venue/eq/groups". Paths through an entry E are passed over
        // here.
        if (std::string(row.className) == "map" && model().HasParameter(path)) {
            EXPECT_EQ(model().GetParameter(path, String), "") << path;
            EXPECT_EQ(model().GetChildCount(path), 0u) << path;
        }
    }
    InsertAnEntryEverywhere();
    // An object's value lists its children, separated by ",".
    for (const SchemaRow& row : Oracle) {
        const std::string path = Concrete(row.path);
        if (std::string(row.className) != "object")
            continue;
        // Sets make the comparison independent of the children's order in the value.
        std::set<std::string> listed;
        const std::string value = model().GetParameter(path, String);
        // An empty value gives no name at all, unlike the enum split above, which would give one
        // empty name. "left,right" yields "left", moves to 5, yields "right" and ends at 11.
        for (std::size_t at = 0; at < value.size();) {
            const std::size_t comma = std::min(value.find(',', at), value.size());
            listed.insert(value.substr(at, comma - at));
            at = comma + 1;
        }
        std::set<std::string> tabled;
        for (const SchemaRow& child : Oracle) {
            const std::string childPath = child.path;
            // The table's own path is used, with its "*", because the child rows carry the same
            // star. The closing slash keeps out a sibling whose name merely begins alike.
            const std::string prefix = std::string(row.path) + "/";
            if (childPath.rfind(prefix, 0) == 0 && childPath.find('/', prefix.size()) == std::string::npos)
                tabled.insert(childPath.substr(prefix.size()));
        }
        EXPECT_EQ(listed, tabled) << path;
    }
}

TEST_F(VenueSchemaTest, ASystemGroupEntryBuildsTheFifteenChildrenOfItsBlueprint)
{
    // The id becomes a path segment unchanged, dashes included, as the next line relies on.
    model().InsertMapEntry("venue/systemgroups", "0d6d2f54-9a54-4c0d-9c6b-5c1a2b3c4d5e");
    const std::string group = "venue/systemgroups/0d6d2f54-9a54-4c0d-9c6b-5c1a2b3c4d5e";
    EXPECT_EQ(model().GetChildCount(group), 15u);
    // Each name the entry lists must also be registered with the model, so the two views of the
    // tree cannot drift apart.
    for (const std::string& name : model().GetChildNames(group))
        EXPECT_TRUE(model().HasParameter(group + "/" + name)) << name;
    EXPECT_EQ(model().GetParameter(group + "/configuration", String), "Invalid");
    EXPECT_EQ(model().GetParameter(group + "/index", String), "-1.000000");
    EXPECT_EQ(model().GetParameter(group + "/positions", String), "");

    // The position has to exist before a device can be put into its map, so these two insertions
    // cannot change places.
    model().InsertMapEntry(group + "/positions", "p1");
    model().InsertMapEntry(group + "/positions/p1/devices", "s1");
    // The link takes the id of the entry nearest to it, "s1", and not that of the position "p1"
    // above it.
    EXPECT_EQ(model().GetParameter(group + "/positions/p1/devices/s1/veyralink", String), "s1");
    EXPECT_EQ(model().GetParameter(group + "/positions/p1/orientationtempunused", String), "column");
}

TEST_F(VenueSchemaTest, OnlySavedExemptFreeNodesMarkTheVenueDirty)
{
    InsertAnEntryEverywhere();
    for (const SchemaRow& row : Oracle) {
        const std::string path = Concrete(row.path);
        const std::string className = row.className;
        if (className == "object" || className == "map")
            continue;
        // The flag belongs to the whole model, so without a reset for each row the mark left by
        // one node would hide that the next sets none.
        model().ResetDirtyFlag();
        // Writes back the value just read. The flag is expected to follow the write itself, even
        // though the value stays the same.
        model().SetParameter(path, String, model().GetParameter(path, String));
        // The app version shows why both conditions are needed: it is saved, yet writing it must
        // leave the venue unmarked.
        const bool marks = std::string(row.save) == "true" && std::string(row.other) != "skipdirty true";
        EXPECT_EQ(model().IsDirty(), marks) << path;
    }
}

struct RejectedCase {
    // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
    // digits or underscores.
    const char* name;
    const char* schema; // the entry "bad" of an object that also holds a good leaf
    // Text that building the schema must log exactly once.
    const char* warning;
};

class RejectedSchemaTest : public VenueTest::VenueFixture, public ::testing::WithParamInterface<RejectedCase> {};

TEST_P(RejectedSchemaTest, ARejectedNodeIsLoggedAndLeftOutOfItsParent)
{
    const RejectedCase& c = GetParam();
    // The good sibling shows that a rejected node costs its parent only that one child. The schema
    // is pasted in as raw text, so a case may also supply something that is no object, such as 5.
    const std::string json =
        std::string(R"({"class": "object", "entries": {"good": {"class": "number"}, "bad": )") + c.schema + "}}";
    // Created before the build, so that the count covers what the build logs.
    const LogDelta warning(c.warning);
    auto venue = Build(json.c_str());
    ASSERT_TRUE(venue);
    EXPECT_EQ(warning.Count(), 1);
    EXPECT_EQ(venue->GetChildNames(), std::vector<std::string>{"good"});
    EXPECT_EQ(venue->GetValue(String), "good");
    // The rejected node must be absent from the model's registry as well as from its parent's
    // list.
    EXPECT_FALSE(VenueDataModel::GetInstance().HasParameter("venue/bad"));
}

// The first three cases have a known class but lack something it needs. "Object" fails because
// class names are case sensitive. The last three offer no class text at all and therefore expect
// the same warning.
INSTANTIATE_TEST_SUITE_P(
    Venue, RejectedSchemaTest,
    ::testing::Values(RejectedCase{"EnumWithoutEnums", R"({"class": "enum"})",
                                   "Enum definition ont found in virtual parameter bad"},
                      RejectedCase{"EnumWithNoNames", R"({"class": "enum", "enums": []})",
                                   "Enum definition empty in virtual parameter bad"},
                      RejectedCase{"MapWithoutBlueprint", R"({"class": "map", "save": true})",
                                   "Blueprint definition not found in virtual parameter bad"},
                      RejectedCase{"ClassInOtherCase", R"({"class": "Object", "entries": {}})",
                                   "Error: Invalid virtual param class: Object"},
                      RejectedCase{"NoClass", R"({"default": 3})", "Error: Invalid virtual param class: \","},
                      RejectedCase{"ClassNotAText", R"({"class": 3})", "Error: Invalid virtual param class: \","},
                      RejectedCase{"NotAnObject", R"(5)", "Error: Invalid virtual param class: \","}),
    [](const ::testing::TestParamInfo<RejectedCase>& info) { return std::string(info.param.name); });

TEST_F(VenueSchemaTest, AbsentKeysTakeTheirDefaults)
{
    // The small trees below take the same path, "venue", as the fixture's tree, so each one is
    // released before the next is built.
    root.reset();
    auto number = Build(R"({"class": "number"})");
    ASSERT_TRUE(number);
    EXPECT_EQ(number->GetValue(String), "0.000000");
    QJsonObject attributes;
    number->GetAttributeInfo(attributes);
    EXPECT_EQ(attributes.value("quentaInfo").toObject().value("_step").toString(), "0.000000");
    EXPECT_FALSE(number->GetSave());
    EXPECT_FALSE(number->GetSkipDirty());
    number.reset();

    // With two names the highest index is 1, so a default of 9 is brought down to 1 and reported,
    // where a missing default would quietly give 0.
    const LogDelta clamped("Invalid default value detected for venue, original value: 9");
    auto choice = Build(R"({"class": "enum", "default": 9, "enums": ["a", "b"]})");
    ASSERT_TRUE(choice);
    // In the number format an enum reads as its bare index, "1", without the six decimals of a
    // number node.
    EXPECT_EQ(choice->GetValue(ValueFormat::Number), "1");
    EXPECT_EQ(clamped.Count(), 1);
    choice.reset();

    // Values of the wrong type read as absent; an object without "entries" has no children.
    auto loose = Build(R"({"class": "object", "entries": {
        "text": {"class": "string", "default": 5},
        "flag": {"class": "boolean", "default": "true"},
        "fraction": {"class": "enum", "default": 1.5, "enums": ["a", "b", "c"]},
        "names": {"class": "enum", "enums": ["a", 7]},
        "empty": {"class": "object"}}})");
    ASSERT_TRUE(loose);
    const VenueDataModel& model = VenueDataModel::GetInstance();
    EXPECT_EQ(model.GetParameter("venue/text", String), "");
    // The text "true" is not a JSON boolean, so the flag falls back to false.
    EXPECT_EQ(model.GetParameter("venue/flag", String), "false");
    // An enum's default must be a whole number; 1.5 is neither rounded nor cut but dropped, which
    // leaves index 0.
    EXPECT_EQ(model.GetParameter("venue/fraction", String), "a");
    EXPECT_EQ(model.GetParameter("venue/names", ValueFormat::Number), "0");
    QJsonObject names;
    model.GetAttributeInfo("venue/names", names);
    // A name that is no text stays in the list as an empty one, so the indexes of the names after
    // it do not shift.
    EXPECT_EQ(names.value("quentaInfo").toObject().value("_enums").toArray(), QJsonArray({"a", ""}));
    EXPECT_EQ(model.GetChildCount("venue/empty"), 0u);
    EXPECT_EQ(model.GetParameter("venue/empty", String), "");
}

} // namespace
