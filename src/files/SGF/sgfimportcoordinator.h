#pragma once

#include "SGF/sgfdesigncorrelation.h"
#include "SGF/sgfdsprefresh.h"
#include "SGF/sgfgroupimport.h"
#include "SGF/sgfgrouprefresh.h"
#include "SGF/sgfimportlimits.h"
#include "SGF/sgfjsonutil.h"
#include "SGF/sgfspeakerdsp.h"
#include "SGF/sgfstructurerefresh.h"

#include "venue/VenueLogic/AbstractLayer/valtypes.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <string>

class SGFInfo;

// The one holder of the loaded design and of its correlation with the venue's system groups
// (through their "importguid" and "importhash" parameters); imports design groups into the venue
// and refreshes the groups imported earlier. A face over the parts it owns: the design and its
// correlation (SgfDesignCorrelation), the range checks and the device cap (SgfImportLimits), the
// DSP values of one speaker (SgfSpeakerDsp), the import (SgfGroupImport), and the refresh
// (SgfGroupRefresh over SgfDspRefresh and SgfStructureRefresh). No lock of its own: every caller
// runs on the message-processing thread (the file watcher posts its work there). The program's one
// (GetInstance) is built over the venue's services and installed by the start-up wiring, and lives
// until exit; a test may make its own.
class SgfImportCoordinator : public ISystemGroupsChangedListener {
public:
    static SgfImportCoordinator& GetInstance();
    // `instance` outlives every caller of GetInstance.
    static void Install(SgfImportCoordinator& instance);

    // Every part works on `venue`'s services.
    explicit SgfImportCoordinator(SgfVenue venue);
    SgfImportCoordinator(const SgfImportCoordinator&) = delete;
    SgfImportCoordinator& operator=(const SgfImportCoordinator&) = delete;

    void SetSGFInfo(SGFInfo* info);
    // What the design's groups are checked against, for the handler's summaries.
    const CapabilityLibraryService& CapabilityLibrary() const { return venue.library; }
    // Replaces the parsed groups by the document's; the file texts are set from the arguments.
    void ParseSgfFile(const QJsonDocument& document, const QString& fileName, const QString& folderPath);
    const SgfFileData& GetSgfData() const { return correlation.Data(); }
    void RefreshWorkspaceImportGuids();
    void SetInWorkspaceFlags();
    void UpdateSgfInfo();
    // The venue structure's notification after edits that remove positions or groups, and after
    // a load.
    void OnWorkspaceSystemGroupsChanged() override;
    bool IsGroupRefreshCompatible(const QString& groupId) const;
    void ClearSgfData();
    // The indexed copy of a parsed group, changeable in place; null when the id is unknown.
    SgfSystemGroup* GetParsedGroup(const QString& id);

    // ---- import of design groups
    // One group of the action's "group" ("id", "md5hash", "hwLinked"); the issue texts.
    QJsonArray ImportSgfGroup(const QJsonObject& action, bool republish);
    // Every importable group around the drop point; the issue texts of the range checks.
    QJsonArray LoadSgfVenue(int dropX, int dropY);
    // Every speaker an import makes is a simulated device: empty when importing the action's group
    // (or every importable group) stays within the one cap on them, else the reason. Both imports
    // ask before anything is made and refuse whole past it.
    QString GroupImportRefusal(const QJsonObject& action) const;
    QString VenueImportRefusal();
    // The speakers an import of the group makes at most.
    static qsizetype SpeakersOfImport(const SgfSystemGroup& group, bool hwLinked);
    bool IsFileVersionAtLeast(const QString& version) const;
    // The range checks of gain and delay, as both imports and the refresh use them.
    const SgfImportLimits& Limits() const { return limits; }

    // ---- the design's DSP values onto one speaker's device: the writers are the collaborator's
    // own, reached through it, not restated here.
    SgfSpeakerDsp& SpeakerDsp() { return dsp; }

    // ---- refresh of imported groups
    QJsonObject GetRefreshInfo(const QString& groupId) const;
    QJsonObject GetRefreshInfoBulk() const;
    QJsonObject ApplyRefresh(const QString& groupId, const QString& refreshType, const QJsonArray& selectedParameters,
                             bool bulkUpdate);
    // The two refresh types' own steps, over the same collaborators.
    SgfDspRefresh& DspRefresh() { return dspRefresh; }
    SgfStructureRefresh& StructureRefresh() { return structureRefresh; }

    // The longest design id a new group takes as its own id; a longer one gets a fresh id.
    static constexpr qsizetype MaxGroupIdLength = SgfGroupImport::MaxGroupIdLength;
    // The issue texts of a refused import (new texts of this program's own).
    static constexpr const char* GroupNotFoundIssue = SgfGroupImport::GroupNotFoundIssue;
    static constexpr const char* GroupInWorkspaceIssue = SgfGroupImport::GroupInWorkspaceIssue;

    const QMap<QString, SgfSystemGroup>& ParsedGroups() const { return correlation.ParsedGroups(); }
    const QMap<QString, QString>& ImportHashes() const { return correlation.ImportHashes(); }
    const QMap<QByteArray, QByteArray>& ImportGuidCache() const { return correlation.ImportGuidCache(); }

private:
    // In the order they lean on each other.
    SgfVenue venue;
    SgfDesignCorrelation correlation;
    SgfImportLimits limits;
    SgfSpeakerDsp dsp;
    SgfGroupImport groupImport;
    SgfDspRefresh dspRefresh;
    SgfStructureRefresh structureRefresh;
    SgfGroupRefresh refresh;
};
