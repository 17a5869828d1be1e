/*
 * Creates venue groups from the loaded design, either one on request or all importable ones around
 * a drop point. A single import runs in a fixed order: lookup, device cap, range checks,
 * conversion, group, positions, speakers, relations and finally DSP values, so that every refusal
 * with a reason of its own comes before the venue is touched. The whole-design import does its cap
 * and range checks over all groups first, moves the positions in the design index and then sends
 * each group through the single import. Both share SgfDesignCorrelation, which supplies the parsed
 * groups and is told of each new group, so later calls see it as present in the workspace. The two
 * refusal queries repeat the cap calculation without importing anything.
 */
#include "SGF/sgfgroupimport.h"

#include "SGF/sgfdesigncorrelation.h"
#include "SGF/sgfimportlimits.h"
#include "SGF/sgflog.h"
#include "SGF/sgfspeakerdsp.h"

#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venuestructure/GroupRelations/grouprelationbuilder.h"
#include "venuestructure/GroupRelations/grouprelationservice.h"
#include "venuestructure/Structure/venuestructurecoordinator.h"

#include "logging/HLogger.h"

#include <QUuid>

#include <algorithm>
#include <map>
#include <utility>

using namespace SgfLog;

namespace {

// Speaker type -> how many speakers of the position have it, in ascending order of the type.
std::map<QString, int> SpeakerTypeCounts(const SgfPosition& position)
{
    // The ordering of std::map matters to AddSpeakers, which takes the first entry in one branch
    // and lets later entries replace earlier ones in the other.
    std::map<QString, int> counts;
    for (const SgfSpeaker& speaker : position.speakers)
        ++counts[speaker.type];
    return counts;
}

} // namespace

// Returned issues do not by themselves mean failure: a gain result of 1 or a delay result of 1
// adds a text and the import goes on without those values, while the early returns leave the venue
// without the group. A missing "hwLinked" counts as false.
QJsonArray SgfGroupImport::ImportSgfGroup(const QJsonObject& action, bool republish)
{
    static const char* const caller = "SgfImportCoordinator::ImportSgfGroup";
    QJsonArray issues;
    const QJsonObject request = action.value(QLatin1String("group")).toObject();
    const QString id = request.value(QLatin1String("id")).toString();
    const QString md5 = request.value(QLatin1String("md5hash")).toString();
    const bool hwLinked = request.value(QLatin1String("hwLinked")).toBool(false);

    // Neither an id the design does not hold nor a group imported already makes anything.
    const auto found = design.ParsedGroups().constFind(id);
    if (found == design.ParsedGroups().constEnd()) {
        TAVRIN_LOG(Warning, caller, "SGF: ImportSgfGroup - no parsed group with id: " + S(id.left(128)));
        issues.append(QString::fromLatin1(GroupNotFoundIssue));
        return issues;
    }
    // Asks for the group itself, not just for a cache entry, so an import GUID whose workspace
    // group can no longer be found does not block a new import.
    if (design.WorkspaceGroupOf(id)) {
        TAVRIN_LOG(Warning, caller, "SGF: ImportSgfGroup - group already in the workspace: " + S(id.left(128)));
        issues.append(QString::fromLatin1(GroupInWorkspaceIssue));
        return issues;
    }
    // A copy, so the rest of the import does not hang on an iterator into the index while the
    // calls below go back into the correlation.
    const SgfSystemGroup group = found.value();
    if (const QString refusal =
            SgfImportLimits::CapRefusal(venue.layer, SgfImportLimits::SpeakersOfImport(group, hwLinked));
        !refusal.isEmpty()) {
        TAVRIN_LOG(Warning, caller, "SGF: ImportSgfGroup - " + S(refusal));
        issues.append(refusal);
        return issues;
    }

    // The range checks come before the conversion, which takes numbers from the venue's position
    // counters: a refused import leaves them as they were.
    const int gainCheck = limits.CheckGainLimits(group);
    // Gain has three outcomes: 0 applies the values, 1 imports the group without them, 2 refuses
    // the group. Delay never refuses the import; any result but 0 only keeps the delay values out.
    if (gainCheck == 2) {
        issues.append(QStringLiteral("Venue level gain value prevents importing group."));
        return issues;
    }
    if (gainCheck == 1)
        issues.append(QStringLiteral("Gain values were not applied since they would drive total out of range."));
    const int delayCheck = limits.CheckDelayLimits(group);
    if (delayCheck == 1)
        issues.append(QStringLiteral("Delay values were not applied since they would drive total out of range."));

    NewSystemGroupData data;
    SgfJsonUtil::ConvertToNewSystemGroupData(group, data, venue.parameters);
    TAVRIN_LOG(Debug, caller, "SGFImportCoordinator::CreateSgfGroup Called.");
    TAVRIN_LOG(Debug, caller, "speakerType " + S(data.speakerType));
    TAVRIN_LOG(Debug, caller, "section Type " + std::to_string(static_cast<int>(data.sectionType)));
    TAVRIN_LOG(Debug, caller, "speakerCount " + std::to_string(data.speakerCount));
    TAVRIN_LOG(Debug, caller, "groupType " + std::to_string(data.groupType));
    TAVRIN_LOG(Debug, caller, "hwLinked " + B(hwLinked));

    VenueAbstractLayer& layer = venue.layer;
    // The design's id becomes a key of the venue model: one unfit for that, or naming a group
    // the venue has, gives the new group a fresh id; "importguid" keeps the design's.
    if (data.id.size() > MaxGroupIdLength || !VenueStructureCoordinator::IsUsableNewId(data.id) ||
        layer.GetSystemGroup(data.id)) {
        // The positions already carry the old id in systemGroupId, so they must be switched
        // together with the group or they would name a group that is not the new one. An id of 128
        // characters may stay if it is usable and free; one of 129 is always replaced.
        data.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        for (NewPositionData& position : data.positions)
            position.systemGroupId = data.id;
        TAVRIN_LOG(Warning, caller,
                   "SGF: design group id unusable as a venue id; the group is created as " + S(data.id));
    }
    const VALSystemGroupPtr systemGroup = layer.CreateSystemGroup(data);
    if (!systemGroup)
        return issues;
    const QString guid = systemGroup->GetGuid();
    ParameterService& parameters = venue.parameters;
    // These two parameters are what ties the venue group to the design.
    // RefreshWorkspaceImportGuids rebuilds its maps from the venue's groups, so the link has to be
    // stored on the group and not only noted in memory. It is the design's id that goes in, even
    // when the group itself got a fresh one.
    parameters.SetStringValue(VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, "importguid").toStdString(), S(id));
    TAVRIN_LOG(Debug, caller, "SGF: Set importguid " + S(id) + " for system group " + S(guid));
    parameters.SetStringValue(VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, "importhash").toStdString(),
                              S(md5));
    // Makes the group count as in the workspace at once, without waiting for the next rebuild.
    design.NoteImportedGroup(id, guid);
    TAVRIN_LOG(Debug, caller, "SGF: Added to cache - importguid: " + S(id) + " -> workspace GUID: " + S(guid));

    for (const NewPositionData& position : data.positions) {
        if (!VenueStructureCoordinator::IsUsableNewId(position.id) || layer.GetPosition(position.id)) {
            TAVRIN_LOG(Critical, caller, "SGF: position " + S(position.id) + " refused: its id is unusable or taken");
            continue;
        }
        systemGroup->AddPosition(position);
    }

    // The order counts from here on: speakers need the positions added above, and the DSP loop
    // below reads the speakers back from those positions, so it would find nothing to set if it
    // ran earlier.
    AddSpeakers(systemGroup, group, data, hwLinked);
    venue.structure.UpdateSystemGroupConfiguration(guid);
    venue.relationBuilder.UpdateSystemGroupRelations(systemGroup, true);

    // Workspace and design speakers pair by index; a speaker without a design partner keeps its
    // values.
    const int groupType = SgfJsonUtil::GetSystemGroupTypeFromSgfType(group.type);
    const VALPositionList created = systemGroup->GetPositions();
    const qsizetype positionCount = std::min<qsizetype>(created.size(), group.positions.size());
    // Gain and delay are passed as two switches, true only for a check result of 0; the other DSP
    // values are applied in either case.
    for (qsizetype k = 0; k < positionCount; ++k) {
        const SgfPosition& designPosition = group.positions[k];
        const VALSpeakerList speakers = created[k]->GetSpeakers();
        const qsizetype speakerCount = std::min<qsizetype>(speakers.size(), designPosition.speakers.size());
        for (qsizetype j = 0; j < speakerCount; ++j)
            dsp.ApplySpeakerDsp(speakers[j], designPosition, designPosition.speakers[j], group, groupType,
                                gainCheck == 0, delayCheck == 0);
    }

    design.NoteImportHash(id, md5);
    // LoadSgfVenue passes false, which spares it a published summary after every single group.
    if (republish)
        design.UpdateSgfInfo();
    return issues;
}

// Works in passes over one list of ids, taken before the first import: count speakers, check
// ranges, find the extent, then move and import. Since the checks finish before the first group is
// made, a cap refusal or a gain result of 2 leaves the venue unchanged.
QJsonArray SgfGroupImport::LoadSgfVenue(int dropX, int dropY)
{
    static const char* const caller = "SgfImportCoordinator::LoadSgfVenue";
    TAVRIN_LOG(Debug, caller, "SGF: LoadSgfVenue");
    // ImportableGroups filters by the cached import GUIDs, so these must be rebuilt first or
    // groups added or removed since would be judged by old entries.
    design.RefreshWorkspaceImportGuids();
    QJsonArray issues;

    const QStringList importable = ImportableGroups();
    qsizetype speakers = 0;
    // The ids are keys of the design index, so ParsedGroup finds each of them and can be
    // dereferenced without a check. The false matches the import below, whose action has no
    // "hwLinked".
    for (const QString& id : importable)
        speakers += SgfImportLimits::SpeakersOfImport(*design.ParsedGroup(id), false);
    // The whole design or none of it.
    if (const QString refusal = SgfImportLimits::CapRefusal(venue.layer, speakers); !refusal.isEmpty()) {
        TAVRIN_LOG(Warning, caller, "SGF: LoadSgfVenue - " + S(refusal));
        return QJsonArray{refusal};
    }

    bool gainProblem = false;
    bool delayProblem = false;
    // One group with a gain result of 2 stops the whole import, and the array returned then holds
    // that text alone. Milder results are only remembered, so each text appears at most once
    // however many groups are affected.
    for (const QString& id : importable) {
        const SgfSystemGroup& group = *design.ParsedGroup(id);
        const int gain = limits.CheckGainLimits(group);
        if (gain == 2)
            return QJsonArray{QStringLiteral("Venue level gain value prevents importing venue.")};
        gainProblem = gainProblem || gain == 1;
        delayProblem = delayProblem || limits.CheckDelayLimits(group) == 1;
    }
    if (gainProblem)
        issues.append(QStringLiteral(
            "Gain values were not applied for some imported groups since they would drive total out of range."));
    if (delayProblem)
        issues.append(QStringLiteral(
            "Delay values were not applied for some imported groups since they would drive total out of range."));

    // The position furthest along x and highest up lands on the drop point; 50 canvas units per
    // design unit, x growing as the design's x falls.
    bool first = true;
    double largestX = 0.0;
    double smallestY = 0.0;
    // The extremes run over the positions of all importable groups, which keeps the groups' places
    // relative to each other. They may come from two different positions, so the drop point is a
    // corner of the design's extent. The flag makes the first position set both values; starting
    // from 0 would be wrong for a design lying wholly at negative x or positive y.
    for (const QString& id : importable)
        for (const SgfPosition& position : design.ParsedGroup(id)->positions) {
            largestX = first ? position.designX : std::max(largestX, position.designX);
            smallestY = first ? position.designY : std::min(smallestY, position.designY);
            first = false;
        }
    for (const QString& id : importable) {
        SgfSystemGroup& group = *design.ParsedGroup(id);
        for (SgfPosition& position : group.positions) {
            // With dropX 100 and design x values of 10 and 4, largestX is 10 and the results are
            // 100 and (10 - 4) * 50 + 100 = 400. With dropY 200 and design y values of 2 and 5,
            // they are 200 and 350.
            position.x = (largestX - position.designX) * 50.0 + dropX;
            position.y = (position.designY - smallestY) * 50.0 + dropY;
        }
        // Only the id and hash travel in the action. ImportSgfGroup looks the group up in the same
        // index that was just changed in place, and so reads the moved positions.
        const QJsonObject action{{"group", QJsonObject{{"id", group.id}, {"md5hash", group.md5hash}}}};
        ImportSgfGroup(action, false);
    }
    return issues;
}

// A group qualifies when its import GUID is not cached, it has at least one position and the
// venue's library supports it. The result follows the key order of the index, not the order of the
// design's own list.
QStringList SgfGroupImport::ImportableGroups() const
{
    QStringList importable;
    const QMap<QString, SgfSystemGroup>& groups = design.ParsedGroups();
    for (auto it = groups.cbegin(); it != groups.cend(); ++it)
        if (!design.InWorkspace(it.key()) && !it.value().positions.isEmpty() &&
            SgfJsonUtil::IsGroupCompatible(it.value(), venue.library))
            importable.append(it.key());
    return importable;
}

// Covers the cap only; an empty answer does not promise an import, which can still stop at the
// workspace or gain check.
QString SgfGroupImport::GroupImportRefusal(const QJsonObject& action) const
{
    const QJsonObject request = action.value(QLatin1String("group")).toObject();
    const auto found = design.ParsedGroups().constFind(request.value(QLatin1String("id")).toString());
    if (found == design.ParsedGroups().constEnd())
        return QString(); // answered by the import's own issue
    return SgfImportLimits::CapRefusal(
        venue.layer,
        SgfImportLimits::SpeakersOfImport(found.value(), request.value(QLatin1String("hwLinked")).toBool(false)));
}

// Uses the same rebuild, list and sum as LoadSgfVenue, so both reach the same verdict as long as
// venue and design stay unchanged in between. The rebuild is also why this query is not const.
QString SgfGroupImport::VenueImportRefusal()
{
    design.RefreshWorkspaceImportGuids();
    qsizetype speakers = 0;
    for (const QString& id : ImportableGroups())
        speakers += SgfImportLimits::SpeakersOfImport(*design.ParsedGroup(id), false);
    return SgfImportLimits::CapRefusal(venue.layer, speakers);
}

// Chooses between one speaker set for all positions and a set per position; the positions must
// already be on the group.
void SgfGroupImport::AddSpeakers(const VALSystemGroupPtr& systemGroup, const SgfSystemGroup& group,
                                 const NewSystemGroupData& data, bool hwLinked)
{
    static const char* const caller = "SgfImportCoordinator::ImportSgfGroup";
    if (data.speakerCount <= 0 || data.speakerType.isEmpty())
        return;
    GroupRelationService& relations = venue.relations;
    const VALPositionList positions = systemGroup->GetPositions();
    const bool isDistributedSubArray = data.groupType == 1;
    // Only group type 1 without a hardware link is filled position by position. Type 1 with the
    // link, and every other type with or without it, takes the first design position as the
    // pattern.
    const bool useHwLinkedLogic = !isDistributedSubArray || hwLinked;
    TAVRIN_LOG(Debug, caller,
               "[MIXED_ARRAY_DEBUG] System group type: " + std::to_string(data.groupType) +
                   " isDistributedSubArray: " + B(isDistributedSubArray) + " hwLinked: " + B(hwLinked) +
                   " useHwLinkedLogic: " + B(useHwLinkedLogic));
    if (useHwLinkedLogic) {
        // Every position takes the speakers of the first design position.
        const std::map<QString, int> counts = SpeakerTypeCounts(group.positions.first());
        TAVRIN_LOG(Debug, caller,
                   "[MIXED_ARRAY_DEBUG] Using HW linked logic - speakerCounts.size(): " +
                       std::to_string(counts.size()));
        for (const auto& [type, count] : counts)
            TAVRIN_LOG(Debug, caller, "[MIXED_ARRAY_DEBUG]   Type: " + S(type) + " Count: " + std::to_string(count));
        if (counts.size() == 1) {
            TAVRIN_LOG(Debug, caller, "SGF import (HW linked) adding type: " + S(data.speakerType));
            relations.AddSpeakers(positions, data.speakerType, data.sectionType, data.speakerCount, true);
        } else {
            TAVRIN_LOG(Debug, caller,
                       "SGF import (HW linked) MIXED ARRAY - adding " + std::to_string(counts.size()) +
                           " speaker types to all positions");
            // One type per section: the last in type order wins.
            std::pair<QString, int> sections[2];
            // Slot 0 holds subs, slot 1 everything else, which is then placed as mains. The pairs
            // start with a count of 0, so a section without a type is skipped below.
            for (const auto& [type, count] : counts)
                sections[VDMUtils::GetSectionTypeFromSpeakerType(type) == SectionType::SUBS ? 0 : 1] = {type, count};
            for (const VALPositionPtr& position : positions) {
                if (sections[0].second > 0)
                    relations.AddSpeakers({position}, sections[0].first, SectionType::SUBS, sections[0].second, true);
                if (sections[1].second > 0)
                    relations.AddSpeakers({position}, sections[1].first, SectionType::MAINS, sections[1].second, true);
            }
        }
    } else {
        TAVRIN_LOG(Debug, caller, "SGF import (NOT HW linked) adding speakers per position");
        // Only the first type of each design position is placed.
        const int count = static_cast<int>(std::min<qsizetype>(positions.size(), group.positions.size()));
        for (int i = 0; i < count; ++i) {
            const std::map<QString, int> counts = SpeakerTypeCounts(group.positions[i]);
            if (counts.empty())
                continue;
            // The smallest type name comes first in the map: a position with 4 speakers of type
            // "B" and 2 of type "A" gets the 2 of type "A".
            const auto& [type, number] = *counts.begin();
            TAVRIN_LOG(Debug, caller,
                       "SGF import position " + std::to_string(i) + " adding " + std::to_string(number) +
                           " speakers of type " + S(type));
            relations.AddSpeakers({positions[i]}, type, VDMUtils::GetSectionTypeFromSpeakerType(type), number, true);
        }
    }
    // Runs after both branches, on all positions, with the type, section and count of the
    // converted group and not those of a single position.
    relations.ApplyDefaultPresetToNewSpeakers(positions, data.speakerType, data.sectionType, data.speakerCount);
}
