#pragma once

#include "devicelogstore/logstore/event.h"

#include <string>

namespace Veyra {

// The arguments of the bridge's status events: the network device's GUID and the new state.
struct MatchStatusChangedEventArgs {
    std::string guid;
    bool matched = false;
};
struct ConnectionStatusChangedEventArgs {
    std::string guid;
    bool connected = false;
};
struct OnlineStatusChangedEventArgs {
    std::string guid;
    bool online = false;
};

// The protocol bridge's status events of matched devices. The bridge owns the events; subscribers
// run on the raising thread.
class quentaDriverEvents {
public:
    virtual ~quentaDriverEvents() = default;
    virtual Event<quentaDriverEvents, OnlineStatusChangedEventArgs>& GetOnlineStatusEvent() = 0;
    virtual Event<quentaDriverEvents, ConnectionStatusChangedEventArgs>& GetConnectionStatusEvent() = 0;
    virtual Event<quentaDriverEvents, MatchStatusChangedEventArgs>& GetMatchStatusEvent() = 0;
};

} // namespace Veyra
