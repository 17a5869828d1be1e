#pragma once
// The sender of the bridge's status events in tests: its events are those of its own
// BridgeStatusEvents.

#include "bridge/bridgestatusevents.h"

namespace BridgeTest {

class StatusSender : public Veyra::quentaDriverEvents {
public:
    Veyra::Event<Veyra::quentaDriverEvents, Veyra::OnlineStatusChangedEventArgs>& GetOnlineStatusEvent() override
    {
        return status.Online();
    }
    Veyra::Event<Veyra::quentaDriverEvents, Veyra::ConnectionStatusChangedEventArgs>&
    GetConnectionStatusEvent() override
    {
        return status.Connection();
    }
    Veyra::Event<Veyra::quentaDriverEvents, Veyra::MatchStatusChangedEventArgs>& GetMatchStatusEvent() override
    {
        return status.Match();
    }

    Veyra::BridgeStatusEvents status{*this};
};

} // namespace BridgeTest
