#include "console/consolepath.h"

#include "console/console.h"
#include "console/consolecallback.h"
#include "objects/execcommand.h"
#include "objects/modelinterface.h"
#include "objects/modelobject.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "values/anyvalue.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <array>
#include <charconv>
#include <iterator>
#include <map>
#include <utility>

namespace Veyra {

namespace {

const char* const WriteOnlyText = "Write Only";

// Value-element tokens below a parameter, in the order they are tested.
struct ValueToken {
    const char* token;
    std::int32_t kind;
};
constexpr std::array<ValueToken, 13> parameterValueTokens{{
    {"String", ConsoleValueKind::String},
    {"Number", ConsoleValueKind::Number},
    {"Norm", ConsoleValueKind::Norm},
    {"Variant", ConsoleValueKind::Variant},
    {"*", ConsoleValueKind::All},
    {"Enabled", ConsoleValueKind::Enabled},
    {"Developer", ConsoleValueKind::Developer},
    {"Readonly", ConsoleValueKind::Readonly},
    {"Type", ConsoleValueKind::Type},
    {"step", ConsoleValueKind::Step},
    {"StepSize", ConsoleValueKind::Step},
    {"Min", ConsoleValueKind::Min},
    {"Max", ConsoleValueKind::Max},
}};

// The element name of each value kind, by kind; the kinds of callbacks have none.
constexpr std::array<const char*, 20> kindNames{
    "",     "String", "Number", "Norm",   "Variant", "*",    "Min",     "Max", "Enabled",   "StepSize",
    "Type", "Sensor", "",       "String", "Number",  "Norm", "Variant", "*",   "Developer", "Readonly",
};
static_assert(kindNames.size() == ConsoleValueKind::Readonly + 1);

constexpr std::array<ValueToken, 5> allParameterTokens{{
    {"String", ConsoleValueKind::AllString},
    {"Number", ConsoleValueKind::AllNumber},
    {"Norm", ConsoleValueKind::AllNorm},
    {"Variant", ConsoleValueKind::AllVariant},
    {"*", ConsoleValueKind::AllForms},
}};

// What sets one group kind apart, by GroupPathElement::Kind.
struct GroupShape {
    const char* token;
    bool objectPart; // keeps the object part of the address only
    void (ConsolePath::*push)(const LocalObjectAddress&);
};
const GroupShape groupShapes[] = {
    {"PA", true, &ConsolePath::pushParameters},
    {"*", true, &ConsolePath::pushAllParameters},
    {"AT", false, &ConsolePath::pushParameterAttribs},
    {"EN", false, &ConsolePath::pushParameterEnums},
    {"AT", true, &ConsolePath::pushAts},
    {"EX", true, &ConsolePath::pushCommands},
    {"DA", true, &ConsolePath::pushDas},
};
static_assert(std::size(groupShapes) == GroupPathElement::Das + 1);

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

// The groups below an object that category tokens name, in the order they are tested and listed.
constexpr GroupPathElement::Kind objectCategories[] = {GroupPathElement::Parameters, GroupPathElement::Commands,
                                                       GroupPathElement::Ats, GroupPathElement::Das};

// The format a request names, else the library's default value format.
ControlLawStringFormat requestFormat(const std::string& text)
{
    if (text.empty())
        return Console::defaultValueFormat();
    ControlLawStringFormat format;
    format.fromString(text);
    return format;
}

// The whole text as one decimal number of the type (an optional '+' first); false for anything else.
template <class Number>
bool parseWhole(const std::string& text, Number& number)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, number);
    return first != last && error == std::errc() && end == last;
}

// A set or add of a Number or Norm form.
using NumberWrite = void (ModelInterface::*)(const LocalObjectAddress&, double, bool, const GlobalAddress&);

// Writes the text through the form's model call when it is a whole number; false otherwise.
bool writeNumber(ModelInterface& target, NumberWrite write, const LocalObjectAddress& parameter,
                 const std::string& text, const GlobalAddress& caller)
{
    double number = 0.0;
    if (!parseWhole(text, number))
        return false;
    (target.*write)(parameter, number, false, caller);
    return true;
}

// Steps the parameter by the text when it is a whole integer; false otherwise.
bool writeSteps(ModelInterface& target, const LocalObjectAddress& parameter, const std::string& text,
                const GlobalAddress& caller)
{
    std::int32_t steps = 0;
    if (!parseWhole(text, steps))
        return false;
    target.stepParameter(parameter, steps, false, caller);
    return true;
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// The object part of an element's address (member id dropped).
LocalObjectAddress objectOf(const LocalObjectAddress& address)
{
    return LocalObjectAddress(address.objectId);
}

ConsoleCallbackAddress callbackKey(const ConsolePathElement& element, std::uint16_t parameterId,
                                   std::uint16_t attributeId, std::int32_t kind)
{
    return ConsoleCallbackAddress(objectOf(element.getAddress()), element.getDeviceId(), parameterId, attributeId,
                                  kind);
}

// Registers a new callback under the key in the map, undoing the entry when the model refuses.
ConsoleCallback* enter(Console::CallbackMap& map, const ConsoleCallbackAddress& key,
                       std::unique_ptr<ConsoleCallback> callback, ModelInterface& model, const GlobalAddress& caller)
{
    ConsoleCallback* raw = callback.get();
    map.emplace(key, std::move(callback));
    try {
        model.addCallback(objectOf(key), raw, caller);
    } catch (...) {
        map.erase(key);
        throw;
    }
    return raw;
}

// The one-shot read of a parameter form: a callback that reports the current value once.
void requestValue(const ConsolePathElement& element, std::int32_t kind, const std::string& replyName,
                  const std::string& formatText)
{
    Console& console = *element.getConsole();
    ModelInterface& model = console.findDevice(element.getDeviceId());
    const std::uint16_t parameterId = static_cast<std::uint16_t>(element.getAddress().memberId);
    const ConsoleCallbackAddress key = callbackKey(element, parameterId, 0, kind);
    const ControlLawStringFormat format = requestFormat(formatText);
    Console::CallbackMap& pending = console.getPendingGets();
    const auto found = pending.find(key);
    if (found == pending.end()) {
        auto callback =
            std::make_unique<ConsoleCallback>(&console, replyName, objectOf(element.getAddress()),
                                              element.getDeviceId(), parameterId, kind, false, false, true, false);
        callback->setFormat(format);
        enter(pending, key, std::move(callback), model, console.getCallerAddress());
        model.reportParameterValue(element.getAddress(), console.getCallerAddress());
        return;
    }
    found->second->setFormat(format);
    found->second->setEnabled(true);
    model.reportParameterValue(element.getAddress(), internalCaller);
}

// Subscribes the kind (ConsoleValueKind::Attribute: the attribute of the id) unless the console
// holds that subscription already.
void subscribeTo(const ConsolePathElement& element, std::uint16_t parameterId, std::uint16_t attributeId,
                 std::int32_t kind, const std::string& replyName, bool hold, const std::string& formatText)
{
    Console& console = *element.getConsole();
    const ConsoleCallbackAddress key = callbackKey(element, parameterId, attributeId, kind);
    Console::CallbackMap& subscriptions = console.getSubscriptions();
    if (subscriptions.count(key) != 0)
        return;
    const bool attribute = kind == ConsoleValueKind::Attribute;
    auto callback =
        std::make_unique<ConsoleCallback>(&console, replyName, objectOf(element.getAddress()), element.getDeviceId(),
                                          parameterId, kind, hold, true, false, !attribute);
    if (attribute)
        callback->watchAttribute(attributeId);
    else
        callback->setFormat(requestFormat(formatText));
    enter(subscriptions, key, std::move(callback), console.findDevice(element.getDeviceId()),
          console.getCallerAddress());
}

void unsubscribeFrom(const ConsolePathElement& element, std::uint16_t parameterId, std::uint16_t attributeId,
                     std::int32_t kind)
{
    element.getConsole()->getSubscriptions().erase(callbackKey(element, parameterId, attributeId, kind));
}

void flushHeld(const ConsolePathElement& element, std::uint16_t parameterId, std::int32_t kind)
{
    Console::CallbackMap& subscriptions = element.getConsole()->getSubscriptions();
    const auto found = subscriptions.find(callbackKey(element, parameterId, 0, kind));
    if (found != subscriptions.end())
        found->second->flushHeldLine();
}

std::uint16_t parameterIdOf(const ConsolePathElement& element)
{
    return static_cast<std::uint16_t>(element.getAddress().memberId);
}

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

// ---- parameters of an object ----

void ParametersPathElement::child(const std::string& token, ConsolePath& path)
{
    if (token == "*") {
        path.pushAllParameters(address);
        return;
    }
    childToken = token;
    path.pushParameter(model().getParameterAddress(address, token, caller()), token);
}

void ParametersPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    ModelInterface& target = model();
    std::vector<std::uint16_t> ids;
    target.listParameterIds(address, ids, caller());
    const ControlLawStringFormat format = Console::defaultValueFormat();
    for (const std::uint16_t id : ids) {
        const LocalObjectAddress parameter(address, id);
        names.push_back(target.getParameterName(parameter, caller()));
        std::string value = target.isParameterWriteOnly(parameter, caller())
                                ? std::string(WriteOnlyText)
                                : console->valueFormText(deviceId, parameter, ConsoleValueKind::String, format);
        if (console->hasMode(Console::ModeMarkDisabled) && !target.isParameterEnabled(parameter, caller()))
            value += " *DISABLED*";
        values.push_back(std::move(value));
    }
    names.emplace_back("*");
    values.emplace_back();
}

// ---- all parameters of an object ----

void AllParametersPathElement::child(const std::string& token, ConsolePath& path)
{
    for (const ValueToken& entry : allParameterTokens) {
        if (token == entry.token) {
            path.pushParameterValue(LocalObjectAddress(address, 0), entry.kind);
            return;
        }
    }
    throw ConsoleException("Child not found");
}

void AllParametersPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    for (const ValueToken& entry : allParameterTokens) {
        names.emplace_back(entry.token);
        values.emplace_back();
    }
}

void AllParametersPathElement::subscribe(const std::string& replyName, bool hold, const std::string& format)
{
    subscribeTo(*this, 0, 0, ConsoleValueKind::AllParameters, replyName, hold, format);
}

void AllParametersPathElement::unsubscribe()
{
    unsubscribeFrom(*this, 0, 0, ConsoleValueKind::AllParameters);
}

// ---- one parameter ----

void ParameterPathElement::get(const std::string& replyName, bool asynchronous, std::string& out,
                               const std::string& format)
{
    if (asynchronous) {
        requestValue(*this, ConsoleValueKind::Parameter, replyName, format);
        return;
    }
    out += quoted(console->valueFormText(deviceId, address, ConsoleValueKind::String, requestFormat(format)));
}

bool ParameterPathElement::set(const std::string& text)
{
    model().setParameterText(address, text, false, caller());
    return true;
}

bool ParameterPathElement::setRelative(const std::string& text)
{
    model().addParameterText(address, text, false, caller());
    return true;
}

void ParameterPathElement::flush()
{
    flushHeld(*this, parameterIdOf(*this), ConsoleValueKind::Parameter);
}

void ParameterPathElement::subscribe(const std::string& replyName, bool hold, const std::string& format)
{
    subscribeTo(*this, parameterIdOf(*this), 0, ConsoleValueKind::Parameter, replyName, hold, format);
}

void ParameterPathElement::unsubscribe()
{
    unsubscribeFrom(*this, parameterIdOf(*this), 0, ConsoleValueKind::Parameter);
}

void ParameterPathElement::child(const std::string& token, ConsolePath& path)
{
    if (console->hasMode(Console::ModeValueElements)) {
        for (const ValueToken& entry : parameterValueTokens) {
            if (token == entry.token) {
                path.pushParameterValue(address, entry.kind);
                return;
            }
        }
        if (token == "EN") {
            path.pushParameterEnums(address);
            return;
        }
        if (token == "Sensor") {
            path.pushParameterValue(address, ConsoleValueKind::Sensor);
            return;
        }
    }
    if (console->showsCategoryTokens()) {
        if (token == "AT") {
            path.pushParameterAttribs(address);
            return;
        }
        throw ConsoleException("Error");
    }
    // Without categories the built-in attributes sit right below the parameter.
    ParameterAttribsPathElement attributes;
    attributes.initParameterAttribs(address, this, console, deviceId);
    attributes.child(token, path);
}

void ParameterPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    const bool categories = console->showsCategoryTokens();
    if (!categories)
        console->listBuiltInAttributes(deviceId, address, names, values);
    if (console->hasMode(Console::ModeValueElements)) {
        ModelInterface& target = model();
        const bool writeOnly = target.isParameterWriteOnly(address, caller());
        const ControlLawStringFormat format = Console::defaultValueFormat();
        std::string all;
        for (const std::int32_t kind :
             {ConsoleValueKind::String, ConsoleValueKind::Number, ConsoleValueKind::Norm, ConsoleValueKind::Variant}) {
            const std::string text =
                writeOnly ? std::string(WriteOnlyText) : console->valueFormText(deviceId, address, kind, format);
            names.push_back(ParameterValuePathElement::kindName(kind));
            values.push_back(text);
            all += (all.empty() ? "" : " ") + text;
        }
        names.emplace_back("*");
        values.push_back(all);
        for (const char* attribute : {"StepSize", "Min", "Max"}) {
            names.emplace_back(attribute);
            values.push_back(console->modelAttributeText(deviceId, address, attribute));
        }
        names.emplace_back("Sensor");
        values.push_back(boolText(target.isParameterSensor(address, caller())));
        names.emplace_back("Readonly");
        values.push_back(boolText(target.isParameterReadOnly(address, caller())));
        names.emplace_back("Enabled");
        values.push_back(boolText(target.isParameterEnabled(address, caller())));
        names.emplace_back("Type");
        values.push_back(ValueTypeName(target.getParameterType(address, caller())));
        names.emplace_back("EN");
        values.emplace_back();
    }
    if (categories) {
        names.emplace_back("AT");
        values.emplace_back();
    }
}

// ---- value forms of a parameter ----

std::string ParameterValuePathElement::kindName(std::int32_t kind)
{
    return kind >= 0 && kind < static_cast<std::int32_t>(kindNames.size()) ? kindNames[kind] : std::string();
}

void ParameterValuePathElement::initParameterValue(const LocalObjectAddress& parameter, std::int32_t valueKind,
                                                   ConsolePathElement* newParent, Console* newConsole,
                                                   std::uint32_t newDeviceId)
{
    init(parameter, kindName(valueKind), newParent, newConsole, newDeviceId);
    kind = valueKind;
}

void ParameterValuePathElement::copyInto(ConsolePath& path) const
{
    path.pushParameterValue(address, kind);
}

void ParameterValuePathElement::get(const std::string& replyName, bool asynchronous, std::string& out,
                                    const std::string& formatText)
{
    if (asynchronous) {
        if (ConsoleValueKind::namesOneParameter(kind))
            requestValue(*this, kind, replyName, formatText);
        return;
    }
    ModelInterface& target = model();
    switch (kind) {
    case ConsoleValueKind::String:
    case ConsoleValueKind::Number:
    case ConsoleValueKind::Norm:
    case ConsoleValueKind::Variant:
        out += quoted(console->valueFormText(deviceId, address, kind, requestFormat(formatText)));
        break;
    case ConsoleValueKind::All: {
        const ControlLawStringFormat format = requestFormat(formatText);
        out += quoted(console->valueFormText(deviceId, address, ConsoleValueKind::String, format));
        for (const std::int32_t form : {ConsoleValueKind::Number, ConsoleValueKind::Norm, ConsoleValueKind::Variant})
            out += " " + quoted(console->valueFormText(deviceId, address, form, format));
        break;
    }
    case ConsoleValueKind::Min:
    case ConsoleValueKind::Max:
    case ConsoleValueKind::Step:
        out += quoted(console->modelAttributeText(deviceId, address, name));
        break;
    case ConsoleValueKind::Enabled:
        out += quoted(boolText(target.isParameterEnabled(address, caller())));
        break;
    case ConsoleValueKind::Type:
        out += quoted(ValueTypeName(target.getParameterType(address, caller())));
        break;
    case ConsoleValueKind::Sensor:
        out += quoted(boolText(target.isParameterSensor(address, caller())));
        break;
    case ConsoleValueKind::Readonly:
        out += quoted(boolText(target.isParameterReadOnly(address, caller())));
        break;
    default:
        break; // Developer and the forms of all parameters show nothing
    }
}

bool ParameterValuePathElement::set(const std::string& text)
{
    ModelInterface& target = model();
    switch (kind) {
    case ConsoleValueKind::String:
        target.setParameterText(address, text, false, caller());
        return true;
    case ConsoleValueKind::Number:
        return writeNumber(target, &ModelInterface::setParameterDouble, address, text, caller());
    case ConsoleValueKind::Norm:
        return writeNumber(target, &ModelInterface::setParameterNormalised, address, text, caller());
    case ConsoleValueKind::Variant:
        target.setParameterValue(address, target.parseParameterValue(address, text, caller()), false, caller());
        return true;
    case ConsoleValueKind::Min:
    case ConsoleValueKind::Max:
        target.setParameterProperty(address, kind == ConsoleValueKind::Min ? 3 : 4,
                                    target.parseParameterValue(address, text, caller()), caller());
        return true;
    case ConsoleValueKind::Enabled:
        target.setParameterEnabled(address, text == "true", internalCaller);
        return true;
    case ConsoleValueKind::Step:
        return writeSteps(target, address, text, internalCaller);
    case ConsoleValueKind::Type:
    case ConsoleValueKind::Sensor:
    case ConsoleValueKind::Developer:
    case ConsoleValueKind::Readonly:
        return false;
    default:
        return true; // "*" and the forms of all parameters take nothing and accept
    }
}

bool ParameterValuePathElement::setRelative(const std::string& text)
{
    ModelInterface& target = model();
    switch (kind) {
    case ConsoleValueKind::String:
    case ConsoleValueKind::Variant:
        target.addParameterText(address, text, false, caller());
        return true;
    case ConsoleValueKind::Number:
        return writeNumber(target, &ModelInterface::addParameterDouble, address, text, caller());
    case ConsoleValueKind::Norm:
        return writeNumber(target, &ModelInterface::addParameterNormalised, address, text, caller());
    case ConsoleValueKind::Step:
        return writeSteps(target, address, text, caller());
    default:
        return false;
    }
}

void ParameterValuePathElement::flush()
{
    flushHeld(*this, parameterIdOf(*this), kind);
}

void ParameterValuePathElement::subscribe(const std::string& replyName, bool hold, const std::string& format)
{
    subscribeTo(*this, parameterIdOf(*this), 0, kind, replyName, hold, format);
}

void ParameterValuePathElement::unsubscribe()
{
    unsubscribeFrom(*this, parameterIdOf(*this), 0, kind);
}

// ---- built-in attributes of a parameter ----

void ParameterAttribsPathElement::child(const std::string& token, ConsolePath& path)
{
    if (!console->isBuiltInAttribute(token))
        throw ConsoleException("Attribute not found");
    path.pushParameterAttribValue(address, token);
}

void ParameterAttribsPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    console->listBuiltInAttributes(deviceId, address, names, values);
}

void ParameterAttribValuePathElement::get(const std::string&, bool, std::string& out, const std::string&)
{
    std::string text;
    console->attributeText(deviceId, address, name, text);
    out += quoted(text);
}

bool ParameterAttribValuePathElement::set(const std::string& text)
{
    ModelInterface& target = model();
    const std::string attribute = console->modelAttributeName(name);
    AnyValue value = target.getParameterAttribute(address, attribute, caller());
    value.fromString(text);
    target.setParameterAttribute(address, attribute, value, caller());
    return true;
}

// ---- enum texts of a parameter ----

void ParameterEnumsPathElement::child(const std::string&, ConsolePath&)
{
    throw ConsoleException("Enum not found");
}

void ParameterEnumsPathElement::list(std::vector<std::string>& names, std::vector<std::string>& values)
{
    listBase(names, values);
    std::uint32_t index = 0;
    for (const std::string& text : model().getParameterEnums(address, caller())) {
        names.push_back(text);
        values.push_back(AnyValue(index++).toString(Console::textFormat()));
    }
}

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

// ---- the path ----

ConsolePath::ConsolePath(Console* owner) : owner(owner) {}

ConsolePath::~ConsolePath() = default;

void ConsolePath::reset(Console* newOwner)
{
    owner = newOwner;
    elements.clear();
}

std::uint32_t ConsolePath::topDevice() const
{
    if (ConsolePathElement* current = top())
        return current->getDeviceId();
    return owner ? owner->getDeviceId() : 0;
}

void ConsolePath::pushDevices()
{
    devices.initDevices(owner);
    devices.attach(top(), owner, 0);
    push(devices);
}

void ConsolePath::pushRoot(std::uint32_t deviceId, const LocalObjectAddress& object, const std::string& name)
{
    root.initObject(object, name, top(), owner, deviceId);
    push(root);
}

void ConsolePath::pushObject(std::uint32_t deviceId, const LocalObjectAddress& object, const std::string& name)
{
    const std::size_t depth = elements.size();
    if (objectPool.size() <= depth)
        objectPool.resize(depth + 1);
    if (!objectPool[depth])
        objectPool[depth] = std::make_unique<ObjectPathElement>();
    objectPool[depth]->initObject(object, name, top(), owner, deviceId);
    push(*objectPool[depth]);
}

void ConsolePath::pushGroup(GroupPathElement& element, const LocalObjectAddress& address)
{
    element.initGroup(address, top(), owner, topDevice());
    push(element);
}

void ConsolePath::pushNamed(NamedPathElement& element, const LocalObjectAddress& address, const std::string& name)
{
    element.initNamed(address, name, top(), owner, topDevice());
    push(element);
}

void ConsolePath::pushParameter(const LocalObjectAddress& address, const std::string& name)
{
    pushNamed(parameter, address, name);
}

void ConsolePath::pushParameterValue(const LocalObjectAddress& address, std::int32_t kind)
{
    parameterValue.initParameterValue(address, kind, top(), owner, topDevice());
    push(parameterValue);
}

void ConsolePath::pushParameterAttribValue(const LocalObjectAddress& address, const std::string& name)
{
    pushNamed(parameterAttribValue, address, name);
}

void ConsolePath::pushAt(const LocalObjectAddress& address)
{
    attributeElement.initAt(address, top(), owner, topDevice());
    push(attributeElement);
}

void ConsolePath::pushDAParam(const LocalObjectAddress& address, std::uint32_t controlId,
                              const DAParameterIndex& extents, std::int32_t controlKind, const std::string& name)
{
    DAParamPathElement& element = daParams[controlKind >= 0 && controlKind < 3 ? controlKind : 0];
    element.initDAParam(address, controlId, extents, controlKind, name, top(), owner, topDevice());
    push(element);
}

} // namespace Veyra
