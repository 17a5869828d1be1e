#pragma once

#include "parsers/parser.h"

#include <cstdint>

namespace ticpp {
class Element;
}

namespace Veyra {

class ModelObjectSettings;
class StructureMember;

// Reads the typed attribute elements of a class body ("Attribute", "LongAttribute",
// "FloatAttribute", ...) into attribute definitions, and the attribute values of an instance
// into its settings. Holds nothing; one thread at a time.
class CAttributeParser : public virtual CParser {
public:
    CAttributeParser() = default;

    // A typed attribute element: an attribute definition of the type code appended to parent,
    // after its children; a failure appends nothing.
    void parseAttribute(const ticpp::Element& element, std::uint32_t typeCode, StructureMember& parent) const;
    // The AttributeValue children of an instance, as texts; a later one of the same name wins.
    void readAttributeValues(const ticpp::Element& element, ModelObjectSettings& settings) const;
};

} // namespace Veyra
