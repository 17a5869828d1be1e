#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"

#include <QHash>
#include <QString>

// The handler of the topic "SYNC": one command, SYNC_NOP, which changes nothing and answers
// "Sync NOP reached". One per process (GetInstance); message-processing thread.
class ControlApiServer;

class SyncHandler : public MessageHandler {
public:
    static SyncHandler& GetInstance();

    // Once, at start-up: registers under "SYNC" with the server.
    void Initialize(ControlApiServer& server);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string) override {}
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override {}

private:
    SyncHandler();
    QHash<QString, int> commands;
    bool registered = false;
};
