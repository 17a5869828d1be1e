#pragma once
// The services a test's own EQ parts work through: the process's, as the wiring hands them to
// the band allocation.

#include "eqservices.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venuestructure/GroupRelations/groupregistry.h"

#include "controlapi/parameters/parameterservice.h"

namespace EQTest {

inline EQServices ProcessServices()
{
    return {VenueAbstractLayer::GetInstance(), ParameterService::GetInstance(), GroupRegistry::GetInstance(),
            CapabilityLibraryService::GetInstance()};
}

} // namespace EQTest
