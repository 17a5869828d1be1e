#pragma once
// The venue services the program's start-up wiring builds over the control API server's model
// slot (BackendServices::BuildVenueServices), built and installed once in a test or benchmark
// process the same way, so that what asks for them by GetInstance finds them: fixtures install them
// ahead of their members, and whatever asks first in a process that links this runs the same
// wiring. A case that wants a service of its own builds one over its own collaborators.

#include "actiongroups/actiongroupexecutor.h"
#include "eq/eqbandallocationservice.h"
#include "eq/eqcopypasteservice.h"
#include "eq/eqsystemcoordinator.h"
#include "eq/eqvdmsaveservice.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venue/VenueLogic/wiredinstance.h"
#include "venuestructure/GroupRelations/groupregistry.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"
#include "venuestructure/Structure/veyrasyncservice.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include <memory>

namespace VenueServicesTest {

inline void InstallWiredServices()
{
    static const bool installed = [] {
        std::unique_ptr<IModelInterface>& modelSlot = ControlApiServer::GetInstance().GetModelInterface();
        static VenueAbstractLayer layer(VenueModelExecutor::GetInstance());
        VenueAbstractLayer::Install(layer);
        static DeviceModelExecutor deviceModel(modelSlot);
        DeviceModelExecutor::Install(deviceModel);
        static ActionGroupExecutor* const actionGroups = new ActionGroupExecutor(
            modelSlot, ParameterSubscriptionEngine::GetInstance(), InternalEventBus::GetInstance());
        ActionGroupExecutor::Install(*actionGroups);
        static VeyraSyncService veyraSync(modelSlot);
        VeyraSyncService::Install(veyraSync);
        static ContributionGroupService contributionGroups(ParameterService::GetInstance(),
                                                           CapabilityLibraryService::GetInstance(),
                                                           VenueAbstractLayer::GetInstance());
        ContributionGroupService::Install(contributionGroups);
        static GroupRelationService groupRelations(
            modelSlot, ParameterService::GetInstance(), CapabilityLibraryService::GetInstance(), contributionGroups,
            VenueAbstractLayer::GetInstance(), VenueModelExecutor::GetInstance(), deviceModel);
        GroupRelationService::Install(groupRelations);
        static GroupRelationBuilder relationBuilder(GroupRegistry::GetInstance(), VenueAbstractLayer::GetInstance(),
                                                    ParameterService::GetInstance());
        GroupRelationBuilder::Install(relationBuilder);
        static VenueStructureCoordinator structure(deviceModel, relationBuilder, VenueAbstractLayer::GetInstance(),
                                                   groupRelations, ParameterService::GetInstance());
        VenueStructureCoordinator::Install(structure);
        static EQBandAllocationService bands(EQServices{VenueAbstractLayer::GetInstance(),
                                                        ParameterService::GetInstance(), GroupRegistry::GetInstance(),
                                                        CapabilityLibraryService::GetInstance()});
        EQBandAllocationService::Install(bands);
        static EQVDMSaveService eqSaves(VenueModelExecutor::GetInstance(), bands);
        EQVDMSaveService::Install(eqSaves);
        static EQSystemCoordinator eqCoordinator(bands, eqSaves);
        EQSystemCoordinator::Install(eqCoordinator);
        static EQCopyPasteService eqCopies(bands, eqCoordinator);
        EQCopyPasteService::Install(eqCopies);
        return true;
    }();
    (void)installed;
}

// Registered before main: only the function is named here, nothing is built.
inline const bool WiringNamed = (ProcessWiring::Set(&InstallWiredServices), true);

} // namespace VenueServicesTest
