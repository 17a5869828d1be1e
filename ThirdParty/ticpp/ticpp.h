#pragma once

#include "ticpp_exception.h"
#include "ticpprc.h"

#include <tinyxml.h>

#include <locale>
#include <sstream>
#include <string>
#include <type_traits>

namespace ticpp {

class Attribute;
class Element;

// Root of the reference-counted handles over parsed XML objects; holds one hold on the object's record.
// A handle made by navigation belongs to its object's anchor; a copied handle belongs to whoever copied it.
class Base {
public:
    virtual ~Base();

    // The parsed object the handle stands for, or null once it is gone.
    virtual TiXmlBase* baseObject() const = 0;

    // Raises "Internal TiXml Pointer is NULL" when the object is gone.
    void requireNode() const;

    // Parser details when the handle's node belongs to a document whose load failed; else empty.
    std::string documentErrorDetails() const;

    // Text into out: strings verbatim, numbers by formatted extraction (leading space skipped, rest ignored).
    template <typename T>
    void convertText(const std::string& text, T& out) const;

    // Holders of the shared record (the anchor and every handle); 0 for a handle made for nothing.
    int32_t holdCount() const { return m_record ? m_record->count : 0; }

protected:
    Base() = default;
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    void holdRecord(NodeRefRecord* record);
    void dropRecord();
    static NodeRefRecord* recordOf(const Base& handle) { return handle.m_record; }
    bool alive() const { return m_record && m_record->node; }

    NodeRefRecord* m_record = nullptr;
};

// Handle of one attribute of an element.
// Owned as Base describes; one thread at a time.
class Attribute : public Base {
public:
    explicit Attribute(TiXmlAttribute* attribute);
    Attribute(const Attribute& other);
    Attribute& operator=(const Attribute& other);

    TiXmlBase* baseObject() const override;
    // Appends the attribute as the parser prints it (name="value").
    virtual void print(std::string& out) const;

    // The next attribute of the same element; none: raises "No more attributes found" when required, else null.
    Attribute* following(bool required = true) const;
    std::string attributeName() const;
    std::string attributeValue() const;

private:
    TiXmlAttribute* m_attribute = nullptr;
};

// Abstract handle of a node: names, lines and navigation among children and siblings.
// Owned as Base describes; one thread at a time.
class Node : public Base {
public:
    virtual Attribute* attributeIterationStart() const = 0;
    virtual TiXmlNode* typedNode() const = 0;
    // Stands for other's node from now on (drops this handle's hold, adds one to other's record).
    virtual void assign(const Node& other) = 0;

    std::string name() const;
    int line() const;

    Element* childElement(const std::string& name, bool required = true) const;
    Element* childElement(const char* name, bool required = true) const;
    Element* childElement(bool required = true) const;

    Node* followingNode(const std::string& name, bool required = true) const;
    Node* followingNode(const char* name, bool required = true) const;
    Node* followingNode(bool required = true) const;

    Element* followingElement(const std::string& name, bool required = true) const;
    Element* followingElement(const char* name, bool required = true) const;
    Element* followingElement(bool required = true) const;

protected:
    Node() = default;
};

// Printable parser class names for "Can not create a ..." errors.
template <typename T>
struct NodeClassName;
template <>
struct NodeClassName<TiXmlDocument> {
    static constexpr const char* value = "TiXmlDocument";
};
template <>
struct NodeClassName<TiXmlElement> {
    static constexpr const char* value = "TiXmlElement";
};
template <>
struct NodeClassName<TiXmlComment> {
    static constexpr const char* value = "TiXmlComment";
};
template <>
struct NodeClassName<TiXmlText> {
    static constexpr const char* value = "TiXmlText";
};
template <>
struct NodeClassName<TiXmlDeclaration> {
    static constexpr const char* value = "TiXmlDeclaration";
};

// Handle of a node of the parser class T.
// Owned as Base describes; one thread at a time.
template <typename T>
class NodeImp : public Node {
public:
    TiXmlBase* baseObject() const override { return alive() ? m_node : nullptr; }
    Attribute* attributeIterationStart() const override
    {
        TICPP_RAISE(this, "Attributes can only be iterated with Elements.");
    }
    TiXmlNode* typedNode() const override
    {
        requireNode();
        return m_node;
    }
    void assign(const Node& other) override
    {
        NodeRefRecord* record = recordOf(other);
        T* node = nullptr;
        if (const auto* same = dynamic_cast<const NodeImp<T>*>(&other))
            node = same->m_node;
        else if (other.baseObject()) // a live node of another kind cannot be held as T
            TICPP_RAISE(&other, std::string("Can not create a ") + NodeClassName<T>::value);
        // Hold first: assigning a handle to itself must not free the record.
        if (record)
            ++record->count;
        dropRecord();
        m_record = record;
        m_node = node;
    }

    // The parser node, after requireNode.
    T* get() const
    {
        requireNode();
        return m_node;
    }

protected:
    explicit NodeImp(T* node) : m_node(node)
    {
        if (!node)
            TICPP_RAISE(nullptr, std::string("Can not create a ") + NodeClassName<T>::value);
        holdRecord(TiCppRC::of(node)->record());
    }
    NodeImp(const NodeImp& other) : Node(), m_node(other.m_node) { holdRecord(other.m_record); }

    T* m_node = nullptr;
};

// Handle of a document; the handle made by the constructor owns the document and its whole tree.
// Destroying the last holder destroys the document and every navigation handle made in it.
class Document : public NodeImp<TiXmlDocument> {
public:
    // An empty document named fileName; nothing is read yet.
    explicit Document(const std::string& fileName = std::string());
    Document(const Document& other);
    Document& operator=(const Document& other);

    // Loads the file the document is named after / the given file, with automatic encoding detection.
    // Raises "Couldn't load <name>" with the parser's details. Handles made before a reload are destroyed.
    void loadFromFile();
    void loadFromFile(const std::string& fileName);
};

// Handle of an element: attribute and text reads besides navigation.
// Owned as Base describes; one thread at a time.
class Element : public NodeImp<TiXmlElement> {
public:
    explicit Element(TiXmlElement* element);
    Element(const Element& other);
    Element& operator=(const Element& other);

    Attribute* attributeIterationStart() const override { return attributesBegin(false); }

    bool findAttribute(const std::string& name, std::string& out) const;
    bool attributeExists(const std::string& name) const;
    std::string attributeText(const std::string& name) const;

    // Converts the attribute into out; missing: raises when required, else out keeps what the caller set.
    template <typename T>
    void readAttribute(const std::string& name, T& out, bool required = true) const
    {
        std::string text;
        if (findAttribute(name, text))
            convertText(text, out);
        else if (required)
            TICPP_RAISE(this, "Attribute '" + name + "' does not exist");
    }

    // True and the text in out when the first child is text.
    bool findText(std::string& out) const;

    template <typename T>
    void readText(T& out, bool required = true) const
    {
        std::string text;
        if (findText(text))
            convertText(text, out);
        else if (required)
            TICPP_RAISE(this, "Text does not exists in the current element");
    }

    // The first attribute; none: raises "This Element (<name>) has no attributes" when required, else null.
    Attribute* attributesBegin(bool required = true) const;
};

// Handles of the node kinds that navigation may meet between elements.
// Owned as Base describes; one thread at a time.
class Comment : public NodeImp<TiXmlComment> {
public:
    explicit Comment(TiXmlComment* node) : NodeImp(node) {}
    Comment(const Comment& other) : NodeImp(other) {}
    Comment& operator=(const Comment& other)
    {
        assign(other);
        return *this;
    }
};

class Text : public NodeImp<TiXmlText> {
public:
    explicit Text(TiXmlText* node) : NodeImp(node) {}
    Text(const Text& other) : NodeImp(other) {}
    Text& operator=(const Text& other)
    {
        assign(other);
        return *this;
    }
};

class Declaration : public NodeImp<TiXmlDeclaration> {
public:
    explicit Declaration(TiXmlDeclaration* node) : NodeImp(node) {}
    Declaration(const Declaration& other) : NodeImp(other) {}
    Declaration& operator=(const Declaration& other)
    {
        assign(other);
        return *this;
    }
};

// Element iteration as the readers walk children: the next element after current among its siblings
// (with the given tag when name is not empty), skipping comments, text and declarations; null at the end.
// A sibling the layer has no handle for (a document type declaration) raises "Type is unsupported".
Element* nextElement(const Node& current, const std::string& name = std::string());

template <typename T>
void Base::convertText(const std::string& text, T& out) const
{
    if constexpr (std::is_same_v<T, std::string>) {
        out = text;
    } else {
        std::istringstream in(text);
        in.imbue(std::locale::classic()); // definition files always use '.'
        T value{};
        in >> value;
        if (in.fail())
            TICPP_RAISE(this, "Could not convert \"" + text + "\" to target type");
        out = value;
    }
}

} // namespace ticpp
