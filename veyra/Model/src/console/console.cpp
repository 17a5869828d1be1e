/*
 * Resolves text paths to model elements and renders parameter values and attributes as text, and
 * owns the callbacks that watch the model. A path is split into tokens, and the element on top of
 * the path is asked for the child that each token names. Reads go through findDevice to a model
 * interface and carry the console's own caller address; the mask replaces a secret value before it
 * is read. Callbacks send their lines to output, which queues them until takeOutput empties the
 * queue.
 */
#include "console/console.h"

#include "objects/modelinterface.h"
#include "objects/modelobject.h"
#include "values/anyvalue.h"
#include "values/veyraexception.h"

#include <array>
#include <utility>

namespace Veyra {

namespace {

// Code 0 is a real verb, "exit", so a caller must compare with UnknownVerb (32) and not with 0 to
// detect an unknown word.
struct Verb {
    const char* word;
    std::uint32_t code;
};

// Matched in this order: "get" must never be taken for a value report (5).
constexpr std::array<Verb, 29> verbs{{
    {"set", 7},     {"asyncget", 6}, {"bump", 9},     {"get", 4},     {"sub", 10},     {"unsub", 14},
    {"setr", 8},    {"subt", 12},    {"subs", 16},    {"subr", 11},   {"subtr", 13},   {"unsubr", 15},
    {"exec", 30},   {"cd", 3},       {"lc", 2},       {"ls", 1},      {"readr", 25},   {"read", 24},
    {"writer", 23}, {"write", 22},   {"connect", 21}, {"?", 19},      {"play", 18},    {"pause", 17},
    {"exit", 0},    {"create", 26},  {"creater", 27}, {"delete", 28}, {"deleter", 29},
}};

struct BuiltInAttribute {
    const char* name;
    std::uint16_t index;
};

constexpr std::array<BuiltInAttribute, 7> builtInAttributes{{
    {"StepSize", 2},
    {"Min", 3},
    {"Max", 4},
    {"Instance_Name", 1},
    {"Flags", 6},
    {"Default", 7},
    {"Instance_Flags", 0xFFFF},
}};

// The attributes that hold values of the parameter's own type, and so show a secret.
bool holdsValue(const std::string& name)
{
    return name == "StepSize" || name == "Min" || name == "Max" || name == "Default";
}

} // namespace

// The kind is tested first because the cast is valid only for a console address. User ids play no
// part in the comparison.
bool ConsoleAddress::equals(const GlobalAddress& other) const
{
    return other.getKind() == AddressKind::Console && static_cast<const ConsoleAddress&>(other).console == console;
}

// The model must not be null, since its device id is read here. The paths receive this console
// before the later fields are set, so objects are pushed only in the body, when model, devices and
// deviceId are ready.
Console::Console(ModelInterface* model, bool keepOutput)
    : currentPath(this),
      workPath(this),
      keepOutput(keepOutput),
      model(model),
      deviceId(model->getDeviceId()),
      callerAddress(std::make_unique<ConsoleAddress>(this))
{
    devices[deviceId] = model;
    currentPath.pushObject(deviceId, LocalObjectAddress(1), "Root");
    workPath.pushObject(deviceId, LocalObjectAddress(1), "Root");
    // The console acts with every right from here on.
    callerAddress->setUserId(1);
}

Console::~Console()
{
    // Done while every field still exists: the callbacks hold a pointer to this console, and the
    // maps, declared first, would be destroyed last.
    clearCallbacks();
}

void Console::clearCallbacks()
{
    // Taken out first: deleting a callback may reach the model, which must find the maps whole.
    CallbackMap subscribed;
    subscribed.swap(subscriptions);
    CallbackMap pending;
    pending.swap(pendingGets);
}

// The maps are ordered by address, so a bare pointer is found by walking them. The line is written
// before the erase, which destroys the callback and its name. A pointer in neither map is ignored,
// as for callbacks already swapped out by clearCallbacks.
void Console::releaseCallback(ObjectCallback* callback)
{
    for (auto it = subscriptions.begin(); it != subscriptions.end(); ++it) {
        if (it->second.get() != callback)
            continue;
        output("unsub " + quote + it->second->getName() + quote + "\n");
        subscriptions.erase(it);
        return;
    }
    for (auto it = pendingGets.begin(); it != pendingGets.end(); ++it) {
        if (it->second.get() == callback) {
            pendingGets.erase(it);
            return;
        }
    }
}

std::uint32_t Console::verbCode(const std::string& token) const
{
    for (const Verb& verb : verbs)
        if (token == verb.word)
            return verb.code;
    return UnknownVerb;
}

// Not the inverse of verbCode: "get" is read as 4 but written for 5, and 4 gives an empty string
// like the other codes without a case.
std::string Console::verbWord(std::uint32_t code) const
{
    switch (code) {
    case ValueReport:
        return "get";
    case 8:
        return "setr";
    case 10:
        return "sub";
    case 11:
        return "subr";
    default:
        return std::string();
    }
}

void Console::listBuiltInAttributes(std::uint32_t device, const LocalObjectAddress& parameter,
                                    std::vector<std::string>& names, std::vector<std::string>& values)
{
    ModelInterface& target = findDevice(device);
    const bool secret = target.isParameterSecret(parameter, getCallerAddress());
    for (const BuiltInAttribute& attribute : builtInAttributes) {
        names.emplace_back(attribute.name);
        // For a secret parameter the property is not read at all, while Instance_Name, Flags and
        // Instance_Flags are still shown.
        if (secret && holdsValue(attribute.name))
            values.emplace_back(SecretMask);
        else
            values.push_back(
                target.getParameterProperty(parameter, attribute.index, getCallerAddress()).toString(textFormat()));
    }
}

bool Console::isBuiltInAttribute(const std::string& name) const
{
    for (const BuiltInAttribute& attribute : builtInAttributes)
        if (name == attribute.name)
            return true;
    return false;
}

void Console::attributeText(std::uint32_t device, const LocalObjectAddress& parameter, const std::string& name,
                            std::string& text)
{
    text = modelAttributeText(device, parameter, name);
}

std::string Console::modelAttributeText(std::uint32_t device, const LocalObjectAddress& parameter,
                                        const std::string& name)
{
    ModelInterface& target = findDevice(device);
    if (holdsValue(name) && target.isParameterSecret(parameter, getCallerAddress()))
        return SecretMask;
    return target.getParameterAttribute(parameter, name, getCallerAddress()).toString(textFormat());
}

void Console::output(const std::string& line)
{
    if (keepOutput)
        outputLines.push_back(line);
}

std::list<std::string> Console::takeOutput()
{
    std::list<std::string> lines;
    lines.swap(outputLines);
    return lines;
}

ModelInterface& Console::findDevice(std::uint32_t id) const
{
    if (id == deviceId)
        return *model;
    const auto found = devices.find(id);
    if (found == devices.end())
        throw VeyraException("Device not found");
    return *found->second;
}

void Console::addDevice(ModelInterface* device)
{
    devices[device->getDeviceId()] = device;
}

std::vector<std::uint32_t> Console::getDeviceIds() const
{
    std::vector<std::uint32_t> ids;
    for (const auto& [id, device] : devices)
        ids.push_back(id);
    return ids;
}

// With the default tokens, \\A\B gives \\, A and B. A separator at the end adds no token, but two
// in a row inside the text give an empty token between them.
void Console::splitPath(std::string_view text, std::vector<std::string>& tokens) const
{
    std::size_t position = 0;
    // Taken off first because the default root token is itself made of separators and would
    // otherwise become two empty tokens.
    if (!rootToken.empty() && text.substr(0, rootToken.size()) == rootToken) {
        tokens.push_back(rootToken);
        position = rootToken.size();
    }
    while (position < text.size()) {
        const std::size_t found = text.find_first_of(separator, position);
        if (found == std::string_view::npos) {
            tokens.emplace_back(text.substr(position));
            return;
        }
        tokens.emplace_back(text.substr(position, found - position));
        position = found + 1;
    }
}

// Resolution starts afresh from the top each time and ignores the current path, so \\A\B and A\B
// reach the same element.
void Console::parsePath(const std::string& text, ConsolePath& path)
{
    std::vector<std::string> tokens;
    splitPath(text, tokens);
    path.reset(this);
    if (hasMode(ModeDevices))
        path.pushDevices();
    else
        path.pushObject(deviceId, LocalObjectAddress(1), "Root");
    for (const std::string& token : tokens) {
        if (token == rootToken)
            continue;
        path.top()->child(token, path);
    }
}

void Console::appendObjectPath(ModelObject* object, std::string& out) const
{
    if (object->hasParent() && object->getObjectId() != 1) {
        appendObjectPath(object->getParent(), out);
        out += object->getInstanceName();
        out += separator;
        return;
    }
    out += rootToken;
}

// The mask is decided before the form, so no form reads a secret value. Only the String form uses
// the format argument; a form outside 1 to 4 gives an empty string.
std::string Console::valueFormText(std::uint32_t device, const LocalObjectAddress& parameter, std::int32_t form,
                                   const ControlLawStringFormat& format)
{
    ModelInterface& target = findDevice(device);
    const GlobalAddress& caller = getCallerAddress();
    if (target.isParameterSecret(parameter, caller))
        return SecretMask;
    switch (form) {
    case ConsoleValueKind::String:
        return target.getParameterText(parameter, format, caller);
    case ConsoleValueKind::Number:
        return AnyValue(target.getParameterDouble(parameter, caller)).toString(textFormat());
    case ConsoleValueKind::Norm:
        return AnyValue(target.getParameterNormalised(parameter, caller)).toString(textFormat());
    case ConsoleValueKind::Variant:
        return target.getParameterValue(parameter, caller).toString(textFormat());
    default:
        return std::string();
    }
}

} // namespace Veyra
