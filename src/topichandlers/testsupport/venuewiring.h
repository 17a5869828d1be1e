#pragma once
// The venue's services wired as start-up wires them, for the full-stack tests and the benches
// alike: every venue service over the amplifier tables, the band copies of following positions,
// the action-group controller with its EQ manager, the EQ system, and the structure handler over
// them. The venue model and the devices' files are the caller's. No test framework here.

#include "topichandlers/venuestructurehandler.h"

#include "actiongroups/actiongroupexecutor.h"
#include "actiongroups/controller/actiongroupcontroller.h"
#include "actiongroups/controller/actiongroupstartup.h"
#include "eq/eqactiongroupmanager.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqcopypasteservice.h"
#include "eq/eqsystemcoordinator.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venuestructure/GroupRelations/groupregistry.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parameterservice.h"
#include "venue_testsupport/amptables.h"
#include "venue_testsupport/venueservices.h"

namespace VenueWiring {

// The venue the structure handler works over, as start-up hands it.
inline VenueStructureHandler::Venue StructureVenue()
{
    return {GroupRelationService::GetInstance(), VenueAbstractLayer::GetInstance(),
            VenueStructureCoordinator::GetInstance(), EQSystemCoordinator::GetInstance(),
            EQCopyPasteService::GetInstance()};
}

// The program's action-group controller with its EQ manager, and the EQ coordinator over it; false
// when either could not be made. The registry keeps the controller's observers for the life of the
// process: one controller serves every venue the process wires.
inline bool StartActionGroupsAndEQ()
{
    ActionGroupNeighbours neighbours;
    neighbours.executor = &ActionGroupExecutor::GetInstance();
    neighbours.registry = &GroupRegistry::GetInstance();
    neighbours.makeEQManager =
        EQActionGroupManagerMaker(EQBandAllocationService::GetInstance(), ActionGroupExecutor::GetInstance());
    InstallActionGroupNeighbours(neighbours);
    if (!StartActionGroupController(CapabilityLibraryService::GetInstance(), ParameterService::GetInstance(),
                                    ContributionGroupService::GetInstance()))
        return false;
    EQSystemCoordinator& eq = EQSystemCoordinator::GetInstance();
    eq.Initialize(ActionGroupController::GetInstance());
    return eq.GetEQActionGroupManager() != nullptr;
}

// Every venue service over `tables`, the band copies of following positions, the action groups
// and the EQ system (StartActionGroupsAndEQ), and the structure handler over them.
inline bool WireServices(VenueServicesTest::AmpTables& tables)
{
    VenueAbstractLayer::GetInstance().SetServices(VenueServicesTest::AllVenueServices(&tables));
    // Following positions take their band structure from the allocation, as at start-up.
    InstallEQBandCopies(EQBandAllocationService::GetInstance(), GroupRelationService::GetInstance());
    ContributionGroupService::GetInstance().InitializeFromVenue();
    EQBandAllocationService::GetInstance().ClearAllState();
    if (!StartActionGroupsAndEQ())
        return false;
    EQSystemCoordinator& eq = EQSystemCoordinator::GetInstance();
    GroupRelationBuilder::GetInstance().SetEQStateSync(&eq);
    VenueStructureCoordinator::GetInstance().SetEQVenueReload(&eq);
    VenueStructureHandler::GetInstance().Initialize(ControlApiServer::GetInstance(), StructureVenue(),
                                                    eq.GetEQActionGroupManager());
    return true;
}

// Undoes WireServices for the next venue of the process: no relation, circuit, EQ action group or
// band allocation is left, and the services are let go; the controller stays.
inline void UnwireServices()
{
    VenueAbstractLayer::GetInstance().Shutdown();
    GroupRelationBuilder::GetInstance().RebuildAllRelations();
    ContributionGroupService::GetInstance().InitializeFromVenue();
    if (EQActionGroupManager* manager = EQSystemCoordinator::GetInstance().GetEQActionGroupManager())
        manager->CleanupAll();
    EQBandAllocationService::GetInstance().ClearAllState();
    VenueAbstractLayer::GetInstance().SetServices(AbstractLayerServices());
    GroupRelationService::GetInstance().SetBandCopies(nullptr);
}

} // namespace VenueWiring
