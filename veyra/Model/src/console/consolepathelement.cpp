#include "console/consolepathelement.h"

#include "console/console.h"
#include "console/consolepath.h"
#include "console/consolepathsupport.h"
#include "objects/modelinterface.h"
#include "values/veyraexception.h"

#include <iterator>

namespace Veyra {

using namespace ConsolePathSupport;

namespace {

// What sets one named kind apart, by NamedPathElement::Kind.
struct NamedShape {
    bool objectPart;
    void (ConsolePath::*push)(const LocalObjectAddress&, const std::string&);
};
const NamedShape namedShapes[] = {
    {false, &ConsolePath::pushParameter},
    {false, &ConsolePath::pushParameterAttribValue},
    {true, &ConsolePath::pushCommand},
    {false, &ConsolePath::pushDa},
};
static_assert(std::size(namedShapes) == NamedPathElement::Da + 1);

} // namespace

// ---- base ----

void ConsolePathElement::attach(ConsolePathElement* newParent, Console* newConsole, std::uint32_t newDeviceId)
{
    parent = newParent;
    console = newConsole;
    deviceId = newDeviceId;
}

void ConsolePathElement::init(const LocalObjectAddress& newAddress, const std::string& newName,
                              ConsolePathElement* newParent, Console* newConsole, std::uint32_t newDeviceId)
{
    attach(newParent, newConsole, newDeviceId);
    address = newAddress;
    name = newName;
    childToken.clear();
}

ModelInterface& ConsolePathElement::model() const
{
    return console->findDevice(deviceId);
}

const GlobalAddress& ConsolePathElement::caller() const
{
    return console->getCallerAddress();
}

std::string ConsolePathElement::quoted(const std::string& text) const
{
    return console->getQuote() + text + console->getQuote();
}

void ConsolePathElement::get(const std::string&, bool, std::string&, const std::string&) {}

bool ConsolePathElement::set(const std::string&)
{
    return false;
}

void ConsolePathElement::flush() {}

bool ConsolePathElement::setRelative(const std::string&)
{
    return false;
}

void ConsolePathElement::subscribe(const std::string&, bool, const std::string&) {}

void ConsolePathElement::unsubscribe() {}

void ConsolePathElement::child(const std::string&, ConsolePath&)
{
    throw ConsoleException("Child not found");
}

void ConsolePathElement::listBase(std::vector<std::string>& names, std::vector<std::string>& values) const
{
    if (parent) {
        names.emplace_back("..");
        values.emplace_back();
    }
}

void ConsolePathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
}

// ---- groups and named members ----

void GroupPathElement::initGroup(const LocalObjectAddress& at, ConsolePathElement* newParent, Console* newConsole,
                                 std::uint32_t newDeviceId)
{
    const GroupShape& shape = groupShapes[kind];
    init(shape.objectPart ? objectOf(at) : at, shape.token, newParent, newConsole, newDeviceId);
}

void GroupPathElement::copyInto(ConsolePath& path) const
{
    (path.*groupShapes[kind].push)(address);
}

void NamedPathElement::initNamed(const LocalObjectAddress& at, const std::string& memberName,
                                 ConsolePathElement* newParent, Console* newConsole, std::uint32_t newDeviceId)
{
    init(namedShapes[kind].objectPart ? objectOf(at) : at, memberName, newParent, newConsole, newDeviceId);
}

void NamedPathElement::copyInto(ConsolePath& path) const
{
    (path.*namedShapes[kind].push)(address, name);
}

} // namespace Veyra
