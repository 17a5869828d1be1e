#pragma once

#include "messagehandler.h"

class ClientManager;

// The reply to a request whose handler answers after its ProcessMessage returned false (it waits
// for a device's answer): the same envelope the dispatcher would have sent, sent to the requesting
// connection once the work has ended. A plain value; the client manager outlives it.
// Threads: Send on the message-processing thread.
class DeferredReply {
public:
    DeferredReply(const ClientManager& clients, MessageInfo info) : clients(&clients), info(std::move(info)) {}

    // False when the connection has gone meanwhile: nothing is sent.
    bool Send(const HandlerResponse& response) const;
    const MessageInfo& Info() const { return info; }

private:
    const ClientManager* clients;
    MessageInfo info;
};
