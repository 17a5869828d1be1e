// Refresh of groups imported earlier: how each differs from the changed design, and bringing it
// in line, its DSP values only or its structure as well.

#include "SGF/sgfimportcoordinator.h"
#include "SGF/sgflog.h"

#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/GroupRelations/grouprelationbuilder.h"
#include "venue/VenueLogic/GroupRelations/grouprelationservice.h"
#include "venue/VenueLogic/vdmutils.h"

#include "logging/HLogger.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <vector>

using namespace SgfLog;

namespace {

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

std::map<QString, int> WorkspaceTypeCounts(const VALSpeakerList& speakers)
{
    std::map<QString, int> counts;
    for (const VALSpeakerPtr& speaker : speakers)
        if (speaker)
            ++counts[speaker->GetSpeakerType()];
    return counts;
}

// The categories of a refresh, in the order the structural refresh names them.
const QStringList& AllCategories()
{
    static const QStringList categories{"Gain",        "Delay",       "Preset",           "Atmospheric Settings",
                                        "Calibration", "Group Color", "Group/Array Names"};
    return categories;
}

} // namespace

QJsonObject SgfImportCoordinator::GetRefreshInfo(const QString& groupId) const
{
    static const char* const caller = "SgfImportCoordinator::GetRefreshInfo";
    TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfo called for groupId: " + S(groupId));
    QJsonObject result{{"groupId", groupId}};
    const auto refused = [&](const char* log, const char* error) {
        TAVRIN_LOG(Debug, caller, log);
        result.insert("isCompatible", false);
        result.insert("error", error);
        return result;
    };
    const auto parsed = sgfGroups.constFind(groupId);
    if (parsed == sgfGroups.constEnd())
        return refused("SGF: GetRefreshInfo - group not found in parsed SGF data", "Group not found in SGF file");
    if (!importGuidCache.contains(groupId.toUtf8()))
        return refused("SGF: GetRefreshInfo - group not found in workspace", "Group not found in workspace");
    const VALSystemGroupPtr workspace = WorkspaceGroupOf(groupId);
    if (!workspace)
        return refused("SGF: GetRefreshInfo - workspace group GUID invalid", "Workspace group not accessible");
    if (!IsGroupRefreshCompatible(groupId)) {
        TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfo - group is not compatible for refresh");
        result.insert("isCompatible", false);
        return result;
    }
    result.insert("isCompatible", true);
    const SgfSystemGroup& design = parsed.value();

    const int workspaceSymmetry = workspace->GetSymmetryType();
    const bool symmetry = workspaceSymmetry != design.symmetry;
    if (symmetry)
        TAVRIN_LOG(Debug, caller,
                   "SGF: GetRefreshInfo - symmetry mismatch (workspace: " + std::to_string(workspaceSymmetry) +
                       " SGF: " + std::to_string(design.symmetry) + ")");
    const int workspaceCount = workspace->GetPositionCount();
    const bool arrayCount = workspaceCount != design.arrayCount;
    if (arrayCount)
        TAVRIN_LOG(Debug, caller,
                   "SGF: GetRefreshInfo - array count mismatch (workspace: " + std::to_string(workspaceCount) +
                       " SGF: " + std::to_string(design.arrayCount) + ")");

    const VALPositionList positions = workspace->GetPositions();
    const bool sameCount = positions.size() == design.positions.size();
    bool orientation = false;
    if (sameCount)
        for (qsizetype i = 0; i < positions.size() && !orientation; ++i) {
            const bool workspaceRow = positions[i]->IsRow();
            const bool designRow = design.positions[i].isRow == 1;
            if (workspaceRow != designRow) {
                orientation = true;
                TAVRIN_LOG(Debug, caller,
                           "SGF: GetRefreshInfo - orientation mismatch at position " + std::to_string(i) +
                               " (workspace: " + B(workspaceRow) + " SGF: " + B(designRow) + ")");
            }
        }
    bool speakerCount = false;
    if (sameCount)
        for (qsizetype i = 0; i < positions.size() && !speakerCount; ++i) {
            const VALSpeakerList speakers = positions[i]->GetSpeakers();
            const SgfPosition& designPosition = design.positions[i];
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
    const bool refactor = speakerCount || symmetry || arrayCount || orientation;
    result.insert("requiresSymmetryRefactor", refactor);
    result.insert("mismatches", QJsonObject{{"symmetry", symmetry},
                                            {"arrayCount", arrayCount},
                                            {"arrayOrientation", orientation},
                                            {"speakerCount", speakerCount}});
    TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfo - compatible: true requiresSymmetryRefactor: " + B(refactor));
    return result;
}

QJsonObject SgfImportCoordinator::GetRefreshInfoBulk() const
{
    static const char* const caller = "SgfImportCoordinator::GetRefreshInfoBulk";
    TAVRIN_LOG(Debug, caller, "SGF: GetRefreshInfoBulk - checking all groups in workspace");
    QJsonArray groups;
    for (const SgfSystemGroup& group : sgfData.groups) {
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
    return QJsonObject{{"groups", groups}, {"totalGroups", groups.size()}};
}

QJsonObject SgfImportCoordinator::ApplyRefresh(const QString& groupId, const QString& refreshType,
                                               const QJsonArray& selectedParameters, bool bulkUpdate)
{
    static const char* const caller = "SgfImportCoordinator::ApplyRefresh";
    TAVRIN_LOG(Debug, caller,
               "SGF: ApplyRefresh called for groupId: " + S(groupId) + " refreshType: " + S(refreshType.left(128)));
    const auto failure = [](const char* error) { return QJsonObject{{"success", false}, {"error", error}}; };
    const auto cached = importGuidCache.constFind(groupId.toUtf8());
    if (cached == importGuidCache.constEnd()) {
        TAVRIN_LOG(Warning, caller, "SGF: ApplyRefresh - import GUID not found in workspace: " + S(groupId.left(128)));
        return failure("Import GUID not found in workspace");
    }
    const VALSystemGroupPtr group = VenueAbstractLayer::GetInstance().GetSystemGroup(QString::fromUtf8(cached.value()));
    if (!group) {
        TAVRIN_LOG(Warning, caller,
                   "SGF: ApplyRefresh - workspace system group not found for GUID: " + cached.value().toStdString());
        return failure("Workspace system group not found");
    }
    const auto design = std::find_if(sgfData.groups.cbegin(), sgfData.groups.cend(),
                                     [&](const SgfSystemGroup& each) { return each.id == groupId; });
    if (design == sgfData.groups.cend()) {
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
    const SgfSystemGroup designGroup = *design;
    if (!overwriteDsp) {
        // The group's speakers give way to the design's: the difference must fit the cap.
        qsizetype present = 0;
        for (const VALPositionPtr& position : group->GetPositions())
            present += position->GetSpeakers().size();
        const QString refusal = CapRefusal(SpeakersOfImport(designGroup, group->IsHardwareLinked()), present);
        if (!refusal.isEmpty()) {
            TAVRIN_LOG(Warning, caller, "SGF: ApplyRefresh - " + S(refusal));
            return QJsonObject{{"success", false}, {"error", refusal}};
        }
    }
    importHashes.insert(groupId, designGroup.md5hash);
    ParameterService::GetInstance().SetStringValue(
        VenueModelId, VDMUtils::GetSystemGroupParamPath(group->GetGuid(), "importhash").toStdString(),
        S(designGroup.md5hash));
    if (overwriteDsp)
        return ApplyRefreshDSP(group, designGroup, selectedParameters, bulkUpdate);
    return ApplyRefreshGroup(group, designGroup, bulkUpdate);
}

QJsonObject SgfImportCoordinator::ApplyRefreshDSP(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup,
                                                  const QJsonArray& selectedParameters, bool bulkUpdate)
{
    static const char* const caller = "SgfImportCoordinator::ApplyRefreshDSP";
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshDSP called for group: " + S(group->GetGuid()));
    QStringList selection;
    for (const QJsonValue& value : selectedParameters)
        selection.append(value.toString());
    QJsonArray issues;
    if (CheckGainLimits(designGroup) != 0 && selection.removeOne(QStringLiteral("Gain")))
        issues.append(bulkUpdate ? QStringLiteral("Gain values were not applied for some groups since they would "
                                                  "drive total out of range.")
                                 : QStringLiteral("Gain values were not applied since they would drive total out "
                                                  "of range."));
    if (CheckDelayLimits(designGroup) != 0 && selection.removeOne(QStringLiteral("Delay")))
        issues.append(bulkUpdate ? QStringLiteral("Delay values were not applied for some groups since they would "
                                                  "drive total out of range.")
                                 : QStringLiteral("Delay values were not applied since they would drive total out "
                                                  "of range."));
    TAVRIN_LOG(Debug, caller, "SGF: Selected parameters: [" + S(selection.join(QStringLiteral(", "))) + "]");

    const VALPositionList positions = group->GetPositions();
    const qsizetype n = std::min<qsizetype>(positions.size(), designGroup.positions.size());
    TAVRIN_LOG(Debug, caller, "SGF: Processing " + std::to_string(n) + " positions");
    const int groupType = SgfJsonUtil::GetSystemGroupTypeFromSgfType(designGroup.type);
    for (qsizetype p = 0; p < n; ++p) {
        const VALSpeakerList speakers = positions[p]->GetSpeakers();
        const SgfPosition& designPosition = designGroup.positions[p];
        if (speakers.isEmpty() || designPosition.speakers.isEmpty()) {
            TAVRIN_LOG(Debug, caller, "SGF: Skipping position " + std::to_string(p) + " - no speakers");
            continue;
        }
        const qsizetype m = std::min<qsizetype>(speakers.size(), designPosition.speakers.size());
        TAVRIN_LOG(Debug, caller,
                   "SGF: Processing " + std::to_string(m) + " speakers in position " + std::to_string(p));
        for (qsizetype i = 0; i < m; ++i)
            ApplySelectedSpeakerDsp(speakers[i], designPosition, designPosition.speakers[i], designGroup, groupType,
                                    selection);
    }

    ParameterService& parameters = ParameterService::GetInstance();
    if (selection.contains(QStringLiteral("Group Color"))) {
        const uint32_t value = SgfJsonUtil::ConvertColorToInt(designGroup.color);
        parameters.SetNumberValue(VenueModelId,
                                  VDMUtils::GetSystemGroupParamPath(group->GetGuid(), "groupcolor").toStdString(),
                                  static_cast<double>(value));
        TAVRIN_LOG(Debug, caller,
                   "SGF: Updated group color from " + S(designGroup.color) + " to decimal: " + std::to_string(value));
    }
    if (selection.contains(QStringLiteral("Group/Array Names"))) {
        parameters.SetStringValue(VenueModelId,
                                  VDMUtils::GetSystemGroupParamPath(group->GetGuid(), "name").toStdString(),
                                  S(designGroup.name));
        TAVRIN_LOG(Debug, caller, "SGF: Updated group name to: " + S(designGroup.name));
        for (qsizetype p = 0; p < n; ++p)
            parameters.SetStringValue(
                VenueModelId,
                VDMUtils::GetPositionParamPath(group->GetGuid(), positions[p]->GetGuid(), "name").toStdString(),
                S(designGroup.positions[p].name));
    }
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshDSP completed successfully");
    return QJsonObject{{"success", true}, {"issues", issues}};
}

void SgfImportCoordinator::ApplySelectedSpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position,
                                                   const SgfSpeaker& designSpeaker, const SgfSystemGroup& designGroup,
                                                   int groupType, const QStringList& selection)
{
    if (!speaker)
        return;
    const std::string guid = S(speaker->GetGuid());
    if (selection.contains(QStringLiteral("Gain")))
        ApplyGainParameters(guid, position, designSpeaker, designGroup);
    if (selection.contains(QStringLiteral("Delay")))
        ApplyDelayParameters(guid, position, designSpeaker, designGroup);
    if (selection.contains(QStringLiteral("Calibration")))
        ApplyCalibrationParameters(guid, position, designSpeaker);
    if (selection.contains(QStringLiteral("Preset")))
        ApplyPresetParameters(speaker, designSpeaker, groupType);
    if (selection.contains(QStringLiteral("Atmospheric Settings")))
        ApplyAtmosphericParameters(guid, position);
}

QJsonObject SgfImportCoordinator::ApplyRefreshGroup(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup,
                                                    bool bulkUpdate)
{
    static const char* const caller = "SgfImportCoordinator::ApplyRefreshGroup";
    const QString guid = group->GetGuid();
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshGroup called for group: " + S(guid));
    QJsonArray categories;
    for (const QString& category : AllCategories())
        categories.append(category);

    TAVRIN_LOG(Debug, caller, "SGF: Step 1 - Updating DSP parameters");
    ApplyRefreshDSP(group, designGroup, categories, bulkUpdate);

    TAVRIN_LOG(Debug, caller, "SGF: Step 2 - Updating positions/speakers structure");
    VenueStructureCoordinator& structure = VenueStructureCoordinator::GetInstance();
    GroupRelationService& relations = GroupRelationService::GetInstance();
    ParameterService& parameters = ParameterService::GetInstance();
    VALPositionList positions = group->GetPositions();
    qsizetype w = positions.size();
    const qsizetype s = designGroup.positions.size();
    TAVRIN_LOG(Debug, caller,
               "SGF: Workspace has " + std::to_string(w) + " positions, SGF has " + std::to_string(s) + " positions");
    if (s < w) {
        TAVRIN_LOG(Debug, caller, "SGF: Deleting " + std::to_string(w - s) + " extra positions");
        QStringList surplus;
        for (qsizetype i = s; i < w; ++i)
            surplus.append(positions[i]->GetGuid());
        // The group stays, even without positions.
        structure.RemovePositions(surplus, false);
        positions = group->GetPositions();
        w = positions.size();
    }
    if (w < s) {
        TAVRIN_LOG(Debug, caller, "SGF: Adding " + std::to_string(s - w) + " new positions");
        constexpr double spacing = 32.0;
        const int32_t groupType = group->GetGroupType();
        double lastX = 0.0;
        double lastY = 0.0;
        bool lastIsRow = designGroup.positions[w].isRow != 0;
        if (!positions.isEmpty()) {
            const VALPositionPtr& last = positions.last();
            lastX = parameters
                        .GetAsNumber(VenueModelId,
                                     VDMUtils::GetPositionParamPath(guid, last->GetGuid(), "xpos").toStdString())
                        .value_or(0.0);
            lastY = parameters
                        .GetAsNumber(VenueModelId,
                                     VDMUtils::GetPositionParamPath(guid, last->GetGuid(), "ypos").toStdString())
                        .value_or(0.0);
            lastIsRow = last->IsRow();
        }
        double width = 184.0;
        if (groupType == 1 || groupType == 3)
            width = lastIsRow ? 376.0 : 232.0;
        TAVRIN_LOG(Debug, caller,
                   "SGF: Container spacing calculation - Type: " + std::to_string(groupType) + " Width: " + N(width) +
                       " Spacing: " + N(spacing));
        const int designType = SgfJsonUtil::GetSystemGroupTypeFromSgfType(designGroup.type);
        const std::string counter = (designType == 0 || designType == 3) ? "venue/configsettings/nextarrayindex"
                                                                         : "venue/configsettings/nextsubwooferindex";
        // A group left without positions places its new ones from (0, 0) on, one step apart.
        const qsizetype offset = positions.isEmpty() ? 1 : 0;
        std::vector<NewPositionData> records;
        for (qsizetype i = w; i < s; ++i) {
            const qsizetype k = i - w + 1 - offset;
            const int32_t id = parameters.GetAsInteger(VenueModelId, counter).value_or(1);
            parameters.SetIntegerValue(VenueModelId, counter, id + 1);
            NewPositionData record;
            record.id = QString::number(id);
            record.systemGroupId = guid;
            record.xpos = width * k + lastX + spacing * k;
            record.ypos = lastY;
            record.name = designGroup.positions[i].name;
            record.orientation = designGroup.positions[i].isRow;
            TAVRIN_LOG(Debug, caller,
                       "SGF: New position " + std::to_string(i) + " will be placed at (" + N(record.xpos) + "," +
                           N(record.ypos) + ") relative to last position at (" + N(lastX) + "," + N(lastY) + ")");
            records.push_back(record);
        }
        structure.AddPositions(records);
        positions = group->GetPositions();
        w = positions.size();
    }
    TAVRIN_LOG(Debug, caller, "SGF: Updating speakers in " + std::to_string(w) + " positions");

    VALPositionList received;
    VALPositionList lost;
    const auto note = [](VALPositionList& list, const VALPositionPtr& position) {
        if (!list.contains(position))
            list.append(position);
    };
    for (qsizetype v = 0; v < w && v < s; ++v) {
        const VALPositionPtr& position = positions[v];
        const SgfPosition& designPosition = designGroup.positions[v];
        std::map<QString, QList<SgfSpeaker>> byType;
        for (const SgfSpeaker& speaker : designPosition.speakers)
            byType[speaker.type].append(speaker);
        for (const auto& [type, speakers] : byType) {
            const SectionType section = VDMUtils::GetSectionTypeFromSpeakerType(type);
            const VALSpeakerList present = position->GetSpeakersForSection(section);
            const qsizetype n = speakers.size();
            const qsizetype q = present.size();
            TAVRIN_LOG(Debug, caller,
                       "SGF: Position " + std::to_string(v) + " section " + std::to_string(static_cast<int>(section)) +
                           " - WS has " + std::to_string(q) + " speakers, SGF has " + std::to_string(n));
            if (n < q) {
                TAVRIN_LOG(Debug, caller, "SGF: Deleting " + std::to_string(q - n) + " speakers");
                position->RemoveSpeakers(present.mid(n), true, false);
                note(lost, position);
            } else if (n > q) {
                TAVRIN_LOG(Debug, caller, "SGF: Adding " + std::to_string(n - q) + " speakers of type " + S(type));
                relations.AddSpeakers(position->GetLinkedPositions(), type, section, static_cast<int32_t>(n - q), true);
                note(received, position);
            }
        }
        for (const SectionType section : {SectionType::MAINS, SectionType::SUBS}) {
            const bool designHasSection = std::any_of(
                designPosition.speakers.cbegin(), designPosition.speakers.cend(), [&](const SgfSpeaker& speaker) {
                    return VDMUtils::GetSectionTypeFromSpeakerType(speaker.type) == section;
                });
            const VALSpeakerList present = position->GetSpeakersForSection(section);
            if (designHasSection || present.isEmpty())
                continue;
            TAVRIN_LOG(Debug, caller,
                       "SGF: Deleting " + std::to_string(present.size()) + " speakers from section " +
                           std::to_string(static_cast<int>(section)) + " not in SGF");
            position->RemoveSpeakers(present, true, false);
            note(lost, position);
        }
    }
    if (!received.isEmpty()) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Calling UpdatePositionsAfterSpeakerCountChange for " + std::to_string(received.size()) +
                       " positions with added speakers");
        relations.UpdatePositionsAfterSpeakerCountChange(received, true);
    }
    if (!lost.isEmpty()) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Calling UpdatePositionsAfterSpeakerCountChange for " + std::to_string(lost.size()) +
                       " positions with deleted speakers");
        relations.UpdatePositionsAfterSpeakerCountChange(lost, false);
    }
    structure.UpdateSystemGroupConfiguration(guid);
    GroupRelationBuilder::GetInstance().UpdateSystemGroupRelations(group, true);
    TAVRIN_LOG(Debug, caller, "SGF: Updated GroupingController for system group");

    TAVRIN_LOG(Debug, caller, "SGF: Step 2.5 - Applying DSP to newly added speakers");
    const QJsonObject second = ApplyRefreshDSP(group, designGroup, categories, bulkUpdate);

    TAVRIN_LOG(Debug, caller, "SGF: Step 3 - Updating hardware link configuration");
    if (VDMUtils::IsHardwareLinkedParamConfigurableForSystemGroupType(group->GetGroupType()) &&
        group->IsHardwareLinked() != designGroup.linkHardwareConfiguration) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Changing hardware link from " + B(group->IsHardwareLinked()) + " to " +
                       B(designGroup.linkHardwareConfiguration));
        parameters.SetStringValue(VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, "hwlinked").toStdString(),
                                  designGroup.linkHardwareConfiguration ? "true" : "false");
    }

    TAVRIN_LOG(Debug, caller, "SGF: Step 4 - Updating symmetry type");
    if (group->GetSymmetryType() != designGroup.symmetry) {
        TAVRIN_LOG(Debug, caller,
                   "SGF: Changing symmetry from " + std::to_string(group->GetSymmetryType()) + " to " +
                       std::to_string(designGroup.symmetry));
        group->SetSymmetryType(designGroup.symmetry);
    }

    TAVRIN_LOG(Debug, caller, "SGF: Step 5 - Updating array orientations");
    positions = group->GetPositions();
    for (qsizetype i = 0; i < positions.size() && i < s; ++i) {
        const bool old = positions[i]->IsRow();
        const bool row = designGroup.positions[i].isRow != 0;
        if (old == row)
            continue;
        TAVRIN_LOG(Debug, caller,
                   "SGF: Changing position " + std::to_string(i) + " orientation from " + B(old) + " to " + B(row));
        OrientationChangeData change;
        change.positionId = positions[i]->GetGuid();
        change.orientation = designGroup.positions[i].isRow;
        structure.UpdatePositionOrientation(change);
    }

    TAVRIN_LOG(Debug, caller, "SGF: Step 6 - Final GroupingController update after symmetry/orientation changes");
    GroupRelationBuilder::GetInstance().UpdateSystemGroupRelations(group, true);
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshGroup completed successfully");
    return QJsonObject{{"success", true}, {"issues", second.value("issues")}};
}
