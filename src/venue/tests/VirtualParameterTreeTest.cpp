/*
 * Builds a small venue tree from JSON text for each test and drives it through the process-wide
 * VenueDataModel, mostly by path and sometimes directly on a map or node. Creating a node
 * registers it in the model under its path, and destroying it takes it out again, so the model's
 * parameter count shows whether a subtree is really gone. Maps grow entries from a blueprint, and
 * their value is the list of entry ids. Changes reach the tests as subscriber calls, dirty
 * signals, log lines and deletion events. Because the model outlives each test, the tree and the
 * signal connection must be released in the teardown.
 */
#include "VenueDataModel/ParameterContainers/numericcontainer.h"
#include "VenueDataModel/ParameterContainers/stringcontainer.h"
#include "VenueDataModel/VirtualParameters/linkvirtualparameter.h"
#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"
#include "VenueDataModel/VirtualParameters/objectvirtualparameter.h"
#include "VenueDataModel/venuemodelid.h"

#include "modelcontract/formats/valueformats.h"
#include "modelcontract/interfaces/deviceguidcheck.h"

#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using VenueTest::Build;
using VenueTest::DeletedEvents;
using VenueTest::LogDelta;
using VenueTest::ValueRecorder;

namespace {

constexpr int32_t Number = ValueFormat::Number;
constexpr int32_t String = ValueFormat::String;

// A venue with one saved map of saved entries, an unsaved map, a saved leaf, an unsaved leaf and
// an exempt leaf.
const char* SmallVenue = R"({
    "class": "object", "save": true,
    "entries": {
        "groups": {"class": "map", "save": true, "blueprint": {
            "class": "object", "save": true,
            "entries": {
                "name": {"class": "string", "save": true, "default": "unnamed"},
                "gain": {"class": "number", "save": true, "default": -1, "step": 0.5},
                "link": {"class": "link", "save": true},
                "items": {"class": "map", "save": true, "blueprint": {
                    "class": "object", "save": true,
                    "entries": {"index": {"class": "number", "save": true, "default": 3}}}}
            }}},
        "scratch": {"class": "map", "blueprint": {"class": "object", "entries": {}}},
        "title": {"class": "string", "save": true, "default": "Venue"},
        "count": {"class": "number", "save": false},
        "version": {"class": "string", "save": true, "skipdirty": true}
    }
})";

// Owns the tree and records the model's dirty signals. Tests that check those signals after
// preparing the tree call MakeClean() first, since inserting an entry into a saved map marks the
// venue dirty as well.
class VirtualParameterTreeTest : public VenueTest::VenueFixture {
protected:
    void SetUp() override
    {
        VenueFixture::SetUp();
        root = Build(SmallVenue);
        ASSERT_TRUE(root);
        dirtySignals.clear();
        // Connected only after the tree is built, so nothing signalled during the build is
        // recorded. The lambda captures this and no receiver object is given, so Qt can't cut the
        // connection by itself when the fixture goes.
        connection = QObject::connect(&model(), &VenueDataModel::DirtyFlagUpdated,
                                      [this](bool dirty) { dirtySignals.push_back(dirty); });
    }
    void TearDown() override
    {
        // Comes first, so no signal sent while the tree goes down reaches the recorder, and the
        // singleton keeps no lambda pointing at a dead fixture. The base teardown runs last, after
        // the nodes are gone.
        QObject::disconnect(connection);
        root.reset();
        VenueFixture::TearDown();
    }
    static VenueDataModel& model() { return VenueDataModel::GetInstance(); }
    // Looks the map up at each call and casts without a check, so it may be used only while root
    // is alive and venue/groups exists.
    MapVirtualParameter& Groups() { return *static_cast<MapVirtualParameter*>(model().FindParameter("venue/groups")); }
    void MakeClean()
    {
        // Reset before clear: a signal sent by the reset itself is then dropped too, and the next
        // test step starts from an empty record.
        model().ResetDirtyFlag();
        dirtySignals.clear();
    }

    // Sole owner of the tree. Tests reset it to destroy all nodes, and the teardown's second reset
    // then does nothing.
    std::unique_ptr<VirtualParameter> root;
    std::vector<bool> dirtySignals;
    QMetaObject::Connection connection;
};

TEST_F(VirtualParameterTreeTest, JoinPathLeavesTheRootNameAlone)
{
    // With no parent the name stands alone, without a leading slash; otherwise one slash is put
    // between the two.
    EXPECT_EQ(VirtualParameter::JoinPath("", "venue"), "venue");
    EXPECT_EQ(VirtualParameter::JoinPath("venue", "configsettings"), "venue/configsettings");
}

TEST_F(VirtualParameterTreeTest, EveryNodeIsRegisteredUnderItsPathWhileItLives)
{
    for (const char* path : {"venue", "venue/groups", "venue/scratch", "venue/title", "venue/count", "venue/version"})
        EXPECT_TRUE(model().HasParameter(path)) << path;
    // The venue and its five children. The blueprints count for nothing until an entry is built
    // from them.
    EXPECT_EQ(model().GetParameterCount(), 6u);
    EXPECT_EQ(model().GetParameter("venue/title", String), "Venue");
    root.reset();
    EXPECT_EQ(model().GetParameterCount(), 0u);
    EXPECT_FALSE(model().HasParameter("venue/title"));
}

TEST_F(VirtualParameterTreeTest, AMapListsItsEntriesAndTellsItsSubscribersOfEveryChange)
{
    // Subscribing calls back at once with the current list, and each of the four changes adds one
    // call. That makes five values: the empty list, a, then a,b, then b once a is removed, and the
    // empty list again.
    ValueRecorder recorder;
    ASSERT_TRUE(model().SubscribeParameter("venue/groups", String, recorder.Callback()));
    EXPECT_TRUE(Groups().InsertEntry("a"));
    EXPECT_TRUE(Groups().InsertEntry("b"));
    Groups().RemoveEntry("a");
    Groups().RemoveEntry("b");
    std::vector<std::string> values;
    for (const auto& [path, value] : recorder.calls) {
        EXPECT_EQ(path, "venue/groups");
        values.push_back(value);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"", "a", "a,b", "b", ""}));
}

TEST_F(VirtualParameterTreeTest, AnEntryIsBuiltFromTheBlueprintUnderTheMapsPath)
{
    ASSERT_TRUE(Groups().InsertEntry("g1"));
    EXPECT_EQ(model().GetParameter("venue/groups/g1/name", String), "unnamed");
    // Read as text, a number has six decimals, so the blueprint's default of -1 becomes -1.000000.
    EXPECT_EQ(model().GetParameter("venue/groups/g1/gain", String), "-1.000000");
    EXPECT_EQ(model().GetParameter("venue/groups/g1/items", String), "");
    // An object lists its children by name and not in the blueprint's order, which is name, gain,
    // link, items. A map keeps the order of insertion instead.
    EXPECT_EQ(model().GetParameter("venue/groups/g1", String), "gain,items,link,name");
    // The link reads the entry's id until it is set.
    EXPECT_EQ(model().GetParameter("venue/groups/g1/link", String), "g1");
    model().SetParameter("venue/groups/g1/link", String, "device-7");
    EXPECT_EQ(model().GetParameter("venue/groups/g1/link", String), "device-7");
    // The entry's own map has a blueprint too, so inserting by path builds a second level under
    // venue/groups/g1/items.
    model().InsertMapEntry("venue/groups/g1/items", "i1");
    EXPECT_EQ(model().GetParameter("venue/groups/g1/items/i1/index", Number), "3.000000");

    QJsonObject attributes;
    ASSERT_TRUE(model().GetAttributeInfo("venue/groups/g1/name", attributes));
    // The parent's name is the last segment of its path, not the whole path, and its class is that
    // of the node directly above: object for a leaf of the entry, map for the entry.
    EXPECT_EQ(attributes.value("parentName").toString(), "g1");
    EXPECT_EQ(attributes.value("parentClassName").toString(), "object");
    ASSERT_TRUE(model().GetAttributeInfo("venue/groups/g1", attributes));
    EXPECT_EQ(attributes.value("parentName").toString(), "groups");
    EXPECT_EQ(attributes.value("parentClassName").toString(), "map");
    EXPECT_EQ(attributes.value("quentaInfo").toObject().value("_class").toString(), "object");
}

TEST_F(VirtualParameterTreeTest, RemovingAnEntryDropsItsWholeSubtree)
{
    Groups().InsertEntry("g1");
    Groups().InsertEntry("g2");
    model().InsertMapEntry("venue/groups/g1/items", "i1");
    // Counted with g1 and its item i1 in place, so the difference after the removal is exactly
    // g1's subtree and g2 doesn't enter into it.
    const std::size_t withBoth = model().GetParameterCount();
    Groups().RemoveEntry("g1");
    EXPECT_FALSE(model().HasParameter("venue/groups/g1"));
    EXPECT_FALSE(model().HasParameter("venue/groups/g1/items/i1/index"));
    EXPECT_TRUE(model().HasParameter("venue/groups/g2/name"));
    EXPECT_EQ(model().GetParameterCount(), withBoth - 7); // entry, 4 children, item, its index
    // The map registry forgets the removed entry's maps too.
    const LogDelta warning("Failed to append map virtual parameter i2, could not find parent object "
                           "venue/groups/g1/items");
    model().InsertMapEntry("venue/groups/g1/items", "i2");
    EXPECT_EQ(warning.Count(), 1);
}

TEST_F(VirtualParameterTreeTest, RemovingAnAbsentIdStillRewritesTheListAndMarksASavedMapDirty)
{
    Groups().InsertEntry("a");
    MakeClean();
    ValueRecorder recorder;
    model().SubscribeParameter("venue/groups", String, recorder.Callback());
    Groups().RemoveEntry("zz");
    EXPECT_EQ(Groups().GetChildNames(), std::vector<std::string>{"a"});
    // One call from subscribing and one from the removal, which sends the list again although it
    // is still just a.
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.Last(), "a");
    EXPECT_EQ(dirtySignals, std::vector<bool>{true});
}

// The index by id and the entry list agree through removals from the middle, re-insertions and
// a reset: the list keeps insertion order, a removed id can come back (at the end), and each id is
// held once.
TEST_F(VirtualParameterTreeTest, TheEntryIndexFollowsRemovalsAndReinsertions)
{
    for (const char* id : {"a", "b", "c", "d"})
        ASSERT_TRUE(Groups().InsertEntry(id));
    // The list goes from a,b,c,d to a,c,d here, and the unknown id changes nothing. Entries behind
    // the gap move up one place, so the index has to follow, or the duplicate check on c and later
    // removals would hit the wrong entry.
    Groups().RemoveEntry("b");
    Groups().RemoveEntry("nobody");
    EXPECT_EQ(model().GetParameter("venue/groups", String), "a,c,d");
    EXPECT_FALSE(model().HasParameter("venue/groups/b/name"));
    EXPECT_FALSE(Groups().InsertEntry("c"));
    // The removed id is free again, but it returns at the end and not at its old place: a,c,d,b.
    EXPECT_TRUE(Groups().InsertEntry("b"));
    EXPECT_EQ(model().GetParameter("venue/groups", String), "a,c,d,b");
    EXPECT_EQ(Groups().GetChildNames(), (std::vector<std::string>{"a", "c", "d", "b"}));
    EXPECT_TRUE(model().HasParameter("venue/groups/b/name"));
    // The reset must empty the index along with the list; otherwise inserting a again would be
    // refused as a duplicate.
    Groups().ResetToDefaults();
    EXPECT_EQ(model().GetParameter("venue/groups", String), "");
    EXPECT_TRUE(Groups().InsertEntry("a"));
    EXPECT_EQ(model().GetParameter("venue/groups", String), "a");
}

TEST_F(VirtualParameterTreeTest, InsertEntryRefusesIdsThatCannotNameAnEntry)
{
    ASSERT_TRUE(Groups().InsertEntry("a"));
    MakeClean();
    ValueRecorder recorder;
    model().SubscribeParameter("venue/groups", String, recorder.Callback());
    const std::size_t count = model().GetParameterCount();
    // Pairs an id with a part of the line its refusal logs. Each refusal must log exactly one such
    // line.
    struct Case {
        std::string id;
        std::string warning;
    };
    // One character over the map's own limit. That limit is larger than MaxDeviceGuidLength: the
    // id of z's in the table passes the general check and is refused only by the stricter rule for
    // saved maps.
    const std::string longId(MapVirtualParameter::MaxEntryIdLength + 1, 'x');
    const std::vector<Case> cases = {
        {"", "Refused to insert entry '' into map venue/groups"}, // the log line turns quotes to '
        {"a/b", "Refused to insert entry 'a/b' into map venue/groups"},
        {"a", "Refused to insert entry a into map venue/groups: the map holds that id already"},
        {longId, "into map venue/groups: an entry id is not empty"},
        // The project file's load takes only these names: a save holding another could not be opened.
        {"a:b", "Refused to insert entry 'a:b' into map venue/groups: a saved entry id is a plain name"},
        {"x\x01y", "into map venue/groups: a saved entry id is a plain name"},
        {"back\\slash", "into map venue/groups: a saved entry id is a plain name"},
        {"..", "into map venue/groups: a saved entry id is a plain name"},
        {std::string(MaxDeviceGuidLength + 1, 'z'), "into map venue/groups: a saved entry id is a plain name"},
    };
    for (const Case& c : cases) {
        const LogDelta warning(c.warning);
        EXPECT_FALSE(Groups().InsertEntry(c.id)) << c.id;
        EXPECT_EQ(warning.Count(), 1) << c.id;
    }
    // A refused id leaves no trace: list, parameter count, subscribers, dirty flag and the
    // existing entry a are as they were.
    EXPECT_EQ(Groups().GetChildNames(), std::vector<std::string>{"a"});
    EXPECT_EQ(model().GetParameterCount(), count);
    EXPECT_EQ(recorder.calls.size(), 1u); // only the subscription's own call
    EXPECT_TRUE(dirtySignals.empty());
    EXPECT_EQ(model().GetParameter("venue/groups/a/name", String), "unnamed");
    // An id of exactly MaxDeviceGuidLength characters is still accepted, so the limit is
    // inclusive.
    ASSERT_TRUE(Groups().InsertEntry(std::string(MaxDeviceGuidLength, 'y')));
}

TEST_F(VirtualParameterTreeTest, ABlueprintThatBuildsNothingIsLoggedAndSkipped)
{
    // A second tree, rooted at other, stands in the model next to the fixture's. Class names are
    // matched with their case, so Object with a capital is unknown and the blueprint can build
    // nothing.
    auto venue = Build(R"({"class": "object", "entries": {
        "broken": {"class": "map", "save": true, "blueprint": {"class": "Object"}}}})",
                       "other");
    ASSERT_TRUE(venue);
    auto* broken = static_cast<MapVirtualParameter*>(model().FindParameter("other/broken"));
    ASSERT_NE(broken, nullptr);
    MakeClean();
    // Two lines are expected for the one failure: the first names the class that can't be built,
    // the second the entry and map that were skipped.
    const LogDelta classWarning("Error: Invalid virtual param class: Object");
    const LogDelta skipped("Skipped entry e1 of map other/broken: its blueprint builds no parameter");
    EXPECT_FALSE(broken->InsertEntry("e1"));
    EXPECT_EQ(classWarning.Count(), 1);
    EXPECT_EQ(skipped.Count(), 1);
    // The id must not stay in the list without a node behind it, and a saved map isn't marked
    // dirty by an insertion that didn't happen.
    EXPECT_EQ(broken->GetChildCount(), 0u);
    EXPECT_EQ(broken->GetValue(String), "");
    EXPECT_TRUE(dirtySignals.empty());
}

TEST_F(VirtualParameterTreeTest, SavedNodesMarkTheVenueDirtyAlsoForRejectedTexts)
{
    Groups().InsertEntry("g");
    MakeClean();
    // Neither leaf marks the venue: count is not saved, and version is saved but carries
    // skipdirty.
    model().SetParameter("venue/count", Number, "5");
    model().SetParameter("venue/version", String, "2.0.1");
    model().BumpParameter("venue/count", 1);
    EXPECT_TRUE(dirtySignals.empty());
    EXPECT_FALSE(model().IsDirty());

    // The text is no number, so the gain keeps -1, yet the attempt on a saved node counts as a
    // change and sends the signal.
    model().SetParameter("venue/groups/g/gain", Number, "not a number");
    EXPECT_EQ(model().GetParameter("venue/groups/g/gain", Number), "-1.000000");
    EXPECT_EQ(dirtySignals, std::vector<bool>{true});
    MakeClean();
    model().BumpParameter("venue/title", 1); // a text has no steps, but the bump still counts
    EXPECT_EQ(dirtySignals, std::vector<bool>{true});
    MakeClean();
    // Reading, subscribing and asking for attributes must leave the flag alone, even on a saved
    // node.
    model().GetParameter("venue/title", String);
    ValueRecorder recorder;
    model().SubscribeParameter("venue/title", String, recorder.Callback());
    QJsonObject attributes;
    model().GetAttributeInfo("venue/title", attributes);
    EXPECT_TRUE(dirtySignals.empty());
}

TEST_F(VirtualParameterTreeTest, DestructionAnnouncesEveryFormatNameEverSubscribed)
{
    // Built directly, outside the fixture's tree, so the events below come from this one leaf.
    auto leaf = std::make_unique<VirtualParameter>(
        VenueTest::ProcessTree(), "leaf", std::make_unique<NumericContainer>("venue/leaf", 0, 0, "venue", "object"),
        true, false);
    ValueRecorder recorder;
    leaf->Subscribe(Number, recorder.Callback());
    leaf->Subscribe(String, recorder.Callback());
    leaf->Subscribe("default", recorder.Callback());
    // Unsubscribing doesn't take the format off the list of those announced: number still comes
    // first in the expected order.
    leaf->Unsubscribe(Number);
    // Cleared right before the reset, so only events from the destruction are counted.
    DeletedEvents::Get().Clear();
    leaf.reset();
    const auto& events = DeletedEvents::Get().received;
    ASSERT_EQ(events.size(), 3u);
    const QString venueId = QString::fromLatin1(VenueModelId);
    std::vector<QString> formats;
    for (const ParameterIdentifier& id : events) {
        EXPECT_EQ(id.deviceId, venueId);
        EXPECT_EQ(id.deviceGuid, venueId);
        EXPECT_EQ(id.path, "venue/leaf");
        EXPECT_EQ(id.spare, "");
        // The key joins model id, path and format with colons. The device id and the device guid
        // are both the venue's model id.
        EXPECT_EQ(id.key, venueId + ":venue/leaf:" + id.format);
        formats.push_back(id.format);
    }
    EXPECT_EQ(formats, (std::vector<QString>{"number", "string", "default"}));
}

TEST_F(VirtualParameterTreeTest, ASubtreeIsTornDownLeavesFirst)
{
    Groups().InsertEntry("g");
    ValueRecorder recorder;
    // Only nodes that had a subscriber are announced, which is why the venue itself and leaves
    // such as gain are missing from the expected paths. A child's event must come before its
    // parent's.
    model().SubscribeParameter("venue/groups/g/name", String, recorder.Callback());
    model().SubscribeParameter("venue/groups/g", String, recorder.Callback());
    model().SubscribeParameter("venue/groups", String, recorder.Callback());
    DeletedEvents::Get().Clear();
    root.reset();
    std::vector<QString> paths;
    for (const ParameterIdentifier& id : DeletedEvents::Get().received)
        paths.push_back(id.path);
    EXPECT_EQ(paths, (std::vector<QString>{"venue/groups/g/name", "venue/groups/g", "venue/groups"}));
}

TEST_F(VirtualParameterTreeTest, ResetToDefaultsEmptiesMapsAndRestoresLeaves)
{
    Groups().InsertEntry("g");
    model().SetParameter("venue/title", String, "Arena");
    model().SetParameter("venue/count", Number, "12");
    model().InsertMapEntry("venue/scratch", "s");
    const std::string rootList = model().GetParameter("venue", String);
    // The edits above have marked the venue dirty, and the reset touches saved nodes again. The
    // flag is therefore locked during the reset and cleared before the unlock, so the venue ends
    // up clean.
    model().LockDirtyFlag();
    root->ResetToDefaults();
    model().ResetDirtyFlag();
    model().UnlockDirtyFlag();
    EXPECT_EQ(model().GetParameter("venue/title", String), "Venue");
    // The JSON gives count no default, so it goes back to zero and not to the 12 set above.
    EXPECT_EQ(model().GetParameter("venue/count", String), "0.000000");
    EXPECT_EQ(model().GetParameter("venue/groups", String), "");
    EXPECT_EQ(model().GetChildCount("venue/scratch"), 0u);
    EXPECT_FALSE(model().HasParameter("venue/groups/g/name"));
    // An object's children are fixed by its description: the reset restores them but removes none,
    // unlike a map's entries.
    EXPECT_EQ(model().GetParameter("venue", String), rootList);
    EXPECT_EQ(rootList, "count,groups,scratch,title,version");
    EXPECT_FALSE(model().IsDirty());
}

TEST_F(VirtualParameterTreeTest, DetailsOfAMapListItsEntriesInInsertionOrder)
{
    // Inserted against the alphabet on purpose, so a map that sorted its entries would give a,z
    // and fail.
    Groups().InsertEntry("z");
    Groups().InsertEntry("a");
    const VirtualParameterDetails details = model().GetDetails("venue/groups", String);
    EXPECT_EQ(details.value, "z,a");
    EXPECT_EQ(details.className, "map");
    EXPECT_TRUE(details.save);
    EXPECT_EQ(details.children, (std::vector<std::string>{"z", "a"}));
    EXPECT_EQ(Groups().GetChildPaths(), (std::vector<std::string>{"venue/groups/z", "venue/groups/a"}));
    const VirtualParameterDetails leaf = model().GetDetails("venue/count", Number);
    EXPECT_EQ(leaf.value, "0.000000");
    EXPECT_EQ(leaf.className, "number");
    EXPECT_FALSE(leaf.save);
    EXPECT_TRUE(leaf.children.empty());
    EXPECT_EQ(root->GetChildCount(), 5u);
    // The root is an object, so its children come sorted and count is first, although the JSON
    // starts with groups.
    EXPECT_EQ(root->GetChildPaths().front(), "venue/count");
}

TEST_F(VirtualParameterTreeTest, DestroyingAnOlderNodeOfAPathLeavesTheNewerOnesEntry)
{
    auto older = std::make_unique<VirtualParameter>(
        VenueTest::ProcessTree(), "dup", std::make_unique<StringContainer>("venue/dup", "old", "", "", "string"), false,
        false);
    // Registers under a path that is already taken; the model then answers with the newer node.
    auto newer = std::make_unique<VirtualParameter>(
        VenueTest::ProcessTree(), "dup", std::make_unique<StringContainer>("venue/dup", "new", "", "", "string"), false,
        false);
    EXPECT_EQ(model().GetParameter("venue/dup", String), "new");
    // On its way out a node may remove the path's entry only if that entry is still its own.
    // Removing by path alone would make the newer, living node unreachable.
    older.reset();
    EXPECT_EQ(model().GetParameter("venue/dup", String), "new");
    newer.reset();
    EXPECT_FALSE(model().HasParameter("venue/dup"));
}

TEST_F(VirtualParameterTreeTest, PrintTreeLogsEveryNodeWithItsValue)
{
    Groups().InsertEntry("g");
    const LogDelta rootLine("VP: venue, Value: count,groups,scratch,title,version");
    const LogDelta leafLine("VP: venue/groups/g/link, Value: g");
    // This text begins the line of each node, so the counter takes in the two lines above as well.
    // With one entry the tree has 11 nodes: the venue, its five children, the entry g and its four
    // children.
    const LogDelta lines("VP: venue");
    root->PrintTree();
    EXPECT_EQ(rootLine.Count(), 1);
    EXPECT_EQ(leafLine.Count(), 1);
    // Comparing with the model's count works because the fixture's tree is the only one registered
    // in this test.
    EXPECT_EQ(lines.Count(), static_cast<int>(model().GetParameterCount()));
}

} // namespace
