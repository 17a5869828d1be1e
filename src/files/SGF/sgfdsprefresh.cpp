/*
 * Brings the DSP values of a group already in the venue in line with its design, limited to the
 * categories the caller selected. Range checks first strike gain or delay from that selection; the
 * names that remain then steer both the per-speaker work, handed to SgfSpeakerDsp, and the
 * group-level writes of colour and names through the venue's ParameterService. No position or
 * speaker is created here, so structural differences have to be settled elsewhere. The object
 * keeps no state of its own between calls.
 */
#include "SGF/sgfdsprefresh.h"

#include "SGF/sgfimportlimits.h"
#include "SGF/sgflog.h"
#include "SGF/sgfspeakerdsp.h"

#include "controlapi/parameters/parameterservice.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"

#include "logging/HLogger.h"

#include <algorithm>

using namespace SgfLog;

// A category refused by a range check costs only that category: the rest is still applied,
// "success" stays true and the refusal shows up in "issues" alone.
QJsonObject SgfDspRefresh::ApplyRefreshDSP(const VALSystemGroupPtr& group, const SgfSystemGroup& designGroup,
                                           const QJsonArray& selectedParameters, bool bulkUpdate)
{
    // The log lines carry the coordinator's name, not this class's; search for that name when
    // tracing a refresh.
    static const char* const caller = "SgfImportCoordinator::ApplyRefreshDSP";
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshDSP called for group: " + S(group->GetGuid()));
    QStringList selection;
    for (const QJsonValue& value : selectedParameters)
        selection.append(value.toString());
    QJsonArray issues;
    // Any non-zero result drops gain, including the 2 that makes SgfGroupImport refuse a whole
    // import. The order of the two conditions matters: removeOne runs only after a failed check,
    // and its result keeps the issue out when gain was not selected at all.
    if (limits.CheckGainLimits(designGroup) != 0 && selection.removeOne(QStringLiteral("Gain")))
        issues.append(bulkUpdate ? QStringLiteral("Gain values were not applied for some groups since they would "
                                                  "drive total out of range.")
                                 : QStringLiteral("Gain values were not applied since they would drive total out "
                                                  "of range."));
    if (limits.CheckDelayLimits(designGroup) != 0 && selection.removeOne(QStringLiteral("Delay")))
        issues.append(bulkUpdate ? QStringLiteral("Delay values were not applied for some groups since they would "
                                                  "drive total out of range.")
                                 : QStringLiteral("Delay values were not applied since they would drive total out "
                                                  "of range."));
    TAVRIN_LOG(Debug, caller, "SGF: Selected parameters: [" + S(selection.join(QStringLiteral(", "))) + "]");

    const VALPositionList positions = group->GetPositions();
    // Pairing is by index up to the shorter list. With 3 positions in the venue and 2 in the
    // design, n is 2 and the third position keeps its values and its name.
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
            dsp.ApplySelectedSpeakerDsp(speakers[i], designPosition, designPosition.speakers[i], designGroup, groupType,
                                        selection);
    }

    ParameterService& parameters = venue.parameters;
    if (selection.contains(QStringLiteral("Group Color"))) {
        // A 32-bit value fits a double exactly, so the colour passes through the number parameter
        // unchanged.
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
        // Bounded by the same n as the speaker loop, so neither position list is read past its
        // end.
        for (qsizetype p = 0; p < n; ++p)
            parameters.SetStringValue(
                VenueModelId,
                VDMUtils::GetPositionParamPath(group->GetGuid(), positions[p]->GetGuid(), "name").toStdString(),
                S(designGroup.positions[p].name));
    }
    TAVRIN_LOG(Debug, caller, "SGF: ApplyRefreshDSP completed successfully");
    return QJsonObject{{"success", true}, {"issues", issues}};
}
