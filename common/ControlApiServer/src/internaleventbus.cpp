/*
 * Keeps a list of receivers per event kind behind one mutex and calls them synchronously on the
 * publishing thread. The lists hold plain pointers and own nothing.
 */
#include "internaleventbus.h"

InternalEventBus& InternalEventBus::GetInstance()
{
    static InternalEventBus bus;
    return bus;
}

void InternalEventBus::Register(int kind, InternalEventHandler* handler)
{
    std::lock_guard<std::mutex> guard(lock);
    receivers[kind].push_back(handler);
}

void InternalEventBus::Unregister(InternalEventHandler* handler)
{
    std::lock_guard<std::mutex> guard(lock);
    // Searches every kind; a list left empty stays in the map and counts as 0.
    for (auto& [kind, list] : receivers)
        std::erase(list, handler);
}

int InternalEventBus::ReceiverCount(int kind)
{
    std::lock_guard<std::mutex> guard(lock);
    const auto found = receivers.find(kind);
    return found == receivers.end() ? 0 : static_cast<int>(found->second.size());
}

void InternalEventBus::Publish(const InternalEvent& event)
{
    // A copy, so a receiver may register others while it handles the event.
    std::vector<InternalEventHandler*> list;
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto found = receivers.find(event.GetType());
        if (found == receivers.end())
            return;
        list = found->second;
    }
    // The mutex is not recursive, so it must be free here for receivers that register, unregister
    // or publish themselves.
    for (InternalEventHandler* receiver : list)
        receiver->HandleEvent(event);
}
