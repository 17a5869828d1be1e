// A parameter's numbers, positions, steps and texts, converted by laws of the common table.
#include "parameter_test_support.h"

#include "definitions/modelconstants.h"
#include "laws/controllawstringformat.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ParameterTest {
namespace {

// The baseline of the text tests: under it a value text may stand in for the number, as textOf(1,
// plainFormat()) giving "B" shows. Tests that want other behaviour add flags to a copy.
ControlLawStringFormat plainFormat()
{
    return ControlLawStringFormat(6, StringFormat::TrimZeros, Auto, 0);
}

// ORs the flags into a fresh plain format, so what the constructor set stays and no test sees
// another's change.
ControlLawStringFormat withFlags(std::uint32_t flags)
{
    ControlLawStringFormat format = plainFormat();
    format.flags |= flags;
    return format;
}

// The index is the number cut toward zero to a signed 64-bit integer, of which the low 32 bits are
// kept. A negative whole number thus wraps to a huge index that a short list of texts doesn't
// reach, while -0.7 becomes 0 and picks the first text.
TEST(ValueTextIndex, TruncatesToSixtyFourBitsAndKeepsTheLowThirtyTwo)
{
    struct Case {
        double number;
        std::uint32_t index;
    };
    // 2^32 + 3 loses its high half and leaves 3; -1 is all ones, so its low half is 4294967295;
    // -2^63 has only the top bit set and leaves 0. NaN and 1e300 don't fit in 64 bits, where a
    // bare C++ cast is undefined, so their 0 is a rule of its own that such a cast doesn't
    // guarantee.
    const Case cases[] = {
        {0.0, 0},
        {1.9, 1},
        {-0.7, 0},
        {-1.0, 4294967295u},
        {4294967296.0 + 3.0, 3},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, 0},
        {-9223372036854775808.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueTextIndex(c.number), c.index) << c.number;
}

// An int parameter -10..10 on the plain number law whose definition names 0 and 1.
class ValueTextTest : public ::testing::Test {
protected:
    // Runs anew for each test, so a value or an override set by one never reaches the next. The
    // step is 0, so integers within the range stay as they are set.
    void SetUp() override
    {
        definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, -10, 10, 0, 0);
        definition->recordValueTexts({"A", "B"});
        parameter = makeParameter(*definition);
    }

    // Stores the value first and then reads its text, so the answer is that of the parameter's
    // current value, unlike toText, which is given a value.
    std::string textOf(int value, const ControlLawStringFormat& format)
    {
        parameter->setValue(value, internalCaller, false, false);
        return parameter->getText(internalCaller, format, false, false);
    }

    // The order of these members matters: they are destroyed in reverse, so the parameter goes
    // before the definition it was made from, and the definition before the owner whose address it
    // was given.
    RecordingOwner owner;
    std::unique_ptr<TestDefinition<int>> definition;
    std::unique_ptr<Parameter<int>> parameter;
};

// The index is looked up in {"A", "B"}: 0 and 1 are found, 5 lies past the end and falls back to
// the law's number. NoValueLabels skips the lookup, so 1 prints as a number although it has a
// text.
TEST_F(ValueTextTest, TextsNameValuesByIndexAndTheLawNamesTheRest)
{
    EXPECT_EQ(textOf(1, plainFormat()), "B");
    EXPECT_EQ(textOf(0, plainFormat()), "A");
    EXPECT_EQ(textOf(1, withFlags(ControlLawStringFormat::NoValueLabels)), "1");
    EXPECT_EQ(textOf(5, plainFormat()), "5");
    EXPECT_EQ(textOf(-1, plainFormat()), "-1"); // index 4294967295: no text
}

// Reading reverses the lookup: input equal to an entry gives that entry's position as the value,
// and other input goes to the law's parser. The match is case sensitive, so "b" doesn't give 1.
TEST_F(ValueTextTest, TextsReadBackAsTheirIndexAndOnlyWhenSpelledExactly)
{
    // The type is asserted before the value is taken, so a wrong type ends the test here.
    const AnyValue b = parameter->fromText("B");
    ASSERT_EQ(b.getType(), valueTypeCode<int>);
    EXPECT_EQ(b.get<int>(), 1);
    EXPECT_EQ(parameter->fromText("b").get<int>(), 0); // the law's reading of "b"
    EXPECT_EQ(parameter->fromText("7").get<int>(), 7);

    parameter->setText("B", internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), 1);
    parameter->setText("-4", internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), -4);
}

// The parameter stays at its default 0 here, so "B" for a given 1 shows that the index comes from
// the argument and not from the current value.
TEST_F(ValueTextTest, GivenValuesTakeTheirIndexFromThemselves)
{
    EXPECT_EQ(parameter->toText(AnyValue(1), plainFormat()), "B");
    EXPECT_EQ(parameter->toText(AnyValue(3), plainFormat()), "3");
    // Another type than the law's: neutral answers, no exception.
    EXPECT_EQ(parameter->toText(AnyValue(1.0), plainFormat()), "");
    EXPECT_EQ(parameter->toNumeric(AnyValue(1.0)), 0.0);
    EXPECT_EQ(parameter->toNormalised(AnyValue(1.0)), 0.0);
    // The position is the share of the range that lies below the value: (5 + 10) / (10 + 10) =
    // 0.75.
    EXPECT_DOUBLE_EQ(parameter->toNormalised(AnyValue(5)), 0.75);
    EXPECT_DOUBLE_EQ(parameter->toNumeric(AnyValue(-3)), -3.0);
}

// A list equal to the definition's creates no override. A different one goes into the parameter's
// own override, and the definition's list stays as recorded.
TEST_F(ValueTextTest, OwnTextsReplaceTheDefinitionsOnlyWhenTheyDiffer)
{
    parameter->setValueTexts({"A", "B"});
    EXPECT_EQ(parameter->getOverride(), nullptr);
    parameter->setValueTexts({"Off", "Low", "High"});
    ASSERT_NE(parameter->getOverride(), nullptr);
    // Index 1 of the own list; the definition's list has no "Low", so a lookup there would find
    // nothing.
    parameter->setText("Low", internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), 1);
    parameter->setText("low", internalCaller, true, false); // no text matches: the law parses it
    EXPECT_EQ(parameter->peekValue(), 0);
    EXPECT_EQ(definition->getValueTexts(), (std::list<std::string>{"A", "B"}));
}

// 1.9 is cut to 1 before the lookup and not rounded to 2, so the text is "one".
TEST(ParameterTexts, FloatValueTextsUseTheTruncatedValue)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {"tavrin.common.float"}, 0.0f, 10.0f, 0.0f, 0.0f);
    definition->recordValueTexts({"zero", "one", "two"});
    auto parameter = makeParameter(*definition);
    parameter->setValue(1.9f, internalCaller, false, false);
    EXPECT_EQ(parameter->getText(internalCaller, plainFormat(), false, false), "one");
}

// The caller's format is used unless it carries UseDefinitionFormat, which selects the one stored
// in the definition. The default text format leads to the definition's as well.
TEST(ParameterTexts, TheDefinitionsFormatIsUsedOnlyWhenAskedFor)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {"tavrin.common.volts"}, -100.0f, 100.0f, 0.0f, 0.0f);
    definition->setStringFormat(ControlLawStringFormat(3, 0, Base, 0));
    auto parameter = makeParameter(*definition);
    parameter->setValue(1.23456f, internalCaller, false, false);

    const ControlLaw<float>& law = parameter->getControlLaw();
    // Takes the expected text straight from the law, with the definition's limits, so the test
    // checks which format reached the law and doesn't depend on how the law spells the number.
    const auto lawText = [&](const StringFormat& format) {
        return law.toString(1.23456f, -100.0f, 100.0f, true, true, format);
    };
    const ControlLawStringFormat caller(1, 0, Base, 0);
    // Differs from the caller's format in this one flag, so a different text can come only from
    // the flag.
    ControlLawStringFormat ownFormat = caller;
    ownFormat.flags |= ControlLawStringFormat::UseDefinitionFormat;

    EXPECT_EQ(parameter->getText(internalCaller, caller, false, false), lawText(caller));
    EXPECT_EQ(parameter->getText(internalCaller, ownFormat, false, false), lawText(definition->getStringFormat()));
    // Without this check the comparisons above could pass with either format, since both might
    // give the same text.
    EXPECT_NE(lawText(caller), lawText(definition->getStringFormat()));
    EXPECT_EQ(parameter->getText(internalCaller, defaultTextFormat(), false, false),
              lawText(definition->getStringFormat()));
}

// The recorded texts are passed over in both directions: "A" reads back as the string "A" and not
// as index 0. A position has no string to stand for, so the answer is the default.
TEST(ParameterTexts, TextValuesNeverConsultValueTexts)
{
    RecordingOwner owner;
    auto definition = makeDefinition<MString>(&owner, {"tavrin.common.string"}, "", "", "hello", "");
    definition->recordValueTexts({"A", "B"});
    auto parameter = makeParameter(*definition);
    EXPECT_EQ(parameter->getText(internalCaller, plainFormat(), false, false), "hello");
    EXPECT_EQ(parameter->fromText("A").get<MString>(), "A");
    EXPECT_EQ(parameter->fromNormalised(0.5).get<MString>(), "hello"); // the default
    parameter->setText("B", internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), "B");
}

// No texts are recorded on this definition, so the list comes from the law's labels. They work
// both ways: "On" is entry 1 and sets true, and true prints as "On".
TEST(ParameterTexts, SwitchLawLabelsStandInForValueTexts)
{
    RecordingOwner owner;
    auto definition = makeDefinition<bool>(&owner, {"tavrin.common.switch"}, false, true, false, false);
    auto parameter = makeParameter(*definition);
    EXPECT_EQ(parameter->getValueTexts(), (std::list<std::string>{"Off", "On"}));
    parameter->setText("On", internalCaller, true, false);
    EXPECT_TRUE(parameter->peekValue());
    EXPECT_EQ(parameter->getText(internalCaller, plainFormat(), false, false), "On");
    EXPECT_EQ(parameter->getAnyValue(internalCaller, false, false).get<bool>(), true);
}

// The text is parsed to a number and added to the current value: 4 + 3 = 7, then 7 + 9 = 16, which
// the set cuts to the maximum 10.
TEST(ParameterTexts, TextOffsetsAddTheParsedNumber)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 10, 4, 0);
    auto parameter = makeParameter(*definition);
    parameter->offsetByText("3", userCaller(), true, false);
    EXPECT_EQ(parameter->peekValue(), 7);
    parameter->offsetByText("9", userCaller(), true, false);
    EXPECT_EQ(parameter->peekValue(), 10); // limited by the set
}

TEST(ParameterValues, OtherTypesArriveThroughTheirText)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {"tavrin.common.float"}, -100.0f, 100.0f, 0.0f, 0.0f);
    auto parameter = makeParameter(*definition);
    parameter->setAnyValue(AnyValue(7), internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), 7.0f);
    parameter->setAnyValue(AnyValue(MString("2.5")), internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), 2.5f);
    parameter->setAnyValue(AnyValue(-1.25f), internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), -1.25f);
}

// checkValue corrects its argument in place and returns whether it had to. 3.26 / 0.5 = 6.52 goes
// to 7 steps, or 3.5; 10.3 is cut to the maximum and -2 raised to the minimum; 3.5 already lies on
// a step and reports no change.
TEST(ParameterValues, ClampAndSnapFollowTheStepFromZero)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {"tavrin.common.float"}, 0.0f, 10.0f, 0.0f, 0.5f);
    auto parameter = makeParameter(*definition);
    struct Case {
        float in;
        float out;
        bool changed;
    };
    for (const Case& c :
         {Case{10.3f, 10.0f, true}, Case{3.26f, 3.5f, true}, Case{3.5f, 3.5f, false}, Case{-2.0f, 0.0f, true}}) {
        float candidate = c.in;
        EXPECT_EQ(parameter->checkValue(candidate), c.changed) << c.in;
        EXPECT_EQ(candidate, c.out) << c.in;
    }
}

// Sets pass through the limits and the step, while the from functions only convert: setNumeric(42)
// stores 40, but fromNumeric(12) gives 12 although the step is 5.
TEST(ParameterValues, NumbersPositionsAndStepsGoThroughTheLawAndTheSet)
{
    RecordingOwner owner;
    auto definition = makeDefinition<int>(&owner, {"tavrin.common.number"}, 0, 100, 25, 5);
    auto parameter = makeParameter(*definition);
    EXPECT_DOUBLE_EQ(parameter->getNormalised(internalCaller, false, false), 0.25);
    EXPECT_DOUBLE_EQ(parameter->getNumeric(internalCaller, false, false), 25.0);

    parameter->setNormalised(0.5, internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), 50);
    parameter->offsetNormalised(1.0, internalCaller, true, false); // asks for 1.5: the law limits it
    EXPECT_EQ(parameter->peekValue(), 100);
    parameter->setNumeric(42.0, internalCaller, true, false); // snapped to the step
    EXPECT_EQ(parameter->peekValue(), 40);
    // 40 - 12 = 28, or 5.6 steps of 5, goes to the nearest step, 30.
    parameter->offsetNumeric(-12.0, internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), 30);

    owner.calls.clear();
    parameter->step(2, userCaller(), true, false);
    EXPECT_EQ(parameter->peekValue(), 40);
    parameter->step(0, userCaller(), true, false); // sets the same value again, and says so
    EXPECT_EQ(owner.calls.back(), "parameterChanged same");
    // 40 - 100 * 5 = -460 is stopped at the minimum; a step too far is limited and not refused.
    parameter->step(-100, userCaller(), true, false);
    EXPECT_EQ(parameter->peekValue(), 0);

    EXPECT_EQ(parameter->fromNumeric(12.0).get<int>(), 12);
    EXPECT_EQ(parameter->fromNormalised(0.1).get<int>(), 10);
}

// This law has a value outside the range, -1000, named "-inf", below the minimum -100. It has none
// at the top, so the highest value is the plain maximum and isAtMaxOut is false.
TEST(ParameterValues, OutValuesOfThePowerGainLaw)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {"tavrin.common.powergain"}, -100.0f, 10.0f, 0.0f, 0.0f);
    auto parameter = makeParameter(*definition);
    EXPECT_EQ(parameter->getMinOutValue().kind, 1);
    EXPECT_EQ(parameter->getMinOutValue().name, "-inf");
    EXPECT_EQ(parameter->getMaxOutValue().kind, 0);
    EXPECT_EQ(parameter->getLowestValue(), -1000.0f);
    EXPECT_EQ(parameter->getHighestValue(), 10.0f);
    EXPECT_FALSE(parameter->isAtMinOut());
    EXPECT_FALSE(parameter->isAtMaxOut());

    // -200 is below the minimum, and with the start-up state flags the set goes on to the out
    // value and doesn't stop at -100.
    parameter->setValue(-200.0f, internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), -1000.0f);
    EXPECT_TRUE(parameter->isAtMinOut());
    EXPECT_EQ(parameter->getText(internalCaller, plainFormat(), false, false), "-inf");
    EXPECT_DOUBLE_EQ(parameter->getNormalised(internalCaller, false, false), 0.0);
    EXPECT_EQ(parameter->fromText("-inf").get<float>(), -1000.0f);

    // The ends of the position scale: 1 is the maximum 10, and 0 is the out value, not the minimum
    // -100.
    parameter->setNormalised(1.0, internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), 10.0f);
    parameter->setNormalised(0.0, internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), -1000.0f);

    // Without USE_MIN_OUT the set stops at the minimum; the lowest value is still the law's.
    parameter->setAttribute(ParameterAttribute::StateFlags,
                            AnyValue(static_cast<unsigned short>(ParameterStateFlags::Enabled)), internalCaller);
    parameter->setValue(-200.0f, internalCaller, true, false);
    EXPECT_EQ(parameter->peekValue(), -100.0f);
    EXPECT_FALSE(parameter->isAtMinOut());
    EXPECT_EQ(parameter->getLowestValue(), -1000.0f);
}

// Reading a write-only parameter throws. The maximum test answers false from the law alone, while
// the minimum test needs the current value and so meets the exception.
TEST(ParameterValues, OutValueTestsReadOnlyWhenTheLawHasOne)
{
    RecordingOwner owner;
    auto definition = makeDefinition<float>(&owner, {"tavrin.common.powergain", ParameterFlags::WriteOnly}, -100.0f,
                                            10.0f, 0.0f, 0.0f);
    auto parameter = makeParameter(*definition);
    EXPECT_FALSE(parameter->isAtMaxOut()); // no max out value: no read
    EXPECT_THROW(parameter->isAtMinOut(), SecurityException);
}

} // namespace
} // namespace ParameterTest

namespace ParameterTest {
namespace {

// Every way a NaN can reach a parameter of type T on the law `key`; the value must stay.
template <class T>
void expectNaNRefused(const std::string& key, ControlLawBase& law)
{
    // The helper runs for many laws in one test, so a failure has to name the law it came from.
    SCOPED_TRACE(key);
    RecordingOwner owner;
    const T minimum = law.getMinValue().get<T>();
    const T maximum = law.getMaxValue().get<T>();
    auto definition = makeDefinition<T>(&owner, {key}, minimum, maximum, minimum, T{});
    auto parameter = makeParameter(*definition);
    // Moves the value away from the default, which is the minimum, so that a refused set can be
    // told from a reset to the default.
    parameter->setNormalised(0.25, internalCaller, true, false);
    const T before = parameter->peekValue();
    // NaN never equals itself, so a NaN here would make the comparisons below fail for the wrong
    // reason.
    ASSERT_FALSE(std::isnan(before));
    // The set above counts as a change; its calls are dropped so that the list checked later holds
    // only those of the refused sets.
    owner.calls.clear();

    const T nan = std::numeric_limits<T>::quiet_NaN();
    // Covers case, sign, outer blanks, unit suffixes and a payload. Sets and offsets by such text
    // leave the value alone without throwing, while the checked parser of the law reports it with
    // an exception.
    for (const char* text : {"nan", "NaN", "-nan", " nan ", "nan ms", "nan s", "nan ft", "nan(0x7)", "NAN Hz"}) {
        parameter->setText(text, internalCaller, true, false);
        EXPECT_EQ(parameter->peekValue(), before) << text;
        parameter->offsetByText(text, internalCaller, true, false);
        EXPECT_EQ(parameter->peekValue(), before) << text;
        EXPECT_FALSE(law.acceptsText(text)) << text;
        EXPECT_THROW(law.valueFromStringChecked(text), BadValueTextException) << text;
    }
    parameter->setValue(nan, internalCaller, true, true);
    parameter->setNumeric(std::nan(""), internalCaller, true, false);
    parameter->offsetNumeric(std::nan(""), internalCaller, true, false);
    parameter->setAnyValue(AnyValue(nan), internalCaller, true, false);
    parameter->setAnyValue(AnyValue(std::nan("")), internalCaller, true, false); // the other type: its text
    // Of this line and the one before, one has the parameter's own type and the other doesn't,
    // whichever T is, so both the direct way and the way through text are tried.
    parameter->setAnyValue(AnyValue(std::nanf("")), internalCaller, true, false);
    MemoryStream tagged;
    AnyValue(nan).writeToStream(tagged);
    parameter->readValue(tagged, internalCaller);
    EXPECT_EQ(parameter->peekValue(), before);
    // A refused set is no set: nobody is told of a change.
    for (const std::string& call : owner.calls)
        EXPECT_EQ(call.rfind("parameterChanged", 0), std::string::npos) << call;

    // Preparing replaces the NaN in the caller's value with the parameter's current one, so a
    // later set with it changes nothing.
    AnyValue prepared(nan);
    parameter->prepareAnyValue(prepared, internalCaller);
    EXPECT_EQ(prepared.get<T>(), before);

    // The limits, default and step have setters of their own, which must refuse NaN too.
    parameter->setMin(nan);
    parameter->setMax(nan);
    parameter->setDefault(nan);
    parameter->setStepSize(nan);
    EXPECT_EQ(parameter->getMin(), minimum);
    EXPECT_EQ(parameter->getMax(), maximum);
    EXPECT_FALSE(std::isnan(parameter->getDefault()));
    EXPECT_FALSE(std::isnan(parameter->getStepSize()));
    EXPECT_EQ(parameter->peekValue(), before);
}

} // namespace

// Walks the whole common table, so a floating-point law added there is tested without a change
// here.
TEST(ParameterValues, EveryFloatLawAndParameterRefusesNaN)
{
    int checked = 0;
    for (const auto& [key, law] : commonLaws().getLaws()) {
        // Type code 6 is tested as float and 7 as double; laws of other types have no NaN and are
        // skipped.
        if (law->getType() == 6) {
            expectNaNRefused<float>(key, *law);
            ++checked;
        } else if (law->getType() == 7) {
            expectNaNRefused<double>(key, *law);
            ++checked;
        }
    }
    // Guards against an empty table or a filter that matches nothing, with which the test would
    // pass without checking a law.
    EXPECT_GT(checked, 20);
}

} // namespace ParameterTest
