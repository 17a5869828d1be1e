#pragma once

#include "values/veyraexception.h"

#include <cstdint>
#include <exception>
#include <string>

namespace ticpp {
class Element;
}

namespace Veyra {

class StructureMember;

// Common base of the object model's XML readers: the line context of errors, boolean
// attributes and the Meta/Property elements every member may carry. Holds nothing; one thread
// at a time (the one loading a model).
class CParser {
public:
    CParser() = default;
    CParser(const CParser&) = default;
    CParser& operator=(const CParser&) = default;
    virtual ~CParser() = default;

    // "@ LINE : " and the element's line, counted from 1.
    static std::string lineContext(const ticpp::Element& element);
    // A model error with the caught text and the element's line context on a line of its own.
    static VeyraException withLineContext(const std::exception& caught, const ticpp::Element& element);

    // An optional text attribute, empty when absent.
    static std::string optionalText(const ticpp::Element& element, const std::string& name);
    // An optional decimal number attribute (unsigned 32-bit, extraction rules of the XML
    // layer): the fallback when absent, a conversion error when not a number.
    static std::uint32_t optionalNumber(const ticpp::Element& element, const std::string& name, std::uint32_t fallback);

    // An optional boolean attribute: exactly "true" or "false"; absent or empty gives the
    // default; anything else fails with "Invalid boolean statement for xml attribute: ...".
    bool readBool(const ticpp::Element& element, const std::string& name, bool defaultValue) const;
    // A boolean attribute into out; absent (when not required) clears out or leaves it.
    void readBoolAttribute(const ticpp::Element& element, const std::string& name, bool& out, bool required,
                           bool clearWhenAbsent) const;

    // One Meta or Property element of the value type: a scripted one becomes a property
    // member of the member, any other sets the member's meta value.
    void parseProperty(const ticpp::Element& element, std::uint32_t typeCode, StructureMember& member) const;
    // "Meta"/"Property" (String) or a type name + "Property"; other names are ignored.
    void parseMetaOrProperty(const ticpp::Element& element, StructureMember& member) const;
    // The value type code of a type name + suffix element name ("Float32Property",
    // "ULongAttribute"), or -1.
    static int typeCodeOf(const std::string& elementName, const std::string& suffix);

    // parseMetaOrProperty for every child element, in document order.
    void parseMetaAndProperties(const ticpp::Element& element, StructureMember& member) const;

    // Definition and design files larger than this are refused before they are read.
    static constexpr std::uintmax_t MaxFileSize = 32u * 1024u * 1024u;
    // Refuses a regular file above MaxFileSize; a missing or unreadable one is left to the
    // XML layer, which names it.
    static void checkFileSize(const std::string& path);
};

} // namespace Veyra
