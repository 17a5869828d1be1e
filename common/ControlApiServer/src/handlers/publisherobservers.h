#pragma once

#include "clientmanager.h"

#include <exception>
#include <memory>
#include <stdexcept>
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

// Subscribes a push publisher to the model once: `install` is handed the publisher and says
// whether the model took the subscription, which `installed` then keeps. A handler not yet
// initialised, or a model that throws, leaves `installed` as it was and is told to `failed`.
template <class Publisher, class Install, class Failed>
bool InstallPublisher(Publisher* publisher, bool& installed, Install&& install, Failed&& failed)
{
    try {
        if (!publisher)
            throw std::runtime_error("the handler is not initialised");
        installed = install(*publisher);
    } catch (const std::exception& exception) {
        failed(exception);
    }
    return installed;
}

} // namespace handler_utils
