#pragma once

#include "driver/driver_services.h"
#include "messages/message_forward_info.h"
#include "services/ievent_subscription_service.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Quenta {

class Message;
struct ConnectionResult;

// One connection that subscribed to events: the header of its first subscribing request (the
// route every event to it takes) and the paths it subscribed to.
struct EventSubscriber {
    ConnectionId connection;
    MessageForwardInfo header;
    std::set<std::string> paths;
};

// Who receives which events. A plain value; the service keeps it on the driver's I/O thread.
// Connections are held as ids, never owned: a closed connection is dropped when the driver
// reports it, and an id never matches a later connection.
class EventSubscriptions {
public:
    // Limits on what one peer can make the tables hold.
    static constexpr std::size_t kMaxPathLength = 1024;
    static constexpr std::size_t kMaxPathsPerConnection = 256;
    static constexpr std::size_t kMaxEventPaths = 4096;

    // Null path: every event. False when the subscription cannot be recorded (an empty
    // connection, or a path past the limits).
    bool AddSubscription(const ConnectionId& connection, const MessageForwardInfo& header, const char* path);
    // Null path: every subscription of the connection. False when a path was not subscribed.
    bool RemoveSubscription(const ConnectionId& connection, const char* path);
    // Makes the path known without a subscriber; false past the limits.
    bool AddEvent(const std::string& path);
    // The connections subscribed to the path or to one of its parents, nearest first; a
    // connection subscribed at several levels appears several times.
    std::vector<ConnectionId> GetSubscribers(const char* path) const;

    const std::map<ConnectionId, EventSubscriber>& Subscribers() const { return subscribers; }
    const std::set<ConnectionId>& AllEvents() const { return allEvents; }
    std::size_t PathCount() const { return eventPaths.size(); }

private:
    std::map<ConnectionId, EventSubscriber> subscribers;
    std::map<std::string, std::set<ConnectionId>> eventPaths; // entries stay, sets may empty
    std::set<ConnectionId> allEvents;
};

// Answers "event", "subscribeevent" and "unsubscribeevent" and sends events to the subscribers
// of this node. One per driver, made through the driver's factory and owned (shared) by it.
// OnSignal runs on the driver's I/O thread, which alone owns the tables: the publish operations
// and AddEvent hand their work to that thread. The send operations may be called from any thread.
class EventSubscriptionService : public IGiveMessageMapToMessageReceiver,
                                 public IServiceBaseImpl<IEventSubscriptionService>,
                                 public ISignalObserver<ConnectionResult>,
                                 public ISignalObserver<MessageSignalData>,
                                 public DriverEventSubscription,
                                 public std::enable_shared_from_this<EventSubscriptionService> {
public:
    // Without a driver nothing is sent. Must be owned by a shared pointer.
    explicit EventSubscriptionService(IServiceDriver* driver);
    ~EventSubscriptionService() override;
    EventSubscriptionService(const EventSubscriptionService&) = delete;
    EventSubscriptionService& operator=(const EventSubscriptionService&) = delete;

    // Registers the service with the driver's factories (done once when the library loads).
    static void Register();

    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    IEventSubscriptionService* Interface() override { return this; }

    void OnSignal(MessageSignalData& data) override;
    void OnSignal(ConnectionResult& result) override;

    void SendEventReply(Socket* connection, const char* path, MessageForwardInfo& header, const char* value) override;
    void AddEvent(const char* path) override;
    void PublishEventWithList(const char* path, const std::vector<std::string>& arguments) override;
    void PublishEventWithMap(const char* path, const std::map<std::string, std::string>& arguments) override;
    void PublishEvent(const char* path, const char* value) override;
    void SendSubscribeEvent(TcpSocket* connection, MessageForwardInfo& header, const char* path) override;
    void SendUnsubscribeEvent(TcpSocket* connection, MessageForwardInfo& header, const char* path) override;

    // The subscriber tables; I/O thread only.
    const EventSubscriptions& Subscriptions() const { return subscriptions; }

    MessageSignal& GetEventSignal() { return eventSignal; }
    MessageSignal& GetSubscribeEventSignal() { return subscribeSignal; }
    MessageSignal& GetUnsubscribeEventSignal() { return unsubscribeSignal; }

private:
    // Sends the event to every subscriber of its path and to every all-events connection, at
    // most once each. I/O thread.
    void ForwardEvent(Message& event);
    void Publish(std::shared_ptr<Message> event);
    void Reply(MessageSignalData& data, Message& reply);

    IServiceDriver* const driver;
    EventSubscriptions subscriptions;
    ObserverConnection<ConnectionResult> connectionResults;
    MessageSignal eventSignal;
    MessageSignal subscribeSignal;
    MessageSignal unsubscribeSignal;
    // Declared after the signals they observe, so they are disconnected first.
    ObserverConnection<MessageSignalData> eventConnection;
    ObserverConnection<MessageSignalData> subscribeConnection;
    ObserverConnection<MessageSignalData> unsubscribeConnection;
};

} // namespace Quenta
