// The one name index of an object's members on its own: typed look-ups, and the renames and
// removals that must only touch the entries they are meant for, with names of its own and with
// names it shares with another index (which no change of this one reaches).
#include "modelobject_test_support.h"

#include "objects/membernames.h"
#include "parameters/attribute.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ModelObjectTest {
namespace {

// With the parameter: whether the index shares its names with a twin index.
class MemberNamesTest : public ::testing::TestWithParam<bool> {
protected:
    // The names are entered out of the index's order on purpose: listNames gives Eq, Gain, Child,
    // Label, shorter names first and equal lengths alphabetically.
    void SetUp() override
    {
        gain = addIntParameter(definitions, owner.get(), 5, "Gain");
        names.enter("Child", NameEntry(child.get()));
        names.enter("Gain", NameEntry(gain));
        names.enter("Label", NameEntry(&label));
        names.enter("Eq", NameEntry(&block));
        if (GetParam()) {
            // All entries of the twin point at the label, unlike those of the first index, so an
            // entry that leaked from one index into the other would be noticed.
            twin.enter("Child", NameEntry(&label));
            twin.enter("Gain", NameEntry(&label));
            twin.enter("Label", NameEntry(&label));
            twin.enter("Eq", NameEntry(&label));
            // Sharing needs equal name lists on both sides, so the list is taken from one index
            // after both hold the same four names. Only the names are shared; each index keeps its
            // own entries.
            const auto shared = std::make_shared<const MemberNames::Names>(names.listNames());
            ASSERT_TRUE(names.shareNames(shared));
            ASSERT_TRUE(twin.shareNames(shared));
            ASSERT_TRUE(names.sharesNames());
        }
    }

    // Runs after the body of each test, so every change made there is also checked for its effect
    // on the twin. Without sharing the twin is empty and there is nothing to compare.
    void TearDown() override
    {
        if (!GetParam())
            return;
        // The twin keeps every name and its own entries, whatever this index went through.
        EXPECT_EQ(twin.listNames(), (MemberNames::Names{"Eq", "Gain", "Child", "Label"}));
        for (const char* name : {"Child", "Gain", "Label", "Eq"})
            EXPECT_EQ(twin.findAttribute(name), &label) << name;
    }

    // Members are destroyed in reverse order: the two indexes go first, then the objects their
    // entries point at, and the definitions outlive the owner whose parameter was made from them.
    IntDefinitions definitions;
    std::unique_ptr<ModelObject> owner = makeObject(1, "Owner");
    std::unique_ptr<ModelObject> child = makeObject(2, "Child");
    ParameterBase* gain = nullptr;
    Attribute<MString> label{7, "Label", MString(), MString(), MString("x"), nullptr};
    DeviceAbstractionEntry block{3, "Eq", nullptr};
    MemberNames names;
    MemberNames twin;
};

// A look-up by type must return null for a name that exists but stands for another kind, not just
// for an unknown one. Each row therefore asks all four typed look-ups for the same name.
TEST_P(MemberNamesTest, EachLookUpAnswersOnlyItsOwnKind)
{
    struct Case {
        std::string name;
        std::uint32_t kind;
        bool object, parameter, attribute, abstraction;
    };
    for (const Case& c : {Case{"Child", NameEntry::Object, true, false, false, false},
                          Case{"Gain", NameEntry::Parameter, false, true, false, false},
                          Case{"Label", NameEntry::Attribute, false, false, true, false},
                          Case{"Eq", NameEntry::Abstraction, false, false, false, true},
                          Case{"Nothing", NameEntry::None, false, false, false, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names.find(c.name).getKind(), c.kind);
        EXPECT_EQ(names.contains(c.name), c.kind != NameEntry::None);
        EXPECT_EQ(names.findObject(c.name), c.object ? child.get() : nullptr);
        EXPECT_EQ(names.findParameter(c.name), c.parameter ? gain : nullptr);
        EXPECT_EQ(names.findAttribute(c.name), c.attribute ? &label : nullptr);
        EXPECT_EQ(names.findAbstraction(c.name), c.abstraction ? &block : nullptr);
    }
}

TEST_P(MemberNamesTest, ARenamedParameterLeavesEveryOldNameAndNeverTakesAnothersName)
{
    names.enter("Volume", NameEntry(gain)); // a second name of the same parameter
    // Renaming works from the parameter, not from one old name, so both Gain and Volume disappear
    // and Level is the only name left.
    names.renameParameter(gain, "Level");
    EXPECT_EQ(names.findParameter("Level"), gain);
    EXPECT_FALSE(names.contains("Gain"));
    EXPECT_FALSE(names.contains("Volume"));

    // Child is already taken by an object. The parameter still loses Level, and since it does not
    // get the new name it is left without any.
    names.renameParameter(gain, "Child");
    EXPECT_FALSE(names.contains("Level"));
    EXPECT_EQ(names.findObject("Child"), child.get()); // the child keeps its name

    // It has to be entered again before forgetParameter has something to remove; the attribute's
    // name must survive that.
    names.enter("Gain", NameEntry(gain));
    names.forgetParameter(gain);
    EXPECT_FALSE(names.contains("Gain"));
    EXPECT_TRUE(names.contains("Label"));
}

TEST_P(MemberNamesTest, AnObjectsNameGoesOnlyWhenItStandsForThatObject)
{
    auto other = makeObject(4, "Other");
    // Both the name and the object have to match. The first call has the right name with the wrong
    // object, the second a name that stands for a parameter, so neither removes anything.
    names.eraseObject("Child", other.get());
    names.eraseObject("Gain", child.get());
    EXPECT_EQ(names.findObject("Child"), child.get());
    EXPECT_EQ(names.findParameter("Gain"), gain);
    names.eraseObject("Child", child.get());
    EXPECT_FALSE(names.contains("Child"));

    // Unlike renameParameter, enter does not spare the present holder: Gain changes from a
    // parameter to an object. The plain erase after it asks for no kind or object.
    names.enter("Gain", NameEntry(other.get())); // entering replaces
    EXPECT_EQ(names.findObject("Gain"), other.get());
    names.erase("Gain");
    names.clear();
    EXPECT_FALSE(names.contains("Label"));
}

TEST_P(MemberNamesTest, AnEntryOverANameItHasKeepsTheNamesShared)
{
    auto other = makeObject(4, "Other");
    // Only the entry behind the name changes, not the list of names, so an index that shares its
    // names can go on sharing them.
    names.enter("Child", NameEntry(other.get()));
    EXPECT_EQ(names.findObject("Child"), other.get());
    EXPECT_EQ(names.sharesNames(), GetParam());
    // Three removals that match nothing: an unknown name, a name that now stands for another
    // object, and a null parameter. None may cost the index its shared names.
    names.erase("Nothing");
    names.eraseObject("Child", child.get());
    names.forgetParameter(nullptr);
    EXPECT_EQ(names.sharesNames(), GetParam());
    // A name that is not in the list ends the sharing, because the list also serves the twin. The
    // index goes on with five names of its own, while the twin keeps its four.
    names.enter("Fresh", NameEntry(other.get()));
    EXPECT_FALSE(names.sharesNames());
    EXPECT_EQ(names.listNames(), (MemberNames::Names{"Eq", "Gain", "Child", "Fresh", "Label"}));
    EXPECT_EQ(names.findParameter("Gain"), gain);
}

TEST_P(MemberNamesTest, OnlyTheSameNamesInTheSameOrderAreShared)
{
    using Names = MemberNames::Names;
    // The offered lists are one name too short, one too long, and equal in length but different in
    // the last name. A refusal must leave names and entries as they were.
    for (const Names& offered : {Names{"Eq", "Gain", "Child"}, Names{"Eq", "Gain", "Child", "Label", "More"},
                                 Names{"Eq", "Gain", "Child", "Other"}}) {
        EXPECT_FALSE(names.shareNames(std::make_shared<const Names>(offered)));
        EXPECT_EQ(names.listNames(), (Names{"Eq", "Gain", "Child", "Label"}));
        EXPECT_EQ(names.findAttribute("Label"), &label);
    }
    EXPECT_FALSE(names.shareNames(nullptr));
    // The list is a new object with equal contents, so it is the names that are compared and not
    // the pointers. The entries keep their places because the order is the same.
    EXPECT_TRUE(names.shareNames(std::make_shared<const Names>(Names{"Eq", "Gain", "Child", "Label"})));
    EXPECT_EQ(names.findObject("Child"), child.get());
    EXPECT_EQ(names.findParameter("Gain"), gain);
    EXPECT_EQ(names.findAbstraction("Eq"), &block);
}

// Bool() runs each test twice, first with names of its own and then with names shared with the
// twin.
INSTANTIATE_TEST_SUITE_P(OwnAndSharedNames, MemberNamesTest, ::testing::Bool());

// An empty index filled on the names another index of the same record holds.
class MemberNamesFillingTest : public MemberNamesTest {
protected:
    // Written in the index's own order, shorter names first, since positions in this list are what
    // enterNear returns.
    const std::shared_ptr<const MemberNames::Names> known =
        std::make_shared<const MemberNames::Names>(MemberNames::Names{"Eq", "Gain", "Child", "Label"});
    MemberNames filled;
};

// Follows a filling from start to finish: the index is given the names first and their entries one
// by one, and it ends up sharing the list only if none is left open.
TEST_P(MemberNamesFillingTest, AllNamesEnteredKeepThemShared)
{
    ASSERT_TRUE(filled.startFilling(known));
    // Not yet entered: absent, whatever the names it was given.
    EXPECT_FALSE(filled.contains("Gain"));
    EXPECT_EQ(filled.findParameter("Gain"), nullptr);
    // Erasing a name that has no entry yet does nothing: the filling goes on and can still end
    // with shared names.
    filled.erase("Gain");
    filled.enter("Child", NameEntry(child.get()));
    filled.enter("Gain", NameEntry(gain));
    EXPECT_TRUE(filled.contains("Gain"));
    // Halfway through only the entered names are listed, in the index's order and not in the order
    // of entering: Gain before Child.
    EXPECT_EQ(filled.listNames(), (MemberNames::Names{"Gain", "Child"}));
    filled.enter("Label", NameEntry(&label));
    filled.enter("Eq", NameEntry(&block));
    filled.finishFilling();
    EXPECT_TRUE(filled.sharesNames());
    EXPECT_TRUE(filled.shareNames(known));
    EXPECT_EQ(filled.listNames(), *known);
    EXPECT_EQ(filled.findObject("Child"), child.get());
    EXPECT_EQ(filled.findParameter("Gain"), gain);
    EXPECT_EQ(filled.findAttribute("Label"), &label);
    EXPECT_EQ(filled.findAbstraction("Eq"), &block);
    // Only an empty index is filled.
    EXPECT_FALSE(names.startFilling(known));
    EXPECT_FALSE(filled.startFilling(known));
}

TEST_P(MemberNamesFillingTest, ANameNotEnteredOrANewOneLeavesOnlyTheEnteredOnes)
{
    // A name missing at the end.
    ASSERT_TRUE(filled.startFilling(known));
    filled.enter("Gain", NameEntry(gain));
    filled.enter("Eq", NameEntry(&block));
    // Child and Label are still open here, so finishing drops them and the index keeps just Eq and
    // Gain as its own names. The known list no longer matches and is refused afterwards.
    filled.finishFilling();
    EXPECT_FALSE(filled.sharesNames());
    EXPECT_EQ(filled.listNames(), (MemberNames::Names{"Eq", "Gain"}));
    EXPECT_FALSE(filled.contains("Child"));
    EXPECT_FALSE(filled.shareNames(known));

    // A name the record did not have, on the way.
    MemberNames other;
    ASSERT_TRUE(other.startFilling(known));
    other.enter("Child", NameEntry(child.get()));
    other.enter("Fresh", NameEntry(&label));
    // The sharing ends as soon as the unknown name is entered, before finishFilling. Later entries
    // go to the index's own names, and finishing then changes nothing about them.
    EXPECT_FALSE(other.sharesNames());
    other.enter("Gain", NameEntry(gain));
    other.finishFilling();
    EXPECT_EQ(other.listNames(), (MemberNames::Names{"Gain", "Child", "Fresh"}));
    EXPECT_EQ(other.findObject("Child"), child.get());
    EXPECT_EQ(other.findAttribute("Fresh"), &label);
    EXPECT_EQ(other.findParameter("Gain"), gain);
    EXPECT_FALSE(other.contains("Label"));
}

TEST_P(MemberNamesFillingTest, ANameEnteredNearAPositionGoesToItsOwnWhateverTheHint)
{
    // The hint right, another name's, past the end, none: the name lands at its own place.
    for (const std::size_t hint : {std::size_t{1}, std::size_t{3}, std::size_t{4}, MemberNames::NoPosition}) {
        SCOPED_TRACE(hint);
        MemberNames near;
        ASSERT_TRUE(near.startFilling(known));
        // The result is the place of the name in the known list, Eq 0, Gain 1, Child 2, Label 3,
        // and does not depend on the hint. For Gain the hint 1 is right, 3 belongs to Label and 4
        // is past the end.
        EXPECT_EQ(near.enterNear(hint, "Gain", NameEntry(gain)), 1u);
        EXPECT_EQ(near.enterNear(hint, "Eq", NameEntry(&block)), 0u);
        EXPECT_EQ(near.enterNear(hint, "Child", NameEntry(child.get())), 2u);
        EXPECT_EQ(near.enterNear(hint, "Label", NameEntry(&label)), 3u);
        near.finishFilling();
        EXPECT_TRUE(near.sharesNames());
        EXPECT_EQ(near.findParameter("Gain"), gain);
        EXPECT_EQ(near.findAbstraction("Eq"), &block);
        EXPECT_EQ(near.findObject("Child"), child.get());
        EXPECT_EQ(near.findAttribute("Label"), &label);

        // A name the record did not have: the index takes its names back, the name among them.
        MemberNames fresh;
        ASSERT_TRUE(fresh.startFilling(known));
        EXPECT_EQ(fresh.enterNear(hint, "Gain", NameEntry(gain)), 1u);
        EXPECT_EQ(fresh.enterNear(hint, "Fresh", NameEntry(&label)), MemberNames::NoPosition);
        EXPECT_FALSE(fresh.sharesNames());
        // Child is in the known list, but this index has left that list, so even a known name no
        // longer has a position to report. The entry itself is still made.
        EXPECT_EQ(fresh.enterNear(1, "Child", NameEntry(child.get())), MemberNames::NoPosition);
        EXPECT_EQ(fresh.listNames(), (MemberNames::Names{"Gain", "Child", "Fresh"}));
        EXPECT_EQ(fresh.findParameter("Gain"), gain);
        EXPECT_EQ(fresh.findAttribute("Fresh"), &label);
        EXPECT_EQ(fresh.findObject("Child"), child.get());
    }
}

// A derived fixture forms a suite of its own, and its TEST_P tests run only through an
// instantiation of that suite. The parameter decides how the inherited index starts, not the one
// being filled.
INSTANTIATE_TEST_SUITE_P(OwnAndSharedNames, MemberNamesFillingTest, ::testing::Bool());

} // namespace
} // namespace ModelObjectTest
