#pragma once

#include "devicelogs/quentadriverevents.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Veyra {

// The bridge's status events (connection, match, online) and the changes that wait to be raised.
// The bridge owns it. A change is raised by the thread that made it, when that thread's outermost
// Scope ends: its owner holds no lock by then, so handlers may call back in or wait for a thread
// that does.
// Threads: any thread. What waits is kept per thread (thread-local), so it needs no lock; the
// events are raised on the thread whose Scope ends.
class BridgeStatusEvents {
public:
    enum class Kind { Connection, Match, Online };
    using OnlineEvent = Event<quentaDriverEvents, OnlineStatusChangedEventArgs>;
    using ConnectionEvent = Event<quentaDriverEvents, ConnectionStatusChangedEventArgs>;
    using MatchEvent = Event<quentaDriverEvents, MatchStatusChangedEventArgs>;

    // The events name `sender` as the one that raised them.
    explicit BridgeStatusEvents(quentaDriverEvents& sender) : sender(sender) {}
    BridgeStatusEvents(const BridgeStatusEvents&) = delete;
    BridgeStatusEvents& operator=(const BridgeStatusEvents&) = delete;

    // A call on this thread: the changes queued during it are raised when the outermost one ends.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Waits for this thread's outermost Scope; without one, for this thread's next Scope.
    void Queue(Kind kind, const std::string& guid, bool state);

    OnlineEvent& Online() { return *onlineEvent; }
    ConnectionEvent& Connection() { return *connectionEvent; }
    MatchEvent& Match() { return *matchEvent; }

private:
    struct Pending {
        Kind kind = Kind::Connection;
        std::string guid;
        bool state = false;
    };
    // This thread's changes, in order, with the events object each belongs to.
    static std::vector<std::pair<BridgeStatusEvents*, Pending>>& threadPending();
    void raise(const Pending& change);

    quentaDriverEvents& sender;
    const std::shared_ptr<OnlineEvent> onlineEvent = OnlineEvent::Create();
    const std::shared_ptr<ConnectionEvent> connectionEvent = ConnectionEvent::Create();
    const std::shared_ptr<MatchEvent> matchEvent = MatchEvent::Create();
};

} // namespace Veyra
