/*
 * Gives the program one entry to the loaded design, its imports and its refreshes by passing each
 * call to the part that does the work. Parsing, the guid cache and publishing go to correlation,
 * imports to groupImport, and the comparing and updating of imported groups to refresh. The parts
 * share one venue and refer to each other, so construction order matters. A new design is parsed
 * first, then the workspace guids are re-read, then the info is updated.
 */
#include "SGF/sgfimportcoordinator.h"

#include "venue/VenueLogic/wiredinstance.h"

#include "logging/HLogger.h"

SgfImportCoordinator& SgfImportCoordinator::GetInstance()
{
    return WiredInstance<SgfImportCoordinator>::Get("SgfImportCoordinator");
}

void SgfImportCoordinator::Install(SgfImportCoordinator& instance)
{
    WiredInstance<SgfImportCoordinator>::Install(&instance);
}

// The parts are given this->venue, the member, not the parameter of the same name, which ends with
// the constructor while SgfGroupRefresh keeps a reference. Members are built in the order the
// class declares them, so a part must be declared after those it takes.
SgfImportCoordinator::SgfImportCoordinator(SgfVenue venue)
    : venue(venue),
      correlation(this->venue),
      limits(correlation, this->venue),
      dsp(correlation, this->venue),
      groupImport(correlation, limits, dsp, this->venue),
      dspRefresh(limits, dsp, this->venue),
      structureRefresh(dspRefresh, this->venue),
      refresh(correlation, dspRefresh, structureRefresh, this->venue)
{}

void SgfImportCoordinator::SetSGFInfo(SGFInfo* info)
{
    // Null is a valid argument: the handler passes it on destruction to detach its publisher.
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
    // Guids first, then the info, in the same order as the handler after a parse.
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
    // Do not hold the pointer across ParseSgfFile, which replaces the parsed groups.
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
