#include "services/event_subscription_service.h"

#include "driver/quentadriver.h"
#include "messages/event_messages.h"
#include "transport/connection_result.h"
#include "transport/tcpsocket.h"

#include <algorithm>
#include <strings.h>

namespace Quenta {

namespace {

bool SameWord(const char* word, const char* expected)
{
    return word && strcasecmp(word, expected) == 0;
}

// The path as the parent walk sees it: backslashes are separators too.
std::string Normalised(const char* path)
{
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// Registered once when the library loads, so every driver makes the service with its
// discovery-side services.
const bool registered = [] {
    EventSubscriptionService::Register();
    return true;
}();

} // namespace

// ------------------------------------------------------------------ the tables

bool EventSubscriptions::AddEvent(const std::string& path)
{
    if (path.size() > kMaxPathLength)
        return false;
    if (eventPaths.count(path))
        return true;
    if (eventPaths.size() >= kMaxEventPaths)
        return false;
    eventPaths.emplace(path, std::set<ConnectionId>());
    return true;
}

bool EventSubscriptions::AddSubscription(const ConnectionId& connection, const MessageForwardInfo& header,
                                         const char* path)
{
    if (connection.IsEmpty())
        return false;
    if (!path) {
        allEvents.insert(connection);
        if (!subscribers.count(connection))
            subscribers.emplace(connection, EventSubscriber{connection, header, {}});
        return true;
    }
    allEvents.erase(connection);
    const auto record = subscribers.find(connection);
    if (record != subscribers.end() && !record->second.paths.count(path) &&
        record->second.paths.size() >= kMaxPathsPerConnection)
        return false;
    if (!AddEvent(path))
        return false;
    const auto entry = eventPaths.find(path);
    if (entry == eventPaths.end())
        return false;
    if (!entry->second.insert(connection).second)
        return true;
    if (record != subscribers.end())
        record->second.paths.insert(path);
    else
        subscribers.emplace(connection, EventSubscriber{connection, header, {path}});
    return true;
}

bool EventSubscriptions::RemoveSubscription(const ConnectionId& connection, const char* path)
{
    allEvents.erase(connection);
    const auto record = subscribers.find(connection);
    if (path) {
        if (record == subscribers.end() || !record->second.paths.erase(path))
            return false;
        const auto entry = eventPaths.find(path);
        if (entry != eventPaths.end())
            entry->second.erase(connection);
        return true;
    }
    if (record == subscribers.end())
        return true;
    for (const std::string& subscribed : record->second.paths) {
        const auto entry = eventPaths.find(subscribed);
        if (entry != eventPaths.end())
            entry->second.erase(connection);
    }
    subscribers.erase(record);
    return true;
}

std::vector<ConnectionId> EventSubscriptions::GetSubscribers(const char* path) const
{
    std::vector<ConnectionId> found;
    if (!path)
        return found;
    std::string level = Normalised(path);
    while (!level.empty()) {
        const auto entry = eventPaths.find(level);
        if (entry != eventPaths.end())
            found.insert(found.end(), entry->second.begin(), entry->second.end());
        if (level == "/")
            break;
        const std::size_t slash = level.rfind('/');
        if (slash == std::string::npos)
            break;
        level = slash == 0 ? std::string("/") : level.substr(0, slash);
    }
    return found;
}

// ------------------------------------------------------------------ the service

EventSubscriptionService::EventSubscriptionService(IServiceDriver* driver) : driver(driver)
{
    if (driver)
        connectionResults.Connect(driver->ConnectionResultSignal(), this);
    MapWord("event", eventSignal, [] { return std::make_unique<EventCommand>(); });
    MapWord("subscribeevent", subscribeSignal, [] { return std::make_unique<SubscribeEvent>(); });
    MapWord("unsubscribeevent", unsubscribeSignal, [] { return std::make_unique<UnsubscribeEvent>(); });
    eventConnection.Connect(eventSignal, this);
    subscribeConnection.Connect(subscribeSignal, this);
    unsubscribeConnection.Connect(unsubscribeSignal, this);
}

EventSubscriptionService::~EventSubscriptionService()
{
    connectionResults.Reset();
}

void EventSubscriptionService::Register()
{
    DriverServiceFactories::SetEventSubscription(
        [](QuentaDriver& driver) { return std::make_shared<EventSubscriptionService>(&driver); });
}

void EventSubscriptionService::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveMapTo(receiver);
}

void EventSubscriptionService::Reply(MessageSignalData& data, Message& reply)
{
    if (driver)
        driver->BuildAndSendMessage(static_cast<Socket*>(data.Source()), reply, false);
}

void EventSubscriptionService::OnSignal(MessageSignalData& data)
{
    const Message* request = data.Command();
    // Replies belong to the device objects that observe the same signals.
    if (!request || request->GetIsReply())
        return;
    const char* word = request->CommandName();
    const char* path = request->GetParameter(PARAM_PATH);
    if (SameWord(word, "event")) {
        EventCommand reply;
        reply.SetParameter(PARAM_PATH, path);
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
        Reply(data, reply);
    } else if (SameWord(word, "subscribeevent")) {
        const bool added =
            subscriptions.AddSubscription(ConnectionId(data.ConnHandle()), request->GetMessageForwardInfo(), path);
        SubscribeEvent reply;
        reply.SetParameter(PARAM_PATH, path);
        if (!added)
            reply.SetParameter(PARAM_ERROR, "SubscribeEvent failed.");
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
        Reply(data, reply);
    } else if (SameWord(word, "unsubscribeevent")) {
        subscriptions.RemoveSubscription(ConnectionId(data.ConnHandle()), path);
        UnsubscribeEvent reply;
        reply.SetParameter(PARAM_PATH, path);
        reply.SetMessageForwardInfo(request->GetMessageForwardInfo());
        Reply(data, reply);
    }
}

void EventSubscriptionService::OnSignal(ConnectionResult& result)
{
    if (result.connected)
        return;
    const ConnectionId id = result.handle ? ConnectionId(result.handle) : ConnectionId::Of(result.connection);
    subscriptions.RemoveSubscription(id, nullptr);
}

void EventSubscriptionService::SendEventReply(Socket* connection, const char* path, MessageForwardInfo& header,
                                              const char* value)
{
    EventCommand reply;
    reply.SetParameter(PARAM_PATH, path);
    reply.SetParameter(PARAM_VALUE, value);
    reply.SetMessageForwardInfo(header);
    if (driver)
        driver->BuildAndSendMessage(connection, reply, false);
}

void EventSubscriptionService::AddEvent(const char* path)
{
    if (!path)
        return;
    if (!driver) {
        subscriptions.AddEvent(path);
        return;
    }
    driver->RunOnIoThread([weak = weak_from_this(), text = std::string(path)] {
        if (const auto self = weak.lock())
            self->subscriptions.AddEvent(text);
    });
}

void EventSubscriptionService::Publish(std::shared_ptr<Message> event)
{
    if (!driver)
        return;
    driver->RunOnIoThread([weak = weak_from_this(), event] {
        if (const auto self = weak.lock())
            self->ForwardEvent(*event);
    });
}

void EventSubscriptionService::PublishEventWithList(const char* path, const std::vector<std::string>& arguments)
{
    auto event = std::make_shared<EventCommand>();
    event->SetParameter(PARAM_PATH, path);
    event->SetParms(arguments);
    Publish(std::move(event));
}

void EventSubscriptionService::PublishEventWithMap(const char* path,
                                                   const std::map<std::string, std::string>& arguments)
{
    auto event = std::make_shared<EventCommand>();
    event->SetParameter(PARAM_PATH, path);
    event->SetParms(arguments);
    Publish(std::move(event));
}

void EventSubscriptionService::PublishEvent(const char* path, const char* value)
{
    auto event = std::make_shared<EventCommand>();
    event->SetParameter(PARAM_PATH, path);
    event->SetParameter(PARAM_VALUE, value);
    Publish(std::move(event));
}

void EventSubscriptionService::ForwardEvent(Message& event)
{
    std::set<ConnectionId> served;
    std::vector<ConnectionId> targets = subscriptions.GetSubscribers(event.GetParameter(PARAM_PATH));
    targets.insert(targets.end(), subscriptions.AllEvents().begin(), subscriptions.AllEvents().end());
    for (const ConnectionId& id : targets) {
        if (served.count(id))
            continue;
        const auto record = subscriptions.Subscribers().find(id);
        if (record == subscriptions.Subscribers().end())
            continue;
        const std::shared_ptr<TcpSocket> connection = id.Lock();
        if (!connection)
            continue;
        served.insert(id);
        event.SetMessageForwardInfo(record->second.header);
        driver->BuildAndSendMessage(connection.get(), event, true);
    }
}

void EventSubscriptionService::SendSubscribeEvent(TcpSocket* connection, MessageForwardInfo& header, const char* path)
{
    SubscribeEvent request;
    request.SetParameter(PARAM_PATH, path);
    request.SetMessageForwardInfo(header);
    if (driver && connection)
        driver->BuildAndSendMessage(connection, request, true);
}

void EventSubscriptionService::SendUnsubscribeEvent(TcpSocket* connection, MessageForwardInfo& header, const char* path)
{
    UnsubscribeEvent request;
    request.SetParameter(PARAM_PATH, path);
    request.SetMessageForwardInfo(header);
    if (driver && connection)
        driver->BuildAndSendMessage(connection, request, true);
}

} // namespace Quenta
