/*
 * Turns XML attributes and child elements into booleans, numbers, typed values and error texts for
 * the model parsers. For Meta and Property elements, the element name is matched to a value type
 * code, the text is converted with that type, and the result lands on the member as a meta value
 * or a scripted property child. No state is kept between calls; results go into the return value,
 * the out parameter or the passed member.
 */
#include "parsers/parser.h"

#include "definitions/propertyinstancedefinitionbase.h"
#include "definitions/structuremember.h"
#include "values/anyvalue.h"
#include "values/modeltypefactory.h"
#include "values/valuetypes.h"

#include "ticpp/ticpp.h"

#include <filesystem>
#include <memory>
#include <system_error>

namespace Veyra {

namespace {

// The value gets its type before the text, so fromString works on an already typed value. typeCode
// must be a valid ValueType code; callers pass an enumerator or a result of typeCodeOf that is not
// -1.
AnyValue valueOfType(std::uint32_t typeCode, const std::string& text)
{
    AnyValue value(static_cast<ValueType>(typeCode));
    value.fromString(text);
    return value;
}

} // namespace

std::string CParser::lineContext(const ticpp::Element& element)
{
    return "@ LINE : " + std::to_string(element.line());
}

// Only the text of the caught exception is carried over, so callers further up see a
// VeyraException whatever was thrown.
VeyraException CParser::withLineContext(const std::exception& caught, const ticpp::Element& element)
{
    VeyraException wrapped(caught.what());
    wrapped.addContext(lineContext(element));
    return wrapped;
}

std::string CParser::optionalText(const ticpp::Element& element, const std::string& name)
{
    std::string text;
    element.readAttribute(name, text, false);
    return text;
}

std::uint32_t CParser::optionalNumber(const ticpp::Element& element, const std::string& name, std::uint32_t fallback)
{
    std::uint32_t number = fallback;
    element.readAttribute(name, number, false);
    return number;
}

bool CParser::readBool(const ticpp::Element& element, const std::string& name, bool defaultValue) const
{
    bool value = defaultValue;
    readBoolAttribute(element, name, value, false, false);
    return value;
}

void CParser::readBoolAttribute(const ticpp::Element& element, const std::string& name, bool& out, bool required,
                                bool clearWhenAbsent) const
{
    std::string text;
    element.readAttribute(name, text, required);
    // An empty optional attribute counts as absent, while an empty required one falls through to
    // the throw. The match is exact: "True" or "1" is refused, and out keeps its old value then.
    if (!text.empty() || required) {
        if (text == "true")
            out = true;
        else if (text == "false")
            out = false;
        else
            throw VeyraException("Invalid boolean statement for xml attribute: " + name + ", value: \"" + text +
                                 "\" (should equal \"true\" or \"false\")\n");
    } else if (clearWhenAbsent) {
        out = false;
    }
}

void CParser::parseProperty(const ticpp::Element& element, std::uint32_t typeCode, StructureMember& member) const
{
    std::string name;
    element.readAttribute("Name", name);
    // The presence of the attribute decides, not its content: Script="" still makes a property
    // member, and the element's own text is then not read.
    if (element.attributeExists("Script")) {
        std::string script;
        element.readAttribute("Script", script);
        std::unique_ptr<PropertyInstanceDefinitionBase> property(
            ModelTypeFactoryBase::forType(typeCode).createPropertyInstanceDefinition(member.getContext()));
        property->init(member.getContext(), name, valueOfType(typeCode, std::string()), true, script);
        member.addChild(std::move(property));
        return;
    }
    std::string text;
    element.readText(text, false);
    member.setMeta(name, valueOfType(typeCode, text));
}

void CParser::parseMetaOrProperty(const ticpp::Element& element, StructureMember& member) const
{
    const std::string name = element.name();
    if (name == "Property" || name == "Meta") {
        parseProperty(element, static_cast<std::uint32_t>(ValueType::String), member);
        return;
    }
    // A bare "Property" never gets here, and typeCodeOf would refuse it, since it needs a type
    // name before the suffix.
    const int code = typeCodeOf(name, "Property");
    if (code >= 0)
        parseProperty(element, static_cast<std::uint32_t>(code), member);
}

int CParser::typeCodeOf(const std::string& elementName, const std::string& suffix)
{
    // The length test comes first because the sizes are unsigned: for "Meta" and "Property", 4 - 8
    // would wrap around. It also turns away a name that is only the suffix. "ULongAttribute"
    // passes with 14 against 9 and leaves the first 5 characters, "ULong", to look up.
    if (elementName.size() <= suffix.size() ||
        elementName.compare(elementName.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string typeName = elementName.substr(0, elementName.size() - suffix.size());
    for (int code = 0; code < ValueTypeCount; ++code)
        if (typeName == ModelTypeFactoryBase::forType(static_cast<std::uint32_t>(code)).getTypeName())
            return code;
    return -1;
}

void CParser::parseMetaAndProperties(const ticpp::Element& element, StructureMember& member) const
{
    for (ticpp::Element* child = element.childElement(false); child; child = ticpp::nextElement(*child))
        parseMetaOrProperty(*child, member);
}

void CParser::checkFileSize(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // The error is tested before the size because a failed file_size returns the largest
    // uintmax_t, which would look like an oversized file. A file of exactly 33554432 bytes still
    // passes.
    if (!error && size > MaxFileSize)
        throw VeyraException("Couldn't load " + path + ": the file has " + std::to_string(size) +
                             " bytes, more than the " + std::to_string(MaxFileSize) + " a definition file may have");
}

} // namespace Veyra
