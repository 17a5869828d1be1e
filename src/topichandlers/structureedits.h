#pragma once

#include "controlapi/messagehandler.h"

#include <QJsonObject>

#include <functional>
#include <utility>

class IModelInterface;
class VenueAbstractLayer;
class VenueStructureCoordinator;

// The edit words of "VENUE_STRUCTURE": system groups, positions, speakers, symmetry, orientation and
// user groups made, changed or removed through the structure coordinator. Each request is read and
// bounded whole, and an edit that makes speakers is held against the one cap on simulated devices,
// before anything is made; the reply says what was refused or done only in part. Owned by the
// structure handler; the message-processing thread, no state between requests.
class StructureEdits {
public:
    // `model` answers the model client of the moment (whose devices the cap counts), or null; the
    // layer is read for the speakers an edit would make.
    StructureEdits(VenueStructureCoordinator& coordinator, VenueAbstractLayer& layer,
                   std::function<IModelInterface*()> model)
        : coordinator(coordinator),
          layer(layer),
          currentModel(std::move(model))
    {}

    // `command` is one of StructureRequests' edit words; any other does nothing.
    void Run(int command, HandlerResponse& response, const QJsonObject& data);

private:
    VenueStructureCoordinator& coordinator;
    VenueAbstractLayer& layer;
    std::function<IModelInterface*()> currentModel;
};
