#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace Veyra {

class ObjectCallback;

// The callbacks registered with one object, kind 0 first, kind 1 by parameter id; adds and
// removes made while a delivery runs take effect when the outermost one ends. Owned by its
// object and, like it, confined to the thread of the object's tree (the model's); no lock.
class CallbackRegistry {
public:
    // Told of each registration that became live or left, with the callback's enabled flag.
    using StateChanged = std::function<void(ObjectCallback* callback, bool enabled)>;

    explicit CallbackRegistry(StateChanged stateChanged);
    CallbackRegistry(const CallbackRegistry&) = delete;
    CallbackRegistry& operator=(const CallbackRegistry&) = delete;

    // Reads the callback's kind and parameter id now; it becomes live when the outermost
    // delivery ends (at once outside one).
    void add(ObjectCallback* callback);
    // The registration is dead at once (skipped by a running delivery) and leaves when the
    // outermost delivery ends.
    void remove(ObjectCallback* callback);
    // Runs deliver inside a delivery scope, closing it on every exit.
    template <class Deliver>
    void inScope(Deliver&& deliver);
    // Closes a delivery scope; the outermost one applies pending adds and removes.
    void endNotification();
    // Calls f for every live, enabled registration in order, inside a delivery scope.
    template <class F>
    void deliverToAll(F&& f);
    // Calls f for the kind-0 registrations and, when own, for the kind-1 ones of the id.
    template <class F>
    void deliverParameterChange(bool own, std::uint32_t parameterId, F&& f);
    void resetRanges();
    // Live registrations (pending ones not yet counted).
    std::size_t liveCount() const;
    // Empties the registry, pending changes too; returns the callbacks that were live.
    std::vector<ObjectCallback*> takeAll();

private:
    // One registration of a callback: null callback once removed (a dead registration).
    struct Registration {
        mutable ObjectCallback* callback = nullptr;
        std::uint32_t kind = 0;
        std::uint32_t parameterId = 0;
    };
    // Kind first; kind-1 registrations by parameter id; equal ones keep their order.
    struct RegistrationOrder {
        bool operator()(const Registration& a, const Registration& b) const;
    };
    using Registrations = std::multiset<Registration, RegistrationOrder>;

    template <class F>
    void forEach(Registrations::iterator first, Registrations::iterator last, F&& f);
    static bool isEnabled(const ObjectCallback* callback);
    // The kind-1 range of the id, through the cache of the last one found.
    std::pair<Registrations::iterator, Registrations::iterator> parameterRange(std::uint32_t parameterId);

    StateChanged stateChanged;
    Registrations registrations;
    Registrations::iterator kindZeroFirst;
    Registrations::iterator kindZeroEnd;
    Registrations::iterator parameterFirst;
    Registrations::iterator parameterEnd;
    std::uint32_t depth = 0;
    std::vector<Registration> pendingAdds;
    std::vector<ObjectCallback*> pendingRemoves;
};

template <class Deliver>
void CallbackRegistry::inScope(Deliver&& deliver)
{
    ++depth;
    try {
        deliver();
    } catch (...) {
        try {
            endNotification();
        } catch (...) {
            // The first failure is the one the caller hears of.
        }
        throw;
    }
    endNotification();
}

template <class F>
void CallbackRegistry::forEach(Registrations::iterator first, Registrations::iterator last, F&& f)
{
    for (auto it = first; it != last; ++it) {
        // Read afresh for every registration: an earlier callback may have removed this one.
        ObjectCallback* callback = it->callback;
        if (callback && isEnabled(callback))
            f(callback);
    }
}

template <class F>
void CallbackRegistry::deliverToAll(F&& f)
{
    inScope([&] { forEach(registrations.begin(), registrations.end(), f); });
}

template <class F>
void CallbackRegistry::deliverParameterChange(bool own, std::uint32_t parameterId, F&& f)
{
    inScope([&] {
        forEach(kindZeroFirst, kindZeroEnd, f);
        if (!own)
            return;
        const auto [first, last] = parameterRange(parameterId);
        forEach(first, last, f);
    });
}

} // namespace Veyra
