#pragma once
// The venue of the test process, handed to a save supervisor as the program's start-up hands it.

#include "SaveLoadCoordinator/savesupervisor.h"

#include "venue/VenueDataModel/venuedatamodel.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/capabilities.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

inline SaveSupervisor::Venue ProcessVenue()
{
    return {VenueModelExecutor::GetInstance(), VenueDataModel::GetInstance(), VenueStructureCoordinator::GetInstance(),
            Capabilities::GetInstance()};
}
