#include "SGF/sgfimportcoordinator.h"

#include "logging/HLogger.h"

SgfImportCoordinator& SgfImportCoordinator::GetInstance()
{
    static SgfImportCoordinator instance;
    return instance;
}

SgfImportCoordinator::SgfImportCoordinator()
    : limits(correlation),
      dsp(correlation),
      groupImport(correlation, limits, dsp),
      dspRefresh(limits, dsp),
      structureRefresh(dspRefresh),
      refresh(correlation, dspRefresh, structureRefresh)
{}

void SgfImportCoordinator::SetSGFInfo(SGFInfo* info)
{
    correlation.SetPublisher(info);
}

void SgfImportCoordinator::ParseSgfFile(const QJsonDocument& document, const QString& fileName,
                                        const QString& folderPath)
{
    correlation.ParseSgfFile(document, fileName, folderPath);
}

void SgfImportCoordinator::RefreshWorkspaceImportGuids()
{
    correlation.RefreshWorkspaceImportGuids();
}

void SgfImportCoordinator::SetInWorkspaceFlags()
{
    correlation.SetInWorkspaceFlags();
}

void SgfImportCoordinator::UpdateSgfInfo()
{
    correlation.UpdateSgfInfo();
}

void SgfImportCoordinator::OnWorkspaceSystemGroupsChanged()
{
    TAVRIN_LOG(Debug, "SgfImportCoordinator::OnWorkspaceSystemGroupsChanged",
               "SGF: Workspace system groups changed, refreshing cache");
    correlation.RefreshWorkspaceImportGuids();
    correlation.UpdateSgfInfo();
}

bool SgfImportCoordinator::IsGroupRefreshCompatible(const QString& groupId) const
{
    return correlation.IsGroupRefreshCompatible(groupId);
}

void SgfImportCoordinator::ClearSgfData()
{
    correlation.Clear();
}

SgfSystemGroup* SgfImportCoordinator::GetParsedGroup(const QString& id)
{
    return correlation.ParsedGroup(id);
}

QJsonArray SgfImportCoordinator::ImportSgfGroup(const QJsonObject& action, bool republish)
{
    return groupImport.ImportSgfGroup(action, republish);
}

QJsonArray SgfImportCoordinator::LoadSgfVenue(int dropX, int dropY)
{
    return groupImport.LoadSgfVenue(dropX, dropY);
}

QString SgfImportCoordinator::GroupImportRefusal(const QJsonObject& action) const
{
    return groupImport.GroupImportRefusal(action);
}

QString SgfImportCoordinator::VenueImportRefusal()
{
    return groupImport.VenueImportRefusal();
}

qsizetype SgfImportCoordinator::SpeakersOfImport(const SgfSystemGroup& group, bool hwLinked)
{
    return SgfImportLimits::SpeakersOfImport(group, hwLinked);
}

bool SgfImportCoordinator::IsFileVersionAtLeast(const QString& version) const
{
    return correlation.IsFileVersionAtLeast(version);
}

int SgfImportCoordinator::CheckGainLimits(const SgfSystemGroup& group)
{
    return limits.CheckGainLimits(group);
}

int SgfImportCoordinator::CheckDelayLimits(const SgfSystemGroup& group)
{
    return limits.CheckDelayLimits(group);
}

void SgfImportCoordinator::ApplySpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position,
                                           const SgfSpeaker& designSpeaker, const SgfSystemGroup& group, int groupType,
                                           bool applyGain, bool applyDelay)
{
    dsp.ApplySpeakerDsp(speaker, position, designSpeaker, group, groupType, applyGain, applyDelay);
}

void SgfImportCoordinator::ApplyAtmosphericParameters(const std::string& guid, const SgfPosition& position)
{
    dsp.ApplyAtmosphericParameters(guid, position);
}

void SgfImportCoordinator::ApplyGainParameters(const std::string& guid, const SgfPosition& position,
                                               const SgfSpeaker& designSpeaker, const SgfSystemGroup& group)
{
    dsp.ApplyGainParameters(guid, position, designSpeaker, group);
}

void SgfImportCoordinator::ApplyDelayParameters(const std::string& guid, const SgfPosition& position,
                                                const SgfSpeaker& designSpeaker, const SgfSystemGroup& group)
{
    dsp.ApplyDelayParameters(guid, position, designSpeaker, group);
}

void SgfImportCoordinator::ApplyPresetParameters(const VALSpeakerPtr& speaker, const SgfSpeaker& designSpeaker,
                                                 int groupType)
{
    dsp.ApplyPresetParameters(speaker, designSpeaker, groupType);
}

void SgfImportCoordinator::ApplyCalibrationParameters(const std::string& guid, const SgfPosition& position,
                                                      const SgfSpeaker& designSpeaker)
{
    dsp.ApplyCalibrationParameters(guid, position, designSpeaker);
}

QJsonObject SgfImportCoordinator::GetRefreshInfo(const QString& groupId) const
{
    return refresh.GetRefreshInfo(groupId);
}

QJsonObject SgfImportCoordinator::GetRefreshInfoBulk() const
{
    return refresh.GetRefreshInfoBulk();
}

QJsonObject SgfImportCoordinator::ApplyRefresh(const QString& groupId, const QString& refreshType,
                                               const QJsonArray& selectedParameters, bool bulkUpdate)
{
    return refresh.ApplyRefresh(groupId, refreshType, selectedParameters, bulkUpdate);
}

QJsonObject SgfImportCoordinator::ApplyRefreshDSP(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup,
                                                  const QJsonArray& selectedParameters, bool bulkUpdate)
{
    return dspRefresh.ApplyRefreshDSP(group, designGroup, selectedParameters, bulkUpdate);
}

void SgfImportCoordinator::ApplySelectedSpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position,
                                                   const SgfSpeaker& designSpeaker, const SgfSystemGroup& designGroup,
                                                   int groupType, const QStringList& selection)
{
    dsp.ApplySelectedSpeakerDsp(speaker, position, designSpeaker, designGroup, groupType, selection);
}

QJsonObject SgfImportCoordinator::ApplyRefreshGroup(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup,
                                                    bool bulkUpdate)
{
    return structureRefresh.ApplyRefreshGroup(group, designGroup, bulkUpdate);
}
