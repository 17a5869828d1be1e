#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Veyra {

class DAParameterIndex;

// Base of every error the object model throws; thrown by value, caught by reference.
// The message constructor appends the calling thread's open ScopedContext entries.
class VeyraException : public std::exception {
public:
    VeyraException() = default;
    explicit VeyraException(const std::string& message);
    VeyraException(const VeyraException&) = default;
    VeyraException& operator=(const VeyraException&) = default;
    ~VeyraException() override = default;

    const char* what() const noexcept override { return message.c_str(); }
    const std::string& getMessage() const { return message; }

    // message + "\n" + text; handlers use it to say where they were before rethrowing.
    void addContext(const std::string& text);

protected:
    // For subclasses that build their own fixed text: no context lines are added.
    struct PlainText {};
    VeyraException(PlainText, std::string text) : message(std::move(text)) {}

private:
    std::string message;
};

// Group bases: thrown only through their subclasses;
// catching one handles the whole group.
class AttributeException : public VeyraException {
protected:
    using VeyraException::VeyraException;
};
class ParameterException : public VeyraException {
protected:
    using VeyraException::VeyraException;
};
class DAParameterException : public VeyraException {
protected:
    using VeyraException::VeyraException;
};
class DeviceAbstractionException : public VeyraException {
protected:
    using VeyraException::VeyraException;
};

// A value or payload of one type used as another.
// "AnyValue type missmatch"
class AnyValueTypeException : public VeyraException {
public:
    AnyValueTypeException();
};

// A type code outside 0-14.
// "Unknown type"
class UnknownTypeException : public VeyraException {
public:
    UnknownTypeException();
};

// A short or corrupt model stream record.
// "Stream read error" / "Stream read error at offset <n>"
class ModelStreamReadException : public VeyraException {
public:
    ModelStreamReadException();                             // "Stream read error"
    explicit ModelStreamReadException(std::int64_t offset); // "Stream read error at offset <n>"
};

// A caller without the right it needs.
// "Security exception : <text>"
class SecurityException : public VeyraException {
public:
    explicit SecurityException(const std::string& text);
};

// An attribute looked up by id or name that is not there.
// Ids are 64-bit here so that 16-bit and 32-bit ids both print in decimal as given.
class BadAttributeException : public AttributeException {
public:
    explicit BadAttributeException(std::int64_t id);         // "Attribute not found. Attrib id = <id>"
    explicit BadAttributeException(const std::string& name); // "Attribute not found. Attrib name = <name>"
};

// An attribute read as a type it does not hold.
// "Attribute type missmatch. Attrib id = <id>"
class BadAttributeTypeException : public AttributeException {
public:
    explicit BadAttributeTypeException(std::int64_t id);
};

// An attribute added under an id the object already holds.
// "Duplicate attribute found. Attrib id = <id>"
class DuplicateAttributeException : public AttributeException {
public:
    explicit DuplicateAttributeException(std::int64_t id);
};

// A parameter looked up by name or id that is not there.
// "Parameter not found. Parameter name = <name>" / "... Parameter id = <id>"
class BadParameterException : public ParameterException {
public:
    explicit BadParameterException(const std::string& name);
    explicit BadParameterException(std::uint16_t id);
};

// A value of the wrong type for a parameter, or an unknown control-law class name.
// "Parameter type missmatch. Parameter name = <name>[ className = <class>]"
class BadParameterTypeException : public ParameterException {
public:
    explicit BadParameterTypeException(const std::string& name);
    BadParameterTypeException(const std::string& name, const std::string& className);
};

// A parameter added under a name or id the object already holds.
// "Parameter already exists. Parameter name = <name>" / "... Parameter id = <id>"
class DuplicateParameterException : public ParameterException {
public:
    explicit DuplicateParameterException(const std::string& name);
    explicit DuplicateParameterException(std::uint16_t id);
};

// A device-abstraction control that is not there.
// "Control not found. Control ID = <id>"
class BadDAParameterException : public DAParameterException {
public:
    explicit BadDAParameterException(std::uint32_t controlId);
};

// An element index outside a control; nothing separates the id from "Index = ".
// "Control index out of bounds. Control ID = <id>Index = <x>, <y>"
class BadDAParameterIndexException : public DAParameterException {
public:
    BadDAParameterIndexException(std::uint32_t controlId, const DAParameterIndex& index);
};

// A control set from a value of another type.
// "Incorrect control type. Control ID = <id>"
class BadDAParameterTypeException : public DAParameterException {
public:
    explicit BadDAParameterTypeException(std::uint32_t controlId);
};

// A device abstraction that is not there or not the one required.
// "Incorrect device abstraction. Id = <id>. Required <r>. Actual <a>."
class BadDeviceAbstractionException : public DeviceAbstractionException {
public:
    BadDeviceAbstractionException(std::uint32_t id, const std::string& required, const std::string& actual);
};

// A device-abstraction type name the factory does not know.
// "Unknown device abstraction type = <name>"
class BadDeviceAbstractionTypeException : public DeviceAbstractionException {
public:
    explicit BadDeviceAbstractionTypeException(const std::string& typeName);
};

// A device abstraction added under an id already in use.
// "Duplicate device abstraction. Id = <id>"
class DuplicateDeviceAbstractionException : public DeviceAbstractionException {
public:
    explicit DuplicateDeviceAbstractionException(std::uint32_t id);
};

// A control definition added under an id already in use.
// "Duplicate control found. Control ID = <id>"
class DuplicateDAParameterException : public VeyraException {
public:
    explicit DuplicateDAParameterException(std::uint32_t controlId);
};

// A child or root object that is not there (by name the text still says "Object id").
// "Object not found. Object id = <name or id>"
class BadObjectException : public VeyraException {
public:
    explicit BadObjectException(const std::string& name);
    explicit BadObjectException(std::int32_t id);
};

// An object registered under an id already in use.
// "Duplicate Object ID."
class DuplicateObjectIdException : public VeyraException {
public:
    DuplicateObjectIdException();
};

// Part of the family for callers that catch it; the library itself does not throw it.
// Its text is the one it is given.
class BadProcessingObjectTypeException : public VeyraException {
public:
    BadProcessingObjectTypeException() = default;
    explicit BadProcessingObjectTypeException(const std::string& text) : VeyraException(PlainText{}, text) {}
};

// An object attached under a parent while it already has one.
// "PO parent already set."
class ParentPoAlreadySetException : public VeyraException {
public:
    ParentPoAlreadySetException();
};

// An operation that needs a parent object where there is none.
// "PO parent not set."
class ParentPoNotSetException : public VeyraException {
public:
    ParentPoNotSetException();
};

// A device-abstraction factory needed by a device that has none.
// "Device has no device abstraction factory"
class NoDAFactoryException : public VeyraException {
public:
    NoDAFactoryException();
};

// An exec command asked for an argument it does not declare.
// "Parameter not found. Name = <name>"
class BadExecParameterException : public VeyraException {
public:
    explicit BadExecParameterException(const std::string& name);
};

// A user id or name missing from the users table.
// "User not found" / "User not found : <name>"
class UserNotFoundException : public VeyraException {
public:
    UserNotFoundException();
    explicit UserNotFoundException(const std::string& name);
};

// A console path element refusing a command.
// The text is the element's own.
class ConsoleException : public VeyraException {
public:
    explicit ConsoleException(std::string text);
};

} // namespace Veyra
