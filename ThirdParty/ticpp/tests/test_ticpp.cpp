/*
 * Runs the ticpp handle layer over TinyXML against real files and pins its messages, navigation,
 * conversions and handle lifetimes. Tests work in a temporary folder from the fixture: write()
 * puts XML on disk, a Document loads it, and Element, Node and Attribute pointers are reached from
 * there. Those raw pointers belong to the document's tree, so tests never delete them and copy a
 * handle by value when it has to outlive the tree. Failures are caught through errorOf() and
 * compared as text, with expectPlainError() also proving that no parser details were appended.
 */
#include "ticpp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test for the XML files it writes.
class TicppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter keeps folders apart within one process and the process id keeps parallel
        // runs apart, so no test sees or removes another's files.
        static std::atomic<int> serial{0};
        m_dir =
            fs::temp_directory_path() / ("ticpp_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& content)
    {
        const fs::path path = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the content is on disk
        // before the path is returned. Binary mode keeps line ends and NUL bytes as given, which
        // the line, column and malformed-input checks rely on.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // The message of the ticpp::Exception that action throws; fails the test when it throws none.
    static std::string errorOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const ticpp::Exception& e) {
            return e.what();
        }
        // ADD_FAILURE does not stop the test, so the caller goes on with an empty message and its
        // own checks fail too. Exceptions of other types are not caught here and reach gtest.
        ADD_FAILURE() << "no ticpp::Exception";
        return {};
    }

    fs::path m_dir;
};

// "<text> <file@line>" with nothing after it.
void expectPlainError(const std::string& message, const std::string& text)
{
    // The inner replace puts a backslash before each regex special character, so "Element (A)"
    // becomes "Element \(A\)" and matches literally. regex_match has to cover the whole message,
    // so a "Description:" tail after the file@line mark makes it fail.
    EXPECT_TRUE(
        std::regex_match(message, std::regex(std::regex_replace(text, std::regex(R"([\\^$.|?*+()\[\]{}])"), R"(\$&)") +
                                             R"( <[A-Za-z_]+\.(cpp|h)@[0-9]+>)")))
        << message;
}

const char* kSample = "<?xml version=\"1.0\"?>\n"
                      "<Root Version=\"1\" Name=\"  spaced  \">\n"
                      "  <!-- first comment -->\n"
                      "  <Parameter Name=\"Gain\" Id=\" 12abc\" Step=\"0.25\" Empty=\"\" Big=\"70000\"/>\n"
                      "  some text\n"
                      "  <Meta>hello world</Meta>\n"
                      "  <!-- second comment -->\n"
                      "  <Parameter Name=\"Mute\"/>\n"
                      "  <Port><Inner/></Port>\n"
                      "</Root>\n";

TEST_F(TicppTest, LoadingAMissingFileNamesItWithTheParserDetails)
{
    const std::string path = (m_dir / "absent.xml").string();
    // The constructor only stores the name; nothing is read until loadFromFile(), so a missing
    // file raises there and not here.
    ticpp::Document document(path);
    const std::string message = errorOf([&] { document.loadFromFile(); });
    // Line and column are 0 because the file was never opened, so the error has no position in any
    // text.
    EXPECT_TRUE(
        std::regex_match(message, std::regex("Couldn't load [^\\n]*absent\\.xml <ticpp\\.cpp@[0-9]+>\\n"
                                             "Description: [^\\n]+\\nFile: [^\\n]*absent\\.xml\\nLine: 0\\nColumn: 0")))
        << message;
    EXPECT_NE(message.find("\nFile: " + path + "\n"), std::string::npos);

    // The second form names the file it was given and makes it the document's name.
    const std::string other = (m_dir / "other.xml").string();
    const std::string second = errorOf([&] { document.loadFromFile(other); });
    // rfind with position 0 can only match at the start, so this is a prefix test; other tests use
    // the same form.
    EXPECT_EQ(second.rfind("Couldn't load " + other + " <", 0), 0u) << second;
    EXPECT_NE(second.find("\nFile: " + other + "\n"), std::string::npos) << second;
}

TEST_F(TicppTest, LoadingAFolderFailsAsAFileThatCannotBeOpened)
{
    const std::string folder = m_dir.string();
    ticpp::Document named(folder);
    ticpp::Document unnamed;
    const std::string messages[] = {
        errorOf([&] { named.loadFromFile(); }),
        errorOf([&] { unnamed.loadFromFile(folder); }),
    };
    // Both forms must give the same text. The folder check runs before the parser and sets the
    // document's value to the given name, which is why the unnamed document also reports the
    // folder on its File line.
    for (const std::string& message : messages) {
        EXPECT_EQ(message.rfind("Couldn't load " + folder + " <", 0), 0u) << message;
        EXPECT_NE(message.find("\nDescription: Failed to open file\nFile: " + folder + "\nLine: 0\nColumn: 0"),
                  std::string::npos)
            << message;
    }
}

TEST_F(TicppTest, ElementsNestedTooDeeplyAreRefusedWithoutCrashing)
{
    // Each level carries a quoted '<b>', so a check that ignored quotes would count wrongly or end
    // the tag too early. The inner text goes inside the innermost element.
    auto nested = [](int levels, const std::string& inner) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += "<a x='<b>'>";
        text += inner;
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text;
    };
    // Far beyond the limit of 1000 levels: the scan stops at the 1001st opening tag, and the
    // recursive parser never sees the file.
    const std::string hostile = write("deep.xml", nested(200000, ""));
    ticpp::Document document;
    const std::string message = errorOf([&] { document.loadFromFile(hostile); });
    EXPECT_EQ(message.rfind("Couldn't load " + hostile + " <", 0), 0u) << message;
    EXPECT_NE(message.find("\nDescription: Error parsing Element."), std::string::npos) << message;

    // Comments, CDATA, self-closing tags and quoted '<' do not count as levels.
    std::string noise;
    for (int i = 0; i < 5000; ++i)
        noise += "<!-- <c> --><![CDATA[<d>]]><e/><f a=\"<g>\"></f>";
    // The deepest point is 901, the 900 levels plus one open <f>, which closes again in each
    // round. If <c>, <d>, <e/> or <g> counted as a level, the depth would pass 1000 in the 101st
    // of the 5000 rounds.
    const std::string deepButFine = write("fine.xml", nested(900, noise));
    ticpp::Document fine;
    fine.loadFromFile(deepButFine);
    EXPECT_EQ(fine.childElement()->name(), "a");
}

TEST_F(TicppTest, TheNestingCheckEndsEveryOtherNodeWhereTheParserDoes)
{
    // The parser ends "<?...>", "<!...>" and a '<' that starts no element name at the first
    // '>', whatever quotes or "?>" follow; a check that skipped further would miss the levels
    // behind them and let the parser recurse until the stack overflows.
    const char* const preambles[] = {
        "<?x >", "<?x '>", "<?x \"?>", "<!x '>", "<!DOCTYPE d \">", "< x 'quoted >", "<1 '>", "<= \">",
    };
    std::string deep;
    // The tags are never closed, so the depth grows by one with each. Only the preamble in front
    // decides whether the scan gets to see them.
    for (int i = 0; i < 50000; ++i)
        deep += "<a>";
    for (const char* preamble : preambles) {
        const std::string path = write("preamble.xml", preamble + deep);
        ticpp::Document document;
        const std::string message = errorOf([&] { document.loadFromFile(path); });
        // Take "<1 '>": '1' starts no element name, so the scan skips to the first '>' and then
        // counts the <a> tags up to 1001. Had it honoured the quote, it would have found no
        // closing one, run to the end of the text and let the file through.
        EXPECT_NE(message.find("\nDescription: Error parsing Element."), std::string::npos) << preamble;
    }

    // The same nodes inside a file of ordinary depth leave it readable.
    std::string fine = "<?xml version=\"1.0\"?><?x '?><!y \"><Root>";
    // The '<' before " 2" starts no element, so its skip ends at the '>' of <b>, and <b> is not
    // counted. The depth stays at 901 with Root; counting each <b> would bring it to 1801.
    for (int i = 0; i < 900; ++i)
        fine += "<a>1 < 2 '<b>' > 0";
    for (int i = 0; i < 900; ++i)
        fine += "</a>";
    fine += "</Root>";
    ticpp::Document document;
    document.loadFromFile(write("fine.xml", fine));
    EXPECT_EQ(document.childElement()->name(), "Root");
}

TEST_F(TicppTest, AnUnnamedDocumentReportsPlaceholderFile)
{
    ticpp::Document document;
    const std::string message = errorOf([&] { document.loadFromFile(); });
    // Both spaces around the missing name stay in the first line; only the File line gets the
    // placeholder.
    EXPECT_EQ(message.rfind("Couldn't load  <", 0), 0u) << message;
    EXPECT_NE(message.find("\nFile: <unnamed-file>\n"), std::string::npos) << message;
}

TEST_F(TicppTest, SyntaxErrorDetailsCountLinesAndColumnsFromOne)
{
    const std::string path = write("bad.xml", "<Root>\n  <A x=\"1\" y>\n</Root>\n");
    ticpp::Document document(path);
    const std::string message = errorOf([&] { document.loadFromFile(); });
    // Column 13 of the second line is the '>' after y, the place where the parser wanted '=' and a
    // value.
    EXPECT_NE(message.find("\nFile: " + path + "\nLine: 2\nColumn: 13"), std::string::npos) << message;
    EXPECT_NE(message.find("\nDescription: Error reading Attributes."), std::string::npos) << message;
}

TEST_F(TicppTest, MalformedDocumentsFailCleanly)
{
    std::string garbage;
    // 97 is odd, so the sequence 13, 110, 207, 48 and so on takes every byte value, NUL included,
    // twice in 512 steps. The input is the same in each run.
    for (int i = 0; i < 512; ++i)
        garbage.push_back(static_cast<char>((i * 97 + 13) & 0xFF));
    // The last string needs its explicit length of 14 (6 + 1 + 7 bytes); without it the literal
    // would end at the NUL and repeat the "<Root>" case.
    const std::vector<std::string> inputs = {
        "",
        "   \n\t",
        "<Root>",
        "<Root><A></B></Root>",
        "<Root attr=\"unterminated></Root>",
        "<Root><A/></Root",
        garbage,
        std::string("<Root>\0</Root>", 14),
    };
    int index = 0;
    for (const auto& input : inputs) {
        SCOPED_TRACE(index);
        const std::string path = write("malformed" + std::to_string(index++) + ".xml", input);
        ticpp::Document document(path);
        const std::string message = errorOf([&] { document.loadFromFile(); });
        EXPECT_EQ(message.rfind("Couldn't load " + path + " <", 0), 0u) << message;
        EXPECT_NE(message.find("\nDescription: "), std::string::npos) << message;
    }

    // The parser lets these through; walking what it made must still be safe.
    const std::vector<std::string> tolerated = {"<Root a=1/>", "<!-- never closed", "<?xml version=\"1.0\"?>",
                                                std::string(20000, '<')};
    // In the run of '<' signs the first is followed by another '<', which starts no element name,
    // and no '>' ever ends it. The nesting check therefore gives up without counting a level, and
    // the parser gets the text.
    for (const auto& input : tolerated) {
        SCOPED_TRACE(input.substr(0, 20));
        ticpp::Document document(write("tolerated.xml", input));
        EXPECT_NO_THROW(document.loadFromFile());
        // nextElement() makes a handle for each sibling it passes, so an unknown node on the way
        // raises although it is no element. That error is the only one accepted here.
        try {
            for (ticpp::Element* e = document.childElement(false); e; e = ticpp::nextElement(*e))
                e->attributesBegin(false);
        } catch (const ticpp::Exception& e) {
            expectPlainError(e.what(), "Type is unsupported");
        }
    }
}

TEST_F(TicppTest, NodesOfAFailedDocumentCarryItsDetails)
{
    // The parser keeps what it read before the error.
    const std::string path = write("partial.xml", "<A/>\n<B>\n");
    ticpp::Document document(path);
    // The error state stays on the document after the throw, and the nodes read so far remain
    // reachable.
    EXPECT_THROW(document.loadFromFile(), ticpp::Exception);
    ticpp::Element* a = document.childElement("A", false);
    // ASSERT rather than EXPECT, since the pointer is used on the next line.
    ASSERT_NE(a, nullptr);
    const std::string message = errorOf([&] { a->childElement("C"); });
    // The lookup fails for a reason of its own, yet the load error is appended, because the
    // details come from the document that the node belongs to.
    EXPECT_EQ(message.rfind("Element (A) does NOT contain a child with the value of 'C' <", 0), 0u) << message;
    EXPECT_NE(message.find("\nDescription: "), std::string::npos) << message;
    EXPECT_NE(message.find("\nFile: " + path + "\nLine: "), std::string::npos) << message;
}

TEST_F(TicppTest, NavigationFindsChildrenAndSiblings)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();

    // A string literal picks the const char* overload. Without that overload it would convert to
    // bool rather than to std::string, and the name would be lost.
    ticpp::Element* root = document.childElement("Root");
    EXPECT_EQ(root->name(), "Root");
    EXPECT_EQ(root->line(), 2);

    // The bool overload passes an empty name, meaning an element of any name; the comment before
    // Parameter is stepped over.
    ticpp::Element* first = root->childElement(true);
    EXPECT_EQ(first->name(), "Parameter");
    EXPECT_EQ(first->attributeText("Name"), "Gain");
    EXPECT_EQ(first->line(), 4);

    ticpp::Element* second = first->followingElement("Parameter");
    EXPECT_EQ(second->attributeText("Name"), "Mute");
    EXPECT_EQ(second->line(), 8);
    EXPECT_EQ(first->followingElement(true)->name(), "Meta");

    // The next sibling node of any kind keeps its own handle class.
    ticpp::Node* afterFirst = first->followingNode(true);
    EXPECT_NE(dynamic_cast<ticpp::Text*>(afterFirst), nullptr);
    // The parser trims and condenses white space in text, so the line breaks and indents around it
    // are gone. A comment keeps its spaces, as the check on " second comment " shows.
    EXPECT_EQ(afterFirst->name(), "some text");
    ticpp::Node* comment = root->childElement("Meta")->followingNode(true);
    EXPECT_NE(dynamic_cast<ticpp::Comment*>(comment), nullptr);
    EXPECT_EQ(comment->name(), " second comment ");
    EXPECT_EQ(first->followingNode("Port")->name(), "Port");

    // Two navigations to one node give two handles.
    EXPECT_NE(root->childElement("Meta"), root->childElement("Meta"));
}

TEST_F(TicppTest, MissingNavigationTargetsRaiseOnlyWhenRequired)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();
    ticpp::Element* root = document.childElement("Root");
    ticpp::Element* port = root->childElement("Port");
    ticpp::Element* inner = port->childElement(true);

    // Each navigation takes the required flag as its argument, so one entry covers both outcomes:
    // an exception for true, null for false. The void* return type lets Element and Node results
    // share a table.
    struct Case {
        std::function<void*(bool)> navigate;
        std::string text;
    };
    // An empty name shows up as '' in the message. The last case names a path because a document's
    // value is its file name.
    const std::vector<Case> cases = {
        {[&](bool r) { return root->childElement("Parameters", r); },
         "Element (Root) does NOT contain a child with the value of 'Parameters'"},
        {[&](bool r) { return inner->childElement(r); },
         "Element (Inner) does NOT contain a child with the value of ''"},
        {[&](bool r) { return port->followingNode("Missing", r); },
         "No Siblings found with value, 'Missing', After this Node (Port)"},
        {[&](bool r) { return port->followingNode(r); }, "No Siblings found with value, '', After this Node (Port)"},
        {[&](bool r) { return port->followingElement("Missing", r); },
         "No Element Siblings found with value, 'Missing', After this Node (Port)"},
        {[&](bool r) { return inner->followingElement(r); },
         "No Element Siblings found with value, '', After this Node (Inner)"},
        {[&](bool r) { return document.childElement("Design", r); },
         "Element (" + (m_dir / "sample.xml").string() + ") does NOT contain a child with the value of 'Design'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expectPlainError(errorOf([&] { c.navigate(true); }), c.text);
        EXPECT_EQ(c.navigate(false), nullptr);
    }
}

TEST_F(TicppTest, AttributesReadWithOrWithoutRequirement)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();
    ticpp::Element* root = document.childElement("Root");
    ticpp::Element* parameter = root->childElement("Parameter");

    // The starting value shows that a failed lookup leaves the output string as it was.
    std::string text = "untouched";
    EXPECT_FALSE(root->findAttribute("Missing", text));
    EXPECT_EQ(text, "untouched");
    EXPECT_TRUE(root->findAttribute("Name", text));
    EXPECT_EQ(text, "  spaced  ");
    EXPECT_TRUE(parameter->attributeExists("Empty"));
    EXPECT_FALSE(parameter->attributeExists("Missing"));
    // attributeText() gives an empty string for a missing attribute and for an empty one;
    // attributeExists() tells them apart.
    EXPECT_EQ(parameter->attributeText("Missing"), "");

    uint32_t version = 7;
    expectPlainError(errorOf([&] { root->readAttribute("Revision", version); }), "Attribute 'Revision' does not exist");
    // With required false a missing attribute is no error, and the caller's value serves as the
    // default.
    root->readAttribute("Revision", version, false);
    EXPECT_EQ(version, 7u);
    root->readAttribute("Version", version);
    EXPECT_EQ(version, 1u);

    std::string name;
    root->readAttribute("Name", name);
    EXPECT_EQ(name, "  spaced  ");
}

TEST_F(TicppTest, ConversionsReadTheLeadingNumberOrRaise)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();
    ticpp::Element* parameter = document.childElement("Root")->childElement("Parameter");

    uint32_t id = 0;
    parameter->readAttribute("Id", id);
    // " 12abc" gives 12: leading blanks are skipped and reading stops at the first character that
    // is not part of the number.
    EXPECT_EQ(id, 12u);
    double step = 0;
    parameter->readAttribute("Step", step);
    EXPECT_DOUBLE_EQ(step, 0.25);
    uint32_t big = 0;
    parameter->readAttribute("Big", big);
    EXPECT_EQ(big, 70000u);

    struct Case {
        std::string attribute;
        std::function<void(bool)> read;
        std::string text;
    };
    uint32_t u32 = 5;
    uint16_t u16 = 5;
    double dbl = 5;
    // 70000 fits uint32_t, as read above, but exceeds the uint16_t maximum of 65535, so it must
    // raise rather than wrap to 4464.
    const std::vector<Case> cases = {
        {"Name", [&](bool r) { parameter->readAttribute("Name", u32, r); }, "Gain"},
        {"Empty", [&](bool r) { parameter->readAttribute("Empty", u32, r); }, ""},
        {"Big", [&](bool r) { parameter->readAttribute("Big", u16, r); }, "70000"},
        {"Name", [&](bool r) { parameter->readAttribute("Name", dbl, r); }, "Gain"},
    };
    for (const auto& c : cases) {
        // The flag excuses only a missing attribute. One that is present but cannot be converted
        // raises either way.
        for (bool required : {true, false}) {
            SCOPED_TRACE(c.attribute + (required ? " required" : " optional"));
            expectPlainError(errorOf([&] { c.read(required); }), "Could not convert \"" + c.text + "\" to target type");
        }
    }
    EXPECT_EQ(u32, 5u) << "a failed conversion leaves the target alone";
    EXPECT_EQ(u16, 5u);
    EXPECT_EQ(dbl, 5.0);

    std::string copy;
    // A string target takes the text whole, blanks included, with no number parsing.
    parameter->convertText("  1 2 ", copy);
    EXPECT_EQ(copy, "  1 2 ");
    double number = 0;
    parameter->convertText(" \t2.5e3xyz", number);
    EXPECT_DOUBLE_EQ(number, 2500.0);
}

TEST_F(TicppTest, TextReadsTheFirstTextChild)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();
    ticpp::Element* root = document.childElement("Root");

    std::string text = "untouched";
    // findText() looks at the first child only. Root does contain "some text", but behind a
    // comment and an element, so it does not count.
    EXPECT_FALSE(root->findText(text)) << "the first child of Root is a comment";
    EXPECT_EQ(text, "untouched");
    expectPlainError(errorOf([&] { root->readText(text); }), "Text does not exists in the current element");
    root->readText(text, false);
    EXPECT_EQ(text, "untouched");

    ticpp::Element* meta = root->childElement("Meta");
    EXPECT_TRUE(meta->findText(text));
    EXPECT_EQ(text, "hello world");
    std::string read;
    meta->readText(read);
    EXPECT_EQ(read, "hello world");
    uint32_t number = 3;
    expectPlainError(errorOf([&] { meta->readText(number); }), "Could not convert \"hello world\" to target type");
}

TEST_F(TicppTest, AttributeIterationWalksInOrder)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();
    ticpp::Element* root = document.childElement("Root");
    ticpp::Element* parameter = root->childElement("Parameter");

    std::vector<std::string> names;
    // following(false) returns null after the last attribute, which ends the loop; with true it
    // would raise there.
    for (ticpp::Attribute* a = parameter->attributesBegin(true); a; a = a->following(false))
        names.push_back(a->attributeName());
    EXPECT_EQ(names, (std::vector<std::string>{"Name", "Id", "Step", "Empty", "Big"}));

    ticpp::Attribute* first = parameter->attributeIterationStart();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->attributeValue(), "Gain");
    std::string printed;
    first->print(printed);
    EXPECT_EQ(printed, "Name=\"Gain\"");

    // Root has two attributes, so one step from Version reaches Name, the last.
    ticpp::Attribute* last = root->attributesBegin()->following();
    expectPlainError(errorOf([&] { last->following(true); }), "No more attributes found");

    ticpp::Element* inner = root->childElement("Port")->childElement("Inner");
    expectPlainError(errorOf([&] { inner->attributesBegin(true); }), "This Element (Inner) has no attributes");
    EXPECT_EQ(inner->attributesBegin(false), nullptr);
    EXPECT_EQ(inner->attributeIterationStart(), nullptr);

    // The node after Parameter is text. It and the document have no attributes to walk, which is
    // an error, while an element without attributes just gives null.
    ticpp::Node* text = parameter->followingNode(true);
    expectPlainError(errorOf([&] { text->attributeIterationStart(); }),
                     "Attributes can only be iterated with Elements.");
    expectPlainError(errorOf([&] { document.attributeIterationStart(); }),
                     "Attributes can only be iterated with Elements.");
}

TEST_F(TicppTest, ElementIterationVisitsOnlyElementsInOrder)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();
    ticpp::Element* root = document.childElement("Root");

    std::vector<std::string> seen;
    // nextElement() walks siblings of every kind and drops those whose handle is not an Element,
    // so the text and the comment between these four are missing from the result.
    for (ticpp::Element* e = root->childElement(false); e; e = ticpp::nextElement(*e))
        seen.push_back(e->name() + "@" + std::to_string(e->line()));
    EXPECT_EQ(seen, (std::vector<std::string>{"Parameter@4", "Meta@6", "Parameter@8", "Port@9"}));

    std::vector<std::string> named;
    for (ticpp::Element* e = root->childElement("Parameter", false); e; e = ticpp::nextElement(*e, "Parameter"))
        named.push_back(e->attributeText("Name"));
    EXPECT_EQ(named, (std::vector<std::string>{"Gain", "Mute"}));

    EXPECT_EQ(ticpp::nextElement(*root->childElement("Port")), nullptr);
}

TEST_F(TicppTest, DocumentTypeDeclarationIsUnsupportedDuringIteration)
{
    ticpp::Document document(write("doctype.xml", "<Root>\n  <A/>\n  <!DOCTYPE inner>\n  <B/>\n</Root>\n"));
    document.loadFromFile();
    ticpp::Element* a = document.childElement("Root")->childElement("A");
    // The declaration lies between A and B. nextElement() asks for the next node of any kind, and
    // no handle class fits this one. followingElement() leaves the search to the parser, which
    // never hands out the declaration.
    expectPlainError(errorOf([&] { ticpp::nextElement(*a); }), "Type is unsupported");
    // Element-only navigation steps over it.
    EXPECT_EQ(a->followingElement(true)->name(), "B");
}

TEST_F(TicppTest, HandlesCannotBeMadeForNothing)
{
    expectPlainError(errorOf([] { ticpp::Element element(nullptr); }), "Can not create a TiXmlElement");
    expectPlainError(errorOf([] { ticpp::Comment comment(nullptr); }), "Can not create a TiXmlComment");
    expectPlainError(errorOf([] { ticpp::Attribute attribute(nullptr); }), "Can not create a TiXmlAttribute");
}

TEST_F(TicppTest, TheDocumentHandleIsTheOnlyHolder)
{
    auto document = std::make_unique<ticpp::Document>(write("sample.xml", kSample));
    // The constructor gives up the anchor's own hold, leaving the handle as the single holder.
    // Otherwise the count would never reach zero and the document would never be freed.
    EXPECT_EQ(document->holdCount(), 1);
    document->loadFromFile();
    ticpp::Element* root = document->childElement("Root");
    EXPECT_EQ(root->holdCount(), 2) << "anchor and navigation handle";

    // A copy shares the document: it lives on when the first handle goes.
    auto copy = std::make_unique<ticpp::Document>(*document);
    EXPECT_EQ(document->holdCount(), 2);
    document.reset();
    // Dropping the first handle only lowers the count from 2 to 1, so the tree stays, and with it
    // the navigation handles its anchors own.
    EXPECT_EQ(copy->holdCount(), 1);
    EXPECT_EQ(copy->childElement("Root")->attributeText("Version"), "1");
    EXPECT_EQ(root->name(), "Root") << "navigation handles live as long as the document";
}

TEST_F(TicppTest, HandlesOutlivingTheirDocumentRaise)
{
    std::unique_ptr<ticpp::Element> element;
    std::unique_ptr<ticpp::Attribute> attribute;
    std::unique_ptr<ticpp::Node> text;
    {
        ticpp::Document document(write("sample.xml", kSample));
        document.loadFromFile();
        ticpp::Element* parameter = document.childElement("Root")->childElement("Parameter");
        // Copied by value, because the handle behind the pointer is destroyed with the document at
        // the end of this block.
        element = std::make_unique<ticpp::Element>(*parameter);
        attribute = std::make_unique<ticpp::Attribute>(*parameter->attributesBegin());
        text = std::make_unique<ticpp::Text>(*dynamic_cast<ticpp::Text*>(parameter->followingNode(true)));
        // The anchor, the navigation handle and this copy.
        EXPECT_EQ(element->holdCount(), 3);
    }
    EXPECT_EQ(element->holdCount(), 1) << "only the copy holds the record now";
    // An element gives null here, whereas baseObject() on an attribute checks the node first and
    // raises, as the list below expects.
    EXPECT_EQ(element->baseObject(), nullptr);

    const std::string gone = "Internal TiXml Pointer is NULL";
    uint32_t id = 0;
    std::string out;
    // The calls pass false where they take a flag, to show that it excuses a missing target but
    // not a dead handle: the node check comes before any lookup.
    const std::vector<std::function<void()>> uses = {
        [&] { element->name(); },
        [&] { element->line(); },
        [&] { element->childElement(false); },
        [&] { element->followingNode(false); },
        [&] { element->followingElement("Parameter", false); },
        [&] { element->readAttribute("Id", id, false); },
        [&] { element->attributeExists("Id"); },
        [&] { element->findText(out); },
        [&] { element->attributesBegin(false); },
        [&] { element->attributeIterationStart(); },
        [&] { element->requireNode(); },
        [&] { attribute->attributeName(); },
        [&] { attribute->following(false); },
        [&] { attribute->baseObject(); },
        [&] { text->name(); },
    };
    for (std::size_t i = 0; i < uses.size(); ++i) {
        SCOPED_TRACE(i);
        expectPlainError(errorOf(uses[i]), gone);
    }
    // Destroying the copies now frees the shared records (the sanitizer build checks nothing leaks).
    element.reset();
    attribute.reset();
    text.reset();
}

TEST_F(TicppTest, AssignmentMovesTheHold)
{
    ticpp::Document document(write("sample.xml", kSample));
    document.loadFromFile();
    ticpp::Element* root = document.childElement("Root");
    ticpp::Element mute(*root->childElement("Parameter")->followingElement("Parameter"));
    ticpp::Element meta(*root->childElement("Meta"));
    // The anchor, the handle returned by childElement() and the copy make 3; mute stands at 3 in
    // the same way.
    EXPECT_EQ(meta.holdCount(), 3);

    // The hold moves from one record to the other: Mute rises from 3 to 4 and Meta falls to 2. The
    // new navigation to Meta below brings that back to 3.
    meta = mute;
    EXPECT_EQ(meta.attributeText("Name"), "Mute");
    EXPECT_EQ(mute.holdCount(), 4);
    EXPECT_EQ(root->childElement("Meta")->holdCount(), 3) << "anchor and two navigation handles";
    meta = meta;
    EXPECT_EQ(mute.holdCount(), 4);

    // An element handle cannot take a node of another kind.
    ticpp::Node* text = root->childElement("Parameter")->followingNode(true);
    // The kind is checked before the old hold is given up, so the failed assignment leaves meta on
    // Mute.
    expectPlainError(errorOf([&] { meta.assign(*text); }), "Can not create a TiXmlElement");
    EXPECT_EQ(meta.attributeText("Name"), "Mute");

    // Assigning over the only document handle destroys that document.
    ticpp::Document other(write("other.xml", "<Other/>"));
    other.loadFromFile();
    ticpp::Element kept(*other.childElement("Other"));
    // The count of the old document falls from 1 to 0, which destroys its tree and leaves kept
    // without a node. Both handles then share one document, hence the count of 2.
    other = document;
    EXPECT_EQ(document.holdCount(), 2);
    expectPlainError(errorOf([&] { kept.name(); }), "Internal TiXml Pointer is NULL");
    EXPECT_EQ(other.childElement("Root")->name(), "Root");
}

TEST_F(TicppTest, ReloadingDropsHandlesOfTheOldTree)
{
    const std::string first = write("first.xml", "<First><A/></First>");
    const std::string second = write("second.xml", "<Second/>");
    ticpp::Document document(first);
    document.loadFromFile();
    // A copy is needed, since the navigation handle itself goes with the old tree on reload.
    ticpp::Element old(*document.childElement("First")->childElement("A"));

    // The old tree's anchors are ended before the parser frees the nodes, so old raises instead of
    // reading freed memory. The document handle stays usable and takes the new file name.
    document.loadFromFile(second);
    expectPlainError(errorOf([&] { old.name(); }), "Internal TiXml Pointer is NULL");
    EXPECT_EQ(document.name(), second);
    EXPECT_EQ(document.childElement("Second")->name(), "Second");
    EXPECT_EQ(document.childElement("First", false), nullptr);
}

} // namespace
