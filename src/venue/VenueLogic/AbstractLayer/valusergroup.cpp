/*
 * Keeps a user group's ordered member list and its lookup set in step, and passes membership
 * changes on to the venue model and the services the layer hands out. The name is not cached: it
 * is read and written through the executor at a path built from the group's GUID. With writeModel
 * off, AddSpeaker changes only the two containers, while RemoveSpeaker still calls the services.
 */
#include "VenueLogic/AbstractLayer/valusergroup.h"

#include "VenueDataModel/vdmutils.h"
#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "VenueDataModel/venuemodelexecutor.h"

#include "logging/HLogger.h"

VALUserGroup::VALUserGroup(QString guid, VenueAbstractLayer& layer, VenueModelExecutor& executor)
    : guid(std::move(guid)),
      layer(layer),
      executor(executor)
{}

QString VALUserGroup::GetParamPath(const QString& parameter) const
{
    return VDMUtils::GetUserGroupParamPath(guid, parameter);
}

QString VALUserGroup::GetName() const
{
    return executor.GetParameterString(GetParamPath(QLatin1String(VenueKeys::UserGroupName)));
}

void VALUserGroup::SetName(const QString& name)
{
    executor.SetParameterString(GetParamPath(QLatin1String(VenueKeys::UserGroupName)), name);
}

int32_t VALUserGroup::GetSpeakerCount() const
{
    return static_cast<int32_t>(speakers.size());
}

bool VALUserGroup::HasSpeaker(const VALSpeakerPtr& speaker) const
{
    return speakerSet.count(speaker) > 0;
}

void VALUserGroup::AddSpeaker(const VALSpeakerPtr& speaker, bool writeModel, bool copyFromReference)
{
    if (!speaker)
        return;
    // A second entry would outlive the member's removal in the list while the set forgets it.
    if (HasSpeaker(speaker)) {
        TAVRIN_LOG(Warning, "VALUserGroup::AddSpeaker",
                   "AddSpeaker() skipped: " + speaker->GetGuid().toStdString() + " is already in user group " +
                       guid.toStdString());
        return;
    }
    // Taken before the append: in an empty group, first() would otherwise be the new speaker
    // itself. With members A and B, a new C copies from A; the first member to join copies from
    // nobody.
    const VALSpeakerPtr reference = copyFromReference && !speakers.isEmpty() ? speakers.first() : VALSpeakerPtr();
    speakers.append(speaker);
    speakerSet.insert(speaker);
    if (!writeModel)
        return;

    const AbstractLayerServices& services = layer.GetServices();
    executor.InsertMapEntry(GetParamPath(QLatin1String(VenueKeys::Speakers)), speaker->GetGuid());
    // shared_from_this throws unless a shared_ptr already owns the group, so members can be
    // written only after make_shared has returned.
    if (services.contributionGroups)
        services.contributionGroups->AssignUserGroup(speaker, shared_from_this());
    if (services.eqBands)
        services.eqBands->AddCircuitToUserGroup(speaker->GetGuid(), guid, false);
    if (reference && services.groupRelationService) {
        services.groupRelationService->CopyAllContributionGroupParams(reference, speaker, guid, guid);
        services.groupRelationService->CopyAllocatedEQBandValues(reference, guid, speaker, guid);
    }
}

void VALUserGroup::RemoveSpeaker(const VALSpeakerPtr& speaker, bool writeModel, bool speakerDeleted)
{
    if (!speaker)
        return;
    speakers.removeOne(speaker);
    speakerSet.erase(speaker);
    if (writeModel)
        executor.RemoveMapEntry(GetParamPath(QLatin1String(VenueKeys::Speakers)), speaker->GetGuid());
    const AbstractLayerServices& services = layer.GetServices();
    // The two services take the flag in opposite senses: for a deleted speaker the contribution
    // groups get false and the EQ bands get true.
    if (services.contributionGroups)
        services.contributionGroups->UnassignUserGroup(speaker, shared_from_this(), !speakerDeleted);
    if (services.eqBands)
        services.eqBands->RemoveCircuitFromUserGroup(speaker->GetGuid(), guid, speakerDeleted);
}
