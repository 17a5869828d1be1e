/*
 * Queues added and removed callbacks while deliveries run and applies them when the scope depth
 * falls back to zero, so that the iterators of a running delivery stay valid. add and remove open
 * a scope themselves, which makes them take effect at once outside a delivery. The cached ranges
 * point into the registrations, so changes to that set are followed by resetRanges.
 */
#include "objects/callbackregistry.h"

#include "objects/objectcallback.h"

#include <algorithm>
#include <utility>

namespace Veyra {

// Parameter ids count for kind 1 only: id 5 sorts before id 9 there, while kind-0 registrations
// compare equal whatever their ids. The multiset inserts an equal one after those already present,
// which keeps the order of registration.
bool CallbackRegistry::RegistrationOrder::operator()(const Registration& a, const Registration& b) const
{
    if (a.kind != b.kind)
        return a.kind < b.kind;
    return a.kind == 1 && a.parameterId < b.parameterId;
}

CallbackRegistry::CallbackRegistry(StateChanged stateChanged) : stateChanged(std::move(stateChanged))
{
    resetRanges();
}

bool CallbackRegistry::isEnabled(const ObjectCallback* callback)
{
    return callback->isEnabled();
}

void CallbackRegistry::add(ObjectCallback* callback)
{
    inScope([&] { pendingAdds.push_back(Registration{callback, callback->getKind(), callback->getParameterId()}); });
}

void CallbackRegistry::remove(ObjectCallback* callback)
{
    // The nulled pointer is not part of the sort order, so it can be changed inside the set
    // without moving the entry. Nulling the queued adds too means that a callback added and then
    // removed within one delivery does not become live.
    inScope([&] {
        for (const Registration& registration : registrations)
            if (registration.callback == callback)
                registration.callback = nullptr;
        for (Registration& pending : pendingAdds)
            if (pending.callback == callback)
                pending.callback = nullptr;
        pendingRemoves.push_back(callback);
    });
}

void CallbackRegistry::endNotification()
{
    // An unmatched call is ignored here; the unsigned depth would otherwise wrap around.
    if (depth == 0)
        return;
    if (--depth > 0)
        return;
    bool changed = false;
    if (!pendingAdds.empty()) {
        // Taken out first: an announcement may register further callbacks.
        std::vector<Registration> adds;
        adds.swap(pendingAdds);
        changed = true;
        for (const Registration& add : adds) {
            if (!add.callback)
                continue;
            registrations.insert(add);
            // Refreshed before the announcement, so that a delivery started from it already
            // reaches the new callback.
            resetRanges();
            stateChanged(add.callback, add.callback->isEnabled());
        }
    }
    if (!pendingRemoves.empty()) {
        std::vector<ObjectCallback*> removes;
        removes.swap(pendingRemoves);
        changed = true;
        for (auto it = registrations.begin(); it != registrations.end();)
            it = it->callback ? std::next(it) : registrations.erase(it);
        resetRanges();
        for (ObjectCallback* removed : removes) {
            const auto found = std::find_if(registrations.begin(), registrations.end(),
                                            [&](const Registration& r) { return r.callback == removed; });
            if (found == registrations.end())
                continue;
            registrations.erase(found);
            resetRanges();
            stateChanged(removed, removed->isEnabled());
        }
    }
    if (changed)
        resetRanges();
}

void CallbackRegistry::resetRanges()
{
    // The probe's parameter id does not matter, as kind-0 entries all compare equal. End iterators
    // mark the parameter cache as empty.
    const auto kindZero = registrations.equal_range(Registration{nullptr, 0, 0});
    kindZeroFirst = kindZero.first;
    kindZeroEnd = kindZero.second;
    parameterFirst = registrations.end();
    parameterEnd = registrations.end();
}

std::pair<CallbackRegistry::Registrations::iterator, CallbackRegistry::Registrations::iterator>
CallbackRegistry::parameterRange(std::uint32_t parameterId)
{
    if (parameterFirst != registrations.end() && parameterFirst->parameterId == parameterId)
        return {parameterFirst, parameterEnd};
    const auto range = registrations.equal_range(Registration{nullptr, 1, parameterId});
    // An empty range is not cached, because its iterators may stand at another id. With ids 5 and
    // 9 registered, a request for 7 yields twice the position of 9; cached, that pair would answer
    // a later request for 9 with nothing.
    if (range.first != range.second) {
        parameterFirst = range.first;
        parameterEnd = range.second;
    }
    return range;
}

std::size_t CallbackRegistry::liveCount() const
{
    return static_cast<std::size_t>(
        std::count_if(registrations.begin(), registrations.end(), [](const Registration& r) { return r.callback; }));
}

// Makes no announcements and deletes nothing; the returned callbacks are the caller's to deal
// with.
std::vector<ObjectCallback*> CallbackRegistry::takeAll()
{
    Registrations remaining;
    remaining.swap(registrations);
    pendingAdds.clear();
    pendingRemoves.clear();
    resetRanges();
    std::vector<ObjectCallback*> live;
    for (const Registration& registration : remaining)
        if (registration.callback)
            live.push_back(registration.callback);
    return live;
}

} // namespace Veyra
