#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"

#include <QString>

#include <map>

class VenueModelExecutor;

// The handler of the topic "VENUE": the page inserts and removes entries of the venue's maps by
// the map's path and the entry's name, through the venue model executor. Only an unknown command
// is answered; an insertion or removal, done or refused, sends nothing. Created once at start-up
// over the executor it is handed and kept by the application; its command table is fixed at
// construction.
// Threads: called on the message-processing thread only; no mutable state.
class VenueModelHandler : public MessageHandler {
public:
    enum Command { VDM_INSERT_ENTRIES = 0, VDM_REMOVE_ENTRIES = 1 };

    explicit VenueModelHandler(VenueModelExecutor& executor);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override;

private:
    VenueModelExecutor& executor;
    const std::map<QString, Command> commands;
};
