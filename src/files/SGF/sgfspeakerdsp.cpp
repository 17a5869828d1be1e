/*
 * Writes the sound settings of one design speaker to a venue speaker, as parameter values stored
 * under the speaker's GUID. The full entry, ApplySpeakerDsp, and the selective one,
 * ApplySelectedSpeakerDsp, run the same five steps: atmosphere, gain, delay, preset and
 * calibration. Each step takes its values from the level of the design that holds them, be it
 * group, position or speaker, and ends in SetNumber or SetText, the two places here that touch the
 * venue's parameter service. The steps write separate paths, so none relies on another having run
 * first.
 */
#include "SGF/sgfspeakerdsp.h"

#include "SGF/sgfdesigncorrelation.h"
#include "SGF/sgflog.h"

#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"

#include "logging/HLogger.h"

#include <algorithm>

using namespace SgfLog;

namespace {

// Enable switches are stored as these words through SetText; the "1" and "0" of SgfLog::B go to
// the log only.
std::string TrueFalse(bool flag)
{
    return flag ? "true" : "false";
}

} // namespace

void SgfSpeakerDsp::SetNumber(const std::string& guid, const char* path, double value)
{
    venue.parameters.SetNumberValue(guid, path, value);
}

void SgfSpeakerDsp::SetText(const std::string& guid, const char* path, const std::string& value)
{
    venue.parameters.SetStringValue(guid, path, value);
}

// Atmosphere, preset and calibration are written on every call; the two flags hold back only gain
// and delay. A null speaker is skipped without a log entry.
void SgfSpeakerDsp::ApplySpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position,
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
    // Takes the speaker itself rather than its GUID, because the preset step asks it which
    // features it has.
    ApplyPresetParameters(speaker, designSpeaker, groupType);
    ApplyCalibrationParameters(guid, position, designSpeaker);
}

void SgfSpeakerDsp::ApplyAtmosphericParameters(const std::string& guid, const SgfPosition& position)
{
    SetNumber(guid, "/Audio/User/Delay/Actual Ambient TempC", position.temperature);
}

void SgfSpeakerDsp::ApplyGainParameters(const std::string& guid, const SgfPosition& position,
                                        const SgfSpeaker& designSpeaker, const SgfSystemGroup& group)
{
    // Paths and values are paired by index, so both lists must keep the order group, position,
    // speaker. With gains of -3, -1.5 and 0.5, Group 2 gets -3, Group 3 gets -1.5 and Group 4 gets
    // 0.5; nothing is summed here.
    ApplyLevels(guid,
                {"/Audio/User/Gain/Group 2/Actual Level", "/Audio/User/Gain/Group 3/Actual Level",
                 "/Audio/User/Gain/Group 4/Actual Level"},
                {group.gain, position.gain, designSpeaker.gain});
}

void SgfSpeakerDsp::ApplyDelayParameters(const std::string& guid, const SgfPosition& position,
                                         const SgfSpeaker& designSpeaker, const SgfSystemGroup& group)
{
    ApplyLevels(guid,
                {"/Audio/User/Delay/Group 2/Actual ms", "/Audio/User/Delay/Group 3/Actual ms",
                 "/Audio/User/Delay/Group 4/Actual ms"},
                {group.delay, position.delay, designSpeaker.delay});
}

// For a document older than 2.1 the first path is not written at all, rather than set to 0, so a
// level already stored there stays in place.
void SgfSpeakerDsp::ApplyLevels(const std::string& guid, const std::array<const char*, 3>& paths,
                                const std::array<double, 3>& values)
{
    // Group, array, speaker; the group's level only from documents of 2.1 on.
    if (design.IsFileVersionAtLeast(QStringLiteral("2.1")))
        SetNumber(guid, paths[0], values[0]);
    SetNumber(guid, paths[1], values[1]);
    SetNumber(guid, paths[2], values[2]);
}

void SgfSpeakerDsp::ApplyPresetParameters(const VALSpeakerPtr& speaker, const SgfSpeaker& designSpeaker, int groupType)
{
    // Log entries carry this caller name, so search the log for SgfImportCoordinator when tracing
    // a preset.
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
    // One converted value serves both branches: it becomes the high pass setting of a main speaker
    // or the low pass frequency of a subwoofer. The group type steers the conversion, while the
    // speaker's own type picks the branch.
    const QString crossover = SgfJsonUtil::GetSpeakerCrossoverValue(designSpeaker.presetCrossover, groupType);
    // Every section other than SUBS is handled as a main speaker.
    if (section != SectionType::SUBS) {
        TAVRIN_LOG(Debug, caller, "SGF: Applying Preset HPF for main speaker: " + guid + " Value: " + S(crossover));
        SetText(guid, "/Speaker/High Pass Enable", S(crossover));
        // Mode is written only if the venue speaker offers it, whereas the high pass value above
        // is written regardless.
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
            // Taken from the isRear flag, not from the presetIsRear text.
            const std::string orientation = designSpeaker.isRear ? "Rear" : "Forward";
            TAVRIN_LOG(Debug, caller,
                       "SGF: Applying Preset Orientation for subwoofer: " + guid + " Value: " + orientation);
            SetText(guid, "/Speaker/Polar Pattern", orientation);
        }
    }
}

// ASC comes from the position, so its speakers all get the same values; TDC is looked up per
// speaker through its calibration group.
void SgfSpeakerDsp::ApplyCalibrationParameters(const std::string& guid, const SgfPosition& position,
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
    // Lists the candidates before the search, so a failed match can be explained from the log.
    for (qsizetype i = 0; i < groups.size(); ++i)
        TAVRIN_LOG(Debug, caller,
                   "  CG[" + std::to_string(i) + "] id: " + std::to_string(groups[i].id) +
                       " tdcEnabled: " + B(groups[i].tdc.isEnabled) + " gain: " + N(groups[i].tdc.gain));
    // Matches by id, not by list index, and the first hit wins: for cgroup 2 and ids 1, 2, 2 the
    // entry at index 1 is used.
    const auto match = std::find_if(groups.cbegin(), groups.cend(),
                                    [&](const SgfCalibrationGroup& group) { return group.id == designSpeaker.cgroup; });
    if (match == groups.cend()) {
        TAVRIN_LOG(Warning, caller,
                   "SGF: TDC NO MATCH! Speaker cgroup: " + std::to_string(designSpeaker.cgroup) +
                       " not found in calibration groups. TDC not applied for speaker: " + guid);
        // ASC has already been written by now; only the TDC parameters keep their earlier values.
        return;
    }
    TAVRIN_LOG(Debug, caller,
               "SGF: TDC MATCH FOUND! Applying TDC for speaker: " + guid +
                   " cgroup: " + std::to_string(designSpeaker.cgroup) + " Enable: " + B(match->tdc.isEnabled) +
                   " Level: " + N(match->tdc.gain));
    SetText(guid, "/Audio/User/TDC/Enable", TrueFalse(match->tdc.isEnabled));
    SetNumber(guid, "/Audio/User/TDC/Level", match->tdc.gain);
}

// Selection names must match exactly, including case; unknown names are ignored and an empty
// selection writes nothing.
void SgfSpeakerDsp::ApplySelectedSpeakerDsp(const VALSpeakerPtr& speaker, const SgfPosition& position,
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
