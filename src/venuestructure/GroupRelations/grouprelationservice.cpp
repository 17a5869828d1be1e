/*
 * Assembles the group rule parts into one object and connects it to the abstract layer. The
 * constructor hands shared services and, through *this, earlier bases to later ones, so the order
 * of the bases in the header matters. Calls from the abstract layer arrive through the two virtual
 * copies and are passed on to the settings copier. Install has to run before GetInstance is of
 * use.
 */
#include "grouprelationservice.h"

#include "grouprelationbuilder.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueDataModel/venuemodelexecutor.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"
#include "venue/VenueLogic/DeviceModel/devicemodelexecutor.h"
#include "venue/VenueLogic/wiredinstance.h"

#include "controlapi/parameters/parameterservice.h"

GroupRelationService::GroupRelationService(std::unique_ptr<IModelInterface>& modelSlot, ParameterService& parameters,
                                           CapabilityLibraryService& capabilities,
                                           ContributionGroupService& contributionGroups, VenueAbstractLayer& venueLayer,
                                           VenueModelExecutor& venueModel, DeviceModelExecutor& deviceModel)
    : SpeakerSettingsCopier(modelSlot, parameters, capabilities, contributionGroups),
      ContributionRangeChecks(modelSlot, parameters, capabilities, contributionGroups, venueLayer),
      StructureEditChecks(*this, venueLayer),
      NewSpeakerPlacement(venueModel, deviceModel, venueLayer, *this, &GroupRelationBuilder::RandomId),
      LinkedPositionSync(venueLayer, *this, *this)
{}

GroupRelationService& GroupRelationService::GetInstance()
{
    return WiredInstance<GroupRelationService>::Get("GroupRelationService");
}

void GroupRelationService::Install(GroupRelationService& instance)
{
    WiredInstance<GroupRelationService>::Install(&instance);
}

// The base's name is spelled out because a plain call would find this override again and recurse
// without end.
void GroupRelationService::CopyAllContributionGroupParams(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                          const QString& sourceGroupId, const QString& targetGroupId)
{
    SpeakerSettingsCopier::CopyAllContributionGroupParams(source, target, sourceGroupId, targetGroupId);
}

void GroupRelationService::CopyAllocatedEQBandValues(const VALSpeakerPtr& source, const QString& sourceGroupId,
                                                     const VALSpeakerPtr& target, const QString& targetGroupId)
{
    SpeakerSettingsCopier::CopyAllocatedEQBandValues(source, sourceGroupId, target, targetGroupId);
}

// Changes one entry of the layer's service set and writes the set back, so services installed
// earlier keep their entries.
void InstallGroupRelationService(VenueAbstractLayer& layer, GroupRelationService& service)
{
    AbstractLayerServices services = layer.GetServices();
    services.groupRelationService = &service;
    layer.SetServices(services);
}

// Both bases hold their own pointer, so they are set together: otherwise copies and join checks
// would go by different allocations.
void GroupRelationService::SetEQBands(const IEQBandAllocationService* bands)
{
    SpeakerSettingsCopier::SetEQBands(bands);
    ContributionRangeChecks::SetEQBands(bands);
}
