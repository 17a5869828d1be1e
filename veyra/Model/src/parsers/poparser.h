#pragma once

#include "parsers/attributeparser.h"
#include "parsers/parameterparser.h"
#include "values/modelstream.h"

#include <cstdint>
#include <set>
#include <string>

namespace ticpp {
class Document;
class Element;
} // namespace ticpp

namespace Veyra {

class ConfigObjectInstance;
class LibContext;
class ModelObjectSettings;
class StructureMember;

// What one read of a class element found: the name it was registered under, its Meta values
// and its OnSvChangeScript text. Made empty by the caller, filled by parseObjectClass.
class CPOClassInfo {
public:
    virtual ~CPOClassInfo() = default;

    std::string className;
    ValueMap metas;
    std::string onSvChangeScript;
};

// The reader of object-class files and of the instance elements of designs: every class it
// reads is registered in the context's class registry as soon as its element is met, so a
// later file, class or design can name it. Lives for one model load and keeps the instance
// ids of the current design; one thread at a time (the one loading the model).
class CPOParser : public CParameterParser, public CAttributeParser {
public:
    explicit CPOParser(LibContext* context);
    ~CPOParser() override = default;

    // Reads one object-class file. Model errors get "IN FILE : " + path as their last line;
    // an XML-layer error becomes a model error with its own text.
    void parseFile(const std::string& path);
    // The root element ("ProcessingObject", else "ObjectClass") of a loaded class document.
    virtual void parseDocument(CPOClassInfo& info, ticpp::Document& document);
    // One class element: registered under its ClassName (or a generated name) before its body
    // is read and again after. document is null for nested and inline classes.
    virtual void parseObjectClass(CPOClassInfo& info, const ticpp::Element& element, ticpp::Document* document);
    // Every child element of element into members of parent, by element name.
    void parseMembers(const ticpp::Element& element, StructureMember& parent);

    void parseDeviceAbstraction(const ticpp::Element& element, StructureMember& parent);
    // A value for a device-abstraction control, appended to parent (the class).
    void parseParameterValue(const ticpp::Element& element, StructureMember& parent,
                             const std::string& deviceAbstractionName);
    void parseSetVariable(const ticpp::Element& element, StructureMember& parent);
    // An instance of a class inside a class body; without ClassName an inline class.
    void parseInstanceMember(const ticpp::Element& element, StructureMember& parent);

    // Ports, connections and groups, with the bodies of ports and groups.
    void parsePort(const ticpp::Element& element, StructureMember& parent, bool isInput);
    static std::uint32_t parsePortType(const std::string& text);
    void parseConnection(const ticpp::Element& element, StructureMember& parent);
    void parseGroup(const ticpp::Element& element, StructureMember& parent);

    // The configured device of a design, from its "VirtualDeviceInstance" children (the last
    // one counts). Starts the design's set of instance ids afresh.
    void parseVirtualDevices(const ticpp::Element& element, ConfigObjectInstance& target);
    // A device element into target (object id 1, alias = name); without ClassName, when
    // allowed, of class "QuentaRoot".
    void parseDeviceInstance(const ticpp::Element& element, ConfigObjectInstance& target, bool classNameOptional);
    // Users, child instances and wires of an instance element.
    void parseInstanceContents(const ticpp::Element& element, ConfigObjectInstance& instance);
    // A child instance appended to parent; its ID must not be used twice in one design.
    void parseChildInstance(const ticpp::Element& element, ConfigObjectInstance& parent);
    void parseInstanceDeviceAbstractions(const ticpp::Element& element, ModelObjectSettings& settings);
    void parseUsers(const ticpp::Element& element, ConfigObjectInstance& instance);

    // Ids taken so far in the current design.
    const std::set<std::int32_t>& getUsedInstanceIds() const { return usedInstanceIds; }

private:
    // Values, attribute values, device-abstraction settings and meta values of an instance.
    void readInstanceSettings(const ticpp::Element& element, ModelObjectSettings& settings);
    // Counts nesting of member bodies and instances for its lifetime; refuses it past the
    // limit with "Definition nested too deeply".
    class DepthGuard {
    public:
        DepthGuard(CPOParser& parser, const ticpp::Element& element);
        ~DepthGuard() { --parser.depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;

    private:
        CPOParser& parser;
    };

    std::set<std::int32_t> usedInstanceIds;
    int depth = 0;
};

} // namespace Veyra
