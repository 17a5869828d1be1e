#pragma once
// The event words: "event" carries a named event (a path, an optional value and free arguments)
// between nodes; "subscribeevent" and "unsubscribeevent" ask a node for its events.

#include "messages/message.h"

#include <memory>
#include <string>

namespace Quenta {

// "event": path, value, error, plus free arguments in a request. A request without a path has
// no network form; a received request without a path is refused. Owned by one thread at a time.
class EventCommand : public MessageOf<EventCommand> {
public:
    EventCommand();
    const char* CommandName() const override { return "event"; }
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;

    static constexpr const char* kNameRequired = "Name is required";
};

// "subscribeevent": path (none: every event), error. Owned by one thread at a time.
class SubscribeEvent : public MessageOf<SubscribeEvent> {
public:
    SubscribeEvent();
    const char* CommandName() const override { return "subscribeevent"; }
};

// "unsubscribeevent": path (none: every subscription of the connection), error.
class UnsubscribeEvent : public MessageOf<UnsubscribeEvent> {
public:
    UnsubscribeEvent();
    const char* CommandName() const override { return "unsubscribeevent"; }
};

} // namespace Quenta
