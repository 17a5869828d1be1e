#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Veyra {

// Holds the release action of one event subscription; releasing runs it once. Movable only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> release) : release(std::move(release)) {}
    Subscription(Subscription&& other) noexcept : release(std::exchange(other.release, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            Unsubscribe();
            release = std::exchange(other.release, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Unsubscribe(); }

    void Unsubscribe()
    {
        if (auto action = std::exchange(release, nullptr))
            action();
    }
    explicit operator bool() const { return static_cast<bool>(release); }

private:
    std::function<void()> release;
};

// A list of handlers raised with (sender, arguments), in subscription order. Held through a shared
// pointer so that a subscription outliving it does nothing when released. Any thread; handlers run
// on the raising thread without the event's lock, so a handler may subscribe or unsubscribe (the
// change applies from the next raise). An empty handler is skipped rather than thrown on.
template <class TSender, class TArgs>
class Event : public std::enable_shared_from_this<Event<TSender, TArgs>> {
public:
    using Handler = std::function<void(TSender*, const TArgs&)>;

    static std::shared_ptr<Event> Create() { return std::shared_ptr<Event>(new Event()); }

    Subscription Do(Handler handler)
    {
        std::lock_guard<std::mutex> guard(lock);
        const uint64_t id = nextId++;
        handlers.emplace_back(id, std::move(handler));
        std::weak_ptr<Event> weak = this->weak_from_this();
        return Subscription([weak, id] {
            if (auto event = weak.lock())
                event->Remove(id);
        });
    }

    void Raise(TSender* sender, const TArgs& args)
    {
        std::vector<std::pair<uint64_t, Handler>> copy;
        {
            std::lock_guard<std::mutex> guard(lock);
            copy = handlers;
        }
        for (auto& [id, handler] : copy) {
            if (handler)
                handler(sender, args);
        }
    }

private:
    Event() = default;
    void Remove(uint64_t id)
    {
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = handlers.begin(); it != handlers.end(); ++it) {
            if (it->first == id) {
                handlers.erase(it);
                return;
            }
        }
    }

    std::mutex lock;
    uint64_t nextId = 0;
    std::vector<std::pair<uint64_t, Handler>> handlers;
};

} // namespace Veyra
