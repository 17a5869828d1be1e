// The negative fixtures of the class and design readers: each fails with its exact text.

#include "parser_test_support.h"
#include "parsers/designparser.h"
#include "parsers/poparser.h"

#include <gtest/gtest.h>

#include <regex>

using namespace ParserTest;

namespace {

const std::string negative = std::string(MALVENT_FIXTURES_DIR) + "/xml/negative/";

// The message without the XML layer's source location (" <file@line>"), which names the
// layer's own code.
std::string withoutLocation(const std::string& message)
{
    static const std::regex location(R"( <[A-Za-z_]+\.(cpp|h)@[0-9]+>)");
    return std::regex_replace(message, location, "");
}

class NegativeFixtureTest : public ParserTest::ParserTest {};

TEST_F(NegativeFixtureTest, ClassFilesFailWithTheirExactTexts)
{
    struct Case {
        const char* file;
        std::string message; // then "\nIN FILE : " and the path
    };
    const Case cases[] = {
        {"class_version_2.xml", "PO xml version mismatch, provided: 2 expected: 1\n\n@ LINE : 2"},
        {"class_missing_classname.xml", "Attribute 'ClassName' does not exist\n@ LINE : 2"},
        {"class_unknown_law.xml", "Parameter type missmatch. Parameter name = Unknown className = "
                                  "tavrin.common.loudness\n@ LINE : 2\n@ LINE : 2"},
        {"class_boolean_uppercase.xml",
         "Invalid boolean statement for xml attribute: ReadOnly, value: \"TRUE\" (should equal \"true\" or \"false\")\n"
         "\n@ LINE : 3\n@ LINE : 3\n@ LINE : 2\n@ LINE : 2"},
        {"class_binding_without_daparameter.xml",
         "Attribute 'DAParameter' does not exist\n@ LINE : 4\n@ LINE : 3\n@ LINE : 3\n@ LINE : 2\n@ LINE : 2"},
        {"class_unknown_port_type.xml", "Unknown port type: Analog\n@ LINE : 3\n@ LINE : 2\n@ LINE : 2"},
        {"class_unknown_layout_type.xml", "Unknown layout type: Parallel\n@ LINE : 2\n@ LINE : 2"},
        {"class_doctype_in_body.xml", "Type is unsupported\n@ LINE : 2\n@ LINE : 2"},
    };
    for (const Case& c : cases) {
        const std::string path = negative + c.file;
        CPOParser parser(context.get());
        EXPECT_EQ(withoutLocation(errorOf([&] { parser.parseFile(path); })), c.message + "\nIN FILE : " + path)
            << c.file;
    }
}

TEST_F(NegativeFixtureTest, DesignFilesFailWithTheirExactTexts)
{
    struct Case {
        const char* file;
        std::string message; // "<path>" stands for the file's path
    };
    const Case cases[] = {
        {"design_version_2.xml", "XML parser error in <path>: Design xml version mismatch, provided: 2 expected: 1\n"},
        {"design_reused_id.xml", "PO  ID: 3 already in use\n\n@ LINE : 5"},
        {"design_without_design.xml", "Element (<path>) does NOT contain a child with the value of 'Design'"},
        {"design_empty.xml", "Element (Design) does NOT contain a child with the value of ''"},
        {"design_virtual_device.xml", "Unknown object type: VirtualDevice\n@ LINE : 3"},
    };
    for (const Case& c : cases) {
        const std::string path = negative + c.file;
        std::string expected = c.message;
        if (const auto at = expected.find("<path>"); at != std::string::npos)
            expected.replace(at, 6, path);
        CPOParser classes(context.get());
        DesignDevices devices;
        EXPECT_EQ(withoutLocation(errorOf([&] { CDesignParser(classes).parseFile(path, devices); })), expected)
            << c.file;
    }
}

} // namespace
