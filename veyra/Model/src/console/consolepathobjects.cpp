#include "console/consolepathobjects.h"

#include "console/console.h"
#include "console/consolepath.h"
#include "console/consolepathsupport.h"
#include "objects/modelinterface.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "values/veyraexception.h"

namespace Veyra {

using namespace ConsolePathSupport;

namespace {

// The groups below an object that category tokens name, in the order they are tested and listed.
constexpr GroupPathElement::Kind objectCategories[] = {GroupPathElement::Parameters, GroupPathElement::Commands,
                                                       GroupPathElement::Ats, GroupPathElement::Das};

} // namespace

// ---- devices ----

void DevicesPathElement::initDevices(Console* newConsole)
{
    init(LocalObjectAddress(), "OB", nullptr, newConsole, 0);
}

void DevicesPathElement::copyInto(ConsolePath& path) const
{
    path.pushDevices();
}

void DevicesPathElement::child(const std::string& token, ConsolePath& path)
{
    if (token == "this") {
        path.pushRoot(console->getDeviceId(), LocalObjectAddress(0), "this");
        return;
    }
    const std::uint32_t own = console->getDeviceId();
    for (const std::uint32_t id : console->getDeviceIds()) {
        if (id != own && console->findDevice(id).getObjectName(LocalObjectAddress(0), caller()) == token) {
            path.pushRoot(id, LocalObjectAddress(1), token);
            return;
        }
    }
    throw ConsoleException("Device not found");
}

void DevicesPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    names.emplace_back("this");
    values.emplace_back();
    const std::uint32_t own = console->getDeviceId();
    for (const std::uint32_t id : console->getDeviceIds()) {
        if (id == own)
            continue;
        names.push_back(console->findDevice(id).getObjectName(LocalObjectAddress(0), caller()));
        values.emplace_back();
    }
}

// ---- objects ----

void ObjectPathElement::initObject(const LocalObjectAddress& object, const std::string& objectName,
                                   ConsolePathElement* newParent, Console* newConsole, std::uint32_t newDeviceId)
{
    init(objectOf(object), objectName, newParent, newConsole, newDeviceId);
}

void ObjectPathElement::copyInto(ConsolePath& path) const
{
    path.pushObject(deviceId, address, name);
}

void RootPathElement::copyInto(ConsolePath& path) const
{
    path.pushRoot(deviceId, address, name);
}

void ObjectPathElement::child(const std::string& token, ConsolePath& path)
{
    const bool categories = console->showsCategoryTokens();
    if (categories) {
        for (const GroupPathElement::Kind category : objectCategories) {
            const GroupShape& shape = groupShapes[category];
            if (token == shape.token) {
                (path.*shape.push)(address);
                return;
            }
        }
    }
    childToken = token;
    const NameEntry entry = model().lookupMember(address, token, caller());
    switch (entry.getKind()) {
    case NameEntry::Object:
        path.pushObject(deviceId, LocalObjectAddress(static_cast<std::int32_t>(entry.getObject()->getObjectId())),
                        token);
        return;
    case NameEntry::Parameter:
        if (!categories) {
            path.pushParameter(LocalObjectAddress(address, entry.getParameter()->getId()), token);
            return;
        }
        break;
    case NameEntry::Attribute:
        if (!categories) {
            path.pushAt(LocalObjectAddress(address, static_cast<std::uint16_t>(entry.getAttribute()->getId())));
            return;
        }
        break;
    case NameEntry::Command:
        if (!categories) {
            path.pushCommand(address, token);
            return;
        }
        break;
    case NameEntry::Abstraction:
        if (!categories) {
            path.pushDa(LocalObjectAddress(address, entry.getDeviceAbstractionEntry()->id), token);
            return;
        }
        break;
    default:
        break;
    }
    throw ConsoleException("Child object not found");
}

void ObjectPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    const bool categories = console->showsCategoryTokens();
    std::vector<std::uint32_t> ids;
    model().listObjectIds(address, ids, caller());
    for (const std::uint32_t id : ids) {
        if (id == 0)
            continue;
        names.push_back(model().getObjectName(LocalObjectAddress(static_cast<std::int32_t>(id)), caller()));
        values.emplace_back(categories ? "" : "<CHILD>");
    }
    const bool abstractions = console->hasMode(Console::ModeDeviceAbstractions);
    if (categories) {
        for (const GroupPathElement::Kind category : objectCategories) {
            if (category == GroupPathElement::Das && !abstractions)
                continue;
            names.emplace_back(groupShapes[category].token);
            values.emplace_back();
        }
        return;
    }
    // The members themselves, as the category elements list them (without their "..").
    AtsPathElement attributes;
    attributes.initAts(address, nullptr, console, deviceId);
    attributes.list(names, values);
    ParametersPathElement parameters;
    parameters.initParameters(address, nullptr, console, deviceId);
    parameters.list(names, values);
    CommandsPathElement commands;
    commands.initCommands(address, nullptr, console, deviceId);
    commands.list(names, values);
    if (abstractions) {
        DasPathElement das;
        das.initDas(address, nullptr, console, deviceId);
        das.list(names, values);
    }
}

} // namespace Veyra
