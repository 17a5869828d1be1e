#pragma once

#include "console/console.h"
#include "console/consolepath.h"

#include <iterator>
#include <memory>
#include <string>

namespace Veyra {

class ConsoleCallback;
class ModelInterface;

// What the console's path elements share: the shapes of the member groups and the callbacks
// they enter into the console's maps. Used by the path elements only, on the console's thread.
namespace ConsolePathSupport {

// What sets one group kind apart, by GroupPathElement::Kind.
struct GroupShape {
    const char* token;
    bool objectPart; // keeps the object part of the address only
    void (ConsolePath::*push)(const LocalObjectAddress&);
};
inline const GroupShape groupShapes[] = {
    {"PA", true, &ConsolePath::pushParameters},
    {"*", true, &ConsolePath::pushAllParameters},
    {"AT", false, &ConsolePath::pushParameterAttribs},
    {"EN", false, &ConsolePath::pushParameterEnums},
    {"AT", true, &ConsolePath::pushAts},
    {"EX", true, &ConsolePath::pushCommands},
    {"DA", true, &ConsolePath::pushDas},
};
static_assert(std::size(groupShapes) == GroupPathElement::Das + 1);

// The object part of an element's address (member id dropped).
LocalObjectAddress objectOf(const LocalObjectAddress& address);

// The format a request names, else the library's default value format.
ControlLawStringFormat requestFormat(const std::string& text);

ConsoleCallbackAddress callbackKey(const ConsolePathElement& element, std::uint16_t parameterId,
                                   std::uint16_t attributeId, std::int32_t kind);

// Registers a new callback under the key in the map, undoing the entry when the model refuses.
ConsoleCallback* enter(Console::CallbackMap& map, const ConsoleCallbackAddress& key,
                       std::unique_ptr<ConsoleCallback> callback, ModelInterface& model, const GlobalAddress& caller);

// Subscribes the kind (ConsoleValueKind::Attribute: the attribute of the id) unless the console
// holds that subscription already.
void subscribeTo(const ConsolePathElement& element, std::uint16_t parameterId, std::uint16_t attributeId,
                 std::int32_t kind, const std::string& replyName, bool hold, const std::string& formatText);
void unsubscribeFrom(const ConsolePathElement& element, std::uint16_t parameterId, std::uint16_t attributeId,
                     std::int32_t kind);

} // namespace ConsolePathSupport

} // namespace Veyra
