/*
 * Builds definition members from XML attributes, one element per call, with no state kept between
 * calls. The three name predicates tell which reader suits an element; that reader collects the
 * attributes, picks the member class from the element name or its type word, and sets the
 * condition last. The repeated groups come from one table that both the group predicate and the
 * group reader search, so the two cannot disagree about those names. Failures leave as exceptions,
 * and only the port reader adds the element's line to them.
 */
#include "parsers/portgroupelements.h"

#include "definitions/membergroup.h"
#include "definitions/portdefinitions.h"
#include "parsers/parser.h"
#include "values/veyraexception.h"

#include "ticpp/ticpp.h"

#include <exception>

namespace Veyra::PortGroupElements {

namespace {

// One row for each repeated group element: the category handed to MemberGroup and the texts that
// stand in when the element leaves its own out.
struct GroupKind {
    const char* element;
    std::uint32_t category;
    // Used when NumberScript is absent or empty. A PerBand without one gets "NumBands"; the Loop
    // row has no fallback, so its script then stays empty.
    const char* numberScript;
    const char* name;
};

const GroupKind groupKinds[] = {
    {"PerChannel", MemberGroup::PerChannel, "NumChans", "Channel"},
    {"PerBand", MemberGroup::PerBand, "NumBands", "Band"},
    {"PerGroup", MemberGroup::PerGroup, "NumGroups", "Group"},
    {"PerSlot", MemberGroup::PerSlot, "NumSlots", "Slot"},
    {"Loop", MemberGroup::Loop, "", "Loop"},
};

// The result points into the constant table, so it stays valid for the whole run and nobody frees
// it. Null means that the name is not a repeated group, which readGroup uses to go on to its
// error.
const GroupKind* groupKindOf(const std::string& name)
{
    for (const GroupKind& kind : groupKinds)
        if (name == kind.element)
            return &kind;
    return nullptr;
}

} // namespace

std::uint32_t parsePortType(const std::string& text)
{
    if (text.empty())
        return 0;
    if (text == "Audio")
        return 1;
    if (text == "Logic")
        return 2;
    if (text == "Signal Name")
        return 4;
    if (text == "Response")
        return 8;
    if (text == "Any")
        return 0xFFFFFFFFu;
    // Words match exactly, including case, so "audio" ends here. readPort adds the line context to
    // this error, while readConnection and readGroup let it pass as it is.
    throw VeyraException("Unknown port type: " + text);
}

bool isPortElement(const std::string& name)
{
    return name == "Input" || name == "Output";
}

bool isConnectionElement(const std::string& name)
{
    return name == "FromInput" || name == "ToOutput" || name == "FromDA" || name == "LayoutDA" || name == "ToDA";
}

bool isGroupElement(const std::string& name)
{
    // "Layout" and "If" are tested apart because they have no row in the table; readGroup gives
    // each a branch of its own.
    return name == "Layout" || name == "If" || groupKindOf(name) != nullptr;
}

std::unique_ptr<StructureMember> readPort(const ticpp::Element& element, LibContext* context, bool isInput)
{
    // The whole body is inside the try, so a failure of an attribute, the type word, the
    // constructor or the condition gets the same line context.
    try {
        std::string name;
        element.readAttribute("Name", name);
        std::string type;
        element.readAttribute("Type", type);
        const std::uint32_t bits = parsePortType(type);
        std::unique_ptr<StructureMember> port;
        if (isInput)
            port = std::make_unique<InputDefinition>(context, name, bits);
        else
            port = std::make_unique<OutputDefinition>(context, name, bits);
        port->setCondition(CParser::optionalText(element, "Condition"));
        return port;
    } catch (const std::exception& error) {
        throw CParser::withLineContext(error, element);
    }
}

std::unique_ptr<StructureMember> readConnection(const ticpp::Element& element, LibContext* context)
{
    std::string name;
    element.readAttribute("Name", name);
    // The port, offset and script attributes are read before the kind is looked at. Each placement
    // below takes the ones it has a use for, and FromInput and ToOutput use none of them.
    const std::string inPort = CParser::optionalText(element, "InPort");
    const std::string outPort = CParser::optionalText(element, "OutPort");
    const std::uint32_t inPortOffset = CParser::optionalNumber(element, "InPortOffset", 0);
    const std::uint32_t outPortOffset = CParser::optionalNumber(element, "OutPortOffset", 0);
    const std::string xScript = CParser::optionalText(element, "XScript");
    const std::string yScript = CParser::optionalText(element, "YScript");

    const std::string kind = element.name();
    std::unique_ptr<StructureMember> connection;
    // Only these two wires carry a Type; the three placements are built without port type bits.
    if (kind == "FromInput" || kind == "ToOutput") {
        std::string type;
        element.readAttribute("Type", type);
        const std::uint32_t bits = parsePortType(type);
        if (kind == "FromInput")
            connection = std::make_unique<FromInputDefinition>(context, name, bits);
        else
            connection = std::make_unique<ToOutputDefinition>(context, name, bits);
    } else if (kind == "FromDA") {
        connection = std::make_unique<FromDADefinition>(context, name, outPort, outPortOffset, xScript, yScript);
    } else if (kind == "LayoutDA") {
        connection = std::make_unique<LayoutDADefinition>(context, name, inPort, outPort, inPortOffset, outPortOffset,
                                                          xScript, yScript);
    } else if (kind == "ToDA") {
        connection = std::make_unique<ToDADefinition>(context, name, inPort, inPortOffset, xScript, yScript);
    } else {
        throw VeyraException("Unrecognised layout section: \"" + kind + "\"");
    }
    connection->setCondition(CParser::optionalText(element, "Condition"));
    return connection;
}

std::unique_ptr<StructureMember> readGroup(const ticpp::Element& element, LibContext* context)
{
    const std::string kind = element.name();
    std::unique_ptr<StructureMember> group;
    if (kind == "Layout") {
        std::string type;
        element.readAttribute("Type", type);
        if (type == "Single Path")
            group = std::make_unique<LayoutDefinition>(context, LayoutDefinition::SinglePath);
        else if (type == "Auto")
            group = std::make_unique<LayoutDefinition>(context, LayoutDefinition::Auto);
        else
            throw VeyraException("Unknown layout type: " + type);
    } else if (kind == "If") {
        group = std::make_unique<IfDefinition>(context);
    } else if (const GroupKind* groupKind = groupKindOf(kind)) {
        std::string name = CParser::optionalText(element, "Name");
        std::string numberScript = CParser::optionalText(element, "NumberScript");
        const std::string enumerationScript = CParser::optionalText(element, "EnumScript");
        // Ids default to start 0 and step 1, while the X and Y positions below default to start 0
        // and step 0. Members are therefore numbered apart without any attribute, but are spread
        // out only when the file gives a step.
        const StartDelta parameterIds(CParser::optionalNumber(element, "ParameterIDStart", 0),
                                      CParser::optionalNumber(element, "ParameterIDStep", 1));
        const StartDelta abstractionIds(CParser::optionalNumber(element, "DAIDStart", 0),
                                        CParser::optionalNumber(element, "DAIDStep", 1));
        const StartDelta x(CParser::optionalNumber(element, "IndexStartX", 0),
                           CParser::optionalNumber(element, "IndexStepX", 0));
        const StartDelta y(CParser::optionalNumber(element, "IndexStartY", 0),
                           CParser::optionalNumber(element, "IndexStepY", 0));
        const std::int32_t id = static_cast<std::int32_t>(CParser::optionalNumber(element, "ID", 0));
        // A Loop is named "Loop" even when the element has a Name; the other kinds use the table's
        // name only when theirs is empty. So a PerBand without a Name becomes "Band", and one
        // named "Low" keeps "Low".
        if (name.empty() || groupKind->category == MemberGroup::Loop)
            name = groupKind->name;
        if (numberScript.empty())
            numberScript = groupKind->numberScript;
        auto repeated = std::make_unique<MemberGroup>(context, groupKind->category, id, name, numberScript,
                                                      enumerationScript, parameterIds, abstractionIds, x, y);
        // The setters below run only for attributes that are present, so an absent one leaves the
        // value the group was constructed with.
        std::string text;
        if (element.findAttribute("Space", text))
            repeated->setSpace(text);
        if (element.attributeExists("StartNumber"))
            repeated->setStartNumber(CParser::optionalNumber(element, "StartNumber", 1));
        if (element.findAttribute("Delimiter", text))
            repeated->setDelimiter(text);
        if (element.findAttribute("Enums", text))
            repeated->setEnumerations(text);
        // Held as a MemberGroup until here because the optional setters are called on that type;
        // from now on only the common condition is left to set.
        group = std::move(repeated);
    } else {
        throw VeyraException("Unrecognised layout section: \"" + kind + "\"");
    }
    group->setCondition(CParser::optionalText(element, "Condition"));
    return group;
}

} // namespace Veyra::PortGroupElements
