#pragma once

#include "messagehandler.h"

#include <QJsonObject>

#include <string>

class ClientManager;

// The request dispatcher: checks the envelope, routes to the topic's handler and builds the reply.
// One per WebSocket server object, shared by its clients; called only on the message-processing
// thread. Its topic map is a copy taken at construction and read-only afterwards.
class NimbrelController {
public:
    NimbrelController(const ClientManager& clientManager, HandlerMap handlers);

    // Fills reply for request, which arrived on arrivingConnectionId; true when reply is to be sent.
    // Never throws: every failure becomes a 400 reply.
    bool HandlePost(QJsonObject& reply, const QJsonObject& request, const std::string& arrivingConnectionId);
    // The reply envelope of a request: its "data" and "status", and the request's connection id,
    // topic and command id. Also for a reply a handler sends later.
    static QJsonObject Envelope(const MessageInfo& info, const HandlerResponse& response);
    // Calls the handler of info.topic; throws MessageResponseException when there is none.
    bool RouteToHandler(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);

private:
    const ClientManager& _clientManager;
    const HandlerMap _handlers;
};
