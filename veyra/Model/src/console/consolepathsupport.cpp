#include "console/consolepathsupport.h"

#include "console/consolecallback.h"
#include "objects/modelinterface.h"

#include <utility>

namespace Veyra::ConsolePathSupport {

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

ControlLawStringFormat requestFormat(const std::string& text)
{
    if (text.empty())
        return Console::defaultValueFormat();
    ControlLawStringFormat format;
    format.fromString(text);
    return format;
}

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

} // namespace Veyra::ConsolePathSupport
