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
    : copier(ControlApiServer::GetInstance(), ContributionGroupService::GetInstance()),
      calibrationParameterPaths(copier.calibrationParameterPaths),
      lowPassParameterPaths(copier.lowPassParameterPaths),
      gainParameterNames(copier.gainParameterNames),
      delayParameterNames(copier.delayParameterNames),
      channel1MutePath(copier.channel1MutePath),
      channel2MutePath(copier.channel2MutePath),
      newSpeakerMuteValue(copier.newSpeakerMuteValue),
      contributionChecks(ContributionGroupService::GetInstance(), VenueAbstractLayer::GetInstance()),
      structureChecks(contributionChecks, VenueAbstractLayer::GetInstance()),
      placement(VenueModelExecutor::GetInstance(), DeviceModelExecutor::GetInstance(),
                VenueAbstractLayer::GetInstance(), copier, &GroupRelationBuilder::RandomId),
      linkedPositions(VenueAbstractLayer::GetInstance(), copier, placement)
{}

GroupRelationService& GroupRelationService::GetInstance()
{
    static GroupRelationService service;
    return service;
}

QString GroupRelationService::GroupIdOfSpeaker(const VALSpeakerPtr& speaker, GroupLevel level)
{
    return SpeakerSettingsCopier::GroupIdOfSpeaker(speaker, level);
}

// ---- range checks

std::optional<double> GroupRelationService::GetEnabledValueOfContributionGroupParameter(const VALSpeakerPtr& speaker,
                                                                                        const QString& groupId,
                                                                                        const QString& typeText,
                                                                                        const QString& valueName)
{
    return contributionChecks.GetEnabledValueOfContributionGroupParameter(speaker, groupId, typeText, valueName);
}

bool GroupRelationService::SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker,
                                                                            const QStringList& groupIds)
{
    return contributionChecks.SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(speaker, groupIds);
}

bool GroupRelationService::UserGroupReleaseWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker)
{
    return contributionChecks.UserGroupReleaseWouldDriveGainOutOfRange(speaker);
}

bool GroupRelationService::AnyUserGroupReleaseWouldDriveGainOutOfRange(const VALSpeakerList& speakers)
{
    return contributionChecks.AnyUserGroupReleaseWouldDriveGainOutOfRange(speakers);
}

bool GroupRelationService::SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(
    const VALSpeakerPtr& speaker, const VALUserGroupPtr& userGroup, const QString& typeText, const QString& valueName)
{
    return contributionChecks.SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(speaker, userGroup,
                                                                                              typeText, valueName);
}

bool GroupRelationService::SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker,
                                                                              const VALUserGroupPtr& userGroup)
{
    return contributionChecks.SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(speaker, userGroup);
}

bool GroupRelationService::SpeakerAdditionToUserGroupWouldDriveDelayOutOfRange(const VALSpeakerPtr& speaker,
                                                                               const VALUserGroupPtr& userGroup)
{
    return contributionChecks.SpeakerAdditionToUserGroupWouldDriveDelayOutOfRange(speaker, userGroup);
}

bool GroupRelationService::IsCircuitAdditionToUserGroupAllowed(const VALSpeakerPtr& speaker,
                                                               const VALUserGroupPtr& userGroup, QStringList& reasons)
{
    return contributionChecks.IsCircuitAdditionToUserGroupAllowed(speaker, userGroup, reasons);
}

bool GroupRelationService::IsCircuitRemovalFromUserGroupAllowed(const VALSpeakerPtr& speaker,
                                                                const VALUserGroupPtr& userGroup, QStringList& reasons)
{
    return contributionChecks.IsCircuitRemovalFromUserGroupAllowed(speaker, userGroup, reasons);
}

bool GroupRelationService::IsNewSystemGroupAllowed()
{
    return contributionChecks.IsNewSystemGroupAllowed();
}

bool GroupRelationService::IsContributionValueAllowed(int32_t type, double a, double b, double c)
{
    return contributionChecks.IsContributionValueAllowed(type, a, b, c);
}

bool GroupRelationService::AddingNewPositionsWouldDriveGainOutOfRange(const VALSystemGroupPtr& systemGroup)
{
    return structureChecks.AddingNewPositionsWouldDriveGainOutOfRange(systemGroup);
}

bool GroupRelationService::RemovingPositionsWouldDriveGainOutOfRange(const VALSystemGroupPtr& systemGroup,
                                                                     const VALPositionList& positionsToRemove)
{
    return structureChecks.RemovingPositionsWouldDriveGainOutOfRange(systemGroup, positionsToRemove);
}

bool GroupRelationService::ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(const VALPositionPtr& position)
{
    return structureChecks.ApplyingSinglePositionSymmetryWouldDriveGainOutOfRange(position);
}

bool GroupRelationService::AddingSpeakersToPositionAllowed(const VALPositionPtr& position, int32_t sectionType,
                                                           bool& symmetryRefactorRequired)
{
    return structureChecks.AddingSpeakersToPositionAllowed(position, sectionType, symmetryRefactorRequired);
}

bool GroupRelationService::RemovingSpeakersFromPositionAllowed(const VALPositionPtr& position,
                                                               const VALSpeakerList& speakersToRemove,
                                                               int32_t sectionType, bool& symmetryRefactorRequired)
{
    return structureChecks.RemovingSpeakersFromPositionAllowed(position, speakersToRemove, sectionType,
                                                               symmetryRefactorRequired);
}

bool GroupRelationService::IsSymmetryChangeAllowed(const VALSystemGroupPtr& systemGroup, int32_t symmetryType,
                                                   bool& symmetryRefactorRequired)
{
    return structureChecks.IsSymmetryChangeAllowed(systemGroup, symmetryType, symmetryRefactorRequired);
}

bool GroupRelationService::OrientationChangeWouldDriveGainOutOfRange(const VALPositionPtr& position, bool newIsRow)
{
    return structureChecks.OrientationChangeWouldDriveGainOutOfRange(position, newIsRow);
}

bool GroupRelationService::ReplacingSectionSpeakersWouldDriveGainOutOfRange(const QStringList& positionIds,
                                                                            int32_t sectionType)
{
    return structureChecks.ReplacingSectionSpeakersWouldDriveGainOutOfRange(positionIds, sectionType);
}

// ---- new speakers and linked positions

bool GroupRelationService::AddSpeakers(const VALPositionList& positions, const QString& speakerType,
                                       SectionType sectionType, int32_t countPerPosition, bool copyFromReferences)
{
    return placement.AddSpeakers(positions, speakerType, sectionType, countPerPosition, copyFromReferences);
}

QStringList GroupRelationService::AllocateQnids(int32_t count)
{
    return placement.AllocateQnids(count);
}

GroupRelationService::ReferenceSpeakers GroupRelationService::FindReferenceSpeakers(const VALPositionPtr& position,
                                                                                    SectionType sectionType)
{
    return placement.FindReferenceSpeakers(position, sectionType);
}

void GroupRelationService::SyncLinkedPosition(const VALPositionPtr& source, const VALPositionPtr& target, bool mirror,
                                              bool unlinkUserGroups, bool copyEQ)
{
    linkedPositions.SyncLinkedPosition(source, target, mirror, unlinkUserGroups, copyEQ);
}

void GroupRelationService::CopySpeakerSettingsPairwise(const VALSpeakerList& sources, const VALSpeakerList& targets,
                                                       bool mirror)
{
    linkedPositions.CopySpeakerSettingsPairwise(sources, targets, mirror);
}

void GroupRelationService::ApplySinglePositionSymmetry(const VALPositionPtr& position)
{
    linkedPositions.ApplySinglePositionSymmetry(position);
}

void GroupRelationService::RemoveCenterPositionFromUserGroups(const VALSystemGroupPtr& systemGroup)
{
    linkedPositions.RemoveCenterPositionFromUserGroups(systemGroup);
}

void GroupRelationService::SyncCircuitDelaysInPosition(const VALPositionPtr& position, bool unlinkUserGroups)
{
    linkedPositions.SyncCircuitDelaysInPosition(position, unlinkUserGroups);
}

void GroupRelationService::UpdatePositionsAfterSpeakerCountChange(const VALPositionList& positions, bool speakersAdded)
{
    linkedPositions.UpdatePositionsAfterSpeakerCountChange(positions, speakersAdded);
}

void GroupRelationService::UpdatePositionsAfterOrientationChange(const VALPositionList& positions)
{
    linkedPositions.UpdatePositionsAfterOrientationChange(positions);
}

void GroupRelationService::UpdateSystemGroupAfterPositionDeletion(const VALSystemGroupPtr& systemGroup)
{
    linkedPositions.UpdateSystemGroupAfterPositionDeletion(systemGroup);
}

void GroupRelationService::UpdateSystemGroupAfterSymmetryChange(const VALSystemGroupPtr& systemGroup,
                                                                int32_t previousSymmetry)
{
    linkedPositions.UpdateSystemGroupAfterSymmetryChange(systemGroup, previousSymmetry);
}

void GroupRelationService::UpdateSystemGroupWithNewPositions(const VALSystemGroupPtr& systemGroup,
                                                             const VALPositionList& newPositions)
{
    linkedPositions.UpdateSystemGroupWithNewPositions(systemGroup, newPositions);
}

// ---- copies

void GroupRelationService::CopyVeyraParameter(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                              const QString& sourcePath, const QString& targetPath)
{
    copier.CopyVeyraParameter(source, target, sourcePath, targetPath);
}

void GroupRelationService::CopyVeyraParameter(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                              const QString& path)
{
    copier.CopyVeyraParameter(source, target, path);
}

void GroupRelationService::CopySpeakerSettings(const VALSpeakerPtr& source, const VALSpeakerPtr& target)
{
    copier.CopySpeakerSettings(source, target);
}

void GroupRelationService::CopySectionPeerParameters(const VALSpeakerPtr& source, const VALSpeakerPtr& target)
{
    copier.CopySectionPeerParameters(source, target);
}

void GroupRelationService::CopyContributionGroupParamsUpToLevel(const VALSpeakerPtr& source,
                                                                const VALSpeakerPtr& target, GroupLevel level)
{
    copier.CopyContributionGroupParamsUpToLevel(source, target, level);
}

void GroupRelationService::CopyAllContributionGroupParams(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                          const QString& sourceGroupId, const QString& targetGroupId)
{
    copier.CopyAllContributionGroupParams(source, target, sourceGroupId, targetGroupId);
}

void GroupRelationService::CopyContributionGroupParamsToNewSpeaker(const VALSpeakerPtr& source,
                                                                   const VALSpeakerPtr& target,
                                                                   const QString& sourceGroupId,
                                                                   const QString& targetGroupId, const QString& type,
                                                                   const QStringList& parameterNames)
{
    copier.CopyContributionGroupParamsToNewSpeaker(source, target, sourceGroupId, targetGroupId, type, parameterNames);
}

void GroupRelationService::CopyAllocatedEQBandValuesUpToLevel(const VALSpeakerPtr& source, const VALSpeakerPtr& target,
                                                              GroupLevel level)
{
    copier.CopyAllocatedEQBandValuesUpToLevel(source, target, level);
}

void GroupRelationService::CopyAllocatedEQBandValues(const VALSpeakerPtr& source, const QString& sourceGroupId,
                                                     const VALSpeakerPtr& target, const QString& targetGroupId)
{
    copier.CopyAllocatedEQBandValues(source, sourceGroupId, target, targetGroupId);
}

void GroupRelationService::CopyPEQBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand,
                                                 const VALSpeakerPtr& target, int32_t targetPhysicalBand)
{
    copier.CopyPEQBandParameters(source, sourcePhysicalBand, target, targetPhysicalBand);
}

void GroupRelationService::CopyFilterBandParameters(const VALSpeakerPtr& source, int32_t sourcePhysicalBand,
                                                    const VALSpeakerPtr& target, int32_t targetPhysicalBand,
                                                    const QString& bandType)
{
    copier.CopyFilterBandParameters(source, sourcePhysicalBand, target, targetPhysicalBand, bandType);
}

void GroupRelationService::InitializeNewSpeaker(const VALSpeakerPtr& speaker)
{
    copier.InitializeNewSpeaker(speaker);
}

void GroupRelationService::ApplyDefaultPresetToNewSpeakers(const VALPositionList& positions, const QString& speakerType,
                                                           SectionType sectionType, int32_t countPerPosition)
{
    SpeakerSettingsCopier::ApplyDefaultPresetToNewSpeakers(positions, speakerType, sectionType, countPerPosition);
}

void InstallGroupRelationService(VenueAbstractLayer& layer)
{
    AbstractLayerServices services = layer.GetServices();
    services.groupRelationService = &GroupRelationService::GetInstance();
    layer.SetServices(services);
}
