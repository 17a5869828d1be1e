#pragma once

#include "controlapi/messagehandler.h"

#include <QJsonObject>
#include <QString>

#include <string>

class ClientManager;
class EQActionGroupManager;
class EQCopyPasteService;
class EQSystemCoordinator;

// The EQ words of "VENUE_STRUCTURE": band allocation through the EQ coordinator, copy, paste and
// reset of band values through the copy-paste service, and the "EQ_STRUCTURE" subscriptions
// through the manager's publishers. Owned by the structure handler; the message-processing thread
// only, one call at a time.
class StructureEQCommands {
public:
    StructureEQCommands(EQSystemCoordinator& eq, EQCopyPasteService& copyPaste) : eq(eq), copyPaste(copyPaste) {}

    // The manager may be null while the controller waits for a neighbour; the band words work
    // without it, the subscriptions answer 500.
    void SetManager(EQActionGroupManager* manager) { eqManager = manager; }
    // The server's connections, which a subscription registers with its publisher; without them
    // the subscriptions answer 500.
    void SetClients(const ClientManager* connections) { clients = connections; }
    // `command` is the request's word; a word that is not an EQ word does nothing.
    void Run(const QString& command, HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    // The connection's subscriptions end.
    void ClientDisconnected(const std::string& connectionId);
    // Every publisher goes.
    void Reset();

private:
    void Subscribe(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    void Unsubscribe(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);

    EQSystemCoordinator& eq;
    EQCopyPasteService& copyPaste;
    EQActionGroupManager* eqManager = nullptr;
    const ClientManager* clients = nullptr;
};
