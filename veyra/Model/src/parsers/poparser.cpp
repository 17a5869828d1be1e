/*
 * Reads object-class XML and builds the tree of definitions that describes each class. Control
 * runs from the file through its root element to the class, whose body is dispatched child by
 * child on element names; ports, groups, nested classes and inline instances lead back into the
 * same dispatch. Finished members are handed to their parent by unique_ptr, while classes go to
 * the registry of the library context. The parser's depth counter is shared by the whole recursion
 * and bounds it. Many levels catch errors and wrap them with the line of their own element.
 */
#include "parsers/poparser.h"

#include "definitions/dadefinition.h"
#include "definitions/expandinfomember.h"
#include "definitions/modelobjectstructure.h"
#include "definitions/objectclassregistry.h"
#include "definitions/objectdefinition.h"
#include "parsers/portgroupelements.h"
#include "runtime/libcontext.h"
#include "values/valuetypes.h"

#include "ticpp/ticpp.h"

#include <memory>

namespace Veyra {

CPOParser::DepthGuard::DepthGuard(CPOParser& parser, const ticpp::Element& element) : parser(parser)
{
    // The test stands before the increment: when it throws, the guard was never constructed, its
    // destructor does not run, and the count stays balanced.
    if (parser.depth >= PortGroupElements::MaxDepth)
        throw VeyraException("Definition nested too deeply " + lineContext(element));
    ++parser.depth;
}

CPOParser::CPOParser(LibContext* context) : CParameterParser(context) {}

void CPOParser::parseFile(const std::string& path)
{
    // This info is dropped when the function returns; what lasts of the read is the registration
    // of the classes.
    CPOClassInfo info;
    try {
        checkFileSize(path);
        ticpp::Document document(path);
        document.loadFromFile();
        parseDocument(info, document);
    } catch (VeyraException& error) {
        error.addContext("IN FILE : " + path);
        throw;
    } catch (const std::exception& error) {
        throw VeyraException(error.what());
    }
}

void CPOParser::parseDocument(CPOClassInfo& info, ticpp::Document& document)
{
    ticpp::Element* root = document.childElement("ProcessingObject", false);
    if (!root)
        root = document.childElement("ObjectClass", false);
    // Thrown outside the try block, as there is no element whose line could be added.
    if (!root)
        throw VeyraException("PO xml has no ProcessingObject or ObjectClass element");
    try {
        std::uint32_t version = 0;
        root->readAttribute("Version", version);
        if (version != 1)
            throw VeyraException("PO xml version mismatch, provided: " + std::to_string(version) + " expected: 1\n");
        // parseObjectClass clears this name and reads the attribute again, so the value set here
        // lasts only until that call.
        root->readAttribute("ClassName", info.className);
        parseObjectClass(info, *root, &document);
    } catch (const std::exception& error) {
        throw withLineContext(error, *root);
    }
}

void CPOParser::parseObjectClass(CPOClassInfo& info, const ticpp::Element& element, ticpp::Document*)
{
    try {
        const std::string kind = element.name();
        // An instance element without ClassName is an inline class, whichever of the two
        // instance spellings it uses.
        if (kind != "ProcessingObject" && kind != "ObjectClass" && kind != "ObjectInstance" &&
            kind != "ProcessingObjectInstance")
            throw VeyraException("Unknown object type: " + kind);
        ObjectClassRegistry& registry = *getContext()->getClassRegistry();
        // Cleared first so that an info used before cannot lend its old name to this class. The
        // final name, read or generated, goes back through info, which is how parseInstanceMember
        // learns the name of an inline class.
        info.className.clear();
        element.readAttribute("ClassName", info.className, false);
        if (info.className.empty())
            info.className = registry.generateClassName();
        if (const ticpp::Element* script = element.childElement("OnSvChangeScript", false))
            script->readText(info.onSvChangeScript);

        std::unique_ptr<ModelObjectStructure> structure = registry.createStructure(info.className);
        // Registered before the body, so the body's instances may name the class itself.
        registry.registerClass(info.className, *structure);
        parseMembers(element, *structure);
        // The second call registers the structure with its members filled in. If the body throws,
        // this line is not reached and only the registration made before the body has happened.
        registry.registerClass(info.className, *structure);
        // Taken after the body, because the Meta elements are read by parseMembers.
        info.metas = structure->getMetaMap();
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CPOParser::parseMembers(const ticpp::Element& element, StructureMember& parent)
{
    // One level is held for as long as this body is being read, including the bodies inside it,
    // and is given back on return or on an exception.
    const DepthGuard guard(*this, element);
    for (ticpp::Element* child = element.childElement(false); child; child = ticpp::nextElement(*child)) {
        const std::string name = child->name();
        if (name == "Input" || name == "Output") {
            parsePort(*child, parent, name == "Input");
        } else if (PortGroupElements::isGroupElement(name)) {
            parseGroup(*child, parent);
        } else if (name == "ProcessingObjectInstance" || name == "ObjectInstance") {
            parseInstanceMember(*child, parent);
        } else if (name == "ProcessingObject" || name == "ObjectClass") {
            // A nested class adds nothing to parent. It is only registered, and its info is
            // discarded; instances refer to it by class name.
            CPOClassInfo nested;
            parseObjectClass(nested, *child, nullptr);
        } else if (name == "DeviceAbstraction") {
            parseDeviceAbstraction(*child, parent);
        } else if (name == "Binding") {
            parseBinding(*child, parent, std::string());
        } else if (name == "Parameter" || name == "Event") {
            parseParameter(*child, parent);
        } else if (PortGroupElements::isConnectionElement(name)) {
            parseConnection(*child, parent);
        } else if (name == "Attribute") {
            parseAttribute(*child, static_cast<std::uint32_t>(ValueType::Long), parent);
        } else if (name == "SetVariable") {
            parseSetVariable(*child, parent);
        } else {
            // Both lookups run for each remaining name, but at most one matches, since a name
            // cannot end in both "Property" and "Attribute". "ULongAttribute" is ignored by the
            // first and becomes an attribute through the second. A name that fits neither, such as
            // OnSvChangeScript, is skipped without an error.
            parseMetaOrProperty(*child, parent);
            const int code = typeCodeOf(name, "Attribute");
            if (code >= 0)
                parseAttribute(*child, static_cast<std::uint32_t>(code), parent);
        }
    }
}

void CPOParser::parseDeviceAbstraction(const ticpp::Element& element, StructureMember& parent)
{
    try {
        std::string name;
        element.readAttribute("Name", name);
        const std::uint32_t id = optionalNumber(element, "ID", DeviceAbstractionDefinition::FreeId);
        const std::string condition = optionalText(element, "Condition");
        std::string typeName;
        element.readAttribute("TypeName", typeName);

        auto definition = std::make_unique<DeviceAbstractionDefinition>(getContext(), id, typeName, name);
        parseMetaAndProperties(element, *definition);
        definition->setCondition(condition);
        // The definition is moved away here, so its meta values and condition must be set before
        // this line. The abstraction thus also precedes its parameter values among the members of
        // parent.
        parent.addChild(std::move(definition));
        // The values go to the class and name their abstraction by text.
        for (ticpp::Element* child = element.childElement("ParameterValue", false); child;
             child = ticpp::nextElement(*child, "ParameterValue"))
            parseParameterValue(*child, parent, name);
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CPOParser::parseParameterValue(const ticpp::Element& element, StructureMember& parent,
                                    const std::string& deviceAbstractionName)
{
    // A name given by the caller wins, and the DeviceAbstraction attribute is then not read.
    // Errors from this method carry no line of their own; parseDeviceAbstraction adds the line of
    // the enclosing element.
    std::string abstraction = deviceAbstractionName;
    if (abstraction.empty())
        element.readAttribute("DeviceAbstraction", abstraction);
    std::string parameter;
    element.readAttribute("Parameter", parameter);
    // Each index falls back to 0 on its own: IndexX="2" without IndexY gives the pair (2, 0).
    const DAParameterIndex index(optionalNumber(element, "IndexX", 0), optionalNumber(element, "IndexY", 0));
    const std::string condition = optionalText(element, "Condition");

    std::unique_ptr<DAParameterValueDefinition> value;
    // A Script attribute takes precedence over the element's text. The last constructor argument
    // records which of the two the string is: true for a script, false for plain text.
    if (element.attributeExists("Script")) {
        std::string script;
        element.readAttribute("Script", script);
        value = std::make_unique<DAParameterValueDefinition>(getContext(), abstraction, parameter, index, script, true);
    } else {
        std::string text;
        element.readText(text);
        value = std::make_unique<DAParameterValueDefinition>(getContext(), abstraction, parameter, index, text, false);
    }
    value->setCondition(condition);
    parent.addChild(std::move(value));
}

void CPOParser::parseSetVariable(const ticpp::Element& element, StructureMember& parent)
{
    try {
        std::string variable;
        element.readAttribute("Variable", variable);
        // ParameterId is the slot for every variable name other than the three tested below, so an
        // unknown name is not refused.
        std::uint32_t slot = ExpandOffsets::ParameterId;
        if (variable == "DAID")
            slot = ExpandOffsets::DeviceAbstractionId;
        else if (variable == "IndexX")
            slot = ExpandOffsets::IndexX;
        else if (variable == "IndexY")
            slot = ExpandOffsets::IndexY;
        std::string expression;
        element.readText(expression, false);
        parent.addChild(std::make_unique<ExpandInfoMember>(getContext(), slot, expression));
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CPOParser::parseInstanceMember(const ticpp::Element& element, StructureMember& parent)
{
    try {
        std::string className;
        if (element.attributeExists("ClassName")) {
            element.readAttribute("ClassName", className);
        } else {
            CPOClassInfo inlineClass;
            // The instance element itself is read as the class body. As it has no ClassName,
            // parseObjectClass generates one, and the definition below refers to the class by that
            // name. When ClassName is present, the element's children are not read here.
            parseObjectClass(inlineClass, element, nullptr);
            className = inlineClass.className;
        }
        const std::string name = optionalText(element, "Name");
        const std::string alias = optionalText(element, "Alias");
        optionalNumber(element, "ID", 0xFFFFFFFF); // must be a number; not kept
        const std::string condition = optionalText(element, "Condition");

        auto definition = std::make_unique<ModelObjectDefinition>(getContext(), className, name, alias);
        definition->setCondition(condition);
        parent.addChild(std::move(definition));
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
}

void CPOParser::parsePort(const ticpp::Element& element, StructureMember& parent, bool isInput)
{
    // The port joins parent only after its whole body has been read. If the body fails, the
    // unique_ptr frees the port and parent stays without it.
    std::unique_ptr<StructureMember> port = PortGroupElements::readPort(element, getContext(), isInput);
    try {
        // The body holds the port's Meta and Property children too: read once, there.
        parseMembers(element, *port);
    } catch (const std::exception& error) {
        throw withLineContext(error, element);
    }
    parent.addChild(std::move(port));
}

std::uint32_t CPOParser::parsePortType(const std::string& text)
{
    return PortGroupElements::parsePortType(text);
}

void CPOParser::parseConnection(const ticpp::Element& element, StructureMember& parent)
{
    parent.addChild(PortGroupElements::readConnection(element, getContext()));
}

void CPOParser::parseGroup(const ticpp::Element& element, StructureMember& parent)
{
    std::unique_ptr<StructureMember> group = PortGroupElements::readGroup(element, getContext());
    // The reference is taken before the move, which leaves group empty but does not relocate the
    // object. Unlike a port, a group joins parent before its body is read, so body must stay alive
    // in parent until parseMembers returns.
    StructureMember& body = *group;
    parent.addChild(std::move(group));
    parseMembers(element, body);
}

} // namespace Veyra
