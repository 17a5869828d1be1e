// Parameters of objects built from the project's class files: enumeration texts named before
// the law parses, rounding half away from zero, new bounds that re-clamp the value at once
// (with a change notice) while a new default does not, empty values of the text and block
// types, the flag tests and flag names, attributes by name, and enforcement.

#include "objects/objectcallback.h"
#include "odalin_test_support.h"
#include "parameters/parameter.h"
#include "values/veyraexception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace Veyra;

// Class file that two tests load with a fragment of its text replaced, to get a parameter the
// project does not define that way.
const std::string configurationFile = "QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml";

// The parameter changes and attribute changes an object hears, in order.
class Recorder : public ObjectCallback {
public:
    // The flag is kept in the event text, so a set that ends on the old value can be told from a
    // real change.
    void onParameterChanged(ModelObject*, ParameterBase* parameter, bool changed, const GlobalAddress&) override
    {
        events.push_back(parameter->getName() + (changed ? " changed" : " same"));
    }
    // State notices carry a number instead of a flag. Both kinds go into one list, which lets a
    // test check their order relative to each other.
    void onParameterStateChanged(ModelObject*, ParameterBase* parameter, std::uint32_t code,
                                 const GlobalAddress&) override
    {
        events.push_back(parameter->getName() + " state " + std::to_string(code));
    }
    std::vector<std::string> events;
};

// Unlike a fixture that loads the classes in SetUp, this one leaves loading to the tests, because
// some need the files as they are and others a changed class file.
class ProjectParameters : public OdalinTest::OdalinTest {
protected:
    // Gives access to the typed calls such as peekValue and setMax. T must match the value type
    // the class file gives, as with std::uint32_t for Result and int for the timer; otherwise the
    // cast fails and the throw names the path.
    template <ModelValueType T>
    static Parameter<T>& typed(ModelObject& object, const std::string& path)
    {
        auto* found = dynamic_cast<Parameter<T>*>(&parameter(object, path));
        if (!found)
            throw std::logic_error(path + " is not of the expected type");
        return *found;
    }
};

// The text goes in through setText; number and shown are what getNumeric and getText must give
// afterwards. They can differ from the text given: "7" on Mode ends as 1 and "Fill", the last of
// its two entries.
struct TextCase {
    const char* className;
    const char* parameter;
    const char* text;
    double number;
    const char* shown;
};

// Each set starts from a freshly built object.
const TextCase textCases[] = {
    {"tavrin.odalin.speaker.array", "Mode", "Fill", 1, "Fill"},
    {"tavrin.odalin.speaker.array", "Mode", "Array", 0, "Array"},
    // Not a text (they compare exactly): the law reads no number and gives 0.
    {"tavrin.odalin.speaker.array", "Mode", "fill", 0, "Array"},
    {"tavrin.odalin.speaker.array", "Mode", "1", 1, "Fill"},
    {"tavrin.odalin.speaker.array", "Mode", "7", 1, "Fill"},
    {"tavrin.odalin.speaker.array", "High Pass Enable", "80Hz", 1, "80Hz"},
    {"tavrin.odalin.loadresult", "Result", "Pass", 0, "Pass"},
    {"tavrin.odalin.loadresult", "Result", "Not Tested", 3, "Not Tested"},
    {"tavrin.odalin.loadresult", "Result", "Warning", 2, "Warning"},
    {"tavrin.odalin.loadresult", "Result", "2", 2, "Warning"},
};

TEST_F(ProjectParameters, EnumerationTextsNameTheirIndexBeforeTheLawParses)
{
    readProjectClasses();
    for (const TextCase& sample : textCases) {
        SCOPED_TRACE(std::string(sample.parameter) + " <- " + sample.text);
        // A new object per row keeps an earlier set from hiding a failed one. Result, for example,
        // starts at 3, so reading 0 after "Pass" proves that the set took effect.
        ModelObject& object = build(sample.className);
        ParameterBase& target = parameter(object, sample.parameter);
        target.setText(sample.text, internalCaller, true, false);
        EXPECT_EQ(target.getNumeric(internalCaller, false, false), sample.number);
        EXPECT_EQ(target.getText(internalCaller, defaultTextFormat(), false, false), sample.shown);
    }
}

TEST_F(ProjectParameters, ConversionsOfGivenValuesUseTheTextsWithoutSetting)
{
    readProjectClasses();
    ModelObject& object = build("tavrin.odalin.loadresult");
    Parameter<std::uint32_t>& result = typed<std::uint32_t>(object, "Result");
    EXPECT_EQ(result.getValueTexts(), (std::list<std::string>{"Pass", "Fail", "Warning", "Not Tested"}));
    EXPECT_EQ(result.peekValue(), 3u);
    // "Fail" is the second entry, so it converts to index 1, and index 2 converts back to
    // "Warning". The value 3 checked before and after shows that none of these conversions stores
    // anything.
    EXPECT_EQ(result.fromText("Fail").get<std::uint32_t>(), 1u);
    EXPECT_EQ(result.toText(AnyValue(2u), defaultTextFormat()), "Warning");
    // A half goes up here as it does in a set: 2.5 gives 3.
    EXPECT_EQ(result.fromNumeric(2.5).get<std::uint32_t>(), 3u);
    EXPECT_EQ(result.peekValue(), 3u);
    EXPECT_TRUE(result.isDefault());

    // The definition's own list creates no override; another list does, for this one only.
    const std::uint32_t bare = result.getMemoryUsage();
    result.setValueTexts({"Pass", "Fail", "Warning", "Not Tested"});
    EXPECT_EQ(result.getOverride(), nullptr);
    result.setValueTexts({"Good", "Bad"});
    ASSERT_NE(result.getOverride(), nullptr);
    EXPECT_GT(result.getMemoryUsage(), bare);
    // The text is looked up in the override, where "Bad" has index 1. The definition still holds
    // four texts, and a second object of the class still starts its list with "Pass".
    result.setText("Bad", internalCaller, true, false);
    EXPECT_EQ(result.peekValue(), 1u);
    EXPECT_EQ(result.getDefinition()->getValueTexts().size(), 4u);
    ModelObject& other = build("tavrin.odalin.loadresult");
    EXPECT_EQ(typed<std::uint32_t>(other, "Result").getValueTexts().front(), "Pass");
}

struct RoundCase {
    double given;
    int stored;
};

// Replacing the minimum 0 by -3600 makes the range symmetric around zero, since the maximum is
// 3600. With the original minimum the negative cases would all be clamped and show nothing about
// rounding.
TEST_F(ProjectParameters, IntegerSetsRoundHalfAwayFromZeroWithinTheBounds)
{
    // The timer of the device information, with its minimum mirrored below zero.
    readChangedClassFile(
        configurationFile, {},
        {{R"(Name="appconnectionstatustimer" Min="0")", R"(Name="appconnectionstatustimer" Min="-3600")"}});
    ModelObject& object = build("tavrin.common.deviceinfo");
    Parameter<int>& timer = typed<int>(object, "appconnectionstatustimer");
    // Halves move away from zero on both sides: -0.5 gives -1 and 1799.5 gives 1800. Values beyond
    // the range stop at the bound, so 5000 gives 3600.
    const RoundCase numbers[] = {{2.5, 3}, {-2.5, -3},     {1.49, 1},    {-0.5, -1},
                                 {0.5, 1}, {1799.5, 1800}, {5000, 3600}, {-5000, -3600}};
    for (const RoundCase& sample : numbers) {
        SCOPED_TRACE(sample.given);
        timer.setNumeric(sample.given, internalCaller, true, false);
        EXPECT_EQ(timer.peekValue(), sample.stored);
    }
    // A double given as a tagged value goes through its text, which the law reads as a number
    // (an attribute would take only the leading integer of the same text).
    const RoundCase tagged[] = {{2.5, 3}, {-2.5, -3}, {10.25, 10}};
    for (const RoundCase& sample : tagged) {
        SCOPED_TRACE(sample.given);
        timer.setAnyValue(AnyValue(sample.given), internalCaller, true, false);
        EXPECT_EQ(timer.peekValue(), sample.stored);
    }
    // Half of the range from -3600 to 3600 is 0. The previous set left 10, so the zero cannot be a
    // leftover.
    timer.setNormalised(0.5, internalCaller, true, false);
    EXPECT_EQ(timer.peekValue(), 0);
}

TEST_F(ProjectParameters, NewBoundsReclampAtOnceAndNoticeItButANewDefaultDoesNot)
{
    readProjectClasses();
    ModelObject& object = build("tavrin.common.deviceinfo");
    Recorder recorder;
    object.addCallback(&recorder);
    Parameter<int>& timer = typed<int>(object, "appconnectionstatustimer");

    timer.setNumeric(3000, internalCaller, true, false);
    // The value is 3000, so the new maximum pulls it down to 100 at once. The two expected notices
    // are one for the set to 3000 and one for this clamp; setMax itself sends no state notice.
    timer.setMax(100);
    EXPECT_EQ(timer.peekValue(), 100);
    EXPECT_EQ(timer.getMax(), 100);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"appconnectionstatustimer changed", "appconnectionstatustimer changed"}));

    recorder.events.clear();
    // The value stays at 100 and no event is recorded. isDefault compares with the new default, so
    // it turns false here and true once the value is set to 50.
    timer.setDefault(50);
    EXPECT_EQ(timer.peekValue(), 100);
    EXPECT_EQ(timer.getDefault(), 50);
    EXPECT_FALSE(timer.isDefault());
    // A bound the value already keeps changes nothing and says nothing.
    timer.setMin(10);
    EXPECT_EQ(timer.peekValue(), 100);
    EXPECT_TRUE(recorder.events.empty());
    timer.setNumeric(50, internalCaller, true, false);
    EXPECT_TRUE(timer.isDefault());
    // The value 50 lies below the new minimum and is raised to 60. Together with the set to 50
    // that makes two change notices.
    timer.setMin(60);
    EXPECT_EQ(timer.peekValue(), 60);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"appconnectionstatustimer changed", "appconnectionstatustimer changed"}));

    // The same through attributes by name: exact names only; "Default" also sets the value.
    recorder.events.clear();
    EXPECT_EQ(timer.getAttributeByName("Max").get<int>(), 100);
    EXPECT_THROW(timer.getAttributeByName("max"), BadAttributeException);
    // Setting a bound by name also sends a state notice, 3 for Min and 4 for Max, even when the
    // value 60 already fits, as it does for 0 and 80.
    timer.setAttributeByName("Min", AnyValue(0), internalCaller);
    timer.setAttributeByName("Max", AnyValue(80), internalCaller);
    EXPECT_EQ(timer.peekValue(), 60);
    // Here the clamp from 60 to 40 is heard first and the state notice 4 after it, so a listener
    // learns of the new value before the new bound.
    timer.setAttributeByName("Max", AnyValue(40), internalCaller);
    EXPECT_EQ(timer.peekValue(), 40);
    // The order is reversed for the default: state 7 comes first, then the change from 40 to 30.
    // This differs from setDefault, which leaves the value alone.
    timer.setAttributeByName("Default", AnyValue(30), internalCaller);
    EXPECT_EQ(timer.getDefault(), 30);
    EXPECT_EQ(timer.peekValue(), 30);
    // A value of another type is ignored without a word.
    timer.setAttributeByName("Min", AnyValue(5.0), internalCaller);
    // Min is an int and was offered the double 5.0, so it keeps 0. The event list below has no
    // entry for that call either.
    EXPECT_EQ(timer.getMin(), 0);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                   "appconnectionstatustimer state 3",
                                   "appconnectionstatustimer state 4",
                                   "appconnectionstatustimer changed",
                                   "appconnectionstatustimer state 4",
                                   "appconnectionstatustimer state 7",
                                   "appconnectionstatustimer changed",
                               }));
}

TEST_F(ProjectParameters, TextAndBlockValuesHaveNoNumbersAndNoEnumerationTexts)
{
    // The device GUID held as a block instead of a text, beside the text parameters.
    readChangedClassFile(
        configurationFile, {},
        {{R"(ClassName="tavrin.common.string" Name="guid")", R"(ClassName="byte_array" Name="guid")"}});
    ModelObject& object = build("tavrin.common.deviceinfo");

    Parameter<MString>& label = typed<MString>(object, "label");
    label.setText("Stage left", internalCaller, true, false);
    // A number does not turn into the text "3" but empties the label, which is why a non-empty
    // text is set first.
    label.setNumeric(3.0, internalCaller, true, false);
    EXPECT_EQ(label.peekValue(), MString());
    EXPECT_EQ(label.fromNumeric(2.0).get<MString>(), MString());
    // A tagged int, in contrast to setNumeric, goes in as its text, so 7 becomes "7".
    label.setAnyValue(AnyValue(7), internalCaller, true, false);
    EXPECT_EQ(label.peekValue(), MString("7"));
    // On a text parameter the list does not map entries to indexes: "On" is stored as "On", not as
    // 1.
    label.setValueTexts({"Off", "On"});
    label.setText("On", internalCaller, true, false);
    EXPECT_EQ(label.peekValue(), MString("On"));
    EXPECT_EQ(label.getText(internalCaller, defaultTextFormat(), false, false), "On");

    Parameter<MString>& family = typed<MString>(object, "family");
    EXPECT_EQ(family.peekValue(), MString("Odalin"));
    EXPECT_TRUE(family.isDefault());

    Parameter<MBlock>& guid = typed<MBlock>(object, "guid");
    // The block is given and shown in a text form: "AQID" stands for the bytes 1, 2 and 3 and
    // reads back unchanged.
    guid.setText("AQID", internalCaller, true, false);
    EXPECT_EQ(guid.peekValue(), MBlock({1, 2, 3}));
    EXPECT_EQ(guid.getText(internalCaller, defaultTextFormat(), false, false), "AQID");
    EXPECT_FALSE(guid.isDefault());
    // As with the label, a number leaves the block empty. Its default is empty too, so isDefault
    // turns true again.
    guid.setNumeric(1.0, internalCaller, true, false);
    EXPECT_EQ(guid.peekValue(), MBlock());
    EXPECT_TRUE(guid.isDefault());
}

// One parameter and what its flags must give through the three ways of asking: the test methods,
// the "Flags" attribute and the lists of names. Provisioning appears in no list: serialnumber has
// it set and still gives just "ro" and "sic".
struct FlagCase {
    const char* className;
    const char* parameter;
    bool sensor;
    bool readOnly;
    bool provisioning;
    bool storedInPresets;
    bool storedInCurrent;
    // Sixteen bits wide, so it does not show the whole word: the rows named "nsip" and "nsyn" have
    // 0 here although those flags are set.
    unsigned short flagsAttribute;
    std::list<std::string> shortNames;  // every definition bit, no instance bit
    std::list<std::string> clientNames; // the model client's mask 0x390100
};

const FlagCase flagCases[] = {
    {"tavrin.odalin.loadresult", "Result", true, true, false, true, true, 0x22, {"sen", "ro", "sic"}, {}},
    {"tavrin.common.deviceinfo", "serialnumber", false, true, true, true, true, 0x20, {"ro", "sic"}, {}},
    {"tavrin.common.deviceinfo",
     "appconnectionstatustimer",
     false,
     false,
     false,
     false,
     false,
     0x0,
     {"nsip", "nsyn"},
     {"nsip", "nsyn"}},
    {"tavrin.odalin.delaygroup",
     "Actual Feet",
     false,
     false,
     false,
     false,
     false,
     0x0,
     {"nsip", "nsyn"},
     {"nsip", "nsyn"}},
    {"tavrin.odalin.delaygroup", "Actual ms", false, false, false, true, true, 0x0, {"sic"}, {}},
};

TEST_F(ProjectParameters, FlagTestsAndNamesReadTheWordTheClassFileGives)
{
    readProjectClasses();
    for (const FlagCase& sample : flagCases) {
        SCOPED_TRACE(sample.parameter);
        ModelObject& object = build(sample.className);
        ParameterBase& target = parameter(object, sample.parameter);
        EXPECT_EQ(target.isSensor(), sample.sensor);
        EXPECT_EQ(target.isReadOnly(), sample.readOnly);
        EXPECT_EQ(target.isProvisioning(), sample.provisioning);
        EXPECT_EQ(target.isStoredInPresets(), sample.storedInPresets);
        EXPECT_EQ(target.isStoredInCurrent(), sample.storedInCurrent);
        EXPECT_FALSE(target.isEventType());
        EXPECT_FALSE(target.isNoInitialSet());
        EXPECT_FALSE(target.isWriteOnly());
        EXPECT_TRUE(target.isEnabled());
        EXPECT_EQ(target.getStateFlags(), ParameterStateFlags::Default);
        EXPECT_EQ(target.getAttributeByName("Flags").get<unsigned short>(), sample.flagsAttribute);
        std::list<std::string> names;
        // With all bits in the mask, the names cover the positive "sic" as well as the negative
        // "nsip" and "nsyn".
        target.getFlagNames(names, true, 0xFFFFFFFF, 0);
        EXPECT_EQ(names, sample.shortNames);
        names.clear();
        // The narrower mask drops "sen", "ro" and "sic" but keeps "nsip" and "nsyn". The list is
        // cleared first so that names from the previous call cannot mix in.
        target.getFlagNames(names, true, 0x390100, 0);
        EXPECT_EQ(names, sample.clientNames);
        // "Flags" takes no value.
        target.setAttributeByName("Flags", AnyValue(static_cast<unsigned short>(0xFFFF)), internalCaller);
        EXPECT_EQ(target.getAttributeByName("Flags").get<unsigned short>(), sample.flagsAttribute);
    }
}

TEST_F(ProjectParameters, EnforcementIgnoresUnforcedSetsOfReadOnlyParametersAndDisabledOnes)
{
    readProjectClasses();
    ModelObject& object = build("tavrin.common.deviceinfo");
    Recorder recorder;
    object.addCallback(&recorder);
    // Set before the read-only test begins. Result of loadresult is read-only as well, yet the
    // other tests change it with unforced sets on objects they never mark.
    object.setMarker(1);
    ParameterBase& manufacturer = parameter(object, "manufacturer");
    // The last argument is the force flag. Without it the set is dropped silently: the old text
    // stays and not even a "same" notice is heard.
    manufacturer.setText("Someone", internalCaller, true, false);
    EXPECT_EQ(manufacturer.getText(internalCaller, defaultTextFormat(), false, false), "Tavrin Professional");
    EXPECT_TRUE(recorder.events.empty());
    manufacturer.setText("Someone", internalCaller, true, true);
    EXPECT_EQ(manufacturer.getText(internalCaller, defaultTextFormat(), false, false), "Someone");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"manufacturer changed"}));

    recorder.events.clear();
    ParameterBase& label = parameter(object, "label");
    label.setEnabled(false, internalCaller);
    // Disabling twice sends one state notice. The three setEnabled calls of this test therefore
    // give two entries with 65535, the second from enabling again.
    label.setEnabled(false, internalCaller);
    // This set is dropped, not held back until the parameter is enabled: the list ends with a
    // single "label changed", which belongs to the set made after enabling.
    label.setText("Front", internalCaller, true, false);
    EXPECT_EQ(label.getText(internalCaller, defaultTextFormat(), false, false), "");
    label.setEnabled(true, internalCaller);
    label.setText("Front", internalCaller, true, false);
    EXPECT_EQ(label.getText(internalCaller, defaultTextFormat(), false, false), "Front");
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"label state 65535", "label state 65535", "label changed"}));
}

} // namespace
