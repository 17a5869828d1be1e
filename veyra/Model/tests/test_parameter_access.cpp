// Reads and writes of a parameter through its owner: the order of the owner's hooks, the
// access checks, enforcement, and what happens when nothing changes.
#include "parameter_test_support.h"

#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ParameterTest {
namespace {

using Calls = std::vector<std::string>;

// An int parameter 0..100, default 10, no step, on the plain number law, with its owner.
class IntParameterTest : public ::testing::Test {
protected:
    void SetUp() override { rebuild(DefinitionSpec{"tavrin.common.number"}); }

    // Starts a test over with another definition. The limits 0 to 100, the default 10 and the step
    // 0 stay the same whatever the spec says.
    void rebuild(const DefinitionSpec& spec)
    {
        // The parameter has to go before the definition it was built on is replaced by the next
        // line, since a parameter without an override keeps reading its limits from there.
        parameter.reset();
        definition = makeDefinition<int>(&owner, spec, 0, 100, 10, 0);
        parameter = makeParameter(*definition);
        // Building a parameter is recorded by the owner too, so the log is emptied to let each
        // test see only its own calls.
        owner.calls.clear();
    }

    // Declared first and so destroyed last: the definition is given this owner's address, and the
    // parameter is built on the definition.
    RecordingOwner owner;
    std::unique_ptr<TestDefinition<int>> definition;
    std::unique_ptr<Parameter<int>> parameter;
};

// A second parameter is built on the same definition, so the log holds the calls of construction
// alone. The default goes through the rights check and the store hook but sends no
// parameterChanged.
TEST_F(IntParameterTest, BuildingSetsTheDefaultWithoutAskingOrTellingTheOwner)
{
    owner.calls.clear();
    auto built = makeParameter(*definition);
    EXPECT_EQ(built->peekValue(), 10);
    EXPECT_EQ(built->getOverride(), nullptr);
    EXPECT_EQ(built->getFlags(false), ParameterFlags::Default);
    EXPECT_TRUE(built->isEnabled());
    EXPECT_TRUE(built->usesMinOut());
    EXPECT_TRUE(built->usesMaxOut());
    // The library's own caller passes the access check; no hook sees the first value.
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "interceptParameterStore 10 same"}));
}

// The value can be followed through the log: 40 reaches the pre-set hook, which turns it into 500,
// the limits cut that to 100, and the store hook sees 100 as a change from 10.
TEST_F(IntParameterTest, SetRunsAccessPreSetHookClampStoreHookAndNoticeInThatOrder)
{
    // A marker of 1 makes the owner enforce, which is what lets the pre-set hook run; with 0 the
    // hook is skipped.
    owner.setMarker(1);
    owner.setReplacement = AnyValue(500); // the pre-set hook's value is clamped after it
    parameter->setValue(40, userCaller(), true, false);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "beforeParameterSet 40", "interceptParameterStore 100 changed",
                                  "parameterChanged changed"}));
    EXPECT_EQ(parameter->peekValue(), 100);
}

// The last word of the notice tells a listener whether the value moved. Setting 10 over 10 still
// sends the notice, marked as the same.
TEST_F(IntParameterTest, SettingTheStoredValueReportsNoChangeButStillNotifies)
{
    parameter->setValue(10, userCaller(), true, false);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "interceptParameterStore 10 same", "parameterChanged same"}));
}

// The request of 250 differs from the stored 100, but it is cut to 100 before the comparison and
// so counts as no change.
TEST_F(IntParameterTest, ChangeIsJudgedOnTheClampedValue)
{
    parameter->setValue(100, internalCaller, true, false);
    owner.calls.clear();
    parameter->setValue(250, internalCaller, true, false);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "interceptParameterStore 100 same", "parameterChanged same"}));
}

// The third argument of setValue asks for notices. Without it the pre-set hook is skipped as well,
// even though the marker is set, while the rights check and the store hook still run.
TEST_F(IntParameterTest, WithoutNotifyOnlyTheStoreHookRuns)
{
    owner.setMarker(1);
    parameter->setValue(20, userCaller(), false, false);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "interceptParameterStore 20 changed"}));
    EXPECT_EQ(parameter->peekValue(), 20);
}

TEST_F(IntParameterTest, PreSetHookRunsOnlyUnderEnforcementAndNeverForSensors)
{
    parameter->setValue(20, userCaller(), true, false); // marker clear
    // The store hook comes directly after the rights check, which shows that no pre-set hook ran
    // in between.
    EXPECT_EQ(owner.calls[1], "interceptParameterStore 20 changed");

    // A sensor skips the pre-set hook even with the marker set, though its store hook and notice
    // run as usual.
    rebuild(DefinitionSpec{"tavrin.common.number", ParameterFlags::Default | ParameterFlags::Sensor});
    owner.setMarker(1);
    parameter->setValue(30, userCaller(), true, false);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "interceptParameterStore 30 changed", "parameterChanged changed"}));
}

TEST_F(IntParameterTest, EnforcementIgnoresUnforcedSetsOfReadOnlyConstAndDisabledParameters)
{
    struct Case {
        const char* what;
        std::uint32_t flags;
        std::uint32_t stateFlags;
    };
    // The disabled case keeps both limit flags and leaves out the enabled one, so the limits still
    // apply when the value is forced.
    const Case cases[] = {
        {"read-only", ParameterFlags::Default | ParameterFlags::ReadOnly, ParameterStateFlags::Default},
        {"const", ParameterFlags::Default | ParameterFlags::Const, ParameterStateFlags::Default},
        {"disabled", ParameterFlags::Default, ParameterStateFlags::UseMinOut | ParameterStateFlags::UseMaxOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rebuild(DefinitionSpec{"tavrin.common.number", c.flags, c.stateFlags});
        owner.setMarker(1);
        parameter->setValue(50, userCaller(), true, false);
        // The write is dropped without an exception: the caller passes the rights check, then
        // nothing is stored and no one is notified.
        EXPECT_EQ(owner.calls, (Calls{"hasRights 2"}));
        EXPECT_EQ(parameter->peekValue(), 10);

        owner.calls.clear();
        parameter->setValue(50, userCaller(), true, true); // forced: a device value
        EXPECT_EQ(parameter->peekValue(), 50);
        EXPECT_EQ(owner.calls.back(), "parameterChanged changed");

        // Without enforcement even the unforced write gets through, so the same three kinds of
        // parameter accept 60.
        owner.setMarker(0); // a preset recall: not enforcing
        parameter->setValue(60, userCaller(), true, false);
        EXPECT_EQ(parameter->peekValue(), 60);
        owner.setMarker(0);
    }
}

// Forcing gets a write past the read-only, const and disabled checks but not past the rights
// check, which comes first and throws before any hook runs.
TEST_F(IntParameterTest, RefusedWriteThrowsEvenWhenForced)
{
    owner.granted = ModelObject::ReadRight;
    for (bool force : {false, true}) {
        owner.calls.clear();
        try {
            parameter->setValue(50, userCaller(), true, force);
            FAIL() << "no exception";
        } catch (const SecurityException& e) {
            EXPECT_STREQ(e.what(), "Security exception : user cannot set sv");
        }
        EXPECT_EQ(owner.calls, (Calls{"hasRights 2"}));
        EXPECT_EQ(parameter->peekValue(), 10);
    }
}

// The hook hands back a double for an int parameter. The set fails between the pre-set hook and
// the store hook, so the old value stays in place.
TEST_F(IntParameterTest, PreSetHookThatChangesTheTypeFailsTheSet)
{
    owner.setMarker(1);
    owner.setReplacement = AnyValue(2.5);
    EXPECT_THROW(parameter->setValue(50, userCaller(), true, false), AnyValueTypeException);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "beforeParameterSet 50"}));
    EXPECT_EQ(parameter->peekValue(), 10);
}

// Where setValue lets the AnyValueTypeException through, setAnyValue reports the same failure as a
// BadParameterTypeException that names the parameter. A parameter that was given no name appears
// as member5.
TEST_F(IntParameterTest, TaggedSetsReportATypeChangingHookAsAWrongTypeForTheParameter)
{
    owner.setMarker(1);
    owner.setReplacement = AnyValue(2.5);
    // Both ways in: a value of the parameter's type, and one that arrives through its text.
    for (const AnyValue& given : {AnyValue(50), AnyValue(MString("60"))}) {
        SCOPED_TRACE(given.toString());
        try {
            parameter->setAnyValue(given, userCaller(), true, false);
            FAIL() << "no exception";
        } catch (const BadParameterTypeException& e) {
            EXPECT_STREQ(e.what(), "Parameter type missmatch. Parameter name = member5");
        }
        EXPECT_EQ(parameter->peekValue(), 10);
    }
    parameter->setName("Level");
    EXPECT_THROW(
        {
            try {
                parameter->setAnyValue(AnyValue(50), userCaller(), true, false);
            } catch (const BadParameterTypeException& e) {
                EXPECT_STREQ(e.what(), "Parameter type missmatch. Parameter name = Level");
                // Thrown on so that the outer check sees it. The inner handler checks only the
                // message and would pass unnoticed if nothing were thrown.
                throw;
            }
        },
        BadParameterTypeException);
    EXPECT_EQ(parameter->peekValue(), 10);
}

// When the store hook takes the value, the parameter does not store it. The hook is told that 70
// is a change, but its own answer decides what the notice says, here that nothing changed.
TEST_F(IntParameterTest, StoreHookThatTakesTheValueKeepsTheOldOneAndDecidesTheChangeFlag)
{
    owner.intercept = true;
    owner.interceptChanged = false;
    parameter->setValue(70, userCaller(), true, false);
    EXPECT_EQ(parameter->peekValue(), 10);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "interceptParameterStore 70 changed", "parameterChanged same"}));
}

// The second argument of getValue controls only beforeParameterRead; onParameterRead runs either
// way.
TEST_F(IntParameterTest, ReadChecksWriteOnlyThenRightsThenRunsReadHooks)
{
    EXPECT_EQ(parameter->getValue(userCaller(), true, false), 10);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 1", "beforeParameterRead 5", "onParameterRead 10"}));

    owner.calls.clear();
    parameter->getValue(userCaller(), false, false);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 1", "onParameterRead 10"}));

    // Rights are separate: being allowed to write does not include being allowed to read.
    owner.granted = ModelObject::WriteRight;
    try {
        parameter->getValue(userCaller(), true, false);
        FAIL() << "no exception";
    } catch (const SecurityException& e) {
        EXPECT_STREQ(e.what(), "Security exception : user cannot read parameter");
    }
}

// The third argument of getValue is what lets a write-only value be read. Being the library's own
// caller is not enough, although that caller passes the rights check.
TEST_F(IntParameterTest, WriteOnlyRefusesEvenTheLibraryUnlessItAsksToIgnoreIt)
{
    rebuild(DefinitionSpec{"tavrin.common.number", ParameterFlags::Default | ParameterFlags::WriteOnly});
    EXPECT_THROW(parameter->getValue(internalCaller, false, false), SecurityException);
    EXPECT_TRUE(owner.calls.empty()); // refused before the owner is asked
    EXPECT_EQ(parameter->getValue(internalCaller, false, true), 10);
    // Operations that read first fail the same way.
    EXPECT_THROW(parameter->step(1, internalCaller, true, false), SecurityException);
    EXPECT_THROW(parameter->offsetNumeric(1.0, internalCaller, true, false), SecurityException);
    EXPECT_THROW(parameter->isDefault(), SecurityException);
}

// A replacement from the read hook goes to the caller and is not stored. The text 33 is refused,
// since a replacement is not converted to the parameter's type.
TEST_F(IntParameterTest, ReadHookMayReplaceTheValueButNotItsType)
{
    owner.readReplacement = AnyValue(33);
    EXPECT_EQ(parameter->getValue(userCaller(), true, false), 33);
    EXPECT_EQ(parameter->peekValue(), 10);
    owner.readReplacement = AnyValue(MString("33"));
    EXPECT_THROW(parameter->getValue(userCaller(), true, false), AnyValueTypeException);
}

// Here the hook comes after the limits, the reverse of setValue: 250 is cut to 100 first and the
// hook sees 100. The result goes back through the candidate and the parameter keeps its 10.
TEST_F(IntParameterTest, PrepareConformsWithoutStoringAndHooksAfterTheLimits)
{
    owner.setMarker(1);
    int candidate = 250;
    parameter->prepareValue(candidate, userCaller());
    EXPECT_EQ(candidate, 100);
    EXPECT_EQ(parameter->peekValue(), 10);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 1", "beforeParameterSet 100"}));

    owner.setMarker(0);
    owner.calls.clear();
    candidate = -5;
    parameter->prepareValue(candidate, userCaller());
    EXPECT_EQ(candidate, 0);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 1"}));

    // Without rights the candidate comes back as it was, not even limited, and there is no
    // exception to tell the caller so.
    owner.granted = 0;
    candidate = 250;
    parameter->prepareValue(candidate, userCaller());
    EXPECT_EQ(candidate, 250);
}

// A value of the wrong type is left untouched when it is refused. For the normalised form, 400 is
// first cut to 100, the top of the range, which gives 1.0 without being stored.
TEST_F(IntParameterTest, PreparedValuesOfAnotherTypeNameTheParameter)
{
    AnyValue wrong(1.5f);
    try {
        parameter->prepareAnyValue(wrong, userCaller());
        FAIL() << "no exception";
    } catch (const BadParameterTypeException& e) {
        EXPECT_STREQ(e.what(), "Parameter type missmatch. Parameter name = member5");
    }
    EXPECT_EQ(wrong.get<float>(), 1.5f);
    EXPECT_DOUBLE_EQ(parameter->toPreparedNormalised(AnyValue(400), userCaller()), 1.0);
    EXPECT_EQ(parameter->peekValue(), 10);
}

TEST_F(IntParameterTest, NewLimitsRevalidateTheValueOnceAndTheDefaultDoesNot)
{
    parameter->setValue(80, internalCaller, false, false);
    owner.calls.clear();
    // The stored 80 is read through the read hooks, found above the new maximum and set again as
    // 50, with a single store and a single notice.
    parameter->setMax(50);
    EXPECT_EQ(parameter->peekValue(), 50);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 1", "beforeParameterRead 5", "onParameterRead 80", "hasRights 2",
                                  "interceptParameterStore 50 changed", "parameterChanged changed"}));

    owner.calls.clear();
    parameter->setMin(20); // 50 stays within: read, nothing set
    EXPECT_EQ(owner.calls, (Calls{"hasRights 1", "beforeParameterRead 5", "onParameterRead 50"}));

    // A new default neither reads nor sets the value, so the owner hears nothing.
    owner.calls.clear();
    parameter->setDefault(30);
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(parameter->peekValue(), 50);
    EXPECT_EQ(parameter->getDefault(), 30);
}

// Setting a limit on one parameter gives it an override that holds all the definition's limits as
// they were, so the definition's later maximum of 60 does not reach it. The sibling has no
// override yet and follows the definition.
TEST_F(IntParameterTest, AnOverrideFreezesTheDefinitionForThatParameterOnly)
{
    auto sibling = makeParameter(*definition);
    parameter->setMin(5);
    EXPECT_EQ(parameter->getMax(), 100);
    definition->setMax(60);
    EXPECT_EQ(parameter->getMax(), 100);
    EXPECT_EQ(sibling->getMax(), 60);

    // setFlags on a parameter without override creates one from the definition.
    sibling->setFlags(ParameterFlags::ReadOnly, false);
    ASSERT_NE(sibling->getOverride(), nullptr);
    // The override is made from the definition as it is now, so it starts with the maximum of 60
    // and not the original 100.
    EXPECT_EQ(sibling->getOverride()->max, 60);
    EXPECT_TRUE(sibling->isReadOnly());
    EXPECT_FALSE(sibling->isStoredInPresets());
}

TEST(ParameterTypes, ChangeTestFollowsEachTypesEquality)
{
    RecordingOwner owner;
    auto floats = makeDefinition<float>(&owner, {"tavrin.common.float"}, -10.0f, 10.0f, 0.0f, 0.0f);
    auto floatParameter = makeParameter(*floats);
    floatParameter->setValue(0.0f, internalCaller, false, false);
    owner.calls.clear();
    // Negative zero compares equal to zero, so the notice reports no change.
    floatParameter->setValue(-0.0f, internalCaller, true, false); // equal as numbers
    EXPECT_EQ(owner.calls.back(), "parameterChanged same");
    // A NaN, which equals nothing, is no value at all: refused, nobody told.
    owner.calls.clear();
    floatParameter->setValue(std::numeric_limits<float>::quiet_NaN(), internalCaller, true, false);
    EXPECT_EQ(floatParameter->peekValue(), 0.0f);
    EXPECT_EQ(std::count(owner.calls.begin(), owner.calls.end(), "parameterChanged changed"), 0);

    auto lists = makeDefinition<MDString>(&owner, {"dstring"}, {}, {}, {"a"}, {});
    auto listParameter = makeParameter(*lists);
    owner.calls.clear();
    // Lists are compared by content: a new list with the same single entry is no change, one more
    // entry is.
    listParameter->setValue({"a"}, internalCaller, true, false);
    listParameter->setValue({"a", "b"}, internalCaller, true, false);
    EXPECT_EQ(owner.calls, (Calls{"hasRights 2", "interceptParameterStore a same", "parameterChanged same",
                                  "hasRights 2", "interceptParameterStore a|b changed", "parameterChanged changed"}));

    auto nulls = makeDefinition<MNull>(&owner, {"tavrin.common.null"}, {}, {}, {}, {});
    auto nullParameter = makeParameter(*nulls);
    owner.calls.clear();
    // One null equals another, so setting it can never be a change and the parameter is at its
    // default.
    nullParameter->setValue(MNull(), internalCaller, true, false);
    EXPECT_EQ(owner.calls.back(), "parameterChanged same");
    EXPECT_TRUE(nullParameter->isDefault());
}

// A parameter whose definition never met its object: nothing to ask, so only the library's
// own caller gets through, and nothing is run or told.
TEST(ParameterWithoutOwner, AdmitsOnlyTheLibraryAndNeverTouchesAnOwner)
{
    auto definition = makeDefinition<int>(nullptr, {"tavrin.common.number"}, 0, 100, 10, 0);
    // Output is captured before the parameter is built, because the missing owner is noted there
    // and the last check looks for that note.
    testing::internal::CaptureStdout();
    auto parameter = makeParameter(*definition);
    EXPECT_EQ(parameter->getOwner(), nullptr);

    parameter->setValue(500, internalCaller, true, false);
    EXPECT_EQ(parameter->getValue(internalCaller, true, false), 100); // clamped, stored
    try {
        // Forced on purpose: with no owner to ask, the user is refused even then.
        parameter->setValue(5, userCaller(), true, true);
        FAIL() << "no exception";
    } catch (const SecurityException& e) {
        EXPECT_STREQ(e.what(), "Security exception : user cannot set sv");
    }
    try {
        parameter->getValue(userCaller(), true, false);
        FAIL() << "no exception";
    } catch (const SecurityException& e) {
        EXPECT_STREQ(e.what(), "Security exception : user cannot read parameter");
    }
    // Preparing a value fails quietly here as well: 500 stays 500 instead of being cut to 100.
    int candidate = 500;
    parameter->prepareValue(candidate, userCaller());
    EXPECT_EQ(candidate, 500);
    parameter->setEnabled(false, userCaller());
    EXPECT_FALSE(parameter->isEnabled());
    // The stored 100 is still brought down to the new maximum, although there is no owner and the
    // parameter has just been disabled.
    parameter->setMax(50);
    EXPECT_EQ(parameter->peekValue(), 50);
    // Questions that would go to the owner get neutral answers: the definition's own flags, no
    // update requested, the bare root path and object id 0.
    EXPECT_EQ(parameter->getFlags(true), ParameterFlags::Default);
    EXPECT_FALSE(parameter->requestUpdate());
    EXPECT_EQ(parameter->getPath(), "/");
    EXPECT_EQ(parameter->getAddress().objectId, 0);
    const std::string noted = testing::internal::GetCapturedStdout();
    EXPECT_NE(noted.find("OwnerNotSetException"), std::string::npos);
}

} // namespace
} // namespace ParameterTest
