#include "console/consolepathparameters.h"

#include "console/console.h"
#include "console/consolecallback.h"
#include "console/consolepath.h"
#include "console/consolepathsupport.h"
#include "objects/modelinterface.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "values/anyvalue.h"
#include "values/valueconversions.h"
#include "values/veyraexception.h"

#include <array>
#include <charconv>

namespace Veyra {

using namespace ConsolePathSupport;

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

} // namespace Veyra
