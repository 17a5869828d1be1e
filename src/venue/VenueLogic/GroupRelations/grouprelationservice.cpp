/*
 * Builds the relation service that the whole process shares and plugs it into the abstract layer.
 * The layer's copy requests reach the two copy methods here through the IGroupRelationService
 * pointer that InstallGroupRelationService stores. Until that function has run, the layer does not
 * hold this service.
 */
#include "VenueLogic/GroupRelations/grouprelationservice.h"

#include "VenueDataModel/venuemodelexecutor.h"
#include "VenueLogic/AbstractLayer/valposition.h"
#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/valsystemgroup.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "VenueLogic/GroupRelations/grouprelationbuilder.h"
#include "VenueLogic/venuekeys.h"

#include "controlapi/controlapiserver.h"

GroupRelationService::GroupRelationService()
    : SpeakerSettingsCopier(ControlApiServer::GetInstance(), ContributionGroupService::GetInstance()),
      ContributionRangeChecks(ContributionGroupService::GetInstance(), VenueAbstractLayer::GetInstance()),
      StructureEditChecks(*this, VenueAbstractLayer::GetInstance()),
      NewSpeakerPlacement(VenueModelExecutor::GetInstance(), DeviceModelExecutor::GetInstance(),
                          VenueAbstractLayer::GetInstance(), *this, &GroupRelationBuilder::RandomId),
      LinkedPositionSync(VenueAbstractLayer::GetInstance(), *this, *this)
{}

GroupRelationService& GroupRelationService::GetInstance()
{
    // Built on the first call, which also fetches the other singletons that the constructor asks
    // for.
    static GroupRelationService service;
    return service;
}

void GroupRelationService::CopyAllContributionGroupParams(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                          const QString& sourceGroupId, const QString& targetGroupId)
{
    SpeakerSettingsCopier::CopyAllContributionGroupParams(source, target, sourceGroupId, targetGroupId);
}

void GroupRelationService::CopyAllocatedEQBandValues(const VALSpeakerPtr& source, const QString& sourceGroupId,
                                                     const VALSpeakerPtr& target, const QString& targetGroupId)
{
    // Here each speaker is followed by its own group id, while the method above takes both
    // speakers first. Both ids are plain strings, so swapping them still compiles.
    SpeakerSettingsCopier::CopyAllocatedEQBandValues(source, sourceGroupId, target, targetGroupId);
}

void InstallGroupRelationService(VenueAbstractLayer& layer)
{
    // The whole set is read, one pointer replaced and the set written back. Starting from an empty
    // set would drop the services installed earlier, such as eqBands.
    AbstractLayerServices services = layer.GetServices();
    services.groupRelationService = &GroupRelationService::GetInstance();
    layer.SetServices(services);
}
