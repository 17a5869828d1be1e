/*
 * Drives the process-wide venue data model directly, through slash-separated paths, over a small
 * tree built from a JSON schema held in this source. The fixture builds and owns the tree, then
 * records the dirty signals in a vector, so a case can check both what a request answers and which
 * signals it raised. Cases share the one model instance, which is why teardown must cut the signal
 * connection and drop the tree before the next case starts. The last case does without the fixture
 * and runs in a child process, because the state a new instance starts in can be seen just once
 * per process.
 */
#include "VenueDataModel/venuedatamodel.h"

#include "modelcontract/formats/valueformats.h"

#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using VenueTest::Build;
using VenueTest::LogDelta;
using VenueTest::ValueRecorder;

namespace {

// Flag for values exchanged as text; a number read with it comes back with six decimals, so the
// default 100 below reads as "100.000000".
constexpr int32_t String = ValueFormat::String;

// A small schema with one node for each behaviour under test: a map whose blueprint shapes its new
// entries, a saved number with a default, a saved string exempt through skipdirty, and a number
// that is not saved. The root has no name in this text, yet the cases address it as venue.
const char* Venue = R"({
    "class": "object", "save": true,
    "entries": {
        "groups": {"class": "map", "save": true, "blueprint": {"class": "object", "save": true, "entries": {
            "name": {"class": "string", "save": true}}}},
        "configsettings": {"class": "object", "save": true, "entries": {
            "appversion": {"class": "string", "save": true, "skipdirty": true},
            "speakerindex": {"class": "number", "save": true, "default": 100},
            "arraycount": {"class": "number", "save": false}}}
    }
})";

class VenueDataModelTest : public VenueTest::VenueFixture {
protected:
    // If the build fails, the fatal assertion leaves before connecting and the case body is
    // skipped. TearDown still runs then, and disconnecting an empty connection does no harm.
    void SetUp() override
    {
        VenueFixture::SetUp();
        root = Build(Venue);
        ASSERT_TRUE(root);
        dirtySignals.clear();
        // Connected after the build, so signals raised while the tree is filled are not recorded.
        // The lambda captures the fixture without a context object, so Qt will not cut this
        // connection when the fixture dies; the stored handle is needed for that.
        connection = QObject::connect(&model(), &VenueDataModel::DirtyFlagUpdated,
                                      [this](bool dirty) { dirtySignals.push_back(dirty); });
    }
    // Disconnecting comes first: the model outlives the fixture, and a signal raised later would
    // write into a destroyed vector. The tree goes before the base fixture is torn down.
    void TearDown() override
    {
        QObject::disconnect(connection);
        root.reset();
        VenueFixture::TearDown();
    }
    static VenueDataModel& model() { return VenueDataModel::GetInstance(); }

    std::unique_ptr<VirtualParameter> root;
    // Signal values in the order they arrived, so a case can tell "dirtied, then reset" from a
    // repeated signal.
    std::vector<bool> dirtySignals;
    QMetaObject::Connection connection;
};

TEST_F(VenueDataModelTest, RequestsReachTheNodeOfTheirPath)
{
    const std::string path = "venue/configsettings/speakerindex";
    EXPECT_EQ(model().GetParameter(path, String), "100.000000");
    EXPECT_TRUE(model().SetParameter(path, ValueFormat::Number, "101"));
    // The result says that the request reached a node, not that the number moved: 101 + 2 x 0
    // stays 101.
    EXPECT_TRUE(model().BumpParameter(path, 2)); // step 0: no move
    EXPECT_EQ(model().GetParameter(path, String), "101.000000");
    ValueRecorder recorder;
    // "default" and the String flag must make two separate subscriptions on one node, although
    // both deliver to the same recorder; a merged one would give fewer than four calls.
    EXPECT_TRUE(model().SubscribeParameter(path, "default", recorder.Callback()));
    EXPECT_TRUE(model().SubscribeParameter(path, String, recorder.Callback()));
    model().SetParameter(path, String, "7");
    EXPECT_EQ(recorder.calls.size(), 4u); // two at subscription, then one per name
    EXPECT_TRUE(model().UnsubscribeParameter(path, "default"));
    EXPECT_TRUE(model().UnsubscribeParameter(path, String));
    // With both names removed this write reaches no callback, so the count stays at four. Leaving
    // one name subscribed would raise it to five.
    model().SetParameter(path, String, "8");
    EXPECT_EQ(recorder.calls.size(), 4u);
    EXPECT_TRUE(model().SubscribeAttributes(path, [](QString, QJsonObject) {}));
    EXPECT_TRUE(model().UnsubscribeAttributes(path));
    EXPECT_EQ(model().GetChildCount("venue/configsettings"), 3u);
    // The schema puts speakerindex before arraycount; the names come back sorted, not in the order
    // written.
    EXPECT_EQ(model().GetChildNames("venue/configsettings"),
              (std::vector<std::string>{"appversion", "arraycount", "speakerindex"}));
    // Paths are compared byte for byte.
    EXPECT_FALSE(model().HasParameter("venue/configsettings/SpeakerIndex"));
    EXPECT_FALSE(model().HasParameter("/venue/configsettings/speakerindex"));
    EXPECT_FALSE(model().HasParameter("venue/configsettings/speakerindex/"));
}

// Each row pairs a request with the log text it must produce. Failed reads give empty values and
// failed writes or subscriptions give false, but the two unsubscribe requests answer true, so
// their result cannot be used to test whether a path exists.
TEST_F(VenueDataModelTest, AnAbsentPathAnswersWithoutThrowingAndIsLogged)
{
    const std::string path = "venue/nowhere";
    struct Case {
        const char* text;
        std::function<void()> request;
    };
    // The lambdas hold path by reference, which is sound because the loop below runs them while it
    // is still in scope.
    const std::vector<Case> cases = {
        {"Failed to GET virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_EQ(model().GetParameter(path, String), ""); }},
        {"Failed to SET virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_FALSE(model().SetParameter(path, String, "x")); }},
        {"Failed to BUMP virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_FALSE(model().BumpParameter(path, 1)); }},
        {"Failed to SUBSCRIBE virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_FALSE(model().SubscribeParameter(path, String, [](std::string, std::string) {})); }},
        {"Failed to UNSUBSCRIBE virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_TRUE(model().UnsubscribeParameter(path, String)); }},
        {"Failed to SUBSCRIBE ATTRIBUTES virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_FALSE(model().SubscribeAttributes(path, [](QString, QJsonObject) {})); }},
        {"Failed to UNSUBSCRIBE ATTRIBUTES virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_TRUE(model().UnsubscribeAttributes(path)); }},
        {"Failed to GetAttributeInfo for virtual parameter, could not find path venue/nowhere",
         [&] {
             // Filled beforehand to show that a failed request leaves the caller's object alone
             // instead of clearing it.
             QJsonObject out{{"kept", true}};
             EXPECT_FALSE(model().GetAttributeInfo(path, out));
             EXPECT_EQ(out, (QJsonObject{{"kept", true}}));
         }},
        {"Failed to Get Child Count for virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_EQ(model().GetChildCount(path), 0u); }},
        {"Failed to Get Child Names for virtual parameter, could not find path venue/nowhere",
         [&] { EXPECT_TRUE(model().GetChildNames(path).empty()); }},
        {"Failed to Get Details for virtual parameter, could not find path venue/nowhere",
         [&] {
             // Details mark an absent path with the text "INVALID" rather than an empty value, so
             // callers must not test for emptiness here.
             const VirtualParameterDetails details = model().GetDetails(path, String);
             EXPECT_EQ(details.value, "INVALID");
             EXPECT_EQ(details.className, "INVALID");
             EXPECT_FALSE(details.save);
             EXPECT_TRUE(details.children.empty());
         }},
        {"Failed to append map virtual parameter e, could not find parent object venue/nowhere",
         [&] { model().InsertMapEntry(path, "e"); }},
        {"Failed to remove map virtual parameter e, could not find parent object venue/nowhere",
         [&] { model().RemoveMapEntry(path, "e"); }},
    };
    for (const Case& c : cases) {
        // Created before the request, since it counts matching lines from its construction on.
        // Exactly one is expected: a request that logged at two levels would fail here.
        const LogDelta logged(c.text);
        c.request();
        EXPECT_EQ(logged.Count(), 1) << c.text;
    }
    // HasParameter is the quiet way to probe a path: it gives the same answer about absence
    // without adding a log line.
    const LogDelta any("could not find path venue/nowhere");
    EXPECT_FALSE(model().HasParameter(path));
    EXPECT_EQ(any.Count(), 0);
    EXPECT_TRUE(dirtySignals.empty());
}

TEST_F(VenueDataModelTest, MapEntriesAreInsertedOnlyThroughMapPaths)
{
    // An existing object that is not a map is refused with the same text as a parent that does not
    // exist.
    const LogDelta notAMap("Failed to append map virtual parameter e, could not find parent object "
                           "venue/configsettings");
    model().InsertMapEntry("venue/configsettings", "e");
    EXPECT_EQ(notAMap.Count(), 1);
    EXPECT_FALSE(model().HasParameter("venue/configsettings/e"));
    model().InsertMapEntry("venue/groups", "e");
    // The new entry has the blueprint's children at once; name has no default in the schema, so it
    // starts empty.
    EXPECT_EQ(model().GetParameter("venue/groups/e/name", String), "");
    model().RemoveMapEntry("venue/groups", "e");
    EXPECT_FALSE(model().HasParameter("venue/groups/e/name"));
}

// The signal follows changes of the flag, not changes of the data. The first write turns it from
// false to true and raises one signal; the second write and the insertion find it already true.
// Likewise the first reset raises false and the second raises nothing.
TEST_F(VenueDataModelTest, ManyChangesRaiseOneDirtySignal)
{
    model().SetParameter("venue/configsettings/speakerindex", String, "1");
    model().SetParameter("venue/configsettings/speakerindex", String, "2");
    model().InsertMapEntry("venue/groups", "g");
    EXPECT_EQ(dirtySignals, std::vector<bool>{true});
    EXPECT_TRUE(model().IsDirty());
    model().ResetDirtyFlag();
    model().ResetDirtyFlag();
    EXPECT_EQ(dirtySignals, (std::vector<bool>{true, false}));
    EXPECT_FALSE(model().IsDirty());
}

// Values still change under the lock; the flag alone is held. Write "1" leaves it clean, "2" after
// unlocking sets it, and "3" under a second lock leaves it set, which makes one signal in all.
TEST_F(VenueDataModelTest, TheLockKeepsDirtyAsItWas)
{
    model().LockDirtyFlag();
    model().SetParameter("venue/configsettings/speakerindex", String, "1");
    EXPECT_FALSE(model().IsDirty());
    model().UnlockDirtyFlag();
    model().SetParameter("venue/configsettings/speakerindex", String, "2");
    EXPECT_TRUE(model().IsDirty());
    model().LockDirtyFlag();
    model().SetParameter("venue/configsettings/speakerindex", String, "3");
    model().UnlockDirtyFlag();
    EXPECT_TRUE(model().IsDirty()); // locking changes dirty in neither direction
    EXPECT_EQ(dirtySignals, std::vector<bool>{true});
}

// Two separate reasons keep the venue clean: appversion is saved but carries skipdirty, while
// arraycount is not saved at all.
TEST_F(VenueDataModelTest, ExemptAndUnsavedNodesNeverDirtyTheVenue)
{
    model().SetParameter("venue/configsettings/appversion", String, "1.8");
    model().SetParameter("venue/configsettings/arraycount", String, "3");
    model().BumpParameter("venue/configsettings/arraycount", 1);
    EXPECT_TRUE(dirtySignals.empty());
    EXPECT_FALSE(model().IsDirty());
}

// A fresh process: the model is built with its dirty flag locked, so building and filling the
// tree leaves the venue clean until the first unlock.
TEST(VenueDataModelFreshTest, NoChangeMarksTheVenueDirtyBeforeTheFirstUnlock)
{
    // The threadsafe style starts the test program anew for the child, so the model is constructed
    // inside the statement. A plain fork would inherit an instance that earlier cases had already
    // unlocked.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Assertions made in the child would not reach the parent, so the verdict travels as the exit
    // code. The clean state is read before the unlock and the dirty state after the next write;
    // both must hold for 0.
    EXPECT_EXIT(
        {
            VenueDataModel& model = VenueDataModel::GetInstance();
            auto root = Build(Venue);
            model.SetParameter("venue/configsettings/speakerindex", String, "1");
            model.InsertMapEntry("venue/groups", "g");
            const bool cleanWhileLocked = !model.IsDirty();
            model.UnlockDirtyFlag();
            model.SetParameter("venue/configsettings/speakerindex", String, "2");
            std::exit(cleanWhileLocked && model.IsDirty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
