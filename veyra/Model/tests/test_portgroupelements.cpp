/*
 * Checks how the port, layout and group elements of a class file turn into definition objects. A
 * test body is wrapped in a root element, written to a scratch file and loaded through ticpp;
 * CPOParser::parseMembers then fills a structure from the root. What happens next depends on the
 * test: the children are inspected field by field, expanded into recorded build calls, or the text
 * of the raised error is compared. A few checks call the PortGroupElements functions directly,
 * without the parser.
 */
#include "definitions/membergroup.h"
#include "definitions/portdefinitions.h"
#include "objectdefinitions_support.h"
#include "parsers/poparser.h"
#include "parsers/portgroupelements.h"

#include "ticpp/ticpp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace ObjectDefinitionTest;
using ::testing::HasSubstr;
namespace Elements = Veyra::PortGroupElements;

namespace {

// Holds one loaded document at a time. Each load replaces it and destroys the earlier tree, so an
// element pointer from a previous load must not be used afterwards.
class PortGroupElementsTest : public ContextTest {
protected:
    // Loads the text as a class file in the scratch folder; the document keeps the tree.
    ticpp::Element* load(const std::string& body)
    {
        // The counter gives each load in a test its own file: class0.xml, class1.xml and so on.
        const std::string path = (folder / ("class" + std::to_string(files++) + ".xml")).string();
        std::ofstream(path) << "<?xml version=\"1.0\"?>\n<ObjectClass Version=\"1\">\n" << body << "\n</ObjectClass>\n";
        document = std::make_unique<ticpp::Document>(path);
        document->loadFromFile();
        return document->childElement("ObjectClass");
    }

    // The message of the error that reading the body into a fresh structure raises.
    std::string errorOf(const std::string& body)
    {
        ticpp::Element* root = load(body);
        ModelObjectStructure structure(context.get());
        try {
            CPOParser(context.get()).parseMembers(*root, structure);
        } catch (const std::exception& error) {
            // Catching the common base takes errors of the model and of the XML layer alike. The
            // text is copied into the returned string before the error object goes away.
            return error.what();
        }
        return "(no error)";
    }

    // Returns a child as the expected type. The cast to a reference throws std::bad_cast when the
    // child is of another type, so each use also checks which class the parser created.
    template <class T>
    static T& child(const StructureMember& parent, std::size_t index)
    {
        // An ASSERT cannot be used in a function that returns a value. This check only records the
        // failure, and at() below then throws instead of reading past the end.
        EXPECT_LT(index, parent.getChildren().size());
        return dynamic_cast<T&>(*parent.getChildren().at(index));
    }

    std::unique_ptr<ticpp::Document> document;
    int files = 0;
};

TEST_F(PortGroupElementsTest, PortTypeWords)
{
    // The named types take one bit each (1, 2, 4, 8), "Any" sets all 32 bits and an empty word
    // sets none.
    EXPECT_EQ(Elements::parsePortType(""), 0u);
    EXPECT_EQ(Elements::parsePortType("Audio"), 1u);
    EXPECT_EQ(Elements::parsePortType("Logic"), 2u);
    EXPECT_EQ(Elements::parsePortType("Signal Name"), 4u);
    EXPECT_EQ(Elements::parsePortType("Response"), 8u);
    EXPECT_EQ(Elements::parsePortType("Any"), 0xFFFFFFFFu);
    // Matching is exact: case counts, a leading space is not trimmed and "Signal" is not accepted
    // for "Signal Name".
    for (const char* unknown : {"audio", "ANY", " Audio", "Signal"}) {
        try {
            Elements::parsePortType(unknown);
            // Records the failure and lets the loop go on to the remaining words, where FAIL would
            // leave the test.
            ADD_FAILURE() << unknown;
        } catch (const VeyraException& error) {
            EXPECT_EQ(std::string(error.what()), std::string("Unknown port type: ") + unknown);
        }
    }
}

TEST_F(PortGroupElementsTest, AClassFileBodyBecomesTheDefinitionTree)
{
    ticpp::Element* root = load(R"(
  <Input Name="In" Type="Audio">
    <PerChannel NumberScript="2" ParameterIDStart="100" ParameterIDStep="20">
      <Output Name="Tap" Type="Any"/>
    </PerChannel>
  </Input>
  <Output Name="Out" Type="Signal Name" Condition="HasOut"/>
  <Layout Type="Auto">
    <FromInput Name="In" Type="Audio"/>
    <LayoutDA Name="EQ"/>
    <ToDA Name="Delay" InPort="in" InPortOffset="2" Type="Bogus" OutPort="ignored" XScript="1"/>
    <FromDA Name="Delay" OutPort="out" OutPortOffset=" 3rd" YScript="2"/>
    <ToOutput Name="Out" Type="Response"><Input Name="never read" Type="Audio"/></ToOutput>
  </Layout>
  <PerSlot Name="" Enums="A|B,C" StartNumber="0" Space=" " Delimiter="-" ID="4" IndexStepX="3"/>
  <Loop Name="Ignored"/>
  <If Condition="x == 1"><Parameter ClassName="tavrin.common.string" Name="Inner value"/><Input Name="Inner" Type=""/></If>
  <PerChannel/>)");
    ModelObjectStructure structure(context.get());
    CPOParser(context.get()).parseMembers(*root, structure);
    // One child for each top-level element, in file order. The later indexes rely on this, so the
    // test stops here if the count differs.
    ASSERT_EQ(structure.getChildren().size(), 7u);

    auto& input = child<InputDefinition>(structure, 0);
    EXPECT_EQ(input.getName(), "In");
    EXPECT_EQ(input.getPortType(), 1u);
    auto& perChannel = child<MemberGroup>(input, 0);
    EXPECT_EQ(perChannel.getNumberScript(), "2");
    // The start and step attributes are read into one pair.
    EXPECT_EQ(perChannel.getParameterIdStep(), StartDelta(100, 20));
    EXPECT_EQ(child<OutputDefinition>(perChannel, 0).getPortType(), 0xFFFFFFFFu);

    auto& output = child<OutputDefinition>(structure, 1);
    EXPECT_EQ(output.getPortType(), 4u);
    EXPECT_EQ(output.getCondition(), "HasOut");

    auto& layout = child<LayoutDefinition>(structure, 2);
    EXPECT_EQ(layout.getLayoutType(), 1u);
    ASSERT_EQ(layout.getChildren().size(), 5u);
    EXPECT_EQ(child<FromInputDefinition>(layout, 0).getType(), 1u);
    auto& placed = child<LayoutDADefinition>(layout, 1);
    // Port attributes left out of the file read as empty names and a zero offset, not as errors.
    EXPECT_EQ(placed.getInPort(), "");
    EXPECT_EQ(placed.getOutPort(), "");
    EXPECT_EQ(placed.getInPortOffset(), 0u);
    EXPECT_EQ(placed.getXScript(), "");
    // The unknown Type "Bogus" on this element raises nothing, whereas an unknown type on
    // FromInput is an error.
    auto& toDA = child<ToDADefinition>(layout, 2);
    EXPECT_EQ(toDA.getInPort(), "in");
    EXPECT_EQ(toDA.getInPortOffset(), 2u);
    EXPECT_EQ(toDA.getXScript(), "1");
    auto& fromDA = child<FromDADefinition>(layout, 3);
    EXPECT_EQ(fromDA.getOutPort(), "out");
    // The text was " 3rd": the leading space is skipped and reading stops after the digits. Text
    // without a usable number, such as "-", fails instead.
    EXPECT_EQ(fromDA.getOutPortOffset(), 3u);
    EXPECT_EQ(fromDA.getYScript(), "2");
    auto& toOutput = child<ToOutputDefinition>(layout, 4);
    EXPECT_EQ(toOutput.getType(), 8u);
    // The Input nested in ToOutput leaves no child behind.
    EXPECT_TRUE(toOutput.getChildren().empty());

    auto& perSlot = child<MemberGroup>(structure, 3);
    EXPECT_EQ(perSlot.getCategory(), 3u);
    // An empty Name counts as none, so the group falls back to the name of its kind, and the
    // missing NumberScript to "NumSlots".
    EXPECT_EQ(perSlot.getName(), "Slot");
    EXPECT_EQ(perSlot.getNumberScript(), "NumSlots");
    EXPECT_EQ(perSlot.getEnumerations(), "A|B,C");
    EXPECT_TRUE(perSlot.hasEnumerations());
    EXPECT_EQ(perSlot.getStartNumber(), 0u);
    EXPECT_EQ(perSlot.getSpace(), " ");
    EXPECT_EQ(perSlot.getDelimiter(), "-");
    EXPECT_EQ(perSlot.getGroupId(), 4);
    // Only IndexStepX was given, so the start half of the pair keeps 0.
    EXPECT_EQ(perSlot.getXStep(), StartDelta(0, 3));

    auto& loop = child<MemberGroup>(structure, 4);
    EXPECT_EQ(loop.getCategory(), 4u);
    // A Loop does not take the Name attribute, and unlike the other groups here it gets no default
    // number script.
    EXPECT_EQ(loop.getName(), "Loop");
    EXPECT_EQ(loop.getNumberScript(), "");

    auto& conditional = child<IfDefinition>(structure, 5);
    EXPECT_EQ(conditional.getCondition(), "x == 1");
    ASSERT_EQ(conditional.getChildren().size(), 2u);
    EXPECT_EQ(child<ParameterDefinitionBase>(conditional, 0).getName(), "Inner value");
    // This port has Type="", which is accepted; only a missing Type attribute is an error.
    EXPECT_EQ(child<InputDefinition>(conditional, 1).getName(), "Inner");

    // A PerChannel without attributes shows the defaults: the id steps advance by 1 per instance,
    // the X and Y steps by 0, and numbering starts at 1.
    auto& defaults = child<MemberGroup>(structure, 6);
    EXPECT_EQ(defaults.getCategory(), 0u);
    EXPECT_EQ(defaults.getName(), "Channel");
    EXPECT_EQ(defaults.getNumberScript(), "NumChans");
    EXPECT_EQ(defaults.getParameterIdStep(), StartDelta(0, 1));
    EXPECT_EQ(defaults.getDeviceAbstractionIdStep(), StartDelta(0, 1));
    EXPECT_EQ(defaults.getXStep(), StartDelta(0, 0));
    EXPECT_EQ(defaults.getYStep(), StartDelta(0, 0));
    EXPECT_EQ(defaults.getGroupId(), 0);
    EXPECT_EQ(defaults.getStartNumber(), 1u);
    EXPECT_EQ(defaults.getSpace(), "_");
    EXPECT_EQ(defaults.getDelimiter(), "_");
    EXPECT_FALSE(defaults.hasEnumerations());
}

TEST_F(PortGroupElementsTest, ARepeatedPortFromAFileBuildsOncePerInstance)
{
    ticpp::Element* root = load(R"(
  <PerChannel NumberScript="Inputs" Delimiter=" ">
    <Input Name="In" Type="Audio"/>
  </PerChannel>
  <Loop NumberScript="3" StartNumber="0"><Output Name="Tap" Type="Logic"/></Loop>)");
    RecordingStructure structure(context.get());
    CPOParser(context.get()).parseMembers(*root, structure);
    BuildTarget target(context.get());
    // Must be set before expand, because the group's NumberScript names this value: 2.0 gives two
    // instances.
    target.object->setMeta("Inputs", AnyValue(2.0));
    target.expand(structure);
    // The channel group starts at its default 1, so its instances are Channel_1 and Channel_2,
    // joined to the port name by the space given as Delimiter. The loop has a literal count of 3
    // and starts at 0, which gives Tap_0 to Tap_2. Each port's "-" entry comes before the next
    // port's "+" entry.
    EXPECT_EQ(structure.calls, (Calls{"+input Channel_1 In", "-input Channel_1 In", "+input Channel_2 In",
                                      "-input Channel_2 In", "+output Tap_0", "-output Tap_0", "+output Tap_1",
                                      "-output Tap_1", "+output Tap_2", "-output Tap_2"}));
}

TEST_F(PortGroupElementsTest, MalformedElementsFailWithAClearMessage)
{
    struct Case {
        const char* body;
        std::vector<std::string> parts; // each must appear in the message
    };
    const Case cases[] = {
        {R"(<Input Name="a" Type="audio"/>)", {"Unknown port type: audio", "\n@ LINE : 3"}},
        {R"(<Output Type="Audio"/>)", {"Attribute 'Name' does not exist", "\n@ LINE : 3"}},
        {R"(<Input Name="a"/>)", {"Attribute 'Type' does not exist"}},
        {R"(<ToOutput Name="o"/>)", {"Attribute 'Type' does not exist"}},
        {R"(<FromInput Name="i" Type="Sound"/>)", {"Unknown port type: Sound"}},
        {R"(<FromDA/>)", {"Attribute 'Name' does not exist"}},
        {R"(<Layout Type="auto"/>)", {"Unknown layout type: auto"}},
        {R"(<Layout/>)", {"Attribute 'Type' does not exist"}},
        {R"(<PerChannel ParameterIDStart="abc"/>)", {"Could not convert \"abc\" to target type"}},
        {R"(<ToDA Name="d" InPortOffset="-"/>)", {"Could not convert \"-\" to target type"}},
        // Iteration meets a node the XML layer has no handle for.
        {R"(<Input Name="a" Type="Audio"/><!DOCTYPE odd><Output Name="b" Type="Audio"/>)", {"Type is unsupported"}},
        // An error in a port's body carries the port's line.
        {"<Input Name=\"a\" Type=\"Audio\">\n<Layout Type=\"x\"/>\n</Input>",
         {"Unknown layout type: x", "\n@ LINE : 3"}},
    };
    for (const Case& c : cases) {
        const std::string message = errorOf(c.body);
        for (const std::string& part : c.parts)
            EXPECT_THAT(message, HasSubstr(part)) << c.body;
    }
}

TEST_F(PortGroupElementsTest, ConnectionReaderRefusesOtherElements)
{
    ticpp::Element* root = load(R"(<Wire Name="w"/>)");
    ticpp::Element* wire = root->childElement("Wire");
    try {
        // Calls the reader without asking isConnectionElement first, so its own refusal is what
        // answers.
        Elements::readConnection(*wire, context.get());
        FAIL() << "no error";
    } catch (const VeyraException& error) {
        EXPECT_EQ(std::string(error.what()), "Unrecognised layout section: \"Wire\"");
    }
    // The family tests keep unknown elements away from the readers.
    EXPECT_FALSE(Elements::isConnectionElement("Wire"));
    EXPECT_FALSE(Elements::isGroupElement("Parameter"));
    EXPECT_TRUE(Elements::isGroupElement("PerBand"));
}

TEST_F(PortGroupElementsTest, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    std::string body;
    // Goes five levels past the limit. The elements carry no Condition, and the expected error is
    // still the one about depth.
    for (int i = 0; i < Elements::MaxDepth + 5; ++i)
        body += "<If>";
    // Closing every element keeps the XML well formed, so the error comes from the definition
    // parser and not from loading.
    for (int i = 0; i < Elements::MaxDepth + 5; ++i)
        body += "</If>";
    EXPECT_THAT(errorOf(body), HasSubstr("Definition nested too deeply"));
}

TEST_F(PortGroupElementsTest, ABrokenFileFailsToLoadWithItsPosition)
{
    const std::string path = (folder / "broken.xml").string();
    // The Input is still open when the root's closing tag arrives, so loading itself must fail,
    // before any definition is parsed.
    std::ofstream(path) << "<ObjectClass Version=\"1\">\n<Input Name=\"a\" Type=\"Audio\">\n</ObjectClass>\n";
    ticpp::Document broken(path);
    try {
        broken.loadFromFile();
        FAIL() << "no error";
    } catch (const ticpp::Exception& error) {
        EXPECT_THAT(error.what(), HasSubstr("broken.xml"));
    }
}

} // namespace
