#include "venuestructurehandler.h"

#include "venuestructure/Structure/venuejsonutil.h"

#include "controlapi/controlapiserver.h"
#include "logging/HLogger.h"

using namespace StructureRequests;

VenueStructureHandler& VenueStructureHandler::GetInstance()
{
    static VenueStructureHandler handler;
    return handler;
}

VenueStructureHandler::VenueStructureHandler()
{
    int number = 0;
    for (const char* word : Words)
        commands.insert(QString::fromLatin1(word), number++);
}

void VenueStructureHandler::Initialize(ControlApiServer& server, const Venue& venue, EQActionGroupManager* manager)
{
    TAVRIN_LOG(Debug, "VenueStructureHandler::Initialize", "VenueStructureHandler: Initialize");
    // The process has one venue: the parts are made over it once, so that a later call (a new
    // manager) never replaces a part under a request; it changes the clients and the manager only.
    if (!checks) {
        checks.emplace(venue.relations, venue.layer);
        edits.emplace(venue.coordinator, venue.layer, [this] { return RegisteredModel(); });
        eq.emplace(venue.eqSystem, venue.eqCopies);
    }
    if (!registered) {
        registered = true;
        server.RegisterHandler("VENUE_STRUCTURE", this);
    }
    eq->SetClients(&server.GetClientManager());
    eq->SetManager(manager);
    TAVRIN_LOG(Debug, "VenueStructureHandler::Initialize",
               "VenueStructureHandler: Initialized with EQActionGroupManager reference");
}

std::vector<SpeakerData> VenueStructureHandler::GetSpeakerList(const QJsonObject& data)
{
    return SpeakerList(data);
}

bool VenueStructureHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    const QString command = VenueJsonUtil::ReadString(data, "command");
    response.response.insert("command", "AT_" + command);
    const auto found = commands.constFind(command);
    if (found == commands.constEnd()) {
        response.status = 400;
        response.response.insert("message", "Error: Invalid command");
        return true;
    }
    if (!checks || !edits || !eq) {
        response.status = 503;
        response.response.insert("message", "Error: The venue structure is not ready");
        return true;
    }
    response.status = 200;
    const int number = found.value();
    switch (number) {
    case CheckCreateSysGroup:
    case CheckChangePositionCount:
    case CheckDeletePositions:
    case CheckChangeSymmetry:
    case CheckChangeOrientation:
    case CheckChangeSpeakerCount:
    case CheckReplaceSectionSpeakers:
    case CheckAddCircuitToUserGroup:
    case CheckRemoveCircuitFromUserGroup:
    case CheckDeleteUserGroup:
        checks->Run(number, response, data);
        break;
    case CheckAddSpeakers:
    case GetEQBandAvailability:
        break;
    default:
        if (number >= FirstEQCommand && number < GetEQBandAvailability)
            eq->Run(command, response, info, data);
        else
            edits->Run(number, response, data);
        break;
    }
    return true;
}

void VenueStructureHandler::ClientDisconnected(std::string connectionId)
{
    if (eq)
        eq->ClientDisconnected(connectionId);
}

void VenueStructureHandler::Reset()
{
    if (eq)
        eq->Reset();
}
