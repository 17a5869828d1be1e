#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

class EQActionGroupManager;
class VenueStructureCoordinator;
struct SpeakerData;

// The handler of the topic "VENUE_STRUCTURE": the page asks whether a structure edit is allowed,
// makes it through the structure coordinator and drives the EQ bands. Keeps no venue state. One
// per process (GetInstance). Threads: the message-processing thread only, one call at a time.
class VenueStructureHandler : public MessageHandler {
public:
    static VenueStructureHandler& GetInstance();

    // Once, at start-up, after the EQ system coordinator: registers under "VENUE_STRUCTURE". The
    // manager (the EQ structure publishers) may be null while the controller waits for a
    // neighbour; the band words work without it.
    void Initialize(EQActionGroupManager* manager);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override;

    // The parsable speakers of data "speakers", in request order; the others are logged.
    static std::vector<SpeakerData> GetSpeakerList(const QJsonObject& data);

    // The most entries a list of one request may hold; far above any real venue.
    static constexpr int MaxListEntries = 10000;

private:
    VenueStructureHandler();

    void RunCheck(int command, HandlerResponse& response, const QJsonObject& data);
    void RunEdit(int command, HandlerResponse& response, const QJsonObject& data);
    // The EQ page's words: bands through the EQ coordinator, values through copy and paste, the
    // "EQ_STRUCTURE" subscriptions through the manager's publishers.
    void RunEQCommand(const QString& command, HandlerResponse& response, const MessageInfo& info,
                      const QJsonObject& data);
    void SubscribeToEQStructure(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);
    void UnsubscribeFromEQStructure(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data);

    QHash<QString, int> commands;
    VenueStructureCoordinator& coordinator;
    EQActionGroupManager* eqManager = nullptr;
    bool registered = false;
};
