#pragma once

#include "console/consolepathelement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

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

} // namespace Veyra
