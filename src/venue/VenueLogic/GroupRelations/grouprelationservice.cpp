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
    : calibrationParameterPaths({"/Audio/User/ASC/Enable", "/Audio/User/ASC/Active", "/Audio/User/ASC/Level",
                                 "/Audio/User/TDC/Enable", "/Audio/User/TDC/Active", "/Audio/User/TDC/Level"}),
      lowPassParameterPaths({QString::fromLatin1(VenueKeys::LowPassFrequencyPath)}),
      gainParameterNames({"enable", "value"}),
      delayParameterNames({"enable", "valueMs"}),
      channel1MutePath("/Audio/User/Ch-1/Mute/Mute"),
      channel2MutePath("/Audio/User/Ch-2/Mute/Mute"),
      newSpeakerMuteValue(1),
      venueModel(VenueModelExecutor::GetInstance()),
      deviceModel(DeviceModelExecutor::GetInstance()),
      venueLayer(VenueAbstractLayer::GetInstance()),
      controlApiServer(ControlApiServer::GetInstance()),
      contributionGroups(ContributionGroupService::GetInstance()),
      newId(&GroupRelationBuilder::RandomId)
{}

GroupRelationService& GroupRelationService::GetInstance()
{
    static GroupRelationService service;
    return service;
}

QString GroupRelationService::GroupIdOfSpeaker(const VALSpeakerPtr& speaker, GroupLevel level)
{
    if (level == GroupLevel::Venue)
        return QString::fromLatin1(VENUE_GUID);
    if (!speaker)
        return QString();
    switch (level) {
    case GroupLevel::Circuit:
        return speaker->GetGuid();
    case GroupLevel::Section:
        return VDMUtils::GetPositionSectionId(speaker->GetPosition()->GetGuid(), speaker->GetSectionType());
    case GroupLevel::Position:
        return speaker->GetPosition()->GetGuid();
    case GroupLevel::SystemGroup:
        return speaker->GetSystemGroup()->GetGuid();
    default:
        return QString();
    }
}

void InstallGroupRelationService(VenueAbstractLayer& layer)
{
    AbstractLayerServices services = layer.GetServices();
    services.groupRelationService = &GroupRelationService::GetInstance();
    layer.SetServices(services);
}
