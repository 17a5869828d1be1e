/*
 * Answers the topic "SYNC": Initialize registers the single instance with the server, and
 * ProcessMessage echoes the command behind "AT_", then replies 200 if `commands` holds it and 400
 * otherwise.
 */
#include "synchandler.h"

#include "controlapi/controlapiserver.h"

SyncHandler& SyncHandler::GetInstance()
{
    static SyncHandler handler;
    return handler;
}

SyncHandler::SyncHandler() : commands{{QStringLiteral("SYNC_NOP"), 0}} {}

void SyncHandler::Initialize(ControlApiServer& server)
{
    // A repeated call returns here, so the handler is registered once.
    if (registered)
        return;
    registered = true;
    server.RegisterHandler("SYNC", this);
}

bool SyncHandler::ProcessMessage(HandlerResponse& response, MessageInfo, QJsonObject data)
{
    const QString command = data.value("command").toString();
    response.response.insert("command", "AT_" + command);
    if (!commands.contains(command)) {
        response.status = 400;
        response.response.insert("message", "Error: Invalid command " + command);
        return true;
    }
    response.status = 200;
    response.response.insert("message", "Sync NOP reached");
    return true;
}
