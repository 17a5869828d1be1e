#pragma once

#include "controlapi/messagehandler.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <string>
#include <vector>

class IEQActionGroupManager;
class VenueStructureCoordinator;
struct SpeakerData;

// The EQ page's words of "VENUE_STRUCTURE" (band allocation, copy, paste, reset, the EQ structure
// push). The EQ system implements it and is installed with SetEQCommands; until then those words
// answer 501.
class IVenueStructureEQCommands {
public:
    virtual ~IVenueStructureEQCommands() = default;
    // Fills the reply of one EQ word; "command" is already set and the status is 200.
    virtual void ProcessEQCommand(const QString& command, HandlerResponse& response, const MessageInfo& info,
                                  const QJsonObject& data) = 0;
    virtual void ClientDisconnected(const std::string& connectionId) = 0;
    virtual void Reset() = 0;
};

// The handler of the topic "VENUE_STRUCTURE": the page asks whether a structure edit is allowed,
// makes it through the structure coordinator and drives the EQ bands. Keeps no venue state. One
// per process (GetInstance). Threads: the message-processing thread only, one call at a time.
class VenueStructureHandler : public MessageHandler {
public:
    static VenueStructureHandler& GetInstance();

    // Once, at start-up, after the action-group controller: registers under "VENUE_STRUCTURE".
    // The manager may be null while the controller waits for a neighbour.
    void Initialize(IEQActionGroupManager* manager);
    // Not owned; null puts the EQ words back to 501.
    void SetEQCommands(IVenueStructureEQCommands* commands) { eqCommands = commands; }

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override;
    void ClientDisconnected(std::string connectionId) override;
    void Reset() override;

    // The parsable speakers of data "speakers", in request order; the others are logged.
    static std::vector<SpeakerData> GetSpeakerList(const QJsonObject& data);

    // The most entries a list of one request may hold; far above any real venue.
    static constexpr int MaxListEntries = 10000;

private:
    VenueStructureHandler();

    void RunCheck(int command, HandlerResponse& response, const QJsonObject& data);
    void RunEdit(int command, HandlerResponse& response, const QJsonObject& data);

    QHash<QString, int> commands;
    VenueStructureCoordinator& coordinator;
    IEQActionGroupManager* eqManager = nullptr;
    IVenueStructureEQCommands* eqCommands = nullptr;
    bool registered = false;
};
