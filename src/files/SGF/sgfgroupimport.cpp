// Import of design groups into the venue: the range checks, the group with its positions and
// speakers, the whole design around a drop point, and the design's DSP values on the new speakers.

#include "SGF/sgfimportcoordinator.h"
#include "SGF/sgflog.h"

#include "controlapi/handlers/handler_utils.h"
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

#include <QUuid>
#include <QVersionNumber>

#include <algorithm>
#include <array>
#include <map>
#include <utility>

using namespace SgfLog;

namespace {

constexpr int32_t GainKind = 0;
constexpr int32_t DelayKind = 1;

// Speaker type -> how many speakers of the position have it, in ascending order of the type.
std::map<QString, int> SpeakerTypeCounts(const SgfPosition& position)
{
    std::map<QString, int> counts;
    for (const SgfSpeaker& speaker : position.speakers)
        ++counts[speaker.type];
    return counts;
}

std::string TrueFalse(bool flag)
{
    return flag ? "true" : "false";
}

void SetNumber(const std::string& guid, const char* path, double value)
{
    ParameterService::GetInstance().SetNumberValue(guid, path, value);
}

void SetText(const std::string& guid, const char* path, const std::string& value)
{
    ParameterService::GetInstance().SetStringValue(guid, path, value);
}

} // namespace

bool SgfImportCoordinator::IsFileVersionAtLeast(const QString& version) const
{
    // An empty or unreadable version is older than any real one.
    return QVersionNumber::fromString(sgfData.fileVersion) >= QVersionNumber::fromString(version);
}

int SgfImportCoordinator::CheckGainLimits(const SgfSystemGroup& group)
{
    GroupRelationService& relations = GroupRelationService::GetInstance();
    const double groupGain = IsFileVersionAtLeast(QStringLiteral("2.1")) ? group.gain : 0.0;
    int result = 0;
    for (const SgfPosition& position : group.positions)
        for (const SgfSpeaker& speaker : position.speakers)
            if (!relations.IsContributionValueAllowed(GainKind, groupGain, position.gain, speaker.gain)) {
                if (!relations.IsNewSystemGroupAllowed())
                    return 2;
                result = 1;
            }
    return result;
}

int SgfImportCoordinator::CheckDelayLimits(const SgfSystemGroup& group)
{
    GroupRelationService& relations = GroupRelationService::GetInstance();
    const double groupDelay = IsFileVersionAtLeast(QStringLiteral("2.1")) ? group.delay : 0.0;
    for (const SgfPosition& position : group.positions)
        for (const SgfSpeaker& speaker : position.speakers)
            if (!relations.IsContributionValueAllowed(DelayKind, groupDelay, position.delay, speaker.delay))
                return 1;
    return 0;
}

QJsonArray SgfImportCoordinator::ImportSgfGroup(const QJsonObject& action, bool republish)
{
    static const char* const caller = "SgfImportCoordinator::ImportSgfGroup";
    QJsonArray issues;
    const QJsonObject request = action.value(QLatin1String("group")).toObject();
    const QString id = request.value(QLatin1String("id")).toString();
    const QString md5 = request.value(QLatin1String("md5hash")).toString();
    const bool hwLinked = request.value(QLatin1String("hwLinked")).toBool(false);

    // Neither an id the design does not hold nor a group imported already makes anything.
    const auto found = sgfGroups.constFind(id);
    if (found == sgfGroups.constEnd()) {
        TAVRIN_LOG(Warning, caller, "SGF: ImportSgfGroup - no parsed group with id: " + S(id.left(128)));
        issues.append(QString::fromLatin1(GroupNotFoundIssue));
        return issues;
    }
    if (WorkspaceGroupOf(id)) {
        TAVRIN_LOG(Warning, caller, "SGF: ImportSgfGroup - group already in the workspace: " + S(id.left(128)));
        issues.append(QString::fromLatin1(GroupInWorkspaceIssue));
        return issues;
    }
    const SgfSystemGroup group = found.value();
    if (const QString refusal = CapRefusal(SpeakersOfImport(group, hwLinked)); !refusal.isEmpty()) {
        TAVRIN_LOG(Warning, caller, "SGF: ImportSgfGroup - " + S(refusal));
        issues.append(refusal);
        return issues;
    }

    // The range checks come before the conversion, which takes numbers from the venue's position
    // counters: a refused import leaves them as they were.
    const int gainCheck = CheckGainLimits(group);
    if (gainCheck == 2) {
        issues.append(QStringLiteral("Venue level gain value prevents importing group."));
        return issues;
    }
    if (gainCheck == 1)
        issues.append(QStringLiteral("Gain values were not applied since they would drive total out of range."));
    const int delayCheck = CheckDelayLimits(group);
    if (delayCheck == 1)
        issues.append(QStringLiteral("Delay values were not applied since they would drive total out of range."));

    NewSystemGroupData data;
    SgfJsonUtil::ConvertToNewSystemGroupData(group, data);
    TAVRIN_LOG(Debug, caller, "SGFImportCoordinator::CreateSgfGroup Called.");
    TAVRIN_LOG(Debug, caller, "speakerType " + S(data.speakerType));
    TAVRIN_LOG(Debug, caller, "section Type " + std::to_string(static_cast<int>(data.sectionType)));
    TAVRIN_LOG(Debug, caller, "speakerCount " + std::to_string(data.speakerCount));
    TAVRIN_LOG(Debug, caller, "groupType " + std::to_string(data.groupType));
    TAVRIN_LOG(Debug, caller, "hwLinked " + B(hwLinked));

    VenueAbstractLayer& layer = VenueAbstractLayer::GetInstance();
    // The design's id becomes a key of the venue model: one unfit for that, or naming a group
    // the venue has, gives the new group a fresh id; "importguid" keeps the design's.
    if (data.id.size() > MaxGroupIdLength || !VenueStructureCoordinator::IsUsableNewId(data.id) ||
        layer.GetSystemGroup(data.id)) {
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
    ParameterService& parameters = ParameterService::GetInstance();
    parameters.SetStringValue(VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, "importguid").toStdString(), S(id));
    TAVRIN_LOG(Debug, caller, "SGF: Set importguid " + S(id) + " for system group " + S(guid));
    parameters.SetStringValue(VenueModelId, VDMUtils::GetSystemGroupParamPath(guid, "importhash").toStdString(),
                              S(md5));
    importGuidCache.insert(id.toUtf8(), guid.toUtf8());
    TAVRIN_LOG(Debug, caller, "SGF: Added to cache - importguid: " + S(id) + " -> workspace GUID: " + S(guid));

    for (const NewPositionData& position : data.positions) {
        if (!VenueStructureCoordinator::IsUsableNewId(position.id) || layer.GetPosition(position.id)) {
            TAVRIN_LOG(Critical, caller, "SGF: position " + S(position.id) + " refused: its id is unusable or taken");
            continue;
        }
        systemGroup->AddPosition(position);
    }

    GroupRelationService& relations = GroupRelationService::GetInstance();
    const VALPositionList positions = systemGroup->GetPositions();
    if (data.speakerCount > 0 && !data.speakerType.isEmpty()) {
        const bool isDistributedSubArray = data.groupType == 1;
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
                TAVRIN_LOG(Debug, caller,
                           "[MIXED_ARRAY_DEBUG]   Type: " + S(type) + " Count: " + std::to_string(count));
            if (counts.size() == 1) {
                TAVRIN_LOG(Debug, caller, "SGF import (HW linked) adding type: " + S(data.speakerType));
                relations.AddSpeakers(positions, data.speakerType, data.sectionType, data.speakerCount, true);
            } else {
                TAVRIN_LOG(Debug, caller,
                           "SGF import (HW linked) MIXED ARRAY - adding " + std::to_string(counts.size()) +
                               " speaker types to all positions");
                // One type per section: the last in type order wins.
                std::pair<QString, int> sections[2];
                for (const auto& [type, count] : counts)
                    sections[VDMUtils::GetSectionTypeFromSpeakerType(type) == SectionType::SUBS ? 0 : 1] = {type,
                                                                                                            count};
                for (const VALPositionPtr& position : positions) {
                    if (sections[0].second > 0)
                        relations.AddSpeakers({position}, sections[0].first, SectionType::SUBS, sections[0].second,
                                              true);
                    if (sections[1].second > 0)
                        relations.AddSpeakers({position}, sections[1].first, SectionType::MAINS, sections[1].second,
                                              true);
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
                const auto& [type, number] = *counts.begin();
                TAVRIN_LOG(Debug, caller,
                           "SGF import position " + std::to_string(i) + " adding " + std::to_string(number) +
                               " speakers of type " + S(type));
                relations.AddSpeakers({positions[i]}, type, VDMUtils::GetSectionTypeFromSpeakerType(type), number,
                                      true);
            }
        }
        relations.ApplyDefaultPresetToNewSpeakers(positions, data.speakerType, data.sectionType, data.speakerCount);
    }
    VenueStructureCoordinator::GetInstance().UpdateSystemGroupConfiguration(guid);
    GroupRelationBuilder::GetInstance().UpdateSystemGroupRelations(systemGroup, true);

    // Workspace and design speakers pair by index; a speaker without a design partner keeps its
    // values.
    const int groupType = SgfJsonUtil::GetSystemGroupTypeFromSgfType(group.type);
    const VALPositionList created = systemGroup->GetPositions();
    const qsizetype positionCount = std::min<qsizetype>(created.size(), group.positions.size());
    for (qsizetype k = 0; k < positionCount; ++k) {
        const SgfPosition& designPosition = group.positions[k];
        const VALSpeakerList speakers = created[k]->GetSpeakers();
        const qsizetype speakerCount = std::min<qsizetype>(speakers.size(), designPosition.speakers.size());
        for (qsizetype j = 0; j < speakerCount; ++j)
            ApplySpeakerDsp(speakers[j], designPosition, designPosition.speakers[j], group, groupType, gainCheck == 0,
                            delayCheck == 0);
    }

    importHashes.insert(id, md5);
    if (republish)
        UpdateSgfInfo();
    return issues;
}

QJsonArray SgfImportCoordinator::LoadSgfVenue(int dropX, int dropY)
{
    static const char* const caller = "SgfImportCoordinator::LoadSgfVenue";
    TAVRIN_LOG(Debug, caller, "SGF: LoadSgfVenue");
    RefreshWorkspaceImportGuids();
    QJsonArray issues;

    const QStringList importable = ImportableGroups();
    qsizetype speakers = 0;
    for (const QString& id : importable)
        speakers += SpeakersOfImport(sgfGroups[id], false);
    // The whole design or none of it.
    if (const QString refusal = CapRefusal(speakers); !refusal.isEmpty()) {
        TAVRIN_LOG(Warning, caller, "SGF: LoadSgfVenue - " + S(refusal));
        return QJsonArray{refusal};
    }

    bool gainProblem = false;
    bool delayProblem = false;
    for (const QString& id : importable) {
        const SgfSystemGroup& group = sgfGroups[id];
        const int gain = CheckGainLimits(group);
        if (gain == 2)
            return QJsonArray{QStringLiteral("Venue level gain value prevents importing venue.")};
        gainProblem = gainProblem || gain == 1;
        delayProblem = delayProblem || CheckDelayLimits(group) == 1;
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
    for (const QString& id : importable)
        for (const SgfPosition& position : sgfGroups[id].positions) {
            largestX = first ? position.designX : std::max(largestX, position.designX);
            smallestY = first ? position.designY : std::min(smallestY, position.designY);
            first = false;
        }
    for (const QString& id : importable) {
        SgfSystemGroup& group = sgfGroups[id];
        for (SgfPosition& position : group.positions) {
            position.x = (largestX - position.designX) * 50.0 + dropX;
            position.y = (position.designY - smallestY) * 50.0 + dropY;
        }
        const QJsonObject action{{"group", QJsonObject{{"id", group.id}, {"md5hash", group.md5hash}}}};
        ImportSgfGroup(action, false);
    }
    return issues;
}

QStringList SgfImportCoordinator::ImportableGroups() const
{
    QStringList importable;
    for (auto it = sgfGroups.cbegin(); it != sgfGroups.cend(); ++it)
        if (!importGuidCache.contains(it.key().toUtf8()) && !it.value().positions.isEmpty() &&
            SgfJsonUtil::IsGroupCompatible(it.value()))
            importable.append(it.key());
    return importable;
}

qsizetype SgfImportCoordinator::SpeakersOfImport(const SgfSystemGroup& group, bool hwLinked)
{
    if (group.positions.isEmpty())
        return 0;
    // Linked positions all take the first design position's speakers; the others their own.
    const bool linked = SgfJsonUtil::GetSystemGroupTypeFromSgfType(group.type) != 1 || hwLinked;
    qsizetype speakers = 0;
    for (const SgfPosition& position : group.positions)
        speakers += std::max(position.speakers.size(), linked ? group.positions.first().speakers.size() : 0);
    return speakers;
}

QString SgfImportCoordinator::CapRefusal(qsizetype speakers, qsizetype removed)
{
    std::string reason;
    const qsizetype growth = speakers - removed;
    if (growth <= 0 || handler_utils::CanAddSimulatedDevices(static_cast<std::size_t>(growth), &reason))
        return QString();
    return QStringLiteral("Import refused: its %1 loudspeakers are simulated devices, and %2")
        .arg(speakers)
        .arg(QString::fromStdString(reason));
}

QString SgfImportCoordinator::GroupImportRefusal(const QJsonObject& action) const
{
    const QJsonObject request = action.value(QLatin1String("group")).toObject();
    const auto found = sgfGroups.constFind(request.value(QLatin1String("id")).toString());
    if (found == sgfGroups.constEnd())
        return QString(); // answered by the import's own issue
    return CapRefusal(SpeakersOfImport(found.value(), request.value(QLatin1String("hwLinked")).toBool(false)));
}

QString SgfImportCoordinator::VenueImportRefusal()
{
    RefreshWorkspaceImportGuids();
    qsizetype speakers = 0;
    for (const QString& id : ImportableGroups())
        speakers += SpeakersOfImport(sgfGroups[id], false);
    return CapRefusal(speakers);
}

void SgfImportCoordinator::ApplySpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position,
                                           const SgfSpeaker& designSpeaker, const SgfSystemGroup& group, int groupType,
                                           bool applyGain, bool applyDelay)
{
    if (!speaker)
        return;
    const std::string guid = S(speaker->GetGuid());
    ApplyAtmosphericParameters(guid, position);
    if (applyGain)
        ApplyGainParameters(guid, position, designSpeaker, group);
    if (applyDelay)
        ApplyDelayParameters(guid, position, designSpeaker, group);
    ApplyPresetParameters(speaker, designSpeaker, groupType);
    ApplyCalibrationParameters(guid, position, designSpeaker);
}

void SgfImportCoordinator::ApplyAtmosphericParameters(const std::string& guid, const SgfPosition& position)
{
    SetNumber(guid, "/Audio/User/Delay/Actual Ambient TempC", position.temperature);
}

void SgfImportCoordinator::ApplyGainParameters(const std::string& guid, const SgfPosition& position,
                                               const SgfSpeaker& designSpeaker, const SgfSystemGroup& group)
{
    ApplyLevels(guid,
                {"/Audio/User/Gain/Group 2/Actual Level", "/Audio/User/Gain/Group 3/Actual Level",
                 "/Audio/User/Gain/Group 4/Actual Level"},
                {group.gain, position.gain, designSpeaker.gain});
}

void SgfImportCoordinator::ApplyDelayParameters(const std::string& guid, const SgfPosition& position,
                                                const SgfSpeaker& designSpeaker, const SgfSystemGroup& group)
{
    ApplyLevels(guid,
                {"/Audio/User/Delay/Group 2/Actual ms", "/Audio/User/Delay/Group 3/Actual ms",
                 "/Audio/User/Delay/Group 4/Actual ms"},
                {group.delay, position.delay, designSpeaker.delay});
}

void SgfImportCoordinator::ApplyLevels(const std::string& guid, const std::array<const char*, 3>& paths,
                                       const std::array<double, 3>& values)
{
    // Group, array, speaker; the group's level only from documents of 2.1 on.
    if (IsFileVersionAtLeast(QStringLiteral("2.1")))
        SetNumber(guid, paths[0], values[0]);
    SetNumber(guid, paths[1], values[1]);
    SetNumber(guid, paths[2], values[2]);
}

void SgfImportCoordinator::ApplyPresetParameters(const VALSpeakerPtr& speaker, const SgfSpeaker& designSpeaker,
                                                 int groupType)
{
    static const char* const caller = "SgfImportCoordinator::ApplyPresetParameters";
    if (!speaker)
        return;
    const std::string guid = S(speaker->GetGuid());
    // The design speaker's section decides, from its design type.
    const SectionType section = VDMUtils::GetSectionTypeFromSpeakerType(designSpeaker.type);
    TAVRIN_LOG(Debug, caller,
               "SGF: ApplyPresetParameters - Speaker: " + guid + " section: " +
                   std::to_string(static_cast<int>(section)) + " presetType: " + S(designSpeaker.presetType) +
                   " presetCrossover: " + S(designSpeaker.presetCrossover) + " isRear: " + B(designSpeaker.isRear));
    const QString crossover = SgfJsonUtil::GetSpeakerCrossoverValue(designSpeaker.presetCrossover, groupType);
    if (section != SectionType::SUBS) {
        TAVRIN_LOG(Debug, caller, "SGF: Applying Preset HPF for main speaker: " + guid + " Value: " + S(crossover));
        SetText(guid, "/Speaker/High Pass Enable", S(crossover));
        if (speaker->HasFeature(QStringLiteral("Mode"))) {
            const QString mode = SgfJsonUtil::GetSpeakerPresetMode(designSpeaker.presetType, groupType);
            TAVRIN_LOG(Debug, caller,
                       "SGF: Applying Preset Mode for main speaker: " + guid +
                           " Raw SGF value: " + S(designSpeaker.presetType) + " Converted to: " + S(mode));
            SetText(guid, "/Speaker/Mode", S(mode));
        }
    } else {
        TAVRIN_LOG(Debug, caller, "SGF: Applying Preset LPF for subwoofer: " + guid + " Value: " + S(crossover));
        SetText(guid, "/Speaker/Low Pass Frequency", S(crossover));
        if (speaker->HasFeature(QStringLiteral("Orientation"))) {
            const std::string orientation = designSpeaker.isRear ? "Rear" : "Forward";
            TAVRIN_LOG(Debug, caller,
                       "SGF: Applying Preset Orientation for subwoofer: " + guid + " Value: " + orientation);
            SetText(guid, "/Speaker/Polar Pattern", orientation);
        }
    }
}

void SgfImportCoordinator::ApplyCalibrationParameters(const std::string& guid, const SgfPosition& position,
                                                      const SgfSpeaker& designSpeaker)
{
    static const char* const caller = "SgfImportCoordinator::ApplyCalibrationParameters";
    const auto& asc = position.filters.asc;
    TAVRIN_LOG(Debug, caller,
               "SGF: Applying ASC for speaker: " + guid + " Enable: " + B(asc.isEnabled) + " Level: " + N(asc.dbValue));
    SetText(guid, "/Audio/User/ASC/Enable", TrueFalse(asc.isEnabled));
    SetNumber(guid, "/Audio/User/ASC/Level", asc.dbValue);

    const QList<SgfCalibrationGroup>& groups = position.filters.calibrationGroups;
    TAVRIN_LOG(Debug, caller,
               "SGF: TDC lookup - Speaker cgroup: " + std::to_string(designSpeaker.cgroup) +
                   " Available calibration groups: " + std::to_string(groups.size()));
    for (qsizetype i = 0; i < groups.size(); ++i)
        TAVRIN_LOG(Debug, caller,
                   "  CG[" + std::to_string(i) + "] id: " + std::to_string(groups[i].id) +
                       " tdcEnabled: " + B(groups[i].tdc.isEnabled) + " gain: " + N(groups[i].tdc.gain));
    const auto match = std::find_if(groups.cbegin(), groups.cend(),
                                    [&](const SgfCalibrationGroup& group) { return group.id == designSpeaker.cgroup; });
    if (match == groups.cend()) {
        TAVRIN_LOG(Warning, caller,
                   "SGF: TDC NO MATCH! Speaker cgroup: " + std::to_string(designSpeaker.cgroup) +
                       " not found in calibration groups. TDC not applied for speaker: " + guid);
        return;
    }
    TAVRIN_LOG(Debug, caller,
               "SGF: TDC MATCH FOUND! Applying TDC for speaker: " + guid +
                   " cgroup: " + std::to_string(designSpeaker.cgroup) + " Enable: " + B(match->tdc.isEnabled) +
                   " Level: " + N(match->tdc.gain));
    SetText(guid, "/Audio/User/TDC/Enable", TrueFalse(match->tdc.isEnabled));
    SetNumber(guid, "/Audio/User/TDC/Level", match->tdc.gain);
}
