#pragma once

#include "values/daparameterindex.h"
#include "values/modeladdress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

class Console;
class ConsolePath;
class GlobalAddress;
class ModelInterface;

// One step of a console path: a device, an object, the group of an object's members, a member,
// one value form of a parameter. Resolves the next token into the element it names, lists what
// lies below it and, where it makes sense, reads, writes and subscribes what it names. Owned by
// the path that pools it; valid until the next parse into that path; the console's thread only.
class ConsolePathElement {
public:
    ConsolePathElement() = default;
    ConsolePathElement(const ConsolePathElement&) = delete;
    ConsolePathElement& operator=(const ConsolePathElement&) = delete;
    virtual ~ConsolePathElement() = default;

    virtual void attach(ConsolePathElement* parent, Console* console, std::uint32_t deviceId);
    // Pushes an equal element (class, address, name, kind) onto another path.
    virtual void copyInto(ConsolePath& path) const = 0;
    virtual const std::string& getName() const { return name; }
    // Appends the quoted value text; asynchronous reads append nothing and report later.
    virtual void get(const std::string& replyName, bool asynchronous, std::string& out, const std::string& format);
    // True when the element took the write.
    virtual bool set(const std::string& text);
    virtual void flush();
    virtual bool setRelative(const std::string& text);
    virtual void subscribe(const std::string& replyName, bool hold, const std::string& format);
    virtual void unsubscribe();
    // Pushes the element the token names; ConsoleException "Child not found" here.
    virtual void child(const std::string& token, ConsolePath& path);
    // Appends names and values pairwise; ".." first when the element has a parent.
    virtual void list(std::vector<std::string>& names, std::vector<std::string>& values);

    ConsolePathElement* getParent() const { return parent; }
    Console* getConsole() const { return console; }
    std::uint32_t getDeviceId() const { return deviceId; }
    const LocalObjectAddress& getAddress() const { return address; }
    const std::string& getChildToken() const { return childToken; }

protected:
    ModelInterface& model() const;
    const GlobalAddress& caller() const;
    void listBase(std::vector<std::string>& names, std::vector<std::string>& values) const;
    void init(const LocalObjectAddress& newAddress, const std::string& newName, ConsolePathElement* newParent,
              Console* newConsole, std::uint32_t newDeviceId);
    // The quote around a text.
    std::string quoted(const std::string& text) const;

    ConsolePathElement* parent = nullptr;
    Console* console = nullptr;
    std::uint32_t deviceId = 0;
    std::string name;
    std::string childToken;
    LocalObjectAddress address;
};

// What the elements a fixed token names ("PA", "*", "AT", "EN", "EX", "DA") share: a group of
// one kind of member below an object or a parameter, whose kind picks (from a table in the source)
// its token, the address it keeps and the push that copies it. Pooled by its path; the console's
// thread only.
class GroupPathElement : public ConsolePathElement {
public:
    enum Kind { Parameters, AllParameters, ParameterAttribs, ParameterEnums, Ats, Commands, Das };

    // For the path that pools the element: the kind's token and address, the parent, the device.
    void initGroup(const LocalObjectAddress& at, ConsolePathElement* parent, Console* console, std::uint32_t deviceId);
    void copyInto(ConsolePath& path) const final;

protected:
    explicit GroupPathElement(Kind kind) : kind(kind) {}

private:
    Kind kind;
};

// What the elements a member's name names share (a parameter, a built-in attribute, a command, a
// device abstraction): the kind picks the address kept and the push that copies it with its name.
// Pooled by its path; the console's thread only.
class NamedPathElement : public ConsolePathElement {
public:
    enum Kind { Parameter, ParameterAttribValue, Command, Da };

    void initNamed(const LocalObjectAddress& at, const std::string& memberName, ConsolePathElement* parent,
                   Console* console, std::uint32_t deviceId);
    void copyInto(ConsolePath& path) const final;

protected:
    explicit NamedPathElement(Kind kind) : kind(kind) {}

private:
    Kind kind;
};

} // namespace Veyra
