#include "VenueLogic/GroupRelations/grouprelationservice.h"

#include "VenueDataModel/venuemodelexecutor.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "controlapi/controlapiserver.h"

GroupRelationService& GroupRelationService::GetInstance()
{
    static GroupRelationService instance;
    return instance;
}

GroupRelationService::GroupRelationService()
    : calibrationParameterPaths{QStringLiteral("/Audio/User/ASC/Enable"), QStringLiteral("/Audio/User/ASC/Active"),
                                QStringLiteral("/Audio/User/ASC/Level"),  QStringLiteral("/Audio/User/TDC/Enable"),
                                QStringLiteral("/Audio/User/TDC/Active"), QStringLiteral("/Audio/User/TDC/Level")},
      lowPassParameterPaths{QStringLiteral("/Speaker/Low Pass Frequency")},
      gainParameterNames{QStringLiteral("enable"), QStringLiteral("value")},
      delayParameterNames{QStringLiteral("enable"), QStringLiteral("valueMs")},
      channel1MutePath(QStringLiteral("/Audio/User/Ch-1/Mute/Mute")),
      channel2MutePath(QStringLiteral("/Audio/User/Ch-2/Mute/Mute")),
      newSpeakerMuteValue(1),
      venueModel(VenueModelExecutor::GetInstance()),
      deviceModel(DeviceModelExecutor::GetInstance()),
      venueLayer(VenueAbstractLayer::GetInstance()),
      controlApiServer(ControlApiServer::GetInstance()),
      contributionGroups(ContributionGroupService::GetInstance())
{}
