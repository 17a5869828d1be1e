// The object-class file parser: roots and versions, registration, the member dispatch,
// instance members, device abstractions, ports and groups, and the error chains.

#include "definitions/attributedefinition.h"
#include "definitions/dadefinition.h"
#include "definitions/expandinfomember.h"
#include "definitions/membergroup.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "definitions/parameterdefinitionbase.h"
#include "definitions/portdefinitions.h"
#include "definitions/propertyinstancedefinitionbase.h"
#include "parser_test_support.h"
#include "parsers/poparser.h"
#include "parsers/portgroupelements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace ParserTest;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// Fixture for reading class files from disk. Results are checked through the registry of the
// context that the parser was given, since parseFile hands nothing back to these tests.
class ClassFileTest : public ParserTest::ParserTest {
protected:
    // The base set-up runs first because the parser takes the fixture's context by raw pointer. A
    // fresh parser for each test keeps one test's parser state out of the next.
    void SetUp() override
    {
        ParserTest::ParserTest::SetUp();
        parser = std::make_unique<CPOParser>(context.get());
    }

    ObjectClassRegistry& registry() { return *context->getClassRegistry(); }

    // Writes a class file and reads it.
    std::string parse(const std::string& xml, const std::string& name = "class.xml")
    {
        const std::string path = writeFile(name, xml);
        parser->parseFile(path);
        return path;
    }

    // The message of reading the class file, with its path.
    std::pair<std::string, std::string> failure(const std::string& xml)
    {
        // The counter gives each call its own file name, so a test that provokes several failures
        // never overwrites an earlier file. The path is returned as well because the expected
        // messages end with it.
        const std::string path = writeFile("failing" + std::to_string(files++) + ".xml", xml);
        return {errorOf([&] { parser->parseFile(path); }), path};
    }

    // Throws for an unknown class, so a test stops with the class name in the message and not on a
    // null pointer. The shared pointer also lets a test hold a structure after the registry has
    // moved on to another one.
    std::shared_ptr<ModelObjectStructure> registered(const std::string& className)
    {
        auto structure = registry().getStructure(className);
        if (!structure)
            throw std::logic_error("not registered: " + className);
        return structure;
    }

    std::unique_ptr<CPOParser> parser;
    int files = 0;
};

TEST_F(ClassFileTest, AnEmptyClassIsRegistered)
{
    // This file has no XML declaration and the next one has, so both openings are covered, along
    // with both root names.
    parse(R"(<ObjectClass Version="1" ClassName="Empty"/>)");
    EXPECT_TRUE(registered("Empty")->getChildren().empty());
    // The version is read as a number: "1.0.0.0" is 1.
    parse(R"(<?xml version="1.0"?><ProcessingObject Version="1.0.0.0" ClassName="Dotted"/>)");
    EXPECT_TRUE(registry().hasStructure("Dotted"));
}

TEST_F(ClassFileTest, RootVersionAndNameFailuresNameTheLineAndTheFile)
{
    {
        const auto [message, path] = failure("<?xml version=\"1.0\"?>\n<ObjectClass Version=\"2\" ClassName=\"V\"/>");
        EXPECT_EQ(message, "PO xml version mismatch, provided: 2 expected: 1\n\n@ LINE : 2\nIN FILE : " + path);
    }
    // Each document lacks one required attribute. The expected name is worked out from the XML:
    // the first has no "Version", so Version must be reported; the second has it, so ClassName
    // must be.
    for (const char* xml : {"<ObjectClass ClassName=\"V\"/>", "<ObjectClass Version=\"1\"/>"}) {
        const auto [message, path] = failure(xml);
        EXPECT_THAT(message,
                    StartsWith(std::string("Attribute '") +
                               (std::string(xml).find("Version") == std::string::npos ? "Version" : "ClassName") +
                               "' does not exist"));
        EXPECT_THAT(message, EndsWith("\n@ LINE : 1\nIN FILE : " + path));
    }
    {
        const auto [message, path] = failure("<Something Version=\"1\" ClassName=\"X\"/>");
        // No element matched, so there is no line to report and only the file is named.
        EXPECT_EQ(message, "PO xml has no ProcessingObject or ObjectClass element\nIN FILE : " + path);
    }
    // A file that cannot be read keeps the XML layer's text, without the file line.
    const std::string missing = (folder / "missing.xml").string();
    const std::string message = errorOf([&] { parser->parseFile(missing); });
    EXPECT_THAT(message, StartsWith("Couldn't load " + missing));
    EXPECT_THAT(message, Not(HasSubstr("IN FILE")));
    // Malformed XML is reported as a load failure too. The unclosed Input and ObjectClass elements
    // never reach the class reader.
    EXPECT_THAT(errorOf([&] { parser->parseFile(writeFile("broken.xml", "<ObjectClass Version=\"1\">\n<Input>")); }),
                StartsWith("Couldn't load"));
}

// The choice goes by element name and not by position: ObjectClass comes first in the file, yet
// only the ProcessingObject is read. One file therefore registers one root class, even with two
// candidates at the top level.
TEST_F(ClassFileTest, TheProcessingObjectRootWinsAndADocTypeBeforeItIsHarmless)
{
    parse(R"(<?xml version="1.0"?>
<!DOCTYPE ObjectClass>
<ObjectClass Version="1" ClassName="Second"/>
<ProcessingObject Version="1" ClassName="First"/>)");
    EXPECT_TRUE(registry().hasStructure("First"));
    EXPECT_FALSE(registry().hasStructure("Second"));
}

TEST_F(ClassFileTest, ADocTypeInsideAClassBodyStopsTheWalk)
{
    // The Parameter ahead of the DOCTYPE is valid, so the walk gets past it and fails on the node
    // after it.
    const auto [message, path] = failure("<ObjectClass Version=\"1\" ClassName=\"D\">\n"
                                         "<Parameter ClassName=\"tavrin.common.string\" Name=\"a\"/>\n"
                                         "<!DOCTYPE odd>\n</ObjectClass>");
    EXPECT_THAT(message, StartsWith("Type is unsupported"));
    // The expected tail holds the line of the enclosing class twice, once from the class reader
    // and once from the document reader, and then the file.
    EXPECT_THAT(message, EndsWith("\n@ LINE : 1\n@ LINE : 1\nIN FILE : " + path));
}

// One body with many kinds of element, to show which become members, which become metadata and
// which vanish. The child positions checked below follow document order, counting only the
// elements that produce a member.
TEST_F(ClassFileTest, MembersOfAClassBody)
{
    parse(R"(<ObjectClass Version="1" ClassName="Body">
  <Meta Name="Icon">speaker</Meta>
  <Parameter ClassName="tavrin.common.lineargain" Name="Gain" Min="-12" Max="12"/>
  <Event ClassName="tavrin.common.string" Name="Clip"/>
  <Attribute Name="NumBands" Min="0" Max="24" Default="12"/>
  <LongAttribute Name="Signed" Min="-1" Max="1" Default="0"/>
  <Float32Attribute Name="Ratio" Min="0" Max="1" Default="0.5"/>
  <StringProperty Name="Label">Main</StringProperty>
  <Binding Parameter="Gain" DAParam="gain"/>
  <SetVariable Variable="DAID">100</SetVariable>
  <SetVariable Variable="IndexY"/>
  <SetVariable Variable="Other">7</SetVariable>
  <Unknown Name="ignored"/>
  <ObjectInstance ClassName="Child" Name="C1" Alias="first" ID="12" Condition="NumBands > 0">
    <Parameter Name="never read"/>
  </ObjectInstance>
  <ProcessingObjectInstance ClassName="Child" Name="C2"/>
  <ObjectClass ClassName="Child">
    <Parameter ClassName="tavrin.common.string" Name="Name"/>
  </ObjectClass>
</ObjectClass>)");
    auto body = registered("Body");
    // Meta and an unscripted StringProperty end up in the same place, the metadata of the class,
    // and so take no position among the children.
    EXPECT_EQ(body->getMeta("Icon", AnyValue()), AnyValue(MString("speaker")));
    EXPECT_EQ(body->getMeta("Label", AnyValue()), AnyValue(MString("Main")));
    const auto& members = body->getChildren();
    // Fifteen elements give eleven members. Meta, StringProperty, Unknown and the nested
    // ObjectClass add none, and an unknown element is passed over without an error.
    ASSERT_EQ(members.size(), 11u);
    EXPECT_EQ(child<ParameterDefinitionBase>(*body, 0).getName(), "Gain");
    // An Event is read into the same definition base as a Parameter, so the flags are checked here
    // to pin down how it was set up.
    EXPECT_EQ(child<ParameterDefinitionBase>(*body, 1).getFlags(), 0x1A0030u);
    // Attribute and LongAttribute both produce a 32-bit integer attribute; only Float32Attribute
    // yields a float one.
    EXPECT_EQ(child<AttributeDefinition<std::int32_t>>(*body, 2).getName(), "NumBands");
    EXPECT_EQ(child<AttributeDefinition<std::int32_t>>(*body, 3).getName(), "Signed");
    EXPECT_FLOAT_EQ(child<AttributeDefinition<float>>(*body, 4).getDefault(), 0.5f);
    EXPECT_EQ(child<BindingDefinition>(*body, 5).getParameterName(), "Gain");
    auto& daId = child<ExpandInfoMember>(*body, 6);
    // The variable name selects a slot: DAID gives 1 and IndexY gives 3. A name that is not
    // recognised, such as Other, is still kept as a member, with slot 0.
    EXPECT_EQ(daId.getSlot(), 1u);
    EXPECT_EQ(daId.getExpression(), "100");
    EXPECT_EQ(child<ExpandInfoMember>(*body, 7).getSlot(), 3u);
    // A SetVariable without text is accepted and gets an empty expression, whereas a
    // ParameterValue without text or script is an error.
    EXPECT_EQ(child<ExpandInfoMember>(*body, 7).getExpression(), "");
    EXPECT_EQ(child<ExpandInfoMember>(*body, 8).getSlot(), 0u);
    auto& instance = child<ModelObjectDefinition>(*body, 9);
    EXPECT_EQ(instance.getClassName(), "Child");
    EXPECT_EQ(instance.getName(), "C1");
    EXPECT_EQ(instance.getObjectAlias(), "first");
    // The condition is stored as its source text; reading the file does not evaluate it.
    EXPECT_EQ(instance.getCondition(), "NumBands > 0");
    // An instance that names its class is only a reference, so its own body is skipped. The
    // Parameter inside it is neither added to the instance nor to the surrounding class.
    EXPECT_TRUE(instance.getChildren().empty());
    EXPECT_EQ(child<ModelObjectDefinition>(*body, 10).getName(), "C2");
    // The nested class is registered on its own and adds nothing to the body.
    EXPECT_EQ(registered("Child")->getChildren().size(), 1u);
}

// An instance without a ClassName defines its class on the spot: its body is registered under a
// generated name, and the instance refers to that name.
TEST_F(ClassFileTest, InlineAndNamelessClassesGetGeneratedNames)
{
    parse(R"(<ObjectClass Version="1" ClassName="Outer">
  <ObjectClass><Parameter ClassName="tavrin.common.string" Name="lost"/></ObjectClass>
  <ObjectInstance Name="Inline">
    <Parameter ClassName="tavrin.common.string" Name="inner"/>
  </ObjectInstance>
  <ProcessingObjectInstance Name="Inline2"/>
</ObjectClass>)");
    auto outer = registered("Outer");
    // Only the two instances count. The nameless nested ObjectClass adds no member to Outer, just
    // as a named one would not.
    ASSERT_EQ(outer->getChildren().size(), 2u);
    const std::string inlineClass = child<ModelObjectDefinition>(*outer, 0).getClassName();
    EXPECT_THAT(inlineClass, StartsWith("__CLASS_"));
    auto inlined = registered(inlineClass);
    // The body's parameter belongs to the generated class and not to the instance, so it has to be
    // looked up through the registry.
    ASSERT_EQ(inlined->getChildren().size(), 1u);
    EXPECT_EQ(child<ParameterDefinitionBase>(*inlined, 0).getName(), "inner");
    const std::string second = child<ModelObjectDefinition>(*outer, 1).getClassName();
    EXPECT_THAT(second, StartsWith("__CLASS_"));
    // An empty inline instance gets a class of its own too. The names must differ, because
    // registering a name again replaces the earlier class.
    EXPECT_NE(second, inlineClass);
}

TEST_F(ClassFileTest, DeviceAbstractionsAndTheirValues)
{
    parse(R"(<ObjectClass Version="1" ClassName="DSP">
  <DeviceAbstraction Name="eq" TypeName="PeqDA" Condition="Bands">
    <ULongProperty Name="channels">1</ULongProperty>
    <ULongProperty Name="bands" Script="NumBands"/>
    <ParameterValue Parameter="p_gain" IndexX="2">-3</ParameterValue>
    <ParameterValue Parameter="p_q" Script="Q * 2" IndexY="1">ignored</ParameterValue>
  </DeviceAbstraction>
  <DeviceAbstraction Name="fixed" TypeName="RouterDA" ID="7"/>
</ObjectClass>)");
    auto dsp = registered("DSP");
    // The order is eq, its two parameter values, then fixed: the values are placed in the class
    // right after the abstraction that contained them in the XML.
    ASSERT_EQ(dsp->getChildren().size(), 4u);
    auto& eq = child<DeviceAbstractionDefinition>(*dsp, 0);
    EXPECT_EQ(eq.getTypeName(), "PeqDA");
    // Without an ID attribute the abstraction keeps the FreeId marker; the second one below shows
    // a given ID being stored.
    EXPECT_EQ(eq.getId(), DeviceAbstractionDefinition::FreeId);
    EXPECT_EQ(eq.getCondition(), "Bands");
    // A property with literal text becomes metadata at once, while one with a Script becomes a
    // child that carries the script. Hence channels is found by getMeta and bands is the single
    // child.
    EXPECT_EQ(eq.getMeta("channels", AnyValue()), AnyValue(1u));
    ASSERT_EQ(eq.getChildren().size(), 1u);
    EXPECT_EQ(child<PropertyInstanceDefinitionBase>(eq, 0).getScript(), "NumBands");
    // The values belong to the class and name their abstraction.
    auto& gain = child<DAParameterValueDefinition>(*dsp, 1);
    EXPECT_EQ(gain.getDeviceAbstractionName(), "eq");
    EXPECT_EQ(gain.getParameterName(), "p_gain");
    // An index that is not given counts as 0, so IndexX="2" alone yields (2, 0).
    EXPECT_EQ(gain.getIndex(), DAParameterIndex(2, 0));
    EXPECT_EQ(gain.getValue(), "-3");
    EXPECT_FALSE(gain.isScripted());
    auto& q = child<DAParameterValueDefinition>(*dsp, 2);
    EXPECT_TRUE(q.isScripted());
    // With a Script attribute present the element's text is not used: the value is the script, and
    // "ignored" is dropped.
    EXPECT_EQ(q.getValue(), "Q * 2");
    EXPECT_EQ(child<DeviceAbstractionDefinition>(*dsp, 3).getId(), 7u);

    const auto [message, path] =
        failure("<ObjectClass Version=\"1\" ClassName=\"Bad\">\n<DeviceAbstraction Name=\"x\" TypeName=\"T\">\n"
                "<ParameterValue Parameter=\"p\"/>\n</DeviceAbstraction>\n</ObjectClass>");
    EXPECT_THAT(message, StartsWith("Text does not exists in the current element"));
    EXPECT_THAT(message, EndsWith("\n@ LINE : 2\n@ LINE : 1\n@ LINE : 1\nIN FILE : " + path));
}

TEST_F(ClassFileTest, PortsAndGroupsNestAndKeepTheirBodies)
{
    // The Input mixes metadata, a scripted property and a parameter; the group and the condition
    // show that the same member reading works inside containers.
    parse(R"(<ObjectClass Version="1" ClassName="Ports">
  <Input Name="In" Type="Audio">
    <Meta Name="Side">left</Meta>
    <Property Name="Label" Script="'In ' .. 1"/>
    <Parameter ClassName="tavrin.common.lineargain" Name="Trim"/>
  </Input>
  <PerBand Name="Band" NumberScript="NumBands" Space=" ">
    <Parameter ClassName="tavrin.common.frequency" Name="Frequency"/>
  </PerBand>
  <If Condition="UserPEQ == 1"><Output Name="Out" Type="Any"/></If>
</ObjectClass>)");
    auto ports = registered("Ports");
    ASSERT_EQ(ports->getChildren().size(), 3u);
    auto& input = child<InputDefinition>(*ports, 0);
    EXPECT_EQ(input.getMeta("Side", AnyValue()), AnyValue(MString("left")));
    // A scripted Property of a port is one member, not two.
    ASSERT_EQ(input.getChildren().size(), 2u);
    EXPECT_EQ(child<PropertyInstanceDefinitionBase>(input, 0).getPropertyName(), "Label");
    EXPECT_EQ(child<ParameterDefinitionBase>(input, 1).getName(), "Trim");
    auto& bands = child<MemberGroup>(*ports, 1);
    // The attribute is a single blank and must come through untrimmed, or the separator would be
    // lost.
    EXPECT_EQ(bands.getSpace(), " ");
    EXPECT_EQ(child<ParameterDefinitionBase>(bands, 0).getName(), "Frequency");
    // The type Any is stored as a mask with all 32 bits set. The Output is a child of the If, not
    // of the class.
    EXPECT_EQ(child<OutputDefinition>(child<IfDefinition>(*ports, 2), 0).getPortType(), 0xFFFFFFFFu);
}

TEST_F(ClassFileTest, UnknownPortAndLayoutTypesFailWithTheirContexts)
{
    struct Case {
        const char* body; // on line 2 of the file
        std::string text;
        std::string contexts;
    };
    // Type names are case-sensitive: "Audio" is accepted elsewhere but "audio" is not, and the
    // same goes for "Auto" and "auto". Where a port is at fault or encloses the fault, the
    // expected tail starts with that port's line; for a layout placed directly in the class it
    // holds just the root's two lines.
    const Case cases[] = {
        {"<Input Name=\"a\" Type=\"audio\"/>", "Unknown port type: audio", "\n@ LINE : 2\n@ LINE : 1\n@ LINE : 1"},
        {"<Layout Type=\"auto\"/>", "Unknown layout type: auto", "\n@ LINE : 1\n@ LINE : 1"},
        {"<Layout Type=\"Auto\">\n<FromInput Name=\"i\" Type=\"Sound\"/>\n</Layout>", "Unknown port type: Sound",
         "\n@ LINE : 1\n@ LINE : 1"},
        {"<Output Name=\"o\" Type=\"Audio\">\n<Layout Type=\"Loop\"/>\n</Output>", "Unknown layout type: Loop",
         "\n@ LINE : 2\n@ LINE : 1\n@ LINE : 1"},
        {"<Input Name=\"a\"/>", "Attribute 'Type' does not exist", "\n@ LINE : 2\n@ LINE : 1\n@ LINE : 1"},
    };
    for (const Case& c : cases) {
        const auto [message, path] =
            failure(std::string("<ObjectClass Version=\"1\" ClassName=\"P\">\n") + c.body + "\n</ObjectClass>");
        EXPECT_THAT(message, StartsWith(c.text)) << c.body;
        EXPECT_THAT(message, EndsWith(c.contexts + "\nIN FILE : " + path)) << c.body;
    }
}

TEST_F(ClassFileTest, ErrorsChainFromTheInnermostElementOutward)
{
    // A bad flag on a parameter of an inline class: the parameter's line twice (its two
    // readers), the instance's twice (the inline class and the instance member), the root's
    // twice (the class and the document), then the file.
    const auto [message, path] =
        failure("<?xml version=\"1.0\"?>\n<ObjectClass Version=\"1\" ClassName=\"C\">\n"
                "  <ObjectInstance Name=\"inline\">\n"
                "    <Parameter ClassName=\"tavrin.common.string\" Name=\"x\" Sensor=\"yes\"/>\n"
                "  </ObjectInstance>\n</ObjectClass>");
    // The message quotes the attribute and its value, so the text alone is enough to find the bad
    // flag; the chain that follows gives the nesting.
    EXPECT_THAT(message, StartsWith("Invalid boolean statement for xml attribute: Sensor, value: \"yes\""));
    EXPECT_THAT(message, EndsWith("\n\n@ LINE : 4\n@ LINE : 4\n@ LINE : 3\n@ LINE : 3\n@ LINE : 2\n@ LINE : 2\n"
                                  "IN FILE : " +
                                  path));
    // What was registered before the failure stays, the failing class too.
    EXPECT_TRUE(registry().hasStructure("C"));
}

// The ID of an instance must convert to a number even though the definition does not hold it. The
// instance's line appears once here, since it names its class and no inline class adds a second
// context.
TEST_F(ClassFileTest, ANonNumericInstanceIdFailsThoughItIsNotKept)
{
    const auto [message, path] = failure(
        "<ObjectClass Version=\"1\" ClassName=\"I\">\n<ObjectInstance ClassName=\"X\" Name=\"x\" ID=\"first\"/>\n"
        "</ObjectClass>");
    EXPECT_THAT(message, StartsWith("Could not convert \"first\" to target type"));
    EXPECT_THAT(message, EndsWith("\n@ LINE : 2\n@ LINE : 1\n@ LINE : 1\nIN FILE : " + path));
}

TEST_F(ClassFileTest, ALaterRegistrationReplacesTheClass)
{
    parse(
        R"(<ObjectClass Version="1" ClassName="Twice"><Parameter ClassName="tavrin.common.string" Name="a"/></ObjectClass>)",
        "first.xml");
    // Held across the second parse on purpose: the registry must put a new structure in place and
    // not empty the one already handed out.
    auto first = registered("Twice");
    parse(R"(<ObjectClass Version="1" ClassName="Twice"/>)", "second.xml");
    EXPECT_TRUE(registered("Twice")->getChildren().empty());
    // A structure handed out before stays whole.
    EXPECT_EQ(first->getChildren().size(), 1u);
}

TEST_F(ClassFileTest, DeepNestingIsRefused)
{
    std::string body;
    // Five levels past the limit. The instances carry no ClassName, since a named class would make
    // the parser skip the body and the depth would never grow.
    for (int i = 0; i < Veyra::PortGroupElements::MaxDepth + 5; ++i)
        body += "<ObjectInstance Name=\"n\">";
    for (int i = 0; i < Veyra::PortGroupElements::MaxDepth + 5; ++i)
        body += "</ObjectInstance>";
    const auto [message, path] = failure("<ObjectClass Version=\"1\" ClassName=\"Deep\">" + body + "</ObjectClass>");
    // The whole document is on one line, so the line is 1 at whatever depth the parser stops.
    EXPECT_THAT(message, StartsWith("Definition nested too deeply @ LINE : 1"));
}

TEST_F(ClassFileTest, AnOversizedFileIsRefusedBeforeItIsRead)
{
    const std::string path = writeFile("huge.xml", "<ObjectClass Version=\"1\" ClassName=\"Huge\"/>");
    // One byte over the limit. The file still begins with a valid class, so the final registry
    // check shows that nothing of it was taken in.
    std::filesystem::resize_file(path, CParser::MaxFileSize + 1); // sparse: no disk used
    const std::string message = errorOf([&] { parser->parseFile(path); });
    EXPECT_THAT(message, StartsWith("Couldn't load " + path + ": the file has " +
                                    std::to_string(CParser::MaxFileSize + 1) + " bytes"));
    // Unlike a missing file, an oversized one is reported together with the file line.
    EXPECT_THAT(message, EndsWith("\nIN FILE : " + path));
    EXPECT_FALSE(registry().hasStructure("Huge"));
}

} // namespace
