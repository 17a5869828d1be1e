#pragma once

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/messagehandler.h"
#include "topichandlers/structurechecks.h"
#include "topichandlers/structureedits.h"
#include "topichandlers/structureeqcommands.h"
#include "topichandlers/structurerequests.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class ControlApiServer;
class EQActionGroupManager;
class EQCopyPasteService;
class EQSystemCoordinator;
class GroupRelationService;
class VenueAbstractLayer;
class VenueStructureCoordinator;
struct SpeakerData;

// The handler of the topic "VENUE_STRUCTURE": the page asks whether a structure edit is allowed
// (StructureChecks), makes it through the structure coordinator (StructureEdits) and drives the EQ
// bands (StructureEQCommands); the handler reads the word and hands the request to the part that
// owns it. Keeps no venue state. One per process (GetInstance). Threads: the message-processing
// thread only, one call at a time.
class VenueStructureHandler : public MessageHandler {
public:
    static VenueStructureHandler& GetInstance();

    // What the three parts work over, handed in by the start-up.
    struct Venue {
        GroupRelationService& relations;
        VenueAbstractLayer& layer;
        VenueStructureCoordinator& coordinator;
        EQSystemCoordinator& eqSystem;
        EQCopyPasteService& eqCopies;
    };

    // Once, at start-up, after the EQ system coordinator: registers under "VENUE_STRUCTURE" with
    // the server, whose connections the EQ structure pushes go to, over the venue it is handed
    // (the first call's venue stays). The manager (the EQ structure publishers) may be null while
    // the controller waits for a neighbour; the band words work without it.
    void Initialize(ControlApiServer& server, const Venue& venue, EQActionGroupManager* manager);

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    std::vector<std::string> CommandNames() const override { return handler_utils::CommandNamesOf(commands); }
    void Reset() override;

    // The parsable speakers of data "speakers", in request order; the others are logged.
    static std::vector<SpeakerData> GetSpeakerList(const QJsonObject& data);

    // The most entries a list of one request may hold; far above any real venue.
    static constexpr int MaxListEntries = StructureRequests::MaxListEntries;

private:
    VenueStructureHandler();

    QHash<QString, int> commands;
    // Made by Initialize; until then every word is answered 503.
    std::optional<StructureChecks> checks;
    std::optional<StructureEdits> edits;
    std::optional<StructureEQCommands> eq;
    bool registered = false;
};
