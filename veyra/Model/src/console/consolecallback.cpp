/*
 * Turns model notifications into the text lines a console shows. A notification is first filtered
 * by what the callback watches and by the console's read right, then a line is built from a
 * leading word, a quoted path or reply name, and the value. Value and attribute reports pass
 * through emit, which may hold a line until flushHeldLine, whereas enabled-state reports go
 * straight to the console. A one-shot callback switches itself off after its first value or
 * attribute report.
 */
#include "console/consolecallback.h"

#include "console/console.h"
#include "objects/modelinterface.h"
#include "objects/modelobject.h"
#include "parameters/attributebase.h"
#include "parameters/parameterbase.h"
#include "values/valueconversions.h"

#include <tuple>

namespace Veyra {

namespace {

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Two callbacks on one parameter with kinds Min (6) and Max (7) get separate map entries; two that
// agree in all five fields share one key.
bool ConsoleCallbackAddress::operator<(const ConsoleCallbackAddress& other) const
{
    return std::tie(objectId, deviceId, parameterId, attributeId, kind) <
           std::tie(other.objectId, other.deviceId, other.parameterId, other.attributeId, other.kind);
}

// A new callback watches a parameter, with attribute id 0, until watchAttribute changes it. The
// format set here affects the text form only.
ConsoleCallback::ConsoleCallback(Console* console, const std::string& name, const LocalObjectAddress& object,
                                 std::uint32_t deviceId, std::uint16_t parameterId, std::int32_t kind, bool hold,
                                 bool publish, bool oneShot, bool changesOnly)
    : format(6, 0x20001, 5, 0),
      console(console),
      name(name),
      address(object, deviceId, parameterId, 0, kind),
      hold(hold),
      publish(publish),
      oneShot(oneShot),
      changesOnly(changesOnly)
{}

// The attribute id is part of the address, so call this before getAddress is used as a map key.
void ConsoleCallback::watchAttribute(std::uint16_t attributeId)
{
    parameterCallback = false;
    address.attributeId = attributeId;
}

ObjectCallbackOwner* ConsoleCallback::getCallbackOwner()
{
    return console;
}

void ConsoleCallback::describe(std::string& text)
{
    text = "Console callback " + name;
}

std::uint32_t ConsoleCallback::getKind()
{
    return parameterCallback && ConsoleValueKind::namesOneParameter(address.kind) ? 1 : 0;
}

// With hold set, line A goes out at once; if B and C follow, C overwrites B and the next flush
// shows only C. Without hold each line goes out immediately.
void ConsoleCallback::emit(const std::string& line)
{
    if (!sentOnce || !hold) {
        console->output(line);
        sentOnce = true;
        return;
    }
    pendingLine = line;
}

// After a held line is written sentOnce stays set, so the following lines are held too; only a
// flush with nothing to write clears it.
void ConsoleCallback::flushHeldLine()
{
    if (sentOnce && !pendingLine.empty() && hold) {
        console->output(pendingLine);
        pendingLine.clear();
        return;
    }
    sentOnce = false;
}

std::string ConsoleCallback::valueFields(ModelObject* source, ParameterBase* parameter)
{
    const std::string& quote = console->getQuote();
    const auto quoted = [&](const std::string& text) { return quote + text + quote; };
    // Taken from the notification, not the stored address, because a callback on all parameters
    // reports whichever one changed.
    const LocalObjectAddress at(LocalObjectAddress(static_cast<std::int32_t>(source->getObjectId())),
                                parameter->getId());
    const std::uint32_t device = address.deviceId;
    // A write-only value cannot be read back; the report says so instead of failing the set.
    const bool writeOnly = parameter->isWriteOnly();
    const auto form = [&](std::int32_t which, const ControlLawStringFormat& used) {
        return writeOnly ? std::string("Write Only") : console->valueFormText(device, at, which, used);
    };
    const ControlLawStringFormat plain = Console::defaultValueFormat();
    const auto fourForms = [&] {
        return quoted(form(ConsoleValueKind::String, format)) + " " + quoted(form(ConsoleValueKind::Number, plain)) +
               " " + quoted(form(ConsoleValueKind::Norm, plain)) + " " + quoted(form(ConsoleValueKind::Variant, plain));
    };
    switch (address.kind) {
    case ConsoleValueKind::Parameter:
    case ConsoleValueKind::String:
    case ConsoleValueKind::AllParameters:
    case ConsoleValueKind::AllString:
        return quoted(form(ConsoleValueKind::String, format));
    case ConsoleValueKind::Number:
    case ConsoleValueKind::AllNumber:
        return quoted(form(ConsoleValueKind::Number, plain));
    case ConsoleValueKind::Norm:
    case ConsoleValueKind::AllNorm:
        return quoted(form(ConsoleValueKind::Norm, plain));
    case ConsoleValueKind::Variant:
    case ConsoleValueKind::AllVariant:
        return quoted(form(ConsoleValueKind::Variant, plain));
    case ConsoleValueKind::All:
    case ConsoleValueKind::AllForms:
        return fourForms();
    case ConsoleValueKind::Min:
        return quoted(console->modelAttributeText(device, at, "Min"));
    case ConsoleValueKind::Max:
        return quoted(console->modelAttributeText(device, at, "Max"));
    case ConsoleValueKind::Step:
        return quoted(console->modelAttributeText(device, at, "StepSize"));
    case ConsoleValueKind::Enabled:
        return quoted(boolText(parameter->isEnabled()));
    case ConsoleValueKind::Type:
        return quoted(ValueTypeName(parameter->getType()));
    case ConsoleValueKind::Sensor:
        return quoted(boolText(parameter->isSensor()));
    case ConsoleValueKind::Readonly:
        return quoted(boolText(parameter->isReadOnly()));
    default:
        return quoted(std::string());
    }
}

// A callback on one parameter reports under its reply name; one on many must spell out the path to
// tell them apart. With default tokens and mode, an unpublished AllParameters report for Gain of
// object Osc reads get "\\Osc\PA\Gain" "0.5".
void ConsoleCallback::onParameterChanged(ModelObject* source, ParameterBase* parameter, bool changed,
                                         const GlobalAddress&)
{
    if (!parameterCallback)
        return;
    // An event-type parameter passes even when unchanged, so a repeated event is still reported
    // under changesOnly.
    if (!changed && changesOnly && !parameter->isEventType())
        return;
    const bool one = ConsoleValueKind::namesOneParameter(address.kind);
    if (one && (parameter->getId() != address.parameterId ||
                source->getObjectId() != static_cast<std::uint32_t>(address.objectId)))
        return;
    // The right tested is the console's, not that of the caller who made the change, and it is
    // tested at each notification before the value is read.
    if (!source->hasRights(console->getCallerAddress(), ModelObject::ReadRight))
        return;
    const std::string& quote = console->getQuote();
    std::string line = publish ? "pub" : console->verbWord(Console::ValueReport);
    line += " " + quote;
    if (one) {
        line += name + quote + " ";
    } else {
        console->appendObjectPath(source, line);
        if (console->showsCategoryTokens())
            line += "PA" + console->getSeparator();
        line += parameter->getName();
        if (address.kind != ConsoleValueKind::AllParameters)
            line += console->getSeparator() + ParameterValuePathElement::kindName(address.kind);
        line += quote + " ";
    }
    line += valueFields(source, parameter);
    line += "\n";
    emit(line);
    // A filtered notification returns earlier and does not use up the one shot. The callback is
    // disabled, not deleted, because it is still running here and its console owns it.
    if (oneShot)
        setEnabled(false);
}

// Disabling Gain of object Osc gives set "\\Osc\PA\Gain\Enabled" "false" with default tokens and
// mode. The publish and changesOnly settings have no effect here.
void ConsoleCallback::onParameterStateChanged(ModelObject* source, ParameterBase* parameter, std::uint32_t code,
                                              const GlobalAddress&)
{
    if (!parameterCallback || code != 0xFFFF || parameter->getId() != address.parameterId ||
        source->getObjectId() != static_cast<std::uint32_t>(address.objectId))
        return;
    if (!source->hasRights(console->getCallerAddress(), ModelObject::ReadRight))
        return;
    const std::string& quote = console->getQuote();
    std::string line = "set " + quote;
    console->appendObjectPath(source, line);
    if (console->showsCategoryTokens())
        line += "PA" + console->getSeparator();
    line += parameter->getName() + console->getSeparator() + "Enabled" + quote + " " + quote +
            boolText(parameter->isEnabled()) + quote + "\n";
    // Bypasses emit, so this line can appear before an older value line that is still held, and it
    // does not end a one-shot.
    console->output(line);
}

void ConsoleCallback::onAttributeChanged(ModelObject* source, AttributeBase* attribute, const GlobalAddress&)
{
    if (parameterCallback)
        return;
    if (static_cast<std::uint16_t>(attribute->getId()) != address.attributeId ||
        source->getObjectId() != static_cast<std::uint32_t>(address.objectId))
        return;
    if (!source->hasRights(console->getCallerAddress(), ModelObject::ReadRight))
        return;
    const std::string& quote = console->getQuote();
    // A published attribute report begins with "set", where a published parameter report begins
    // with "pub"; unpublished ones share the value report word.
    std::string line = publish ? "set" : console->verbWord(Console::ValueReport);
    line += " " + quote;
    console->appendObjectPath(source, line);
    line += "AT" + console->getSeparator() + attribute->getName() + quote + " " + quote + attribute->getValueText() +
            quote + "\n";
    emit(line);
    if (oneShot)
        setEnabled(false);
}

} // namespace Veyra
