#pragma once

#include "values/daparameterindex.h"
#include "values/modeladdress.h"

#include <cstdint>
#include <memory>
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

// The devices a console knows: "this" and the other devices by name.
class DevicesPathElement : public ConsolePathElement {
public:
    void initDevices(Console* console);
    void copyInto(ConsolePath& path) const override;
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// A model object: its children and, without category tokens, its members by name.
class ObjectPathElement : public ConsolePathElement {
public:
    void initObject(const LocalObjectAddress& object, const std::string& objectName, ConsolePathElement* parent,
                    Console* console, std::uint32_t deviceId);
    void copyInto(ConsolePath& path) const override;
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// The root object of a device reached from the devices element.
class RootPathElement : public ObjectPathElement {
public:
    void copyInto(ConsolePath& path) const override;
};

// An object's parameters ("PA").
class ParametersPathElement : public GroupPathElement {
public:
    ParametersPathElement() : GroupPathElement(Parameters) {}
    void initParameters(const LocalObjectAddress& object, ConsolePathElement* parent, Console* console,
                        std::uint32_t deviceId)
    {
        initGroup(object, parent, console, deviceId);
    }
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// All parameters of an object at once ("*"), subscribed as one.
class AllParametersPathElement : public GroupPathElement {
public:
    AllParametersPathElement() : GroupPathElement(AllParameters) {}
    void initAllParameters(const LocalObjectAddress& object, ConsolePathElement* parent, Console* console,
                           std::uint32_t deviceId)
    {
        initGroup(object, parent, console, deviceId);
    }
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
    void subscribe(const std::string& replyName, bool hold, const std::string& format) override;
    void unsubscribe() override;
};

// One parameter; its address carries the parameter id as member id.
class ParameterPathElement : public NamedPathElement {
public:
    ParameterPathElement() : NamedPathElement(Parameter) {}
    void initParameter(const LocalObjectAddress& parameter, const std::string& parameterName,
                       ConsolePathElement* parent, Console* console, std::uint32_t deviceId)
    {
        initNamed(parameter, parameterName, parent, console, deviceId);
    }
    void get(const std::string& replyName, bool asynchronous, std::string& out, const std::string& format) override;
    bool set(const std::string& text) override;
    void flush() override;
    bool setRelative(const std::string& text) override;
    void subscribe(const std::string& replyName, bool hold, const std::string& format) override;
    void unsubscribe() override;
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// One value form or property of a parameter, or (kinds 13 to 17) one form of all parameters.
class ParameterValuePathElement : public ConsolePathElement {
public:
    void initParameterValue(const LocalObjectAddress& parameter, std::int32_t kind, ConsolePathElement* parent,
                            Console* console, std::uint32_t deviceId);
    void copyInto(ConsolePath& path) const override;
    void get(const std::string& replyName, bool asynchronous, std::string& out, const std::string& format) override;
    bool set(const std::string& text) override;
    void flush() override;
    bool setRelative(const std::string& text) override;
    void subscribe(const std::string& replyName, bool hold, const std::string& format) override;
    void unsubscribe() override;

    std::int32_t getKind() const { return kind; }
    // The element name of a kind ("Number", "StepSize", ...); empty for kind 12.
    static std::string kindName(std::int32_t kind);

private:
    std::int32_t kind = 0;
};

// A parameter's built-in attributes ("AT").
class ParameterAttribsPathElement : public GroupPathElement {
public:
    ParameterAttribsPathElement() : GroupPathElement(ParameterAttribs) {}
    void initParameterAttribs(const LocalObjectAddress& parameter, ConsolePathElement* parent, Console* console,
                              std::uint32_t deviceId)
    {
        initGroup(parameter, parent, console, deviceId);
    }
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// One built-in attribute of a parameter, read and written as text.
class ParameterAttribValuePathElement : public NamedPathElement {
public:
    ParameterAttribValuePathElement() : NamedPathElement(ParameterAttribValue) {}
    void initParameterAttribValue(const LocalObjectAddress& parameter, const std::string& attributeName,
                                  ConsolePathElement* parent, Console* console, std::uint32_t deviceId)
    {
        initNamed(parameter, attributeName, parent, console, deviceId);
    }
    void get(const std::string& replyName, bool asynchronous, std::string& out, const std::string& format) override;
    bool set(const std::string& text) override;
};

// A parameter's enum texts ("EN"), each with its index as value.
class ParameterEnumsPathElement : public GroupPathElement {
public:
    ParameterEnumsPathElement() : GroupPathElement(ParameterEnums) {}
    void initParameterEnums(const LocalObjectAddress& parameter, ConsolePathElement* parent, Console* console,
                            std::uint32_t deviceId)
    {
        initGroup(parameter, parent, console, deviceId);
    }
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// An object's attributes ("AT").
class AtsPathElement : public GroupPathElement {
public:
    AtsPathElement() : GroupPathElement(Ats) {}
    void initAts(const LocalObjectAddress& object, ConsolePathElement* parent, Console* console, std::uint32_t deviceId)
    {
        initGroup(object, parent, console, deviceId);
    }
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// One object attribute; its address carries the attribute id.
class AtPathElement : public ConsolePathElement {
public:
    void initAt(const LocalObjectAddress& attribute, ConsolePathElement* parent, Console* console,
                std::uint32_t deviceId);
    void copyInto(ConsolePath& path) const override;
    void get(const std::string& replyName, bool asynchronous, std::string& out, const std::string& format) override;
    bool set(const std::string& text) override;
    void subscribe(const std::string& replyName, bool hold, const std::string& format) override;
    void unsubscribe() override;
};

// An object's exec commands ("EX").
class CommandsPathElement : public GroupPathElement {
public:
    CommandsPathElement() : GroupPathElement(Commands) {}
    void initCommands(const LocalObjectAddress& object, ConsolePathElement* parent, Console* console,
                      std::uint32_t deviceId)
    {
        initGroup(object, parent, console, deviceId);
    }
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// One exec command, named by its token; its address is its object's.
class CommandPathElement : public NamedPathElement {
public:
    CommandPathElement() : NamedPathElement(Command) {}
    void initCommand(const LocalObjectAddress& object, const std::string& commandName, ConsolePathElement* parent,
                     Console* console, std::uint32_t deviceId)
    {
        initNamed(object, commandName, parent, console, deviceId);
    }
};

// An object's device abstractions ("DA").
class DasPathElement : public GroupPathElement {
public:
    DasPathElement() : GroupPathElement(Das) {}
    void initDas(const LocalObjectAddress& object, ConsolePathElement* parent, Console* console, std::uint32_t deviceId)
    {
        initGroup(object, parent, console, deviceId);
    }
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// One device abstraction; its address carries the abstraction id.
class DaPathElement : public NamedPathElement {
public:
    DaPathElement() : NamedPathElement(Da) {}
    void initDa(const LocalObjectAddress& abstraction, const std::string& abstractionName, ConsolePathElement* parent,
                Console* console, std::uint32_t deviceId)
    {
        initNamed(abstraction, abstractionName, parent, console, deviceId);
    }
    // The first control of the token's name; a token that names no control pushes nothing.
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// One control of a device abstraction with its X and Y extents.
class DAParamPathElement : public ConsolePathElement {
public:
    void initDAParam(const LocalObjectAddress& abstraction, std::uint32_t controlId, const DAParameterIndex& extents,
                     std::int32_t controlKind, const std::string& controlName, ConsolePathElement* parent,
                     Console* console, std::uint32_t deviceId);
    void copyInto(ConsolePath& path) const override;
    // Accepts any token and pushes nothing.
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;

    std::uint32_t getControlId() const { return controlId; }
    const DAParameterIndex& getExtents() const { return extents; }
    std::int32_t getControlKind() const { return controlKind; }

private:
    std::uint32_t controlId = 0;
    DAParameterIndex extents;
    std::int32_t controlKind = 0;
};

// A stack of path elements, bottom first; the top is the result of a parse. Keeps one pooled
// element per class (and one object element per depth), so a parse allocates nothing after the
// first use of a depth. Owned by whoever parses into it; the console's thread only.
class ConsolePath {
public:
    explicit ConsolePath(Console* owner = nullptr);
    ConsolePath(const ConsolePath&) = delete;
    ConsolePath& operator=(const ConsolePath&) = delete;
    ~ConsolePath();

    // Empties the stack for a parse by the console.
    void reset(Console* newOwner);
    ConsolePathElement* top() const { return elements.empty() ? nullptr : elements.back(); }
    std::size_t size() const { return elements.size(); }
    ConsolePathElement* at(std::size_t index) const { return elements.at(index); }
    Console* getOwner() const { return owner; }

    // Each initialises the pooled element of its class with the top element as parent and the
    // top's device (the given device for the first elements of a parse), and pushes it.
    void pushDevices();
    void pushRoot(std::uint32_t deviceId, const LocalObjectAddress& object, const std::string& name);
    void pushObject(std::uint32_t deviceId, const LocalObjectAddress& object, const std::string& name);
    void pushParameters(const LocalObjectAddress& object) { pushGroup(parameters, object); }
    void pushAllParameters(const LocalObjectAddress& object) { pushGroup(allParameters, object); }
    void pushParameter(const LocalObjectAddress& parameter, const std::string& name);
    void pushParameterValue(const LocalObjectAddress& parameter, std::int32_t kind);
    void pushParameterAttribs(const LocalObjectAddress& parameter) { pushGroup(parameterAttribs, parameter); }
    void pushParameterAttribValue(const LocalObjectAddress& parameter, const std::string& name);
    void pushParameterEnums(const LocalObjectAddress& parameter) { pushGroup(parameterEnums, parameter); }
    void pushAts(const LocalObjectAddress& object) { pushGroup(ats, object); }
    void pushAt(const LocalObjectAddress& attribute);
    void pushCommands(const LocalObjectAddress& object) { pushGroup(commands, object); }
    void pushCommand(const LocalObjectAddress& object, const std::string& name) { pushNamed(command, object, name); }
    void pushDas(const LocalObjectAddress& object) { pushGroup(das, object); }
    void pushDa(const LocalObjectAddress& abstraction, const std::string& name) { pushNamed(da, abstraction, name); }
    void pushDAParam(const LocalObjectAddress& abstraction, std::uint32_t controlId, const DAParameterIndex& extents,
                     std::int32_t controlKind, const std::string& name);

private:
    std::uint32_t topDevice() const;
    void push(ConsolePathElement& element) { elements.push_back(&element); }
    void pushGroup(GroupPathElement& element, const LocalObjectAddress& address);
    void pushNamed(NamedPathElement& element, const LocalObjectAddress& address, const std::string& name);

    std::vector<ConsolePathElement*> elements;
    DevicesPathElement devices;
    RootPathElement root;
    ParametersPathElement parameters;
    DasPathElement das;
    DaPathElement da;
    DAParamPathElement daParams[3];
    AllParametersPathElement allParameters;
    AtsPathElement ats;
    AtPathElement attributeElement;
    ParameterPathElement parameter;
    ParameterValuePathElement parameterValue;
    ParameterAttribsPathElement parameterAttribs;
    ParameterAttribValuePathElement parameterAttribValue;
    ParameterEnumsPathElement parameterEnums;
    CommandsPathElement commands;
    CommandPathElement command;
    std::vector<std::unique_ptr<ObjectPathElement>> objectPool;
    Console* owner;
};

} // namespace Veyra
