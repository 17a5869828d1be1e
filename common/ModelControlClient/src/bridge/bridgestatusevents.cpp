#include "bridge/bridgestatusevents.h"

#include "clientlog/clientlog.h"

#include <exception>

namespace Veyra {

namespace {

// How deep this thread is in scopes.
thread_local int scopeDepth = 0;

} // namespace

std::vector<std::pair<BridgeStatusEvents*, BridgeStatusEvents::Pending>>& BridgeStatusEvents::threadPending()
{
    thread_local std::vector<std::pair<BridgeStatusEvents*, Pending>> pending;
    return pending;
}

BridgeStatusEvents::Scope::Scope()
{
    ++scopeDepth;
}

BridgeStatusEvents::Scope::~Scope()
{
    if (--scopeDepth > 0)
        return;
    // A handler may call the bridge again (a new outermost scope that raises its own changes).
    while (!threadPending().empty()) {
        std::vector<std::pair<BridgeStatusEvents*, Pending>> pending;
        pending.swap(threadPending());
        for (const auto& [events, change] : pending)
            events->raise(change);
    }
}

void BridgeStatusEvents::Queue(Kind kind, const std::string& guid, bool state)
{
    threadPending().emplace_back(this, Pending{kind, guid, state});
}

void BridgeStatusEvents::raise(const Pending& change)
{
    // Raised at the end of a call, often from a destructor: a handler's exception stops at this
    // one event.
    try {
        switch (change.kind) {
        case Kind::Connection:
            connectionEvent->Raise(&sender, ConnectionStatusChangedEventArgs{change.guid, change.state});
            break;
        case Kind::Match:
            matchEvent->Raise(&sender, MatchStatusChangedEventArgs{change.guid, change.state});
            break;
        case Kind::Online:
            onlineEvent->Raise(&sender, OnlineStatusChangedEventArgs{change.guid, change.state});
            break;
        }
    } catch (const std::exception& error) {
        VCLIENT_ERROR("Status event of " + change.guid + " failed: " + error.what());
    }
}

} // namespace Veyra
