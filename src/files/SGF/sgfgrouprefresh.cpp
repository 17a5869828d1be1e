// Refresh of groups imported earlier: how each differs from the changed design, and bringing it
// in line, its DSP values only or its structure as well.

#include "SGF/sgfgrouprefresh.h"

#include "SGF/sgfdesigncorrelation.h"
#include "SGF/sgfdsprefresh.h"
#include "SGF/sgfimportlimits.h"
#include "SGF/sgflog.h"
#include "SGF/sgfstructurerefresh.h"

#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "logging/HLogger.h"

#include <map>

using namespace SgfLog;

namespace {

// Log text only: two types give "{A: 2, B: 4}", an empty map gives "{}". A length above 1 means an
// entry already follows the brace, so a comma is due.
std::string MapText(const std::map<QString, int>& counts)
{
    std::string text = "{";
    for (const auto& [type, count] : counts) {
        if (text.size() > 1)
            text += ", ";
        text += S(type) + ": " + std::to_string(count);
    }
    return text + "}";
}

std::map<QString, int> DesignTypeCounts(const SgfPosition& position)
{
    std::map<QString, int> counts;
    for (const SgfSpeaker& speaker : position.speakers)
        ++counts[speaker.type];
    return counts;
}

// Null speakers are left out of the counts, though they still count in the size of the list. Such
// a position can match the design in total and still differ by type.
std::map<QString, int> WorkspaceTypeCounts(const VALSpeakerList& speakers)
{
    std::map<QString, int> counts;
    for (const VALSpeakerPtr& speaker : speakers)
        if (speaker)
            ++counts[speaker->GetSpeakerType()];
    return counts;
}

} // namespace

// Answers in one of three shapes: not compatible with an "error" when a lookup fails, not
// compatible without one when the two groups do not fit each other, or compatible with the
// mismatches that decide between a DSP refresh and a structural one. Nothing in the venue is
// changed.
QJsonObject SgfGroupRefresh::GetRefreshInfo(const QString& groupId) const
{
    static const char* const caller = "SgfImportCoordinator::GetRefreshInfo";
    TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfo called for groupId: " + S(groupId));
    QJsonObject result{{"groupId", groupId}};
    // Adds to the shared result, so "groupId" is already in every refusal that is returned.
    const auto refused = [&](const char* log, const char* error) {
        TAVRIN_LOG(Debug, caller, log);
        result.insert("isCompatible", false);
        result.insert("error", error);
        return result;
    };
    const auto parsed = design.ParsedGroups().constFind(groupId);
    if (parsed == design.ParsedGroups().constEnd())
        return refused("SGF: GetRefreshInfo - group not found in parsed SGF data", "Group not found in SGF file");
    if (!design.InWorkspace(groupId))
        return refused("SGF: GetRefreshInfo - group not found in workspace", "Group not found in workspace");
    // A cached import GUID does not prove that its workspace group can still be reached, hence a
    // second lookup with an error of its own.
    const VALSystemGroupPtr workspace = design.WorkspaceGroupOf(groupId);
    if (!workspace)
        return refused("SGF: GetRefreshInfo - workspace group GUID invalid", "Workspace group not accessible");
    if (!design.IsGroupRefreshCompatible(groupId)) {
        TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfo - group is not compatible for refresh");
        result.insert("isCompatible", false);
        return result;
    }
    result.insert("isCompatible", true);
    const SgfSystemGroup& designGroup = parsed.value();

    const int workspaceSymmetry = workspace->GetSymmetryType();
    const bool symmetry = workspaceSymmetry != designGroup.symmetry;
    if (symmetry)
        TAVRIN_LOG(Debug, caller,
                   "SGF: GetRefreshInfo - symmetry mismatch (workspace: " + std::to_string(workspaceSymmetry) +
                       " SGF: " + std::to_string(designGroup.symmetry) + ")");
    const int workspaceCount = workspace->GetPositionCount();
    const bool arrayCount = workspaceCount != designGroup.arrayCount;
    if (arrayCount)
        TAVRIN_LOG(Debug, caller,
                   "SGF: GetRefreshInfo - array count mismatch (workspace: " + std::to_string(workspaceCount) +
                       " SGF: " + std::to_string(designGroup.arrayCount) + ")");

    const VALPositionList positions = workspace->GetPositions();
    // Positions can be compared one by one only when both lists are equally long. Otherwise
    // orientation and speaker count are not examined and are reported as false, which then means
    // not compared, not equal.
    const bool sameCount = positions.size() == designGroup.positions.size();
    bool orientation = false;
    if (sameCount)
        for (qsizetype i = 0; i < positions.size() && !orientation; ++i) {
            const bool workspaceRow = positions[i]->IsRow();
            // Only the value 1 means a row in the design; any other number is treated as not a
            // row.
            const bool designRow = designGroup.positions[i].isRow == 1;
            if (workspaceRow != designRow) {
                orientation = true;
                TAVRIN_LOG(Debug, caller,
                           "SGF: GetRefreshInfo - orientation mismatch at position " + std::to_string(i) +
                               " (workspace: " + B(workspaceRow) + " SGF: " + B(designRow) + ")");
            }
        }
    bool speakerCount = false;
    // Compares in two steps and stops at the first position that differs. Equal totals are not
    // enough: 4 of type "A" with 2 of "B" and 3 of each both make 6 speakers, and only the counts
    // by type tell them apart. The order of speakers within a position plays no part.
    if (sameCount)
        for (qsizetype i = 0; i < positions.size() && !speakerCount; ++i) {
            const VALSpeakerList speakers = positions[i]->GetSpeakers();
            const SgfPosition& designPosition = designGroup.positions[i];
            if (speakers.size() != designPosition.speakers.size()) {
                speakerCount = true;
                TAVRIN_LOG(Debug, caller,
                           "SGF: GetRefreshInfo - total speaker count mismatch at position " + std::to_string(i) +
                               " (workspace: " + std::to_string(speakers.size()) +
                               " SGF: " + std::to_string(designPosition.speakers.size()) + ")");
                break;
            }
            const std::map<QString, int> designCounts = DesignTypeCounts(designPosition);
            const std::map<QString, int> workspaceCounts = WorkspaceTypeCounts(speakers);
            if (designCounts != workspaceCounts) {
                speakerCount = true;
                TAVRIN_LOG(Debug, caller,
                           "SGF: GetRefreshInfo - speaker type counts mismatch at position " + std::to_string(i));
                TAVRIN_LOG(Debug, caller, "  SGF type counts: " + MapText(designCounts));
                TAVRIN_LOG(Debug, caller, "  Workspace type counts: " + MapText(workspaceCounts));
            }
        }
    // Despite the key's name, any of the four mismatches sets it, not symmetry alone.
    const bool refactor = speakerCount || symmetry || arrayCount || orientation;
    result.insert("requiresSymmetryRefactor", refactor);
    result.insert("mismatches", QJsonObject{{"symmetry", symmetry},
                                            {"arrayCount", arrayCount},
                                            {"arrayOrientation", orientation},
                                            {"speakerCount", speakerCount}});
    TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfo - compatible: true requiresSymmetryRefactor: " + B(refactor));
    return result;
}

// Goes through the design's own list and relies on its inWorkspace flags, so SetInWorkspaceFlags
// must have run since the last change to the workspace. Groups that turn out incompatible or
// unreachable stay in the answer, with their reason where there is one.
QJsonObject SgfGroupRefresh::GetRefreshInfoBulk() const
{
    static const char* const caller = "SgfImportCoordinator::GetRefreshInfoBulk";
    TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfoBulk - checking all groups in workspace");
    QJsonArray groups;
    for (const SgfSystemGroup& group : design.Data().groups) {
        if (!group.inWorkspace)
            continue;
        TAVRIN_LOG(Debug, caller,
                   "SGF: GetRefreshInfoBulk - processing group: " + S(group.name) + " id: " + S(group.id));
        QJsonObject info = GetRefreshInfo(group.id);
        info.insert("groupId", group.id);
        info.insert("groupName", group.name);
        groups.append(info);
    }
    TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfoBulk - processed " + std::to_string(groups.size()) + " groups");
    // The total counts the entries in this answer, not all groups of the design.
    return QJsonObject{{"groups", groups}, {"totalGroups", groups.size()}};
}

// Resolves the import GUID to the venue group, finds the design group, then validates the refresh
// type and, for a structural refresh, the device cap. Only after all of that is the new hash
// recorded and the work handed on, so each failure returned from here leaves both the venue and
// the correlation as they were.
QJsonObject SgfGroupRefresh::ApplyRefresh(const QString& groupId, const QString& refreshType,
                                          const QJsonArray& selectedParameters, bool bulkUpdate)
{
    static const char* const caller = "SgfImportCoordinator::ApplyRefresh";
    TAVRIN_LOG(Debug, caller,
               "SGF: ApplyRefresh called for groupId: " + S(groupId) + " refreshType: " + S(refreshType.left(128)));
    const auto failure = [](const char* error) { return QJsonObject{{"success", false}, {"error", error}}; };
    // The cache maps the import GUID to the workspace group's own GUID, both as UTF-8 bytes. The
    // two can differ, because an import may give the group a fresh id.
    const auto cached = design.ImportGuidCache().constFind(groupId.toUtf8());
    if (cached == design.ImportGuidCache().constEnd()) {
        TAVRIN_LOG(Warning, caller, "SGF: ApplyRefresh - import GUID not found in workspace: " + S(groupId.left(128)));
        return failure("Import GUID not found in workspace");
    }
    const VALSystemGroupPtr group = venue.layer.GetSystemGroup(QString::fromUtf8(cached.value()));
    if (!group) {
        TAVRIN_LOG(Warning, caller,
                   "SGF: ApplyRefresh - workspace system group not found for GUID: " + cached.value().toStdString());
        return failure("Workspace system group not found");
    }
    // Taken from the design's own list and not from the index, whose copies LoadSgfVenue changes
    // when it moves positions to a drop point.
    const SgfSystemGroup* listed = design.ListedGroup(groupId);
    if (!listed) {
        TAVRIN_LOG(Warning, caller, "SGF: ApplyRefresh - SGF group not found for groupId: " + S(groupId));
        return failure("SGF group not found");
    }
    // An unknown type is refused before the hash is recorded, so the group still shows its
    // update.
    const bool overwriteDsp = refreshType == QLatin1String("OVERWRITE_DSP");
    if (!overwriteDsp && refreshType != QLatin1String("OVERWRITE_GROUP")) {
        TAVRIN_LOG(Warning, caller, "SGF: ApplyRefresh - invalid refreshType: " + S(refreshType.left(128)));
        return failure("Invalid refresh type");
    }
    const SgfSystemGroup designGroup = *listed;
    if (!overwriteDsp) {
        // The group's speakers give way to the design's: the difference must fit the cap.
        qsizetype present = 0;
        // Speakers already in the group are offset against the need: with 12 present and 16
        // wanted, 4 more have to fit. A DSP refresh adds no speakers and skips this check.
        for (const VALPositionPtr& position : group->GetPositions())
            present += position->GetSpeakers().size();
        // The group's present hardware link decides how the design's speakers are counted; a
        // refresh request carries no link setting of its own.
        const QString refusal = SgfImportLimits::CapRefusal(
            venue.layer, SgfImportLimits::SpeakersOfImport(designGroup, group->IsHardwareLinked()), present);
        if (!refusal.isEmpty()) {
            TAVRIN_LOG(Warning, caller, "SGF: ApplyRefresh - " + S(refusal));
            return QJsonObject{{"success", false}, {"error", refusal}};
        }
    }
    // The hash goes to two places: the note serves until the next rebuild, and the parameter on
    // the group is what that rebuild reads. With only the note, the group would fall back to its
    // old hash afterwards.
    design.NoteImportHash(groupId, designGroup.md5hash);
    venue.parameters.SetStringValue(VenueModelId,
                                    VDMUtils::GetSystemGroupParamPath(group->GetGuid(), "importhash").toStdString(),
                                    S(designGroup.md5hash));
    // The selected parameters matter to the DSP refresh alone; a structural refresh is not given
    // them.
    if (overwriteDsp)
        return dspRefresh.ApplyRefreshDSP(group, designGroup, selectedParameters, bulkUpdate);
    return structureRefresh.ApplyRefreshGroup(group, designGroup, bulkUpdate);
}
