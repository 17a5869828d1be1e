// The design file parser and the configuration instance reader: device records, classes in
// designs, instances with their settings, users, wires and ids, and the failures.

#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "objects/configobjectinstance.h"
#include "parser_test_support.h"
#include "parsers/designparser.h"
#include "parsers/poparser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>

using namespace ParserTest;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Each test writes XML text to a file of its own and reads it back through the design parser,
// which works on the class parser that shares the base's context. Results pile up in one device
// list that is not emptied between parses of a test, so counts include the records of earlier
// parses. Failures are checked as text, which is why the helpers give the error message and the
// path of the last file written.
class DesignFileTest : public ParserTest::ParserTest {
protected:
    void SetUp() override
    {
        // The base goes first because both parsers are built from its context.
        ParserTest::ParserTest::SetUp();
        classes = std::make_unique<CPOParser>(context.get());
        designs = std::make_unique<CDesignParser>(*classes);
    }

    // The path is put together without creating anything, so it can also name a file that does not
    // exist.
    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Writes the design and reads it into devices.
    void parse(const std::string& xml)
    {
        // The counter moves on before parseFile runs, so lastFile() still names the right file
        // when the parse throws. The first call writes design0.xml and leaves files at 1, and
        // lastFile() then takes 1 - 1 = 0.
        const std::string file = writeFile("design" + std::to_string(files++) + ".xml", xml);
        designs->parseFile(file, devices);
    }

    // Only the message comes back; records appended before the failure stay in devices.
    std::string failure(const std::string& xml)
    {
        return errorOf([&] { parse(xml); });
    }

    // The current file's path (after a parse or failure).
    std::string lastFile() const { return path("design" + std::to_string(files - 1) + ".xml"); }

    static const ConfigObjectInstance& childOf(const ConfigObjectInstance& parent, std::size_t index)
    {
        // std::next past the end is undefined behaviour, so the index is checked first and a
        // missing child turns into an ordinary test failure.
        if (index >= parent.getChildren().size())
            throw std::out_of_range("no child instance " + std::to_string(index));
        return *std::next(parent.getChildren().begin(), static_cast<std::ptrdiff_t>(index));
    }

    // A missing key gives "(none)", so a comparison fails with readable text instead of an
    // exception. Only the text form is compared; where the stored type matters, the tests compare
    // with an AnyValue.
    static std::string text(const ValueMap& map, const std::string& key)
    {
        const auto found = map.find(key);
        return found == map.end() ? "(none)" : found->second.toString();
    }

    // Declared before designs, which is built on it. Members are destroyed in reverse order, so
    // the class parser outlives the design parser.
    std::unique_ptr<CPOParser> classes;
    std::unique_ptr<CDesignParser> designs;
    DesignDevices devices;
    int files = 0;
};

TEST_F(DesignFileTest, ADeviceWithoutClassIsARootDevice)
{
    // The element without ClassName stands on the third line of this text, which is the line the
    // instance must report below. Name and xmlns on the Design element leave no trace in the
    // result.
    parse(R"(<?xml version="1.0"?>
<Design Version="1" Name="ignored" xmlns="ignored too">
  <QuentaDevice Name="D"/>
</Design>)");
    ASSERT_EQ(devices.size(), 1u);
    const DesignDevice& device = devices.front();
    EXPECT_EQ(device.name, "D");
    EXPECT_TRUE(device.allowCreate);
    EXPECT_EQ(device.exclusionMask, 0u);
    // With no ClassName the instance falls back to QuentaRoot, and the one Name serves as device
    // name, instance name and alias.
    EXPECT_EQ(device.instance.getClassName(), "QuentaRoot");
    EXPECT_EQ(device.instance.getInstanceName(), "D");
    EXPECT_EQ(device.instance.getAlias(), "D");
    EXPECT_EQ(device.instance.getObjectId(), 1);
    EXPECT_EQ(device.instance.getSourceLocation(), "@ LINE : 3");
    EXPECT_TRUE(device.instance.getChildren().empty());
}

TEST_F(DesignFileTest, VersionRootAndNameFailures)
{
    // The message is kept in a variable because lastFile() is right only after this parse has
    // moved the counter, and the order in which the arguments of one call are evaluated is not
    // fixed.
    const std::string version = failure("<Design Version=\"2\"><QuentaDevice Name=\"D\"/></Design>");
    EXPECT_EQ(version,
              "XML parser error in " + lastFile() + ": Design xml version mismatch, provided: 2 expected: 1\n");
    EXPECT_THAT(failure("<Design><QuentaDevice Name=\"D\"/></Design>"),
                StartsWith("Attribute 'Version' does not exist"));
    // A version that is no number fails in the conversion, with another text than a number that
    // does not match.
    EXPECT_THAT(failure("<Design Version=\"one\"><QuentaDevice Name=\"D\"/></Design>"),
                StartsWith("Could not convert \"one\" to target type"));
    const std::string root = failure("<Designs Version=\"1\"/>");
    EXPECT_THAT(root, StartsWith("Element (" + lastFile() + ") does NOT contain a child with the value of 'Design'"));
    // A comment is no child element, so the Design counts as empty. Any child would do here, which
    // is why the name quoted in the message is empty.
    EXPECT_THAT(failure("<Design Version=\"1\"><!-- nothing --></Design>"),
                StartsWith("Element (Design) does NOT contain a child with the value of ''"));
    EXPECT_THAT(failure("<Design Version=\"1\"><QuentaDevice ClassName=\"X\"/></Design>"),
                StartsWith("Attribute 'Name' does not exist"));
    EXPECT_THAT(failure("<Design Version=\"1\"><Device/></Design>"), StartsWith("Attribute 'Name' does not exist"));
    // parseFile is called directly, since parse() would first write the file that has to be
    // absent.
    EXPECT_THAT(errorOf([&] { designs->parseFile(path("none.xml"), devices); }),
                StartsWith("Couldn't load " + path("none.xml")));
    // No failure so far left a record, not even the wrong version above a well-formed device. A
    // device without Name therefore fails before it is appended, unlike one whose virtual instance
    // is bad, as the next test shows.
    EXPECT_TRUE(devices.empty());
    // A class element the class reader does not know is refused with its line.
    EXPECT_EQ(failure("<Design Version=\"1\">\n<VirtualDeviceClass ClassName=\"V\"/>\n</Design>"),
              "Unknown object type: VirtualDeviceClass\n@ LINE : 2");
    // VirtualDevice is refused like the class element above, whereas an unrelated name such as
    // Other is skipped in the next test.
    EXPECT_EQ(failure("<Design Version=\"1\">\n<VirtualDevice/>\n</Design>"),
              "Unknown object type: VirtualDevice\n@ LINE : 2");
}

TEST_F(DesignFileTest, ClassesAndDevicesInDocumentOrder)
{
    // Classes stand on both sides of a device, mixed with a comment, loose text and an unknown
    // element, none of which may stop the walk over the children.
    parse(R"(<?xml version="1.0"?>
<!DOCTYPE Design>
<Design Version="1">
  <ObjectClass ClassName="Before"/>
  <!-- a comment -->
  text between
  <Other Name="ignored"/>
  <QuentaDevice Name="First" ClassName="Before"/>
  <ProcessingObject ClassName="After"/>
  <Device Name="Second">
    <VirtualDeviceInstance ClassName="Early" Name="early"><ObjectInstance ClassName="X" Name="lost"/></VirtualDeviceInstance>
    <Other/>
    <VirtualDeviceInstance ClassName="Late" Name="late"/>
  </Device>
</Design>)");
    EXPECT_TRUE(context->getClassRegistry()->hasStructure("Before"));
    EXPECT_TRUE(context->getClassRegistry()->hasStructure("After"));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].name, "First");
    EXPECT_EQ(devices[0].instance.getClassName(), "Before");
    // Only the last virtual instance of a device counts.
    EXPECT_EQ(devices[1].name, "Second");
    // Late replaces Early as a whole: the child called lost, which was read under Early, must not
    // turn up in the list checked below.
    EXPECT_EQ(devices[1].instance.getClassName(), "Late");
    EXPECT_EQ(devices[1].instance.getInstanceName(), "late");
    EXPECT_TRUE(devices[1].instance.getChildren().empty());

    // A virtual instance must name its class.
    const std::string message = failure(
        "<Design Version=\"1\">\n<Device Name=\"D\">\n<VirtualDeviceInstance Name=\"v\"/>\n</Device>\n</Design>");
    EXPECT_THAT(message, StartsWith("Attribute 'ClassName' does not exist"));
    EXPECT_THAT(message, EndsWith("\n@ LINE : 3"));
    // The record whose reader failed stays in the list.
    EXPECT_EQ(devices.size(), 3u);
}

TEST_F(DesignFileTest, InstancesCarryTheirSettings)
{
    // The settings come in two shapes: ParameterValue holds its value in an attribute, the others
    // in their text. The name router is used twice on purpose, and so is the user guest.
    parse(R"(<Design Version="1">
  <QuentaDevice Name="Node" ClassName="Main">
    <ParameterValue Name="version" Value="1.0"/>
    <AttributeValue Name="Bands">24</AttributeValue>
    <Meta Name="veyra.root.mutetime">20</Meta>
    <ULongProperty Name="count">3</ULongProperty>
    <DeviceAbstraction Name="eq" ID="4"><Meta Name="Veyra.DAPath">/dsp/eq</Meta></DeviceAbstraction>
    <DeviceAbstraction Name="router"><Meta Name="mode">2</Meta></DeviceAbstraction>
    <Param Name="router">/dsp/router</Param>
    <User Name="guest">+R-W</User>
    <User Name="tech">+W then +R</User>
    <User Name="nobody"/>
    <User Name="guest">-R</User>
    <ObjectInstance ClassName="Audio" Name="Audio" Alias="audio">
      <PValue Name="Trim" Min="-12" Max="0">-3</PValue>
      <ObjectInstance ClassName="Gain" Name="Gain" ID="5">
        <AttributeValue Name="NumGroups">50</AttributeValue>
      </ObjectInstance>
    </ObjectInstance>
    <Wire SrcPort="In" DestPort="Out"/>
    <Wire Src="Audio" SrcPort="Out" Dest="Meters" DestPort="In"/>
  </QuentaDevice>
</Design>)");
    const ConfigObjectInstance& node = devices.at(0).instance;
    const ModelObjectSettings& settings = node.getSettings();
    AnyValue value;
    ASSERT_TRUE(settings.getParameterSetting("version", value));
    // The value stays the text "1.0"; reading a design does not turn it into a number.
    EXPECT_EQ(value, AnyValue(MString("1.0")));
    ASSERT_TRUE(settings.getAttributeSetting("Bands", value));
    EXPECT_EQ(value, AnyValue(MString("24")));
    EXPECT_EQ(text(settings.getMeta(), "veyra.root.mutetime"), "20");
    // ULongProperty lands in the same map as Meta but as an unsigned number, so the typed value is
    // compared here and not its text.
    EXPECT_EQ(settings.getMeta().at("count"), AnyValue(3u));
    EXPECT_EQ(text(settings.getDeviceAbstractionSettings("eq"), "Veyra.DAPath"), "/dsp/eq");
    // A Param named like an abstraction replaces its entry with the one "path" value.
    const ValueMap& router = settings.getDeviceAbstractionSettings("router");
    EXPECT_EQ(router.size(), 1u);
    EXPECT_EQ(text(router, "path"), "/dsp/router");
    // An unknown abstraction gives an empty map, while an unknown child further down throws.
    EXPECT_TRUE(settings.getDeviceAbstractionSettings("missing").empty());

    const auto& users = settings.getUserRights();
    // The later record for guest replaces the earlier one instead of adding to it. The -W of
    // "+R-W" would otherwise still show in the third field, which holds just the 1 of "-R".
    EXPECT_EQ(users.at("guest"), (RightsEntry{0, 0, 1}));
    // Text between the signs is skipped: "+W then +R" gives 2 for W plus 1 for R, so 3 in the
    // second field.
    EXPECT_EQ(users.at("tech"), (RightsEntry{0, 3, 0}));
    // A user without text gets an entry of zeros, whereas a Param or AttributeValue without text
    // is an error.
    EXPECT_EQ(users.at("nobody"), (RightsEntry{0, 0, 0}));

    ASSERT_EQ(node.getWires().size(), 2u);
    const Wire& through = node.getWires()[0];
    // A wire end without an instance name belongs to the enclosing instance, so the sides swap:
    // its In port is a source and its Out port a destination. The last argument is true for the In
    // end of both wires.
    EXPECT_EQ(through.source, WireEnd("", "In", -1, true));
    EXPECT_EQ(through.destination, WireEnd("", "Out", -1, false));
    const Wire& across = node.getWires()[1];
    EXPECT_EQ(across.source, WireEnd("Audio", "Out", -1, false));
    EXPECT_EQ(across.destination, WireEnd("Meters", "In", -1, true));

    const ConfigObjectInstance& audio = childOf(node, 0);
    EXPECT_EQ(audio.getObjectId(), ConfigObjectInstance::AnyId);
    EXPECT_EQ(audio.getAlias(), "audio");
    EXPECT_EQ(audio.getSourceLocation(), "@ LINE : 14");
    // The form with three arguments reads one named attribute of the parameter, here Max, which is
    // again kept as text.
    ASSERT_TRUE(audio.getSettings().getParameterSetting("Trim", "Max", value));
    EXPECT_EQ(value, AnyValue(MString("0")));
    const ConfigObjectInstance& gain = childOf(audio, 0);
    EXPECT_EQ(gain.getObjectId(), 5);
    EXPECT_EQ(gain.getClassName(), "Gain");

    // Each instance gives its children's settings by instance name.
    ConfigObjectInstance copy = node;
    EXPECT_TRUE(copy.getSettings().hasChildSettings("Audio"));
    // Gain is a grandchild of the node, so it is reached through Audio and not directly.
    EXPECT_FALSE(copy.getSettings().hasChildSettings("Gain"));
    ASSERT_TRUE(
        copy.getSettings().getChildSettings("Audio").getChildSettings("Gain").getAttributeSetting("NumGroups", value));
    EXPECT_EQ(value, AnyValue(MString("50")));
    // Being named as a wire end does not make Meters a child, so asking for its settings throws
    // with the name in the text.
    EXPECT_THAT(errorOf([&] { copy.getSettings().getChildSettings("Meters"); }), HasSubstr("Meters"));
    EXPECT_EQ(errorOf([] { ModelObjectSettings().getChildSettings("x"); }), "Settings not found");
}

TEST_F(DesignFileTest, AReusedInstanceIdFailsWithItsChainOfLines)
{
    const std::string message = failure("<Design Version=\"1\">\n"
                                        "<QuentaDevice Name=\"Node\">\n"
                                        "  <ObjectInstance ClassName=\"A\" Name=\"a\" ID=\"5\"/>\n"
                                        "  <ObjectInstance ClassName=\"B\" Name=\"b\">\n"
                                        "    <ObjectInstance ClassName=\"C\" Name=\"c\" ID=\"5\"/>\n"
                                        "  </ObjectInstance>\n"
                                        "</QuentaDevice>\n</Design>");
    // The device reader passes the model error on as it is.
    EXPECT_EQ(message, "PO  ID: 5 already in use\n\n@ LINE : 5\n@ LINE : 4");
    // The id taken before the failure is still in the set; throwing does not give it back.
    EXPECT_EQ(classes->getUsedInstanceIds(), (std::set<std::int32_t>{5}));
}

TEST_F(DesignFileTest, InstancesWithoutIdsNeverCollideAndIdsStayTakenAcrossVirtualInstances)
{
    // Id 1 is free too: the device's own id is not taken.
    parse(R"(<Design Version="1"><Device Name="D">
  <VirtualDeviceInstance ClassName="M" Name="first"><ObjectInstance ClassName="A" Name="a" ID="7"/></VirtualDeviceInstance>
  <VirtualDeviceInstance ClassName="M" Name="second">
    <ObjectInstance ClassName="A" Name="x"/><ObjectInstance ClassName="A" Name="y"/>
    <ObjectInstance ClassName="A" Name="one" ID="1"/>
  </VirtualDeviceInstance>
</Device></Design>)");
    // Only the children of the second virtual instance count. Neither x nor y has an ID, and
    // neither enters the set of used ids, so they cannot clash.
    EXPECT_EQ(devices.at(0).instance.getChildren().size(), 3u);
    // Ids taken under an earlier virtual instance stay taken for a later one of the same list.
    EXPECT_EQ(classes->getUsedInstanceIds(), (std::set<std::int32_t>{1, 7}));
    // The first holder of id 7 would be dropped in favour of the second instance, yet its id still
    // blocks the later one.
    EXPECT_THAT(failure(R"(<Design Version="1"><Device Name="D">
  <VirtualDeviceInstance ClassName="M" Name="first"><ObjectInstance ClassName="A" Name="a" ID="7"/></VirtualDeviceInstance>
  <VirtualDeviceInstance ClassName="M" Name="second"><ObjectInstance ClassName="A" Name="b" ID="7"/></VirtualDeviceInstance>
</Device></Design>)"),
                StartsWith("PO  ID: 7 already in use\n"));
}

TEST_F(DesignFileTest, AChildWithoutClassGetsAnEmptyGeneratedClass)
{
    parse(
        R"(<Design Version="1"><QuentaDevice Name="Node"><ObjectInstance Name="anonymous"/></QuentaDevice></Design>)");
    // The generated name is not predictable beyond its prefix, so it is read back from the child
    // and then used to find the class in the registry.
    const std::string className = childOf(devices.at(0).instance, 0).getClassName();
    EXPECT_THAT(className, StartsWith("__CLASS_"));
    auto structure = context->getClassRegistry()->getStructure(className);
    ASSERT_TRUE(structure);
    EXPECT_TRUE(structure->getChildren().empty());
}

TEST_F(DesignFileTest, InstanceFailuresNameTheirElements)
{
    // One row is a piece of XML, the start of the expected message and the exact chain of line
    // notes, innermost first.
    struct Case {
        const char* body; // inside the device element on line 2; the body starts on line 3
        std::string first;
        std::string contexts;
    };
    const Case cases[] = {
        {"<ObjectInstance ClassName=\"A\"/>", "Attribute 'Name' does not exist", "\n@ LINE : 3"},
        {"<ObjectInstance ClassName=\"A\" Name=\"a\" ID=\"x\"/>", "Could not convert \"x\" to target type",
         "\n@ LINE : 3"},
        {"<ObjectInstance ClassName=\"A\" Name=\"a\">\n<Wire SrcPort=\"o\"/>\n</ObjectInstance>",
         "Attribute 'DestPort' does not exist", "\n@ LINE : 3"},
        {"<ObjectInstance ClassName=\"A\" Name=\"a\">\n<AttributeValue Name=\"n\"/>\n</ObjectInstance>",
         "Text does not exists in the current element", "\n@ LINE : 4\n@ LINE : 3"},
        {"<User>+R</User>", "Attribute 'Name' does not exist", "\n@ LINE : 2"},
        {"<Param Name=\"p\"/>", "Text does not exists in the current element", "\n@ LINE : 2"},
        {"<DeviceAbstraction Name=\"d\" ID=\"seven\"/>", "Could not convert \"seven\" to target type", "\n@ LINE : 2"},
    };
    for (const Case& c : cases) {
        const std::string message = failure(std::string("<Design Version=\"1\">\n<QuentaDevice Name=\"Node\">\n") +
                                            c.body + "\n</QuentaDevice>\n</Design>");
        EXPECT_THAT(message, StartsWith(c.first)) << c.body;
        // The chain is compared whole, so an extra or a missing line note fails too. The body is
        // printed to tell which row it was.
        EXPECT_EQ(contextLines(message), c.contexts) << c.body;
    }
}

TEST_F(DesignFileTest, DeepInstanceNestingIsRefused)
{
    std::string body;
    for (int i = 0; i < 250; ++i)
        body += "<ObjectInstance ClassName=\"A\" Name=\"a\">";
    for (int i = 0; i < 250; ++i)
        body += "</ObjectInstance>";
    // The XML is well formed, so the refusal comes from the depth alone. It is an ordinary error
    // with a line, not an exhausted stack.
    EXPECT_THAT(failure("<Design Version=\"1\"><QuentaDevice Name=\"Node\">" + body + "</QuentaDevice></Design>"),
                StartsWith("Definition nested too deeply @ LINE : 1"));
}

} // namespace
