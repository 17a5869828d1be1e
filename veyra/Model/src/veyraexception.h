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

// Group bases: thrown only through their subclasses, caught to handle a whole group.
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

// A value or payload of one type used as another: "AnyValue type missmatch".
class AnyValueTypeException : public VeyraException {
public:
    AnyValueTypeException();
};

// A type code outside 0-14: "Unknown type".
class UnknownTypeException : public VeyraException {
public:
    UnknownTypeException();
};

// A short or corrupt model stream record.
class ModelStreamReadException : public VeyraException {
public:
    ModelStreamReadException();                             // "Stream read error"
    explicit ModelStreamReadException(std::int64_t offset); // "Stream read error at offset <n>"
};

// A caller without the right it needs: "Security exception : <text>".
class SecurityException : public VeyraException {
public:
    explicit SecurityException(const std::string& text);
};

// Ids are taken as 64-bit so that 16-bit and 32-bit ids both print in decimal as given.
class BadAttributeException : public AttributeException {
public:
    explicit BadAttributeException(std::int64_t id);            // "Attribute not found. Attrib id = <id>"
    explicit BadAttributeException(const std::string& name);    // "Attribute not found. Attrib name = <name>"
};

class BadAttributeTypeException : public AttributeException {
public:
    explicit BadAttributeTypeException(std::int64_t id);
};

class DuplicateAttributeException : public AttributeException {
public:
    explicit DuplicateAttributeException(std::int64_t id);
};

class BadParameterException : public ParameterException {
public:
    explicit BadParameterException(const std::string& name);
    explicit BadParameterException(std::uint16_t id);
};

class BadParameterTypeException : public ParameterException {
public:
    explicit BadParameterTypeException(const std::string& name);
    BadParameterTypeException(const std::string& name, const std::string& className);
};

class DuplicateParameterException : public ParameterException {
public:
    explicit DuplicateParameterException(const std::string& name);
    explicit DuplicateParameterException(std::uint16_t id);
};

class BadDAParameterException : public DAParameterException {
public:
    explicit BadDAParameterException(std::uint32_t controlId);
};

class BadDAParameterIndexException : public DAParameterException {
public:
    BadDAParameterIndexException(std::uint32_t controlId, const DAParameterIndex& index);
};

class BadDAParameterTypeException : public DAParameterException {
public:
    explicit BadDAParameterTypeException(std::uint32_t controlId);
};

class BadDeviceAbstractionException : public DeviceAbstractionException {
public:
    BadDeviceAbstractionException(std::uint32_t id, const std::string& required, const std::string& actual);
};

class BadDeviceAbstractionTypeException : public DeviceAbstractionException {
public:
    explicit BadDeviceAbstractionTypeException(const std::string& typeName);
};

class DuplicateDeviceAbstractionException : public DeviceAbstractionException {
public:
    explicit DuplicateDeviceAbstractionException(std::uint32_t id);
};

class DuplicateDAParameterException : public VeyraException {
public:
    explicit DuplicateDAParameterException(std::uint32_t controlId);
};

class BadObjectException : public VeyraException {
public:
    explicit BadObjectException(const std::string& name);
    explicit BadObjectException(std::int32_t id);
};

class DuplicateObjectIdException : public VeyraException {
public:
    DuplicateObjectIdException();
};

// Not thrown by the library itself; kept so callers can catch it as a group member.
class BadProcessingObjectTypeException : public VeyraException {
public:
    BadProcessingObjectTypeException() = default;
    explicit BadProcessingObjectTypeException(const std::string& text) : VeyraException(PlainText{}, text) {}
};

class ParentPoAlreadySetException : public VeyraException {
public:
    ParentPoAlreadySetException();
};

class ParentPoNotSetException : public VeyraException {
public:
    ParentPoNotSetException();
};

class NoDAFactoryException : public VeyraException {
public:
    NoDAFactoryException();
};

class BadExecParameterException : public VeyraException {
public:
    explicit BadExecParameterException(const std::string& name);
};

class UserNotFoundException : public VeyraException {
public:
    UserNotFoundException();
    explicit UserNotFoundException(const std::string& name);
};

// A console path element refusing a command; the text is the element's own.
class ConsoleException : public VeyraException {
public:
    explicit ConsoleException(std::string text);
};

} // namespace Veyra
