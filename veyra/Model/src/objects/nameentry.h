#pragma once

#include "objects/sortedtable.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace Veyra {

class AttributeBase;
class DeviceAbstraction;
class ExecCommand;
class ModelObject;
class ParameterBase;

// A device abstraction as one object knows it: its id and the name there. The abstraction
// itself belongs to the object in whose owned list it is.
struct DeviceAbstractionEntry {
    std::uint32_t id = 0;
    std::string name;
    DeviceAbstraction* abstraction = nullptr;
};

// What a name of an object's name index stands for: a kind and the member. A missing member
// reads as kind 0 with no member. A plain value; the member belongs to the object, and the
// entry is used on the thread of that object's tree.
class NameEntry {
public:
    enum Kind : std::uint32_t {
        None = 0,
        Object = 1,
        Parameter = 2,
        Attribute = 3,
        Command = 5,
        Abstraction = 6,
    };

    NameEntry() = default;
    explicit NameEntry(ModelObject* object) : kind(Object), member(object) {}
    explicit NameEntry(ParameterBase* parameter) : kind(Parameter), member(parameter) {}
    // An attribute is read through its entry, never changed: it may be one the object shares.
    explicit NameEntry(const AttributeBase* attribute) : kind(Attribute), member(const_cast<AttributeBase*>(attribute))
    {}
    explicit NameEntry(ExecCommand* command) : kind(Command), member(command) {}
    explicit NameEntry(DeviceAbstractionEntry* entry) : kind(Abstraction), member(entry) {}

    std::uint32_t getKind() const { return kind; }
    // The member of kind 1 or 2; VeyraException "Bad type" for any other kind.
    ModelObject* getObject() const;
    ParameterBase* getParameter() const;
    // The other kinds: the member, or null when the entry is of another kind.
    const AttributeBase* getAttribute() const;
    ExecCommand* getCommand() const;
    DeviceAbstractionEntry* getDeviceAbstractionEntry() const;

    bool operator==(const NameEntry&) const = default;

private:
    std::uint32_t kind = None;
    void* member = nullptr;
};

// The order of a name index: shorter names first, names of one length bytewise (unsigned).
// Stateless; any thread.
// Inline: it is the comparison of every name lookup while a device's model is read.
struct NameIndexOrder {
    bool operator()(const std::string& a, const std::string& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        // memcmp compares bytes as unsigned char, the order the index wants.
        return std::memcmp(a.data(), b.data(), a.size()) < 0;
    }
};

using NameIndex = SortedTable<std::string, NameEntry, NameIndexOrder>;

} // namespace Veyra
