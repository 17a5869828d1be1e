#pragma once

#include "services/service_base.h"

#include <map>
#include <string>
#include <vector>

namespace Quenta {

class MessageForwardInfo;
class Socket;
class TcpSocket;

// The event service: "event" lines to the connections subscribed to an event's path (or to a
// parent of it, or to every event), and the "subscribeevent"/"unsubscribeevent" requests a node
// sends to follow another node's events. No operation waits for an answer; any thread (the
// publications are handed to the driver's I/O thread, which owns the subscriber tables).
class IEventSubscriptionService : public IServiceBase {
public:
    // The reply "event" with path and value, with the given header, on the connection.
    virtual void SendEventReply(Socket* connection, const char* path, MessageForwardInfo& header,
                                const char* value) = 0;
    // Makes the path known (an entry without subscribers); null does nothing.
    virtual void AddEvent(const char* path) = 0;
    // An "event" with ordered free arguments, to the subscribers of the path.
    virtual void PublishEventWithList(const char* path, const std::vector<std::string>& arguments) = 0;
    // An "event" with named free arguments, to the subscribers of the path.
    virtual void PublishEventWithMap(const char* path, const std::map<std::string, std::string>& arguments) = 0;
    // An "event" with a value (null: none), to the subscribers of the path.
    virtual void PublishEvent(const char* path, const char* value) = 0;
    // The requests, with "path" when given (none: every event).
    virtual void SendSubscribeEvent(TcpSocket* connection, MessageForwardInfo& header, const char* path) = 0;
    virtual void SendUnsubscribeEvent(TcpSocket* connection, MessageForwardInfo& header, const char* path) = 0;
};

} // namespace Quenta
