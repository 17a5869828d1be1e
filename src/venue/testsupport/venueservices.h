#pragma once
// Every venue service the abstract layer calls, as the program installs them at start-up, with
// the device capability tables a test or benchmark brings.

#include "eq/eqbandallocationservice.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "wiredservices.h"

namespace VenueServicesTest {

inline AbstractLayerServices AllVenueServices(IDeviceCapabilities* capabilities)
{
    InstallWiredServices();
    AbstractLayerServices services;
    services.modelSlot = &ControlApiServer::GetInstance().GetModelInterface();
    services.deviceCapabilities = capabilities;
    services.capabilityLibrary = &CapabilityLibraryService::GetInstance();
    services.deviceModelExecutor = &DeviceModelExecutor::GetInstance();
    services.contributionGroups = &ContributionGroupService::GetInstance();
    services.eqBands = &EQBandAllocationService::GetInstance();
    services.groupRelationBuilder = &GroupRelationBuilder::GetInstance();
    services.groupRelationService = &GroupRelationService::GetInstance();
    return services;
}

} // namespace VenueServicesTest
