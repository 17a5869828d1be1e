#pragma once

#include "console/consolepathelement.h"
#include "console/consolepathmembers.h"
#include "console/consolepathobjects.h"
#include "console/consolepathparameters.h"
#include "values/daparameterindex.h"
#include "values/modeladdress.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veyra {

class Console;
class GlobalAddress;
class ModelInterface;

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
