#include "ticpp.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace ticpp {

// ---- Base ------------------------------------------------------------------------------------------------

Base::~Base()
{
    dropRecord();
}

void Base::holdRecord(NodeRefRecord* record)
{
    m_record = record;
    if (m_record)
        ++m_record->count;
}

void Base::dropRecord()
{
    NodeRefRecord* record = m_record;
    m_record = nullptr;
    releaseRecord(record);
}

void Base::requireNode() const
{
    if (!alive())
        TICPP_RAISE(this, "Internal TiXml Pointer is NULL");
}

std::string Base::documentErrorDetails() const
{
    if (!alive())
        return {};
    auto* node = dynamic_cast<TiXmlNode*>(m_record->node);
    if (!node)
        return {}; // attributes carry no document details
    const TiXmlDocument* document = node->GetDocument();
    if (!document || !document->Error())
        return {};

    std::string file = document->ValueStr();
    if (file.empty())
        file = "<unnamed-file>";
    // The parser already counts rows and columns from 1.
    return "\nDescription: " + std::string(document->ErrorDesc()) + "\nFile: " + file +
           "\nLine: " + std::to_string(document->ErrorRow()) + "\nColumn: " + std::to_string(document->ErrorCol());
}

// ---- Attribute -------------------------------------------------------------------------------------------

Attribute::Attribute(TiXmlAttribute* attribute) : m_attribute(attribute)
{
    if (!attribute)
        TICPP_RAISE(nullptr, "Can not create a TiXmlAttribute");
    holdRecord(TiCppRC::of(attribute)->record());
}

Attribute::Attribute(const Attribute& other) : Base(), m_attribute(other.m_attribute)
{
    holdRecord(other.m_record);
}

Attribute& Attribute::operator=(const Attribute& other)
{
    NodeRefRecord* record = other.m_record;
    if (record)
        ++record->count;
    dropRecord();
    m_record = record;
    m_attribute = other.m_attribute;
    return *this;
}

TiXmlBase* Attribute::baseObject() const
{
    requireNode();
    return m_attribute;
}

void Attribute::print(std::string& out) const
{
    requireNode();
    m_attribute->Print(nullptr, 0, &out);
}

Attribute* Attribute::following(bool required) const
{
    requireNode();
    TiXmlAttribute* next = m_attribute->Next();
    if (!next) {
        if (required)
            TICPP_RAISE(this, "No more attributes found");
        return nullptr;
    }
    return TiCppRC::of(next)->adopt(std::make_unique<Attribute>(next));
}

std::string Attribute::attributeName() const
{
    requireNode();
    return m_attribute->NameTStr();
}

std::string Attribute::attributeValue() const
{
    requireNode();
    return m_attribute->ValueStr();
}

// ---- Node ------------------------------------------------------------------------------------------------

namespace {

// A handle of the class that fits node's kind, owned by the node's anchor.
Node* adoptNodeHandle(const Node* from, TiXmlNode* node)
{
    TiCppRC* anchor = TiCppRC::of(node);
    switch (node->Type()) {
    case TiXmlNode::TINYXML_ELEMENT:
        return anchor->adopt(std::make_unique<Element>(node->ToElement()));
    case TiXmlNode::TINYXML_COMMENT:
        return anchor->adopt(std::make_unique<Comment>(node->ToComment()));
    case TiXmlNode::TINYXML_TEXT:
        return anchor->adopt(std::make_unique<Text>(node->ToText()));
    case TiXmlNode::TINYXML_DECLARATION:
        return anchor->adopt(std::make_unique<Declaration>(node->ToDeclaration()));
    default:
        // The catch-all kind (a document type declaration, for one); a document is never a sibling.
        TICPP_RAISE(from, "Type is unsupported");
    }
}

Element* adoptElementHandle(TiXmlElement* element)
{
    return TiCppRC::of(element)->adopt(std::make_unique<Element>(element));
}

} // namespace

std::string Node::name() const
{
    return typedNode()->ValueStr();
}

int Node::line() const
{
    return typedNode()->Row(); // the parser's row, counted from 1
}

Element* Node::childElement(const std::string& name, bool required) const
{
    TiXmlNode* node = typedNode();
    TiXmlElement* child = name.empty() ? node->FirstChildElement() : node->FirstChildElement(name);
    if (!child) {
        if (required)
            TICPP_RAISE(this,
                        "Element (" + node->ValueStr() + ") does NOT contain a child with the value of '" + name + "'");
        return nullptr;
    }
    return adoptElementHandle(child);
}

Element* Node::childElement(const char* name, bool required) const
{
    return childElement(std::string(name ? name : ""), required);
}

Element* Node::childElement(bool required) const
{
    return childElement(std::string(), required);
}

Node* Node::followingNode(const std::string& name, bool required) const
{
    TiXmlNode* node = typedNode();
    TiXmlNode* sibling = name.empty() ? node->NextSibling() : node->NextSibling(name);
    if (!sibling) {
        if (required)
            TICPP_RAISE(this,
                        "No Siblings found with value, '" + name + "', After this Node (" + node->ValueStr() + ")");
        return nullptr;
    }
    return adoptNodeHandle(this, sibling);
}

Node* Node::followingNode(const char* name, bool required) const
{
    return followingNode(std::string(name ? name : ""), required);
}

Node* Node::followingNode(bool required) const
{
    return followingNode(std::string(), required);
}

Element* Node::followingElement(const std::string& name, bool required) const
{
    TiXmlNode* node = typedNode();
    TiXmlElement* sibling = name.empty() ? node->NextSiblingElement() : node->NextSiblingElement(name);
    if (!sibling) {
        if (required)
            TICPP_RAISE(this, "No Element Siblings found with value, '" + name + "', After this Node (" +
                                  node->ValueStr() + ")");
        return nullptr;
    }
    return adoptElementHandle(sibling);
}

Element* Node::followingElement(const char* name, bool required) const
{
    return followingElement(std::string(name ? name : ""), required);
}

Element* Node::followingElement(bool required) const
{
    return followingElement(std::string(), required);
}

Element* nextElement(const Node& current, const std::string& name)
{
    Node* next = current.followingNode(name, false);
    while (next && !dynamic_cast<Element*>(next))
        next = next->followingNode(name, false);
    return static_cast<Element*>(next);
}

// ---- Document --------------------------------------------------------------------------------------------

namespace {

// The parser descends one call per element level, so a hostile file nested deeply enough would
// overflow the stack. Real definition and design files are a few dozen levels deep.
constexpr std::size_t kMaxElementDepth = 1000;

// Index of the end of `marker` at or after `from`, or npos.
std::size_t skipPast(const std::string& text, std::size_t from, const char* marker)
{
    const std::size_t at = text.find(marker, from);
    return at == std::string::npos ? at : at + std::strlen(marker);
}

// The parser starts an element only at a letter (any byte from 127 up counts as one) or '_';
// anything else after '<' is an unknown node.
bool startsElementName(const std::string& text, std::size_t at)
{
    if (at >= text.size())
        return false;
    const auto c = static_cast<unsigned char>(text[at]);
    return c >= 127 || std::isalpha(c) || c == '_';
}

// True when the file's elements nest deeper than the limit. Comments, CDATA, declarations and
// quoted attribute values are skipped; a file that cannot be read is left to the parser.
// Every skip ends where the parser's own reading ends, or earlier: skipping further than the
// parser would hide elements that it then descends into. So "<?...>" and "<!...>" end at
// their first '>' (the parser reads them as declarations or unknown nodes that end there),
// as do '<' signs that start no element name, while comments end only at "-->" and CDATA only
// at "]]>", as in the parser.
bool nestsTooDeep(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t depth = 0;
    std::size_t i = 0;
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            i = skipPast(text, i + 4, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            i = skipPast(text, i + 9, "]]>");
        } else if (text.compare(i, 2, "</") == 0) {
            if (depth > 0)
                --depth;
            i = skipPast(text, i + 2, ">");
        } else if (!startsElementName(text, i + 1)) {
            i = skipPast(text, i + 1, ">"); // "<?", "<!" and every other unknown node
        } else {
            // An opening tag: find its end outside quoted values.
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < text.size(); ++j) {
                const char c = text[j];
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= text.size())
                return false;
            if (text[j - 1] != '/' && ++depth > kMaxElementDepth)
                return true;
            i = j + 1;
        }
        if (i == std::string::npos)
            return false;
    }
    return false;
}

} // namespace

Document::Document(const std::string& fileName) : NodeImp(new TiXmlDocument(fileName))
{
    // The handle is now the document's only holder: when it goes, the document goes.
    m_record->count = 1;
    TiCppRC::of(m_node)->releaseOwnHold();
}

Document::Document(const Document& other) : NodeImp(other) {}

Document& Document::operator=(const Document& other)
{
    assign(other);
    return *this;
}

void Document::loadFromFile()
{
    const std::string fileName = get()->ValueStr();
    loadFromFile(fileName);
}

void Document::loadFromFile(const std::string& fileName)
{
    TiXmlDocument* document = get();
    // The parser drops the old tree when it loads: end its anchors first so no handle points into it.
    TiCppRC::endTree(document, false);
    // The parser reads a folder as a file of endless length and fails on memory; it cannot be opened as a file.
    std::error_code error;
    if (std::filesystem::is_directory(fileName, error)) {
        document->SetValue(fileName);
        document->ClearError();
        document->SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        TICPP_RAISE(this, "Couldn't load " + fileName);
    }
    if (nestsTooDeep(fileName)) {
        document->SetValue(fileName);
        document->ClearError();
        document->SetError(TiXmlBase::TIXML_ERROR_PARSING_ELEMENT, nullptr, nullptr, TIXML_ENCODING_UNKNOWN);
        TICPP_RAISE(this, "Couldn't load " + fileName);
    }
    if (!document->LoadFile(fileName, TIXML_ENCODING_UNKNOWN))
        TICPP_RAISE(this, "Couldn't load " + fileName);
}

// ---- Element ---------------------------------------------------------------------------------------------

Element::Element(TiXmlElement* element) : NodeImp(element) {}

Element::Element(const Element& other) : NodeImp(other) {}

Element& Element::operator=(const Element& other)
{
    assign(other);
    return *this;
}

bool Element::findAttribute(const std::string& name, std::string& out) const
{
    const std::string* value = get()->Attribute(name);
    if (!value)
        return false;
    out = *value;
    return true;
}

bool Element::attributeExists(const std::string& name) const
{
    return get()->Attribute(name) != nullptr;
}

std::string Element::attributeText(const std::string& name) const
{
    const std::string* value = get()->Attribute(name);
    return value ? *value : std::string();
}

bool Element::findText(std::string& out) const
{
    TiXmlNode* first = get()->FirstChild();
    if (!first || !first->ToText())
        return false;
    out = first->ValueStr();
    return true;
}

Attribute* Element::attributesBegin(bool required) const
{
    TiXmlAttribute* first = get()->FirstAttribute();
    if (!first) {
        if (required)
            TICPP_RAISE(this, "This Element (" + m_node->ValueStr() + ") has no attributes");
        return nullptr;
    }
    return TiCppRC::of(first)->adopt(std::make_unique<Attribute>(first));
}

} // namespace ticpp
