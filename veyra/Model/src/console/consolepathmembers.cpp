#include "console/consolepathmembers.h"

#include "console/console.h"
#include "console/consolepath.h"
#include "console/consolepathsupport.h"
#include "objects/execcommand.h"
#include "objects/modelinterface.h"
#include "objects/modelobject.h"
#include "values/veyraexception.h"

namespace Veyra {

using namespace ConsolePathSupport;

namespace {

// The address a lookup finds; any failure of the lookup becomes the console's error text.
template <class Lookup>
LocalObjectAddress foundOr(const char* error, Lookup&& lookup)
{
    try {
        return lookup();
    } catch (const std::exception&) {
        throw ConsoleException(error);
    }
}

} // namespace

// ---- object attributes ----

void AtsPathElement::child(const std::string& token, ConsolePath& path)
{
    const LocalObjectAddress attribute =
        foundOr("Attribute not found", [&] { return model().getAttributeAddress(address, token, caller()); });
    childToken = token;
    path.pushAt(attribute);
}

void AtsPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    ModelInterface& target = model();
    std::vector<std::uint16_t> ids;
    target.listAttributeIds(address, ids, caller());
    for (const std::uint16_t id : ids) {
        const LocalObjectAddress attribute(address, id);
        names.push_back(target.getAttributeName(attribute, caller()));
        values.push_back(target.getAttributeText(attribute, caller()));
    }
}

void AtPathElement::initAt(const LocalObjectAddress& attribute, ConsolePathElement* newParent, Console* newConsole,
                           std::uint32_t newDeviceId)
{
    init(attribute, std::string(), newParent, newConsole, newDeviceId);
    name = model().getAttributeName(attribute, internalCaller);
}

void AtPathElement::copyInto(ConsolePath& path) const
{
    path.pushAt(address);
}

void AtPathElement::get(const std::string&, bool, std::string& out, const std::string&)
{
    out += quoted(model().getAttributeText(address, internalCaller));
}

bool AtPathElement::set(const std::string& text)
{
    model().setObjectAttribute(address, AnyValue(MString(text)), caller());
    return true;
}

void AtPathElement::subscribe(const std::string& replyName, bool hold, const std::string& format)
{
    subscribeTo(*this, 0, static_cast<std::uint16_t>(address.memberId), ConsoleValueKind::Attribute, replyName, hold,
                format);
}

void AtPathElement::unsubscribe()
{
    unsubscribeFrom(*this, 0, static_cast<std::uint16_t>(address.memberId), ConsoleValueKind::Attribute);
}

// ---- exec commands ----

void CommandsPathElement::child(const std::string& token, ConsolePath& path)
{
    try {
        path.pushCommand(address, token);
    } catch (const std::exception&) {
        throw ConsoleException("Parameter not found");
    }
    childToken = token;
}

void CommandsPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    std::map<std::string, ExecCommand*> commands;
    model().listCommands(address, commands, caller());
    for (const auto& [commandName, command] : commands) {
        names.push_back(commandName);
        values.push_back(command->describe(true));
    }
}

// ---- device abstractions ----

void DasPathElement::child(const std::string& token, ConsolePath& path)
{
    const LocalObjectAddress abstraction =
        foundOr("Parameter not found", [&] { return model().getDeviceAbstractionAddress(address, token, caller()); });
    childToken = token;
    path.pushDa(abstraction, token);
}

void DasPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    ModelInterface& target = model();
    std::vector<std::uint32_t> ids;
    target.listDeviceAbstractionIds(address, ids, caller());
    for (const std::uint32_t id : ids) {
        names.push_back(target.getDeviceAbstractionName(LocalObjectAddress(address, id), caller()));
        values.emplace_back();
    }
}

void DaPathElement::child(const std::string& token, ConsolePath& path)
{
    ModelInterface& target = model();
    std::vector<std::uint32_t> ids;
    target.listControlIds(address, ids, caller());
    for (const std::uint32_t id : ids) {
        if (target.getControlName(address, id, caller()) == token) {
            childToken = token;
            path.pushDAParam(address, id, target.getControlSize(address, id, caller()), 0, token);
            return;
        }
    }
}

void DaPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& target = model();
    std::vector<std::uint32_t> ids;
    target.listControlIds(address, ids, caller());
    for (const std::uint32_t id : ids) {
        names.push_back(target.getControlName(address, id, caller()));
        const DAParameterIndex size = target.getControlSize(address, id, caller());
        if (size.x == 1 && size.y == 1)
            values.push_back(
                target.getControlValue(address, id, DAParameterIndex(), caller()).toString(Console::textFormat()));
        else
            values.push_back("[" + std::to_string(size.x) + "][" + std::to_string(size.y) + "]");
    }
}

void DAParamPathElement::initDAParam(const LocalObjectAddress& abstraction, std::uint32_t control,
                                     const DAParameterIndex& controlExtents, std::int32_t kind,
                                     const std::string& controlName, ConsolePathElement* newParent, Console* newConsole,
                                     std::uint32_t newDeviceId)
{
    init(abstraction, controlName, newParent, newConsole, newDeviceId);
    controlId = control;
    extents = controlExtents;
    controlKind = kind;
}

void DAParamPathElement::copyInto(ConsolePath& path) const
{
    path.pushDAParam(address, controlId, extents, controlKind, name);
}

void DAParamPathElement::child(const std::string&, ConsolePath&) {}

void DAParamPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& target = model();
    for (std::uint32_t y = 0; y < extents.y; ++y) {
        for (std::uint32_t x = 0; x < extents.x; ++x) {
            std::string element;
            if (extents.x > 1)
                element += "[" + std::to_string(x) + "]";
            if (extents.y > 1)
                element += "{" + std::to_string(y) + "}";
            names.push_back(element);
            values.push_back(target.getControlValue(address, controlId, DAParameterIndex(x, y), caller())
                                 .toString(Console::textFormat()));
        }
    }
}

} // namespace Veyra
