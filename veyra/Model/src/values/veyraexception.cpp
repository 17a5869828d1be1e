/*
 * Builds the message texts of the model's exceptions. The public base constructor adds the context
 * entries open at the throw, while the subclasses here use the PlainText constructor and carry
 * just their own text. Ids, names and indexes are copied into the text at construction, so an
 * exception keeps no reference to its caller's objects. Handlers can extend the text with
 * addContext on the way up.
 */
#include "values/veyraexception.h"

#include "values/daparameterindex.h"
#include "values/scopedcontext.h"

namespace Veyra {

// Runs before the stack unwinds, so the scopes around the throw are still open when format() lists
// them. With "Load failed" and a context text "A" the message is "Load failed\nContext Stack:\nA";
// with no open context it stays as given.
VeyraException::VeyraException(const std::string& text) : message(text)
{
    const std::string contexts = ScopedContext::format();
    if (!contexts.empty())
        addContext("Context Stack:\n" + contexts);
}

// Changes the message in place, so a pointer taken earlier from what() may no longer be valid. The
// line break is added even for empty text.
void VeyraException::addContext(const std::string& text)
{
    message += '\n';
    message += text;
}

// The header quotes this text with the same spelling, as it does for the others; change both
// together.
AnyValueTypeException::AnyValueTypeException() : VeyraException(PlainText{}, "AnyValue type missmatch") {}

UnknownTypeException::UnknownTypeException() : VeyraException(PlainText{}, "Unknown type") {}

ModelStreamReadException::ModelStreamReadException() : VeyraException(PlainText{}, "Stream read error") {}

ModelStreamReadException::ModelStreamReadException(std::int64_t offset)
    : VeyraException(PlainText{}, "Stream read error at offset " + std::to_string(offset))
{}

SecurityException::SecurityException(const std::string& text)
    : VeyraException(PlainText{}, "Security exception : " + text)
{}

// A 64-bit parameter lets narrower ids, signed or unsigned, widen without changing their value.
BadAttributeException::BadAttributeException(std::int64_t id)
    : AttributeException(PlainText{}, "Attribute not found. Attrib id = " + std::to_string(id))
{}

BadAttributeException::BadAttributeException(const std::string& name)
    : AttributeException(PlainText{}, "Attribute not found. Attrib name = " + name)
{}

BadAttributeTypeException::BadAttributeTypeException(std::int64_t id)
    : AttributeException(PlainText{}, "Attribute type missmatch. Attrib id = " + std::to_string(id))
{}

DuplicateAttributeException::DuplicateAttributeException(std::int64_t id)
    : AttributeException(PlainText{}, "Duplicate attribute found. Attrib id = " + std::to_string(id))
{}

BadParameterException::BadParameterException(const std::string& name)
    : ParameterException(PlainText{}, "Parameter not found. Parameter name = " + name)
{}

// The id is 16 bits wide, so a larger integer is cut before it is printed: 65537 would read as 1.
BadParameterException::BadParameterException(std::uint16_t id)
    : ParameterException(PlainText{}, "Parameter not found. Parameter id = " + std::to_string(id))
{}

BadParameterTypeException::BadParameterTypeException(const std::string& name)
    : ParameterException(PlainText{}, "Parameter type missmatch. Parameter name = " + name)
{}

// The class name follows the parameter name after a space, with no other separator.
BadParameterTypeException::BadParameterTypeException(const std::string& name, const std::string& className)
    : ParameterException(PlainText{},
                         "Parameter type missmatch. Parameter name = " + name + " className = " + className)
{}

DuplicateParameterException::DuplicateParameterException(const std::string& name)
    : ParameterException(PlainText{}, "Parameter already exists. Parameter name = " + name)
{}

DuplicateParameterException::DuplicateParameterException(std::uint16_t id)
    : ParameterException(PlainText{}, "Parameter already exists. Parameter id = " + std::to_string(id))
{}

BadDAParameterException::BadDAParameterException(std::uint32_t controlId)
    : DAParameterException(PlainText{}, "Control not found. Control ID = " + std::to_string(controlId))
{}

// Needs the full DAParameterIndex, which the header only declares ahead. Control 7 at 2, 0 gives
// "Control ID = 7Index = 2, 0".
BadDAParameterIndexException::BadDAParameterIndexException(std::uint32_t controlId, const DAParameterIndex& index)
    : DAParameterException(PlainText{}, "Control index out of bounds. Control ID = " + std::to_string(controlId) +
                                            "Index = " + std::to_string(index.x) + ", " + std::to_string(index.y))
{}

BadDAParameterTypeException::BadDAParameterTypeException(std::uint32_t controlId)
    : DAParameterException(PlainText{}, "Incorrect control type. Control ID = " + std::to_string(controlId))
{}

BadDeviceAbstractionException::BadDeviceAbstractionException(std::uint32_t id, const std::string& required,
                                                             const std::string& actual)
    : DeviceAbstractionException(PlainText{}, "Incorrect device abstraction. Id = " + std::to_string(id) +
                                                  ". Required " + required + ". Actual " + actual + ".")
{}

BadDeviceAbstractionTypeException::BadDeviceAbstractionTypeException(const std::string& typeName)
    : DeviceAbstractionException(PlainText{}, "Unknown device abstraction type = " + typeName)
{}

DuplicateDeviceAbstractionException::DuplicateDeviceAbstractionException(std::uint32_t id)
    : DeviceAbstractionException(PlainText{}, "Duplicate device abstraction. Id = " + std::to_string(id))
{}

// Derives straight from VeyraException, so a handler for DAParameterException does not catch it.
DuplicateDAParameterException::DuplicateDAParameterException(std::uint32_t controlId)
    : VeyraException(PlainText{}, "Duplicate control found. Control ID = " + std::to_string(controlId))
{}

BadObjectException::BadObjectException(const std::string& name)
    : VeyraException(PlainText{}, "Object not found. Object id = " + name)
{}

// The name and id overloads use the same wording: name "12" and id 12 give identical messages.
BadObjectException::BadObjectException(std::int32_t id)
    : VeyraException(PlainText{}, "Object not found. Object id = " + std::to_string(id))
{}

// The text does not say which id clashed; a handler that knows it can add it with addContext.
DuplicateObjectIdException::DuplicateObjectIdException() : VeyraException(PlainText{}, "Duplicate Object ID.") {}

ParentPoAlreadySetException::ParentPoAlreadySetException() : VeyraException(PlainText{}, "PO parent already set.") {}

ParentPoNotSetException::ParentPoNotSetException() : VeyraException(PlainText{}, "PO parent not set.") {}

NoDAFactoryException::NoDAFactoryException() : VeyraException(PlainText{}, "Device has no device abstraction factory")
{}

// Not part of the ParameterException group, although its text begins like that of
// BadParameterException; handlers must name it or VeyraException.
BadExecParameterException::BadExecParameterException(const std::string& name)
    : VeyraException(PlainText{}, "Parameter not found. Name = " + name)
{}

UserNotFoundException::UserNotFoundException() : VeyraException(PlainText{}, "User not found") {}

// An empty name still leaves the " : " at the end, unlike the constructor without arguments.
UserNotFoundException::UserNotFoundException(const std::string& name)
    : VeyraException(PlainText{}, "User not found : " + name)
{}

// Takes its text by value and moves it on. Unlike the public base constructor it adds no context
// lines, so the text arrives as written.
ConsoleException::ConsoleException(std::string text) : VeyraException(PlainText{}, std::move(text)) {}

} // namespace Veyra
