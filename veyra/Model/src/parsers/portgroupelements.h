#pragma once

#include "definitions/structuremember.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ticpp {
class Element;
}

namespace Veyra {

// Readers of the port, connection and group elements of an object-class file ("Input",
// "Output", "FromInput", "ToOutput", "FromDA", "LayoutDA", "ToDA", "Layout", "PerChannel",
// "PerBand", "PerGroup", "PerSlot", "Loop", "If"). Each makes one definition member from the
// element's attributes; the class-file parser adds it and reads its body. Stateless; any thread.
namespace PortGroupElements {

// The port type bits of a "Type" word: "" 0, "Audio" 1, "Logic" 2, "Signal Name" 4,
// "Response" 8, "Any" every bit; anything else fails with "Unknown port type: " + text.
std::uint32_t parsePortType(const std::string& text);

// Whether the element name is one of the three families.
bool isPortElement(const std::string& name);
bool isConnectionElement(const std::string& name);
bool isGroupElement(const std::string& name);

// An "Input" or "Output" from its Name, Type and Condition. Every failure becomes a model error
// with the element's "@ LINE : " context.
std::unique_ptr<StructureMember> readPort(const ticpp::Element& element, LibContext* context, bool isInput);
// A wire or placement; its children are never read. Other element names fail with
// "Unrecognised layout section: \"<name>\"".
std::unique_ptr<StructureMember> readConnection(const ticpp::Element& element, LibContext* context);
// A layout section, a repeated group or a conditional group, without its body.
std::unique_ptr<StructureMember> readGroup(const ticpp::Element& element, LibContext* context);

// Member bodies (ports, groups, nested and inline classes) and design instances nested
// deeper than this are refused before the stack is at risk.
inline constexpr int MaxDepth = 200;

} // namespace PortGroupElements
} // namespace Veyra
