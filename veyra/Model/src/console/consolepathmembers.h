#pragma once

#include "console/consolepathelement.h"
#include "values/daparameterindex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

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

} // namespace Veyra
