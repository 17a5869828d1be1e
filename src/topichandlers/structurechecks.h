#pragma once

#include "controlapi/messagehandler.h"

#include <QJsonObject>

class GroupRelationService;
class VenueAbstractLayer;

// The "CHECK_ALLOWED_TO_…" words of "VENUE_STRUCTURE": whether an edit the page is about to offer
// keeps every level in range and the groups' relations sound. Answers "allowed" (and, where a
// check says so, "symmetryRefactorRequired" or "reasons"); changes nothing. Owned by the structure
// handler; the message-processing thread, no state between requests.
class StructureChecks {
public:
    StructureChecks(GroupRelationService& relations, VenueAbstractLayer& layer) : relations(relations), layer(layer) {}

    // `command` is one of StructureRequests' check words; any other answers "allowed" true.
    void Run(int command, HandlerResponse& response, const QJsonObject& data) const;

private:
    GroupRelationService& relations;
    VenueAbstractLayer& layer;
};
