#pragma once

#include "clientmanager.h"

#include <memory>
#include <string>

namespace handler_utils {

// Registers the client of this connection with a push publisher once. False only for an empty
// connection id or a handler not yet initialised; a connection the client manager no longer knows
// registers nothing and still counts as done.
template <class Publisher>
bool AddObserver(Publisher* publisher, ClientManager* clients, const std::string& connectionId)
{
    if (connectionId.empty() || !publisher)
        return false;
    if (publisher->GetObserver(connectionId))
        return true;
    if (std::shared_ptr<Client> client = clients->GetClient(connectionId))
        publisher->RegisterObserver(connectionId, std::move(client));
    return true;
}

} // namespace handler_utils
