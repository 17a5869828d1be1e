// The element readers of class files: parameters, events, bindings, attributes, Meta and
// Property elements, and the value elements of instances.

#include "definitions/attributedefinition.h"
#include "definitions/dadefinition.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinition.h"
#include "definitions/propertyinstancedefinitionbase.h"
#include "laws/controllawbase.h"
#include "laws/controllawtable.h"
#include "objects/modelobjectsettings.h"
#include "parser_test_support.h"
#include "parsers/attributeparser.h"
#include "parsers/parameterparser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using namespace ParserTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Kept apart from booleanMessage() because one error case below compares only the first line of a
// message.
const std::string booleanError = "Invalid boolean statement for xml attribute: ";

// The message ends with a line break of its own, so a context line added to it, which starts with
// another, stands after an empty line.
std::string booleanMessage(const std::string& name, const std::string& text)
{
    return booleanError + name + ", value: \"" + text + "\" (should equal \"true\" or \"false\")\n";
}

// The parsers append what they read to structure, which is new and empty for each test; the checks
// then look at its children by position.
class ElementReaderTest : public ParserTest::ParserTest {
protected:
    void SetUp() override
    {
        // The parser and the structure are both built on the context of the base fixture, so its
        // SetUp() runs first.
        ParserTest::ParserTest::SetUp();
        parameters = std::make_unique<CParameterParser>(context.get());
        structure = std::make_unique<ScratchMember>(context.get());
    }

    // Reads the snippet as a Parameter (or Event) element into the structure; returns the
    // definition it appended (bindings come after it).
    ParameterDefinitionBase& parameter(const std::string& xml)
    {
        // Taken before parsing, since the last child afterwards may be a binding instead of the
        // parameter.
        const std::size_t index = structure->getChildren().size();
        parameters->parseParameter(element(xml), *structure);
        return child<ParameterDefinitionBase>(*structure, index);
    }

    template <class T>
    ParameterDefinition<T>& typed(const std::string& xml)
    {
        // The law named by ClassName decides the value type. If T does not match it, the cast to a
        // reference throws std::bad_cast, so a wrong T cannot be read by mistake.
        return dynamic_cast<ParameterDefinition<T>&>(parameter(xml));
    }

    // className must be a name that the table knows, because the result of find() is dereferenced
    // directly.
    ControlLawBase& law(const std::string& className) { return *context->getControlLawTable()->find(className); }

    std::unique_ptr<CParameterParser> parameters;
    CAttributeParser attributes;
    std::unique_ptr<ScratchMember> structure;
};

TEST_F(ElementReaderTest, BooleanAttributesAreExactlyTrueOrFalse)
{
    struct Case {
        const char* attribute; // nullptr: absent
        bool defaultValue;
        std::optional<bool> expected; // none: fails
    };
    // Only the two lower-case words are accepted, without surrounding spaces. An empty text is
    // treated like an absent attribute and gives the default.
    const Case cases[] = {
        {"true", false, true}, {"false", true, false}, {nullptr, true, true}, {nullptr, false, false},
        {"", true, true},      {"TRUE", true, {}},     {"True", false, {}},   {"1", false, {}},
        {" true", false, {}},  {"yes", false, {}},
    };
    for (const Case& c : cases) {
        const std::string xml = c.attribute ? "<P Enabled=\"" + std::string(c.attribute) + "\"/>" : "<P/>";
        ticpp::Element& e = element(xml);
        if (c.expected) {
            EXPECT_EQ(parameters->readBool(e, "Enabled", c.defaultValue), *c.expected) << xml;
        } else {
            // c.attribute is never null here, because both rows with an absent attribute expect a
            // value; a std::string must not be made from a null pointer.
            EXPECT_EQ(errorOf([&] { parameters->readBool(e, "Enabled", c.defaultValue); }),
                      booleanMessage("Enabled", c.attribute))
                << xml;
        }
    }

    // The flag form: absent clears or keeps; required makes absent and empty fail.
    bool flag = true;
    // The last two arguments are "required" and "clear when absent". With neither set, an absent
    // attribute leaves the flag as it was; the next call turns on the second and gets false.
    parameters->readBoolAttribute(element("<P/>"), "RawCopy", flag, false, false);
    EXPECT_TRUE(flag);
    parameters->readBoolAttribute(element("<P/>"), "RawCopy", flag, false, true);
    EXPECT_FALSE(flag);
    EXPECT_THAT(errorOf([&] { parameters->readBoolAttribute(element("<P/>"), "RawCopy", flag, true, false); }),
                StartsWith("Attribute 'RawCopy' does not exist"));
    // An empty text fails as an invalid boolean, not as a missing attribute, whereas readBool()
    // would have taken the default.
    EXPECT_EQ(
        errorOf([&] { parameters->readBoolAttribute(element("<P RawCopy=\"\"/>"), "RawCopy", flag, true, false); }),
        booleanMessage("RawCopy", ""));
}

TEST_F(ElementReaderTest, LinearUnitsWinOverDisplayTextOverPlainValues)
{
    ControlLawBase& gain = law("tavrin.common.lineargain");
    const float lawMinimum = gain.getMinValue().get<float>();
    struct Case {
        const char* attributes;
        float minimum;
    };
    // Each form names a different number, so the result tells which one was used. The second row
    // puts Min before MinString to show that the order of the attributes does not matter.
    const Case cases[] = {
        {R"(MinUnits="-10" MinString="-20 dB" Min="-30")", gain.valueFromLinear(-10).get<float>()},
        {R"(Min="-30" MinString="-20 dB")", gain.valueFromString("-20 dB").get<float>()},
        {R"(Min="-30")", -30.0f},
        {"", lawMinimum},
    };
    for (const Case& c : cases) {
        auto& definition = typed<float>(std::string(R"(<Parameter ClassName="tavrin.common.lineargain" Name="G" )") +
                                        c.attributes + "/>");
        EXPECT_FLOAT_EQ(definition.getMin(), c.minimum) << c.attributes;
    }
    // Guards the table itself: if the text were converted to -30, the second and third rows could
    // not tell the two forms apart.
    EXPECT_FLOAT_EQ(cases[1].minimum, -20.0f);

    // Every value has the three forms; without any, the default is the law's minimum, not zero.
    auto& all = typed<float>(R"(<Parameter ClassName="tavrin.common.lineargain" Name="All"
        MaxUnits="6" MaxString="12 dB" Max="18" DefaultString="-3 dB" Default="-6"
        StepSizeUnits="0.5" StepSize="2"/>)");
    // The winner is chosen for each value on its own: the maximum takes 6 units over "12 dB" and
    // 18, the default takes "-3 dB" over -6, and the step takes 0.5 units over 2.
    EXPECT_FLOAT_EQ(all.getMax(), gain.valueFromLinear(6).get<float>());
    EXPECT_FLOAT_EQ(all.getDefault(), -3.0f);
    EXPECT_FLOAT_EQ(all.getStep(), gain.valueFromLinear(0.5).get<float>());
    auto& bare = typed<float>(R"(<Parameter ClassName="tavrin.common.lineargain" Name="Bare"/>)");
    EXPECT_FLOAT_EQ(bare.getDefault(), lawMinimum);
    // Keeps the check before it meaningful: if the minimum of the law were zero, a default that
    // was simply left at zero would pass too.
    EXPECT_NE(bare.getDefault(), 0.0f);
    // A missing step comes from the default step of the law and not, like a missing default, from
    // its minimum.
    EXPECT_EQ(AnyValue(bare.getStep()), gain.getDefaultStep());
    EXPECT_FLOAT_EQ(bare.getMax(), gain.getMaxValue().get<float>());

    // The display text is the law's own syntax: the on/off law reads its labels.
    auto& mute = typed<bool>(R"(<Parameter ClassName="tavrin.common.mute" Name="Mute" DefaultString="Muted"/>)");
    EXPECT_TRUE(mute.getDefault());
}

TEST_F(ElementReaderTest, FlagAttributesSetTheirBits)
{
    struct Case {
        const char* attributes;
        std::uint32_t flags;
    };
    // Without attributes the flags are 0x50000, and each attribute adds or removes one bit. Unique
    // adds 0x100 and gives 0x50100; InPreset="false" takes away 0x10000 and leaves 0x40000;
    // InCurrent="false" takes away 0x40000 and leaves 0x10000. Both spellings of ReadOnly set the
    // same bit, and one "true" is enough.
    const Case cases[] = {
        {"", 0x50000},
        {R"(InFaults="true")", 0x2050000},
        {R"(Unique="true")", 0x50100},
        {R"(RequiresMute="true")", 0x1050000},
        {R"(IsResettable="true")", 0x850000},
        {R"(Const="true")", 0x50080},
        {R"(IsProvisioning="true")", 0x450000},
        {R"(WriteOnly="true")", 0x50040},
        {R"(NoSubscribeAll="true")", 0x250000},
        {R"(NoValueOptimization="true")", 0x150000},
        {R"(ReadOnly="true")", 0x50020},
        {R"(Readonly="true")", 0x50020},
        {R"(ReadOnly="false" Readonly="true")", 0x50020},
        {R"(NotSynchronized="true")", 0xD0000},
        {R"(InCurrent="false")", 0x10000},
        {R"(InPreset="false")", 0x40000},
        {R"(InPreset="false" InCurrent="false")", 0},
        {R"(Event="true")", 0x50010},
        {R"(NoInitialSet="true")", 0x70000},
        {R"(Modified="true")", 0x50008},
        {R"(Sensor="true" ReadOnly="true")", 0x50022},
    };
    for (const Case& c : cases) {
        auto& definition =
            parameter(std::string(R"(<Parameter ClassName="tavrin.common.string" Name="S" )") + c.attributes + "/>");
        EXPECT_EQ(definition.getFlags(), c.flags) << c.attributes;
    }

    struct AccessCase {
        const char* attributes;
        std::uint32_t access;
    };
    // All three bits are set at first, and "false" clears one: Enabled 1, UseMinOut 2, UseMaxOut
    // 4. So UseMaxOut="false" gives 7 - 4 = 3.
    const AccessCase access[] = {
        {"", 7}, {R"(Enabled="false")", 6}, {R"(UseMinOut="false")", 5}, {R"(UseMaxOut="false" Enabled="true")", 3}};
    for (const AccessCase& c : access) {
        auto& definition =
            parameter(std::string(R"(<Parameter ClassName="tavrin.common.string" Name="S" )") + c.attributes + "/>");
        EXPECT_EQ(definition.getAccess(), c.access) << c.attributes;
    }
}

TEST_F(ElementReaderTest, AnEventIsAlwaysAReadOnlyEventOutsidePresets)
{
    // By the table of the flag test this is Event 0x10, ReadOnly 0x20, NoInitialSet 0x20000,
    // NotSynchronized 0x80000 and NoValueOptimization 0x100000. The two bits for preset and
    // current, 0x50000 together, are missing.
    EXPECT_EQ(parameter(R"(<Event ClassName="tavrin.common.string" Name="E"/>)").getFlags(), 0x1A0030u);
    // The attributes that contradict the nature of an event are overruled, while Sensor still adds
    // its bit 0x2.
    EXPECT_EQ(parameter(R"(<Event ClassName="tavrin.common.string" Name="E2" InPreset="true" InCurrent="true"
                          ReadOnly="false" Sensor="true"/>)")
                  .getFlags(),
              0x1A0032u);
}

TEST_F(ElementReaderTest, ParameterErrorsCarryTheirLineContexts)
{
    struct Case {
        const char* xml;
        std::string first; // the first line, exactly
        // The end of the message, one line for each reader that the error passes through,
        // innermost first.
        std::string contexts;
    };
    const Case cases[] = {
        {R"(<Parameter ClassName="tavrin.common.string" Name="S" Enabled="TRUE"/>)",
         booleanError + "Enabled, value: \"TRUE\" (should equal \"true\" or \"false\")", "\n\n@ LINE : 2\n@ LINE : 2"},
        {R"(<Parameter ClassName="tavrin.common.lineargain" Name="G" StepSizeUnits="abc"/>)",
         "Could not convert \"abc\" to target type", "\n@ LINE : 2\n@ LINE : 2"},
        {R"(<Parameter ClassName="tavrin.common.string"/>)", "Attribute 'Name' does not exist",
         "\n@ LINE : 2\n@ LINE : 2"},
        {"<Parameter ClassName=\"tavrin.common.enum\" Name=\"E\">\n<Enum/>\n</Parameter>",
         "Text does not exists in the current element", "\n@ LINE : 2\n@ LINE : 2"},
        {"<Parameter ClassName=\"tavrin.common.lineargain\" Name=\"Gain\">\n"
         "<Binding DeviceAbstraction=\"da\"/>\n</Parameter>",
         "Attribute 'DAParameter' does not exist", "\n@ LINE : 3\n@ LINE : 2\n@ LINE : 2"},
    };
    for (const Case& c : cases) {
        const std::string message = errorOf([&] { parameter(c.xml); });
        EXPECT_THAT(firstLine(message), StartsWith(c.first)) << c.xml;
        // The size is tested first because the unsigned subtraction would wrap for a shorter
        // message, and compare() would then throw std::out_of_range instead of failing the check.
        EXPECT_TRUE(message.size() >= c.contexts.size() &&
                    message.compare(message.size() - c.contexts.size(), c.contexts.size(), c.contexts) == 0)
            << message;
    }
    // A parameter is in its parent before its children are read: the failing enum text and
    // binding leave theirs; the failures before it leave nothing.
    ASSERT_EQ(structure->getChildren().size(), 2u);
    EXPECT_EQ(child<ParameterDefinitionBase>(*structure, 0).getName(), "E");
    EXPECT_EQ(child<ParameterDefinitionBase>(*structure, 1).getName(), "Gain");
}

TEST_F(ElementReaderTest, UnknownLawsAndElementNamesAreRefusedWithoutContext)
{
    // The whole message is compared, so an added context line would fail the test. "Unknown" is
    // part of the message even though the element has the name X.
    EXPECT_EQ(errorOf([&] { parameter(R"(<Parameter ClassName="tavrin.common.nothing" Name="X"/>)"); }),
              "Parameter type missmatch. Parameter name = Unknown className = tavrin.common.nothing");
    // The law is a known one here; it is the name of the element that is refused.
    EXPECT_EQ(errorOf([&] { parameter(R"(<Attribute ClassName="tavrin.common.string" Name="X"/>)"); }),
              "Unknown Parameter Type");
    EXPECT_THAT(errorOf([&] { parameter(R"(<Parameter Name="X"/>)"); }),
                StartsWith("Attribute 'ClassName' does not exist"));
    EXPECT_TRUE(structure->getChildren().empty());
}

TEST_F(ElementReaderTest, ChildrenOfAParameter)
{
    auto& definition = parameter(R"(<Parameter ClassName="tavrin.common.enum" Name="Type" ID="7" Alias="T"
        Condition="Bands > 2" Format=".2fU" Min="0" Max="2">
      <Enum>Bell</Enum>
      <Meta Name="Icon">old</Meta>
      <Binding DAParam="peq" Parameter="ignored" IndexX="3" IndexY="1" Condition="x" Script="v * 2" RawCopy="true"/>
      <Enum>Shelf</Enum>
      <AttributeValue Name="Max"/>
      <AttributeValue Name="Default" Script="NumBands - 1" Condition="y"/>
      <Script Name="Min">1</Script>
      <Meta Name="Icon">eq</Meta>
      <Float32Property Name="Weight">1.5</Float32Property>
      <float32Property Name="Ignored">2</float32Property>
      <Property Name="Label" Script="'Band ' .. 1"/>
      <Unknown Name="Nothing"/>
    </Parameter>)");
    EXPECT_EQ(definition.getId(), 7);
    EXPECT_EQ(definition.getOptionalText(), "T");
    EXPECT_EQ(definition.getCondition(), "Bands > 2");
    // In ".2fU" the digit gives the precision and the U sets flag 0x20000, as the format "U"
    // further down confirms.
    EXPECT_EQ(definition.getStringFormat().precision, 2u);
    EXPECT_EQ(definition.getStringFormat().flags, 0x20000u);

    // Two Meta children share this name; the later one replaces "old".
    EXPECT_EQ(definition.getMeta("Icon", AnyValue()), AnyValue(MString("eq")));
    EXPECT_EQ(definition.getMeta("Weight", AnyValue()), AnyValue(1.5f));
    // Element names are case-sensitive: Float32Property gives a typed value, while float32Property
    // is passed over without an error.
    EXPECT_EQ(definition.getMetaMap().count("Ignored"), 0u);

    // The scripted property first (Meta and Property children are read before the others, and
    // only once), then the enum texts and values in document order.
    ASSERT_EQ(definition.getChildren().size(), 5u);
    // Five children: Label, Bell, Shelf, Default and Min. The AttributeValue named Max has no
    // script and appends nothing, and unknown elements are skipped.
    auto& property = child<PropertyInstanceDefinitionBase>(definition, 0);
    EXPECT_EQ(property.getPropertyName(), "Label");
    EXPECT_TRUE(property.isFromXml());
    EXPECT_EQ(property.getScript(), "'Band ' .. 1");
    EXPECT_EQ(child<EnumDefinition>(definition, 1).getText(), "Bell");
    EXPECT_FALSE(child<EnumDefinition>(definition, 1).isScripted());
    EXPECT_EQ(child<EnumDefinition>(definition, 2).getText(), "Shelf");
    auto& defaultValue = child<AttributeValueDefinition>(definition, 3);
    EXPECT_EQ(defaultValue.getName(), "Default");
    EXPECT_EQ(defaultValue.getExpression(), "NumBands - 1");
    EXPECT_EQ(defaultValue.getCondition(), "y");
    // A Script element becomes the same kind of child as an AttributeValue with a Script
    // attribute; its text is the expression.
    EXPECT_EQ(child<AttributeValueDefinition>(definition, 4).getExpression(), "1");

    // The binding goes to the parameter's parent and names the parameter.
    ASSERT_EQ(structure->getChildren().size(), 2u);
    auto& binding = child<BindingDefinition>(*structure, 1);
    // The name of the enclosing parameter wins over the Parameter attribute of the binding, which
    // says "ignored".
    EXPECT_EQ(binding.getParameterName(), "Type");
    EXPECT_EQ(binding.getDeviceAbstractionName(), "peq");
    EXPECT_EQ(binding.getDAParameterName(), "p_param");
    // 0x2 is there on a binding without flag attributes too, and RawCopy adds 0x1.
    EXPECT_EQ(binding.getFlags(), 0x3u);
    EXPECT_EQ(binding.getIndex(), DAParameterIndex(3, 1));
    EXPECT_EQ(binding.getScript(), "v * 2");
    EXPECT_EQ(binding.getCondition(), "x");

    // "U" alone keeps the law precision.
    auto& units = parameter(R"(<Parameter ClassName="tavrin.common.lineargain" Name="L" Format="U"/>)");
    EXPECT_EQ(units.getStringFormat().precision, 6u);
    EXPECT_EQ(units.getStringFormat().flags, 0x20000u);
    // 0xFFFF is the id of a parameter whose element gives none.
    EXPECT_EQ(parameter(R"(<Parameter ClassName="tavrin.common.string" Name="N"/>)").getId(), 0xFFFF);
}

TEST_F(ElementReaderTest, BindingFlagsAndNames)
{
    struct Case {
        const char* attributes;
        const char* abstraction;
        const char* control;
        std::uint32_t flags;
    };
    // DAParam names the abstraction alone and leaves the control at p_param. DeviceAbstraction
    // with DAParameter names both, and a DAParam beside them is ignored. 0x2 is set in each row,
    // whether OnChange is absent, "true" or "false"; ConvertToFS adds 0x4 and ConvertFromFS 0x8.
    const Case cases[] = {
        {R"(DAParam="gain")", "gain", "p_param", 0x2},
        {R"(DAParam="gain" RawCopy="true")", "gain", "p_param", 0x3},
        {R"(DAParam="gain" OnChange="false")", "gain", "p_param", 0x2},
        {R"(DAParam="gain" OnChange="true" ConvertToFS="true")", "gain", "p_param", 0x6},
        {R"(DeviceAbstraction="da" DAParameter="p_x" ConvertFromFS="true" DAParam="other")", "da", "p_x", 0xA},
    };
    for (const Case& c : cases) {
        // A new parent for each row, so that its binding is the child at position 0.
        ScratchMember parent(context.get());
        // No Parameter element encloses the binding here, so the name has to come from its own
        // Parameter attribute.
        parameters->parseBinding(element(std::string("<Binding Parameter=\"Level\" ") + c.attributes + "/>"), parent,
                                 "");
        auto& binding = child<BindingDefinition>(parent, 0);
        EXPECT_EQ(binding.getParameterName(), "Level") << c.attributes;
        EXPECT_EQ(binding.getDeviceAbstractionName(), c.abstraction) << c.attributes;
        EXPECT_EQ(binding.getDAParameterName(), c.control) << c.attributes;
        EXPECT_EQ(binding.getFlags(), c.flags) << c.attributes;
        EXPECT_EQ(binding.getIndex(), DAParameterIndex(0, 0));
    }
    ScratchMember parent(context.get());
    // The parameter name is passed in, so the missing Parameter attribute does no harm and the
    // invalid OnChange is the only failure. The message ends with a line break, hence the empty
    // line before the context.
    EXPECT_EQ(
        errorOf([&] { parameters->parseBinding(element(R"(<Binding DAParam="g" OnChange="yes"/>)"), parent, "P"); }),
        booleanMessage("OnChange", "yes") + "\n@ LINE : 2");
    EXPECT_THAT(errorOf([&] { parameters->parseBinding(element(R"(<Binding DAParam="g"/>)"), parent, ""); }),
                StartsWith("Attribute 'Parameter' does not exist"));
    // Neither failure leaves a half-read binding in the parent.
    EXPECT_TRUE(parent.getChildren().empty());
}

TEST_F(ElementReaderTest, ValuesAndScriptsOfAParameter)
{
    ScratchMember definition(context.get());
    // An AttributeValue contributes only its Script. The plain text 12 is dropped without an
    // error, whereas a Script element must have text.
    parameters->parseAttributeValue(element(R"(<AttributeValue Name="Max">12</AttributeValue>)"), definition);
    EXPECT_TRUE(definition.getChildren().empty());
    EXPECT_THAT(errorOf([&] { parameters->parseScript(element(R"(<Script Name="Min"/>)"), definition); }),
                StartsWith("Text does not exists in the current element"));
    // An expression alone is not enough; without a name it could not be assigned to any value of
    // the parameter.
    EXPECT_THAT(
        errorOf([&] { parameters->parseAttributeValue(element(R"(<AttributeValue Script="1"/>)"), definition); }),
        StartsWith("Attribute 'Name' does not exist"));
    EXPECT_TRUE(definition.getChildren().empty());
}

TEST_F(ElementReaderTest, MetaAndPropertyElements)
{
    ScratchMember member(context.get());
    const char* xml = R"(<Members>
      <Meta Name="a">1</Meta>
      <Property Name="b"/>
      <ULongProperty Name="c">42</ULongProperty>
      <BooleanProperty Name="d">true</BooleanProperty>
      <Float64Property Name="e">not a number</Float64Property>
      <StringProperty Name="f" Script="NumBands"/>
      <Parameter Name="ignored"/>
      <Meta Name="a">2</Meta>
    </Members>)";
    parameters->parseMetaAndProperties(element(xml), member);
    const ValueMap meta = member.getMetaMap();
    // Of two elements with the same name the later one counts, even with others between them.
    EXPECT_EQ(meta.at("a"), AnyValue(MString("2")));
    EXPECT_EQ(meta.at("b"), AnyValue(MString("")));
    // The element name chooses the type, so 42 is an unsigned number here, while the text of a
    // Meta element stays text.
    EXPECT_EQ(meta.at("c"), AnyValue(42u));
    EXPECT_EQ(meta.at("d"), AnyValue(true));
    // Text that is no number raises no error and still gives a value of the type. Only the type is
    // checked; the number itself is left open.
    EXPECT_EQ(meta.at("e").getValueType(), ValueType::Float64);
    // The names a to e. The scripted f has no fixed value and becomes a child definition instead,
    // and the Parameter element is passed over.
    EXPECT_EQ(meta.size(), 5u);
    ASSERT_EQ(member.getChildren().size(), 1u);
    auto& scripted = child<PropertyInstanceDefinitionBase>(member, 0);
    EXPECT_EQ(scripted.getPropertyName(), "f");
    EXPECT_EQ(scripted.getValueType(), static_cast<std::uint8_t>(ValueType::String));
    EXPECT_THAT(errorOf([&] { parameters->parseMetaOrProperty(element("<Meta>x</Meta>"), member); }),
                StartsWith("Attribute 'Name' does not exist"));
}

TEST_F(ElementReaderTest, ParameterValuesOfAnInstance)
{
    ModelObjectSettings settings;
    parameters->readParameterValues(element(R"(<ObjectInstance Name="x">
      <ParameterValue Name="a" Value="" Min="-6" Max="6">7</ParameterValue>
      <PValue Name="b">12</PValue>
      <ParameterValue Name="c" Value="3">4</ParameterValue>
      <ParameterValue Name="d"/>
      <AttributeValue Name="e">1</AttributeValue>
      <ParameterValue Name="b">13</ParameterValue>
    </ObjectInstance>)"),
                                    settings);
    AnyValue value;
    // The empty Value attribute stores nothing and also keeps the text 7 from being used, yet Min
    // and Max of the same element are stored.
    EXPECT_FALSE(settings.getParameterSetting("a", value));
    ASSERT_TRUE(settings.getParameterSetting("a", "Min", value));
    // The settings hold the text as written; no conversion to the type of the parameter takes
    // place here.
    EXPECT_EQ(value, AnyValue(MString("-6")));
    ASSERT_TRUE(settings.getParameterSetting("a", "Max", value));
    EXPECT_EQ(value, AnyValue(MString("6")));
    ASSERT_TRUE(settings.getParameterSetting("b", value));
    // PValue and ParameterValue fill the same setting, so the later 13 replaces 12 although the
    // element names differ.
    EXPECT_EQ(value, AnyValue(MString("13")));
    ASSERT_TRUE(settings.getParameterSetting("c", value));
    // The Value attribute wins over the text 4 of the element.
    EXPECT_EQ(value, AnyValue(MString("3")));
    // An element that gives only a name leaves no trace in the settings, and neither does the
    // AttributeValue e, which this reader does not handle.
    EXPECT_FALSE(settings.hasParameterSettings("d"));
    EXPECT_FALSE(settings.hasParameterSettings("e"));
    EXPECT_THAT(errorOf([&] { parameters->readParameterValues(element("<I><PValue>1</PValue></I>"), settings); }),
                StartsWith("Attribute 'Name' does not exist"));
}

TEST_F(ElementReaderTest, TypedAttributeElements)
{
    attributes.parseAttribute(element(R"(<ULongAttribute Name="SpecialPresets" Min="0" Max="15" Default="3" ID="4"
        Condition="Presets">
      <Meta Name="m">v</Meta>
      <Enum>None</Enum>
      <Script Name="Default" Condition="c">Count</Script>
      <Other/>
    </ULongAttribute>)"),
                              5, *structure);
    // The ULongAttribute element, read with 5, gives a definition of std::uint32_t; the plain
    // Attribute further down, read with 4, gives one of std::int32_t.
    auto& presets = child<AttributeDefinition<std::uint32_t>>(*structure, 0);
    EXPECT_EQ(presets.getName(), "SpecialPresets");
    EXPECT_EQ(presets.getId(), 4);
    EXPECT_EQ(presets.getMinimum(), 0u);
    EXPECT_EQ(presets.getMaximum(), 15u);
    EXPECT_EQ(presets.getDefault(), 3u);
    EXPECT_EQ(presets.getCondition(), "Presets");
    EXPECT_EQ(presets.getMeta("m", AnyValue()), AnyValue(MString("v")));
    // The Meta child went into the meta values and Other is skipped, which leaves the enum text
    // and the script.
    ASSERT_EQ(presets.getChildren().size(), 2u);
    EXPECT_EQ(child<EnumDefinition>(presets, 0).getText(), "None");
    EXPECT_EQ(child<AttributeValueDefinition>(presets, 1).getExpression(), "Count");
    EXPECT_EQ(child<AttributeValueDefinition>(presets, 1).getCondition(), "c");

    attributes.parseAttribute(element(R"(<Attribute Name="UserPEQ" Min="0" Max="1" Default="1"/>)"), 4, *structure);
    auto& user = child<AttributeDefinition<std::int32_t>>(*structure, 1);
    // Without an ID attribute the id is 0xFFFF, the same as for a parameter.
    EXPECT_EQ(user.getId(), 0xFFFF);
    EXPECT_EQ(user.getDefault(), 1);

    // A failing attribute appends nothing, whatever failed.
    const char* failing[] = {
        R"(<Attribute Name="N" Min="0" Max="1"/>)",
        R"(<Attribute Name="N" Min="0" Max="1" Default="0" ID="70000"/>)",
        "<Attribute Name=\"N\" Min=\"0\" Max=\"1\" Default=\"0\">\n<Enum/>\n</Attribute>",
    };
    // The three fail at different points: the Default is missing, the ID 70000 is above 65535, the
    // largest 16-bit number, and the Enum child has no text. The last shows a difference from
    // parameters, which are already in their parent when their children are read.
    for (const char* xml : failing) {
        const std::string message = errorOf([&] { attributes.parseAttribute(element(xml), 4, *structure); });
        EXPECT_THAT(message, HasSubstr("\n@ LINE : 2")) << xml;
        // Still the two definitions read successfully above.
        EXPECT_EQ(structure->getChildren().size(), 2u) << xml;
    }
}

TEST_F(ElementReaderTest, AttributeValuesOfAnInstance)
{
    ModelObjectSettings settings;
    // Only AttributeValue elements are read, so the ParameterValue of the same name does not
    // interfere, and 24 as the later of the two replaces 12.
    attributes.readAttributeValues(element(R"(<ObjectInstance Name="x">
      <AttributeValue Name="NumBands">12</AttributeValue>
      <ParameterValue Name="NumBands">1</ParameterValue>
      <AttributeValue Name="NumBands">24</AttributeValue>
    </ObjectInstance>)"),
                                   settings);
    AnyValue value;
    ASSERT_TRUE(settings.getAttributeSetting("NumBands", value));
    EXPECT_EQ(value, AnyValue(MString("24")));

    ModelObjectSettings partial;
    const std::string message = errorOf([&] {
        attributes.readAttributeValues(element("<I>\n<AttributeValue Name=\"a\">1</AttributeValue>\n"
                                               "<AttributeValue Name=\"b\"/>\n"
                                               "<AttributeValue Name=\"c\">3</AttributeValue>\n</I>"),
                                       partial);
    });
    EXPECT_THAT(message, StartsWith("Text does not exists in the current element"));
    EXPECT_EQ(contextLines(message), "\n@ LINE : 4");
    // Values are stored while they are read. The one before the failure stays and the one after it
    // is never reached, so a caller that catches the error holds partly filled settings.
    EXPECT_TRUE(partial.getAttributeSetting("a", value));
    EXPECT_FALSE(partial.getAttributeSetting("c", value));
}

} // namespace
