// Attributes made from the attribute definitions of the project's class files: clamping with
// half-away-from-zero rounding, value names before parsing, bounds that re-clamp the value at
// once, the empty values of the text-like types. The type variants read the same class file
// with the attribute's element changed to another value type.

#include "definitions/attributedefinitionbase.h"
#include "definitions/modelobjectstructure.h"
#include "odalin_test_support.h"
#include "parameters/attribute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace Veyra;
using namespace std::string_literals;

// Builds attributes from class file definitions, runs setters on them and compares the resulting
// value and bound texts. The fixture's make reads the class files, plain or with one element
// exchanged, finds the definition in the class structure and has it create the attribute. The
// table test then applies its steps in order to that one attribute, so an expected text depends on
// the value, names and bounds left by the steps before it. The other tests use the same path for
// value names, float bounds and the stream record.
const std::string presetsFile = "QuentaInterfaceDefinitionFiles/QuentaPresets.xml";
const std::string presetsClass = "tavrin.common.PresetPO";
// This is the key of the change map, the element to be exchanged, so it has to match the text in
// the class file.
const std::string specialPresets = R"(<ULongAttribute Name="SpecialPresets" Min="0" Max="15" Default="0"/>)";

// The presets class with its "SpecialPresets" attribute declared by another element.
std::map<std::string, std::string> specialPresetsAs(const std::string& element)
{
    return {{specialPresets, element}};
}

// The operation decides which setter runs and which alternative of the step's argument is read.
enum class Op { SetDouble, SetText, SetAny, SetMinDouble, SetMinText, SetMaxDouble, SetMaxText, SetNames };

// A step is no test by itself: moving or removing one changes what the later steps of its case
// start from.
struct Step {
    Op op;
    // The table writes texts with the s suffix so that they are exactly std::string and pick that
    // alternative.
    std::variant<double, std::string, AnyValue, std::list<std::string>> argument;
    // The value text after the step; for the bound setters also the bound's text.
    std::string value;
    // A step that leaves this out has its bound unchecked.
    std::string bound = {};
};

// The change map, file, class and attribute names say how to make the attribute; type and initial
// are what it must report before the first step.
struct AttributeCase {
    const char* name;
    std::map<std::string, std::string> change; // empty: the class file as it is
    std::string file;
    std::string className;
    std::string attribute;
    int type;
    std::string initial;
    std::vector<Step> steps;
};

// Other tests take entries 0 and 1 by index, so these two must keep their places. In the int case
// halves round away from zero: 2.5 gives 3, and a minimum of -10.5 becomes -11. A new bound moves
// the value at once: 40 drops to 5 under the maximum 5.4, and a maximum of 1 below the minimum 2
// gives 1. The unsigned char keeps the low eight bits of 300, which is 300 - 256 = 44; the maximum
// 10 cuts that to 10, while 200 lets it through.
const AttributeCase attributeCases[] = {
    {"int group count of the delay class",
     {},
     "OdalinDefinitionFiles/OdalinDelay.xml",
     "tavrin.odalin.delay",
     "NumGroups",
     4,
     "50",
     {
         {Op::SetAny, AnyValue(MString("12abc")), "12"},
         // A double of another type goes through its text, whose leading integer is taken.
         {Op::SetAny, AnyValue(2.5), "2"},
         {Op::SetDouble, 2.5, "3"},
         {Op::SetDouble, 0.49, "0"},
         {Op::SetDouble, 60.0, "50"},
         {Op::SetDouble, -3.0, "0"},
         {Op::SetDouble, 40.0, "40"},
         {Op::SetMaxDouble, 5.4, "5", "5"},
         {Op::SetMinDouble, -10.5, "5", "-11"},
         {Op::SetDouble, -2.5, "-3"},
         {Op::SetDouble, -20.0, "-11"},
         {Op::SetMinText, "2"s, "2", "2"},
         {Op::SetMaxText, "1"s, "1", "1"},
     }},
    {"unsigned preset count with value names",
     {},
     presetsFile,
     presetsClass,
     "SpecialPresets",
     5,
     "0",
     {
         {Op::SetNames, std::list<std::string>{"off", "on"}, "0"},
         {Op::SetText, "on"s, "1"},
         {Op::SetText, "On"s, "0"},
         {Op::SetText, "7"s, "7"},
         {Op::SetText, "300"s, "15"},
         {Op::SetMaxText, "3"s, "3", "3"},
         // Names name values, never bounds: "on" parses as 0 here.
         {Op::SetMinText, "on"s, "3", "0"},
         {Op::SetAny, AnyValue(MString("off")), "0"},
     }},
    {"unsigned char: names, then the low eight bits, then the bound",
     specialPresetsAs(R"(<UByteAttribute Name="SpecialPresets" Min="0" Max="10" Default="0"/>)"),
     presetsFile,
     presetsClass,
     "SpecialPresets",
     1,
     "0",
     {
         {Op::SetNames, std::list<std::string>{"off", "on"}, "0"},
         {Op::SetText, "on"s, "1"},
         {Op::SetText, "On"s, "0"},
         {Op::SetText, "7"s, "7"},
         {Op::SetText, "300"s, "10"},
         {Op::SetMaxDouble, 200.0, "10", "200"},
         {Op::SetText, "300"s, "44"},
         {Op::SetDouble, 2.5, "3"},
     }},
    {"bool: a double through its text against a double as a number",
     specialPresetsAs(R"(<BooleanAttribute Name="SpecialPresets" Min="false" Max="true" Default="false"/>)"),
     presetsFile,
     presetsClass,
     "SpecialPresets",
     12,
     "false",
     {
         {Op::SetAny, AnyValue(0.7), "false"},
         {Op::SetDouble, 0.7, "true"},
         {Op::SetDouble, 0.5, "false"},
         {Op::SetText, "1"s, "true"},
     }},
    {"string: bounds never restrict, a number empties it",
     specialPresetsAs(R"(<StringAttribute Name="SpecialPresets" Min="b" Max="c" Default="b"/>)"),
     presetsFile,
     presetsClass,
     "SpecialPresets",
     9,
     "b",
     {
         {Op::SetText, "a"s, "a"},
         {Op::SetText, "z"s, "z"},
         {Op::SetAny, AnyValue(12), "12"},
         {Op::SetDouble, 3.0, ""},
         {Op::SetMinText, "x"s, "", "x"},
         {Op::SetText, "a"s, "a"},
     }},
    {"block: base64 in, empty from a number",
     specialPresetsAs(R"(<BlockAttribute Name="SpecialPresets" Min="" Max="" Default=""/>)"),
     presetsFile,
     presetsClass,
     "SpecialPresets",
     8,
     "",
     {
         {Op::SetText, "AQID"s, "AQID"},
         {Op::SetDouble, 1.0, ""},
         {Op::SetAny, AnyValue(MString("/w==")), "/w=="},
     }},
    {"list: split at bars, empty pieces dropped",
     specialPresetsAs(R"(<DStringAttribute Name="SpecialPresets" Min="" Max="" Default=""/>)"),
     presetsFile,
     presetsClass,
     "SpecialPresets",
     13,
     "",
     {
         {Op::SetText, "a||b|"s, "a|b"},
         {Op::SetDouble, 2.0, ""},
     }},
};

// std::get throws std::bad_variant_access when a step's argument is not of the type its operation
// needs, so a wrongly written row fails instead of being converted.
void apply(AttributeBase& attribute, const Step& step)
{
    switch (step.op) {
    // Numeric types round here, but bool does not follow the half-away rule: 0.5 gives false and
    // 0.7 gives true. The string, block and list cases are emptied by a number.
    case Op::SetDouble:
        attribute.setValueDouble(std::get<double>(step.argument));
        break;
    // Value names are compared first and with their case: with the names "off" and "on", "on"
    // gives 1, while "On" is parsed as a number and gives 0.
    case Op::SetText:
        attribute.setValueText(std::get<std::string>(step.argument));
        break;
    // This is not the same as setting the double: for the int attribute 2.5 passes through its
    // text and gives 2, where setValueDouble gives 3.
    case Op::SetAny:
        attribute.setValue(std::get<AnyValue>(step.argument));
        break;
    case Op::SetMinDouble:
        attribute.setMinimumDouble(std::get<double>(step.argument));
        break;
    case Op::SetMinText:
        attribute.setMinimumText(std::get<std::string>(step.argument));
        break;
    case Op::SetMaxDouble:
        attribute.setMaximumDouble(std::get<double>(step.argument));
        break;
    case Op::SetMaxText:
        attribute.setMaximumText(std::get<std::string>(step.argument));
        break;
    // Giving names leaves the value alone; they matter for the texts set afterwards.
    case Op::SetNames:
        attribute.setTexts(std::get<std::list<std::string>>(step.argument));
        break;
    }
}

// Picks the bound that the operation has just set. Operations that set no bound give an empty
// text, so a row that names a bound for one of them fails.
std::string boundText(const AttributeBase& attribute, Op op)
{
    switch (op) {
    case Op::SetMinDouble:
    case Op::SetMinText:
        return attribute.getMinimumText();
    case Op::SetMaxDouble:
    case Op::SetMaxText:
        return attribute.getMaximumText();
    default:
        return {};
    }
}

class ProjectAttributes : public OdalinTest::OdalinTest {
protected:
    // The class's attribute definition of that name, anywhere in its structure.
    AttributeDefinitionBase* findDefinition(const std::string& className, const std::string& attributeName)
    {
        // The result points into the structure, so the fixture keeps its share of it for as long
        // as the definition is used.
        structure = context->getClassRegistry()->getStructure(className);
        if (!structure)
            return nullptr;
        return findIn(*structure, attributeName);
    }
    // Searches depth first and returns the first match, so of two attributes with the same name
    // the earlier one in the tree is taken.
    static AttributeDefinitionBase* findIn(StructureMember& member, const std::string& attributeName)
    {
        for (const auto& child : member.getChildren()) {
            if (child->getKind() == MemberKind::AttributeDefinition) {
                // The kind checked just before is what makes this cast valid.
                auto* definition = static_cast<AttributeDefinitionBase*>(child.get());
                if (definition->getName() == attributeName)
                    return definition;
            }
            // Members of every kind are searched further, including attribute definitions whose
            // name did not match.
            if (AttributeDefinitionBase* found = findIn(*child, attributeName))
                return found;
        }
        return nullptr;
    }
    // A new attribute as a build makes it from the class file's definition.
    std::unique_ptr<AttributeBase> make(const AttributeCase& sample)
    {
        // The reading must come before findDefinition, which fetches the structure afresh, so that
        // each case gets the definition as its own class file declares it.
        if (sample.change.empty())
            readProjectClasses();
        else
            readChangedClassFile(sample.file, {}, sample.change);
        AttributeDefinitionBase* definition = findDefinition(sample.className, sample.attribute);
        // A class or attribute that is not found comes back as null, and the callers stop on it
        // with ASSERT_NE.
        if (!definition)
            return nullptr;
        return std::unique_ptr<AttributeBase>(definition->createAttribute(definition->getId(), sample.attribute));
    }

    std::shared_ptr<ModelObjectStructure> structure;
};

TEST_F(ProjectAttributes, SettersClampParseAndEmptyAsTheirTypeSays)
{
    for (const AttributeCase& sample : attributeCases) {
        SCOPED_TRACE(sample.name);
        const std::unique_ptr<AttributeBase> attribute = make(sample);
        // The assertion leaves the whole test function, so the cases after a failed one do not
        // run.
        ASSERT_NE(attribute, nullptr);
        EXPECT_EQ(attribute->getType(), sample.type);
        EXPECT_EQ(attribute->getValueText(), sample.initial);
        int index = 0;
        for (const Step& step : sample.steps) {
            // Steps are counted from zero within their case, which tells rows with equal
            // operations apart in a failure message.
            SCOPED_TRACE("step " + std::to_string(index++));
            apply(*attribute, step);
            EXPECT_EQ(attribute->getValueText(), step.value);
            // Since an empty text means no check, the table cannot expect an empty bound.
            if (!step.bound.empty()) {
                EXPECT_EQ(boundText(*attribute, step.op), step.bound);
            }
        }
    }
}

TEST_F(ProjectAttributes, ValueNamesAreCopiedAndCountedAndNameTheirPositions)
{
    const std::unique_ptr<AttributeBase> attribute = make(attributeCases[1]);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->getTextCount(), 0u);
    std::list<std::string> names{"Off", "Low", "High"};
    attribute->setTexts(names);
    // Emptying the caller's list shows that the attribute holds a copy; the three names must still
    // be there.
    names.clear();
    ASSERT_EQ(attribute->getTextCount(), 3u);
    EXPECT_EQ(attribute->getText(0), "Off");
    EXPECT_EQ(attribute->getText(2), "High");
    // Setting the attribute's own list on itself keeps it.
    attribute->setTexts(attribute->getTexts());
    EXPECT_EQ(attribute->getTextCount(), 3u);
    // "High" is the third name, at position 2, so the value becomes 2.
    attribute->setValueText("High");
    EXPECT_EQ(attribute->getValueDouble(), 2.0);
    // The first of two equal names wins.
    attribute->setTexts({"Same", "Same"});
    attribute->setValueText("Same");
    EXPECT_EQ(attribute->getValueDouble(), 0.0);
}

TEST_F(ProjectAttributes, FloatKeepsNaNAndBoundsThatCrossSendEverythingElseToTheMaximum)
{
    // This test uses only what make reads from the case; the type, the initial text and the steps
    // are not compared here.
    const AttributeCase floatCase{
        "float",
        specialPresetsAs(R"(<Float32Attribute Name="SpecialPresets" Min="0" Max="1" Default="0.5"/>)"),
        presetsFile,
        presetsClass,
        "SpecialPresets",
        6,
        "",
        {}};
    const std::unique_ptr<AttributeBase> attribute = make(floatCase);
    ASSERT_NE(attribute, nullptr);
    // NaN is neither below the minimum nor above the maximum, and it has to stay NaN instead of
    // being moved to a bound.
    attribute->setValueDouble(std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(attribute->getValueDouble()));
    // The expected values 0.25, 0.5 and 0.75 are exact in binary, so they can be compared for
    // equality even after being held as a 32-bit float. Inexact numbers such as 0.9 and 0.6 are
    // only put in.
    attribute->setValueDouble(0.25);
    EXPECT_EQ(attribute->getValueDouble(), 0.25);
    // Bounds that cross: below the minimum gives the minimum, everything else the maximum.
    attribute->setMinimumDouble(0.75);
    EXPECT_EQ(attribute->getValueDouble(), 0.75);
    // The bounds are now 0.75 and 0.5. The held 0.75 is not below the minimum, so it goes to the
    // maximum 0.5.
    attribute->setMaximumDouble(0.5);
    EXPECT_EQ(attribute->getValueDouble(), 0.5);
    attribute->setValueDouble(0.9);
    EXPECT_EQ(attribute->getValueDouble(), 0.5);
    // 0.6 lies above the maximum and below the minimum; the minimum is what decides, so the result
    // is 0.75.
    attribute->setValueDouble(0.6);
    EXPECT_EQ(attribute->getValueDouble(), 0.75);
    attribute->setValueDouble(0.1);
    EXPECT_EQ(attribute->getValueDouble(), 0.75);
}

TEST_F(ProjectAttributes, TheAuxValueIsZeroAndTheRecordCarriesIt)
{
    const std::unique_ptr<AttributeBase> attribute = make(attributeCases[0]);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->getAuxValue().get<int>(), 0);
    // 7 differs from the initial 50 and lies within the bounds 0 to 50, so the text read back can
    // only be the value set here.
    attribute->setValueDouble(7);
    MemoryStream stream;
    AttributeBase::writeTyped(stream, *attribute);
    // readTyped is given nothing but the stream, so the id, name, bounds and value checked below
    // must all come from the record.
    const std::unique_ptr<AttributeBase> read(AttributeBase::readTyped(stream));
    EXPECT_EQ(read->getId(), attribute->getId());
    EXPECT_EQ(read->getName(), "NumGroups");
    EXPECT_EQ(read->getAuxValue().get<int>(), 0);
    EXPECT_EQ(read->getMinimumText(), "0");
    EXPECT_EQ(read->getMaximumText(), "50");
    EXPECT_EQ(read->getValueText(), "7");
}

} // namespace
