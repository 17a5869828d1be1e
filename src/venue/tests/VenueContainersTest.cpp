/*
 * Drives the boolean, enum, number and text parameter containers directly and fixes the exact
 * texts they give back. A value goes in as text with a format through SetValue, or as a signed
 * count of steps through BumpValue, and comes out through GetValue and through the subscribers'
 * callbacks, which a ValueRecorder keeps. Subscribing makes one call at once with the current
 * value, so a recorder stands at 1 before the first write and at 2 after it. Refused input shows
 * in the kept value and in a LogDelta, which must exist before the call whose line it counts.
 */
#include "VenueDataModel/ParameterContainers/boolcontainer.h"
#include "VenueDataModel/ParameterContainers/enumcontainer.h"
#include "VenueDataModel/ParameterContainers/numericcontainer.h"
#include "VenueDataModel/ParameterContainers/stringcontainer.h"

#include "modelcontract/formats/valueformats.h"

#include "venue_testsupport/venuetestsupport.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using VenueTest::LogDelta;
using VenueTest::ValueRecorder;

namespace {

// The flag form of the formats. Subscribe and Unsubscribe take either a flag or a name, and names
// such as "default" can be reached only in the second form.
constexpr int32_t Number = ValueFormat::Number;
constexpr int32_t Normalized = ValueFormat::Normalized;
constexpr int32_t String = ValueFormat::String;
constexpr int32_t Variant = ValueFormat::Variant;

// The order is the meaning: an enum stores the index, so "Off" is 0, "InsideOut" 1 and "AllSame"
// 2, and 2 is the highest value a write can leave.
const std::vector<std::string> Symmetry{"Off", "InsideOut", "AllSame"};

class VenueContainersTest : public VenueTest::VenueFixture {};

// The two tables are not exact inverses. Both "string" and "default" lead to 4, but 4 leads back
// only to "string", and "norm" is no name at all.
TEST_F(VenueContainersTest, FormatTablesNameTheStringFormatString)
{
    EXPECT_EQ(ValueFormatNames().at(4), "string");
    EXPECT_EQ(ValueFormatFlags().at("string"), 4);
    EXPECT_EQ(ValueFormatFlags().at("default"), 4);
    EXPECT_EQ(ValueFormatFlags().count("norm"), 0u);
}

// Text other than "true" is not refused but written as false, so "1", "TRUE" and a leading blank
// all switch the flag off. The format passed makes no difference.
TEST_F(VenueContainersTest, BooleanIsTrueOnlyForTheExactTextTrue)
{
    struct Case {
        const char* text;
        int32_t format;
        const char* expected;
    };
    const Case cases[] = {
        {"true", Number, "true"},  {"true", String, "true"},  {"true", Normalized, "true"}, {"1", String, "false"},
        {"TRUE", String, "false"}, {"True", Number, "false"}, {" true", String, "false"},   {"", String, "false"},
    };
    for (const Case& c : cases) {
        // Starts at the opposite of the expected value.
        BoolContainer flag("venue/flag", std::string(c.expected) != "true", "", "");
        ValueRecorder recorder;
        flag.Subscribe(String, recorder.Callback());
        flag.SetValue(c.text, c.format);
        EXPECT_EQ(flag.GetValue(String), c.expected) << c.text;
        // The number format gives the words as well, not 1 or 0.
        EXPECT_EQ(flag.GetValue(Number), c.expected) << c.text;
        // Told every time, also when nothing changed.
        ASSERT_EQ(recorder.calls.size(), 2u) << c.text;
        // A callback gets the path first and the value second.
        EXPECT_EQ(recorder.calls[1], std::make_pair(std::string("venue/flag"), std::string(c.expected)));
    }
}

// Reading skips leading blanks and stops at the first character that does not fit, so "12abc" is
// 12 and "0x10" is 16. Text with no number in it, values too large or too small for a double, and
// infinities and NaN leave the old value in place.
TEST_F(VenueContainersTest, NumberReadsLikeStrtodAndKeepsItsValueOnMalformedText)
{
    struct Case {
        const char* text;
        const char* expected; // the value afterwards, from 5
        bool malformed;
    };
    const Case cases[] = {
        {"12abc", "12.000000", false}, {"  -2.5", "-2.500000", false}, {"0x10", "16.000000", false},
        {"1e3", "1000.000000", false}, {"abc", "5.000000", true},      {"", "5.000000", true},
        {"1e999", "5.000000", true},   {"1e-400", "5.000000", true},   {"inf", "5.000000", true},
        {"-inf", "5.000000", true},    {"nan", "5.000000", true},      {"infinity", "5.000000", true},
    };
    for (const Case& c : cases) {
        // The text is part of the path, so each case waits for a warning of its own and cannot
        // count the line of another.
        const std::string path = std::string("venue/number/") + c.text;
        // The arguments after the path are the step and the default. Starting at 5 and not at 0
        // tells a kept value from a zero left by a failed conversion.
        NumericContainer number(path, 1, 5, "", "");
        ValueRecorder recorder;
        number.Subscribe(Number, recorder.Callback());
        const LogDelta warning("Malformed value received for Virtual Parameter " + path + ", value: " + c.text);
        number.SetValue(c.text, String);
        EXPECT_EQ(number.GetValue(Number), c.expected) << c.text;
        EXPECT_EQ(recorder.calls.size(), 2u) << c.text; // notified also when the text was refused
        EXPECT_EQ(recorder.Last(), c.expected) << c.text;
        EXPECT_EQ(warning.Count(), c.malformed ? 1 : 0) << c.text;
    }
}

TEST_F(VenueContainersTest, NumberPrintsSixDecimalsInEveryFormat)
{
    NumericContainer fahrenheit("venue/configsettings/ambienttemperaturefahrenheit", 0, 71.6, "configsettings",
                                "object");
    // Unlike an enum, a number has one text for all formats, and even the flag 0 is answered.
    for (int32_t format : {Number, Normalized, String, Variant, 0})
        EXPECT_EQ(fahrenheit.GetValue(format), "71.600000") << format;
    fahrenheit.SetValue("-1", Number);
    EXPECT_EQ(fahrenheit.GetValue(String), "-1.000000");
    // Never clamped, never rounded to its step.
    NumericContainer stepped("venue/x", 1, 0, "", "");
    // The step is 1, yet 2.25 stays 2.25: the step matters to BumpValue, not to SetValue.
    stepped.SetValue("2.25", String);
    EXPECT_EQ(stepped.GetValue(String), "2.250000");
    // Large values are written out in full and never with an exponent, so the text can be much
    // longer than the usual few digits.
    EXPECT_EQ(FormatVenueNumber(1e20), "100000000000000000000.000000");
}

TEST_F(VenueContainersTest, NumberStepsBySignedCountsOfItsStep)
{
    NumericContainer xpos("venue/xpos", 1, 0, "", "");
    // The count is multiplied by the step and added: 0 + 3 * 1 is 3, and then 3 - 5 * 1 is -2,
    // with no lower bound at 0.
    xpos.BumpValue(3);
    EXPECT_EQ(xpos.GetValue(String), "3.000000");
    xpos.BumpValue(-5);
    EXPECT_EQ(xpos.GetValue(String), "-2.000000");
    // With step 0 a bump of 10 adds nothing, but subscribers are still told, which makes the
    // second call.
    NumericContainer fixed("venue/fixed", 0, 7, "", "");
    ValueRecorder recorder;
    fixed.Subscribe(String, recorder.Callback());
    fixed.BumpValue(10);
    EXPECT_EQ(fixed.GetValue(String), "7.000000");
    EXPECT_EQ(recorder.calls.size(), 2u);
    fixed.SetValue("9", String);
    // Moved to 9 first, so that the 7 heard last can only come from the reset, which notifies like
    // a write.
    fixed.ResetToDefault();
    EXPECT_EQ(recorder.Last(), "7.000000");
}

// Each case starts at index 0 of Off, InsideOut, AllSame.
TEST_F(VenueContainersTest, EnumWritesIndicesAndNamesAndRefusesOtherFormats)
{
    const std::string path = "venue/systemgroups/g/symmetrytempunused";
    // Four different texts, one for each way a write can go wrong: out of range, not a known
    // value, a format that cannot be written, and text that is no number. The path and the
    // attempted value are part of each.
    const std::string clamped =
        "Attempted to set virtual param enum to invalid value, Path: " + path + ", original value: ";
    const std::string invalid =
        "Attempted to set virtual param enum to invalid value, Path: " + path + ", Attempted value set: ";
    const std::string unsupported =
        "Attempt to set virtual param enum with unsupported format, Path: " + path + ", Attempted value set: ";
    const std::string malformed = "Malformed value received for Virtual Parameter " + path + ", value: ";
    struct Case {
        const char* text;
        int32_t format;
        int expected;
        std::string warning; // empty: none
    };
    // The string format takes a name, matched by case, or an index. An index too high is clamped
    // to 2 in both formats, but -1 is clamped to 0 only as a number and is refused as a string.
    // The number format reads like the numeric container, so " 2x" is 2, takes no names, and
    // refuses 99999999999, which does not fit in 32 bits.
    const std::vector<Case> cases = {
        {"InsideOut", String, 1, ""},
        {"2", String, 2, ""},
        {"7", Number, 2, clamped + "7, clamping value to range, new value: 2"},
        {"7", String, 2, clamped + "7, clamping value to range, new value: 2"},
        {"-1", Number, 0, clamped + "-1, clamping value to range, new value: 0"},
        {"-1", String, 0, invalid + "-1"},
        {"insideout", String, 0, invalid + "insideout"},
        {"99999999999", String, 0, invalid + "99999999999"},
        {"", String, 0, invalid},
        {"1", Normalized, 0, unsupported + "1, Attempted Format: normalized"},
        {"1", Variant, 0, unsupported + "1, Attempted Format: variant"},
        {"1", 16, 0, unsupported + "1, Attempted Format: 16"},
        {"abc", Number, 0, malformed + "abc"},
        {"99999999999", Number, 0, malformed + "99999999999"},
        {" 2x", Number, 2, ""},
        {"+1", Number, 1, ""},
        {"+-1", Number, 0, malformed + "+-1"},
        {"AllSame", Number, 0, malformed + "AllSame"},
    };
    for (const Case& c : cases) {
        // Built anew for each case; a shared container would carry one case's index into the next,
        // and a refused write would then keep the wrong value.
        EnumContainer symmetry(path, Symmetry, 0, "g", "map");
        ValueRecorder recorder;
        symmetry.Subscribe(Number, recorder.Callback());
        // Optional because only some cases expect a line, while the counter still has to start
        // before SetValue.
        std::optional<LogDelta> warning;
        if (!c.warning.empty())
            warning.emplace(c.warning);
        symmetry.SetValue(c.text, c.format);
        EXPECT_EQ(symmetry.GetValue(Number), std::to_string(c.expected)) << c.text << " in " << c.format;
        // Subscribers hear about refused writes too, and then get the old value again.
        EXPECT_EQ(recorder.calls.size(), 2u) << c.text;
        if (warning) {
            EXPECT_EQ(warning->Count(), 1) << c.warning;
        }
    }
}

// Index 1 is used so that the name and the number cannot be mistaken for a default answer of 0.
TEST_F(VenueContainersTest, EnumReadsItsNameOnlyInTheStringFormat)
{
    EnumContainer symmetry("venue/s", Symmetry, 1, "", "");
    EXPECT_EQ(symmetry.GetValue(String), "InsideOut");
    for (int32_t format : {Number, Normalized, Variant, 0})
        EXPECT_EQ(symmetry.GetValue(format), "1") << format;
}

// Seven names allow indices 0 to 6: 6 is kept, 9 becomes 6 and -3 becomes 0.
TEST_F(VenueContainersTest, EnumClampsItsDefaultIntoRange)
{
    const std::vector<std::string> seven{"Mains",    "Mixed",       "SubsSuspended", "SubsDistSingleRow",
                                         "SubsDist", "PointSource", "Invalid"};
    EnumContainer inRange("venue/configuration/a", seven, 6, "", "");
    EXPECT_EQ(inRange.GetValue(String), "Invalid");
    // The line is written by the constructor, so the counter has to come before the container.
    const LogDelta warning("Invalid default value detected for venue/configuration/b, original value: 9, clamping "
                           "value to range, new default: 6");
    EnumContainer above("venue/configuration/b", seven, 9, "", "");
    EXPECT_EQ(above.GetValue(Number), "6");
    EXPECT_EQ(warning.Count(), 1);
    EnumContainer below("venue/configuration/c", seven, -3, "", "");
    // Moved away first, so the reset is seen to return to the clamped 6 and not to the 9 that was
    // passed in.
    above.SetValue("0", Number);
    above.ResetToDefault();
    EXPECT_EQ(above.GetValue(Number), "6");
    EXPECT_EQ(below.GetValue(Number), "0");
}

TEST_F(VenueContainersTest, BumpsClampEnumsSetFlagsAndLeaveTextsAlone)
{
    EnumContainer up("venue/e", Symmetry, 1, "", "");
    // 1 + 5 is 6 and stops at 2; below, 1 - 5 is -4 and stops at 0. A bump does not wrap round to
    // the other end.
    up.BumpValue(5);
    EXPECT_EQ(up.GetValue(Number), "2");
    EnumContainer down("venue/e", Symmetry, 1, "", "");
    down.BumpValue(-5);
    EXPECT_EQ(down.GetValue(Number), "0");
    // The lowest possible count must clamp like any other and not wrap into a positive index.
    down.BumpValue(INT32_MIN);
    EXPECT_EQ(down.GetValue(Number), "0");

    BoolContainer flag("venue/b", false, "", "");
    ValueRecorder flagRecorder;
    flag.Subscribe(String, flagRecorder.Callback());
    // A count of 0 leaves the flag alone and tells no one, unlike a number with step 0. A count of
    // -1 turns it on: the sign does not mean "off".
    flag.BumpValue(0);
    EXPECT_EQ(flag.GetValue(String), "false");
    EXPECT_EQ(flagRecorder.calls.size(), 1u); // only the subscription's own call
    flag.BumpValue(-1);
    EXPECT_EQ(flag.GetValue(String), "true");
    EXPECT_EQ(flagRecorder.calls.size(), 2u);

    StringContainer name("venue/bumped/name", "x", "", "", "string");
    ValueRecorder nameRecorder;
    name.Subscribe(String, nameRecorder.Callback());
    const LogDelta warning("Attempted to bump a string parameter venue/bumped/name");
    // A text refuses the bump with a warning and without notifying, so the recorder keeps only the
    // call from subscribing.
    name.BumpValue(1);
    EXPECT_EQ(name.GetValue(String), "x");
    EXPECT_EQ(nameRecorder.calls.size(), 1u);
    EXPECT_EQ(warning.Count(), 1);
}

TEST_F(VenueContainersTest, TextsAreKeptVerbatimAndResetToTheirDefault)
{
    StringContainer name("venue/n", "Main L", "", "", "string");
    // Blanks at the start, the comma, the quotes and the accented letter all survive, and the
    // number format does not make the container parse anything.
    name.SetValue("  Sub Array , é \"x\"", Number);
    EXPECT_EQ(name.GetValue(Normalized), "  Sub Array , é \"x\"");
    name.ResetToDefault();
    EXPECT_EQ(name.GetValue(String), "Main L");
}

TEST_F(VenueContainersTest, SubscribeCallsAtOnceAndASecondCallbackOfOneNameReplacesTheFirst)
{
    NumericContainer number("venue/n", 0, 3, "", "");
    ValueRecorder first;
    ValueRecorder second;
    number.Subscribe("number", first.Callback());
    // The new callback is called at once with the current value, while the one it replaces hears
    // nothing, neither now nor on later writes.
    number.Subscribe("number", second.Callback());
    ASSERT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(first.calls[0], std::make_pair(std::string("venue/n"), std::string("3.000000")));
    EXPECT_EQ(second.calls.size(), 1u);
    number.SetValue("4", Number);
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_EQ(second.Last(), "4.000000");
}

// "default" and "string" read the value in the same format but hold separate subscriptions, so
// dropping one must leave the other working.
TEST_F(VenueContainersTest, DefaultAndStringSubscribersAreKeptAndDroppedApart)
{
    EnumContainer symmetry("venue/s", Symmetry, 0, "", "");
    ValueRecorder byDefault;
    ValueRecorder byString;
    ValueRecorder byNumber;
    ASSERT_TRUE(symmetry.Subscribe("default", byDefault.Callback()));
    ASSERT_TRUE(symmetry.Subscribe("string", byString.Callback()));
    ASSERT_TRUE(symmetry.Subscribe(Number, byNumber.Callback()));
    symmetry.SetValue("AllSame", String);
    EXPECT_EQ(byDefault.Last(), "AllSame"); // "default" reads in the string format
    EXPECT_EQ(byString.Last(), "AllSame");
    EXPECT_EQ(byNumber.Last(), "2");

    symmetry.Unsubscribe("default");
    symmetry.SetValue("InsideOut", String);
    EXPECT_EQ(byDefault.Last(), "AllSame");
    EXPECT_EQ(byString.Last(), "InsideOut");

    // The flag form names the format by the flag's table name: 4 is "string".
    symmetry.Unsubscribe(String);
    symmetry.SetValue("Off", String);
    EXPECT_EQ(byString.Last(), "InsideOut");
    EXPECT_EQ(byNumber.Last(), "0");
    // Both dropped names are still listed, in the order in which they were first subscribed.
    EXPECT_EQ(symmetry.GetSubscribedFormats(), (std::vector<std::string>{"default", "string", "number"}));
}

TEST_F(VenueContainersTest, UnsubscribedFormatsStayAmongTheSubscribedFormats)
{
    StringContainer text("venue/t", "", "", "", "string");
    ValueRecorder recorder;
    text.Subscribe(Number, recorder.Callback());
    text.Unsubscribe(Number);
    text.Unsubscribe("variant"); // never subscribed: nothing happens
    EXPECT_EQ(text.GetSubscribedFormats(), std::vector<std::string>{"number"});
    // This is the call that tells whether anyone still listens; the list of formats above stays
    // filled after the last one has gone.
    EXPECT_FALSE(text.HasSubscribers());
    text.SetValue("x", String);
    EXPECT_EQ(recorder.calls.size(), 1u);
}

TEST_F(VenueContainersTest, FormatNamesAreBoundedInLengthAndNumber)
{
    StringContainer text("venue/bounded", "v", "", "", "string");
    ValueRecorder recorder;
    const LogDelta tooLong("Refused to subscribe virtual parameter venue/bounded: a format name is longer than 64");
    // One character over the limit of 64. A refused subscription returns false and does not make
    // the usual first call.
    EXPECT_FALSE(text.Subscribe(std::string(65, 'n'), recorder.Callback()));
    EXPECT_EQ(tooLong.Count(), 1);
    for (std::size_t i = 0; i < ParamContainer::MaxFormatNames; ++i)
        EXPECT_TRUE(text.Subscribe("name" + std::to_string(i), recorder.Callback()));
    const LogDelta tooMany("Refused to subscribe virtual parameter venue/bounded: more than 16 format names");
    // All 16 places are taken, so a new name is refused however short it is.
    EXPECT_FALSE(text.Subscribe("one more", recorder.Callback()));
    EXPECT_EQ(tooMany.Count(), 1);
    // A name already known is still welcome after unsubscribing.
    text.Unsubscribe("name0");
    EXPECT_TRUE(text.Subscribe("name0", recorder.Callback()));
    // 16 first subscriptions and the renewed "name0" make 17 calls; the two refused ones add none.
    // The renewal takes its old place, so the number of names stays at 16.
    EXPECT_EQ(recorder.calls.size(), ParamContainer::MaxFormatNames + 1);
    EXPECT_EQ(text.GetSubscribedFormats().size(), ParamContainer::MaxFormatNames);
}

// Subscribers are told in the order in which they subscribed, so the first callback can remove
// itself and the next one while the round is still going on.
TEST_F(VenueContainersTest, ACallbackThatUnsubscribesDuringANotificationEndsItSafely)
{
    NumericContainer number("venue/n", 0, 0, "", "");
    ValueRecorder later;
    int selfCalls = 0;
    bool armed = false;
    number.Subscribe("number", [&](std::string, std::string) {
        // Subscribing calls back at once. Without this check the callback would remove itself
        // before the write that the case is about.
        if (!armed)
            return;
        ++selfCalls;
        number.Unsubscribe("number");
        number.Unsubscribe("string");
    });
    number.Subscribe("string", later.Callback());
    number.Subscribe("variant", later.Callback());
    // Drops the two calls made by subscribing, so the counts below hold only what the writes
    // bring.
    later.calls.clear();
    armed = true;
    number.SetValue("1", Number);
    EXPECT_EQ(selfCalls, 1);
    ASSERT_EQ(later.calls.size(), 1u); // "string" was dropped before its turn; "variant" still heard
    number.SetValue("2", Number);
    EXPECT_EQ(selfCalls, 1);
    // The second write reaches "variant" alone and raises its count from 1 to 2.
    EXPECT_EQ(later.calls.size(), 2u);
    EXPECT_FALSE(number.GetSubscribedFormats().empty());
}

// Gives the container an object that already holds a key, because GetAttributeInfo adds to what it
// is given. The constant reference lets callers pass a temporary container; the returned object
// does not depend on it.
QJsonObject QuentaInfo(const ParamContainer& container)
{
    QJsonObject out;
    out.insert("other", 1);
    container.GetAttributeInfo(out);
    EXPECT_EQ(out.value("other").toInt(), 1); // other keys are left alone
    return out;
}

TEST_F(VenueContainersTest, AttributeRecordsDescribeEachKind)
{
    const QJsonObject flag = QuentaInfo(BoolContainer("venue/g/hwlinked", true, "g", "map"));
    EXPECT_EQ(flag.value("parentName").toString(), "g");
    EXPECT_EQ(flag.value("parentClassName").toString(), "map");
    const QJsonObject flagInfo = flag.value("quentaInfo").toObject();
    // The quotes, the comma and the trailing blank are part of the value itself and have to be
    // kept as they are.
    EXPECT_EQ(flagInfo.value("_access").toString(), "\"rw\", ");
    EXPECT_EQ(flagInfo.value("_name").toString(), "");
    EXPECT_EQ(flagInfo.value("_class").toString(), "boolean");
    // The default of a flag is written as "1", while its limits are the words "false" and "true".
    EXPECT_EQ(flagInfo.value("_default").toString(), "1");
    EXPECT_EQ(flagInfo.value("_min").toString(), "false");
    EXPECT_EQ(flagInfo.value("_max").toString(), "true");
    EXPECT_TRUE(flagInfo.value("_flags").toArray().isEmpty());
    EXPECT_TRUE(flagInfo.value("_scale").toArray().isEmpty());
    EXPECT_TRUE(flagInfo.value("_enums").isArray());
    EXPECT_EQ(flagInfo.value("_step").toString(), "");

    const QJsonObject choice = QuentaInfo(EnumContainer("venue/e", Symmetry, 2, "", "")).value("quentaInfo").toObject();
    EXPECT_EQ(choice.value("_class").toString(), "enum");
    // For an enum the default and the limits are indices written as text: three names give "0" to
    // "2". The names themselves stand only in "_enums".
    EXPECT_EQ(choice.value("_default").toString(), "2");
    EXPECT_EQ(choice.value("_min").toString(), "0");
    EXPECT_EQ(choice.value("_max").toString(), "2");
    EXPECT_EQ(choice.value("_enums").toArray(), QJsonArray({"Off", "InsideOut", "AllSame"}));

    const QJsonObject number = QuentaInfo(NumericContainer("venue/x", 1, 71.6, "", "")).value("quentaInfo").toObject();
    EXPECT_EQ(number.value("_class").toString(), "number");
    EXPECT_EQ(number.value("_default").toString(), "71.600000");
    EXPECT_EQ(number.value("_step").toString(), "1.000000");
    // A number has no limits, and its record says so with empty texts, not with missing keys or a
    // zero.
    EXPECT_EQ(number.value("_min").toString(), "");
    EXPECT_EQ(number.value("_max").toString(), "");

    // Kept in a variable because it is asked again below. A text container takes its class from
    // the last argument, so "link" here and "string" elsewhere are the same type of object.
    const StringContainer link("venue/d/veyralink", "d", "d", "object", "link");
    const QJsonObject text = QuentaInfo(link).value("quentaInfo").toObject();
    EXPECT_EQ(text.value("_class").toString(), "link");
    EXPECT_EQ(text.value("_default").toString(), "d");
    EXPECT_EQ(link.GetClassName(), "link");
}

} // namespace
