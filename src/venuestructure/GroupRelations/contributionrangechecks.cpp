// Contribution tests on which every range check rests, and the checks of user-group membership,
// of a new system group and of imported values.
#include "contributionrangechecks.h"

#include "actiongroups/contributiongrouputils.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valusergroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>

namespace {

// Predicts whether a planned change to group membership, system groups or imported values would
// push a speaker's gain or delay total past its limits. Each prediction starts from contribution
// slots: the capability definition for the speaker's type gives the slot's layout and parameter
// names, the contribution group service gives the slot index, and the parameter service reads the
// enable and the value. The sum or single value found goes to ContributionGroupUtils, either as a
// change on top of a device's total or as a complete total with a change of 0. Missing speakers,
// definitions, slots or readings count as no contribution, so they do not block an operation. The
// checks here read parameters but set none.
constexpr char GainType[] = "gain";
constexpr char DelayType[] = "delay";
// These are keys into a definition's parameter map; the mapped strings are the names used in the
// device path.
constexpr char GainValue[] = "value";
constexpr char DelayValue[] = "valueMs";
constexpr char EnableName[] = "enable";

constexpr int32_t Gain = static_cast<int32_t>(ContributionGroupType::GAIN);
// Pairs with the "valueMs" key: a delay read in that parameter must be tested as this type, or
// value and limit would be in different units.
constexpr int32_t DelayMs = static_cast<int32_t>(ContributionGroupType::DELAY_MS);

// May return null, which callers test for. The speaker is dereferenced unchecked, so callers rule
// out a null one first.
const ContributionGroupDefinition* Definition(CapabilityLibraryService& capabilities, const VALSpeakerPtr& speaker,
                                              const QString& typeText)
{
    return capabilities.GetContributionGroupDefinitionByDevice(speaker->GetClassName(), typeText);
}

// The slot's value when its enable reads non-zero and its value reads as a number.
std::optional<double> ReadEnabledValue(ParameterService& parameters, const QString& deviceId, const QString& basePath,
                                       const QString& enableName, const QString& valueName)
{
    const std::string device = deviceId.toStdString();
    const std::optional<int32_t> enable = parameters.GetAsInteger(device, (basePath + "/" + enableName).toStdString());
    const std::optional<double> value = parameters.GetAsNumber(device, (basePath + "/" + valueName).toStdString());
    // An enabled slot holding 0 still returns 0, which is distinct from the empty result of a
    // disabled or unreadable slot.
    if (!enable || *enable == 0 || !value)
        return std::nullopt;
    return value;
}

QString BandTypeDisplayName(const QString& bandType)
{
    if (bandType == QLatin1String("PEQ"))
        return QStringLiteral("Bell/Shelf filter");
    if (bandType == QLatin1String("HPF"))
        return QStringLiteral("High-pass filter");
    if (bandType == QLatin1String("LPF"))
        return QStringLiteral("Low-pass filter");
    // A type without a display name is shown as it stands, so a new band type still yields a
    // readable reason.
    return bandType;
}

} // namespace

// The slot is held by reference, not the model in it, so a model exchanged later is the one the
// next check uses. The slot must outlive this object. The EQ bands are not passed here, and the
// check that uses them tests for null.
ContributionRangeChecks::ContributionRangeChecks(std::unique_ptr<IModelInterface>& modelSlot,
                                                 ParameterService& parameters, CapabilityLibraryService& capabilities,
                                                 ContributionGroupService& contributionGroups,
                                                 VenueAbstractLayer& venueLayer)
    : modelSlot(modelSlot),
      parameters(parameters),
      capabilities(capabilities),
      contributionGroups(contributionGroups),
      venueLayer(venueLayer)
{}

// The change is relative: it is tested against the total of the device named by the guid, and true
// means the limit would be passed. The caller's name serves only as the log source.
bool ContributionRangeChecks::DeviceChangeWouldExceedLimits(int32_t type, const QString& deviceGuid, double change,
                                                            const char* caller)
{
    try {
        return ContributionGroupUtils::ValueChangeWouldExceedLimits(type, modelSlot.get(), deviceGuid, change);
    } catch (const std::exception& error) {
        // A total the device reports as no number is as good as an unreadable one.
        TAVRIN_LOG(Warning, caller, std::string("total value is not a number: ") + error.what());
        return false;
    }
}

// Resolves the slot in steps, each of which can end in an empty result: definition by speaker
// type, slot index by speaker and group, parameter names from the definition, then the device
// reading. A disabled slot gives an empty result without a warning from this method, since that is
// an ordinary state.
std::optional<double> ContributionRangeChecks::GetEnabledValueOfContributionGroupParameter(const VALSpeakerPtr& speaker,
                                                                                           const QString& groupId,
                                                                                           const QString& typeText,
                                                                                           const QString& valueName)
{
    if (!speaker)
        return std::nullopt;
    constexpr const char* caller = "GroupRelationService::GetEnabledValueOfContributionGroupParameter";
    const ContributionGroupDefinition* definition = Definition(capabilities, speaker, typeText);
    if (!definition) {
        TAVRIN_LOG(Warning, caller,
                   "GetEnabledValueOfContributionGroupParameter() failed to get group definition for type" +
                       typeText.toStdString());
        return std::nullopt;
    }
    const std::optional<int32_t> index = contributionGroups.GetAssignedIndex(speaker->GetGuid(), groupId);
    if (!index) {
        TAVRIN_LOG(Warning, caller, "GetEnabledValueOfContributionGroupParameter() failed to get assigned index");
        return std::nullopt;
    }
    const QString basePath = ContributionGroupService::BuildIndexedPath(*definition, *index);
    const auto enable = definition->parameters.find(QLatin1String(EnableName));
    const auto value = definition->parameters.find(valueName);
    if (enable == definition->parameters.end() || value == definition->parameters.end()) {
        TAVRIN_LOG(Warning, caller,
                   "GetEnabledValueOfContributionGroupParameter() failed to find enable or value parameter");
        return std::nullopt;
    }
    return ReadEnabledValue(parameters, speaker->GetGuid(), basePath, enable->second, value->second);
}

// Removing a speaker takes away what its groups contribute, so the change is the negated sum of
// the enabled gain slots. With slots of -6 and 2 the change is 6 - 2 = 4: leaving a group that
// attenuates raises the total.
bool ContributionRangeChecks::SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker,
                                                                               const QStringList& groupIds)
{
    if (!speaker)
        return false;
    constexpr const char* caller = "GroupRelationService::SpeakerRemovalFromGroupsWouldDriveGainOutOfRange";
    const ContributionGroupDefinition* definition = Definition(capabilities, speaker, QLatin1String(GainType));
    if (!definition) {
        TAVRIN_LOG(Warning, caller,
                   "SpeakerRemovalFromUserGroupsWouldDriveGainOutOfRange() failed to get gain group definition");
        return false;
    }
    if (groupIds.isEmpty())
        return false;
    const auto enable = definition->parameters.find(QLatin1String(EnableName));
    const auto value = definition->parameters.find(QLatin1String(GainValue));
    double change = 0;
    for (const QString& groupId : groupIds) {
        const std::optional<int32_t> index = contributionGroups.GetAssignedIndex(speaker->GetGuid(), groupId);
        // A group without a slot on this speaker adds nothing to its total, so it is passed over
        // without a warning.
        if (!index)
            continue;
        if (enable == definition->parameters.end() || value == definition->parameters.end()) {
            TAVRIN_LOG(
                Warning, caller,
                "SpeakerRemovalFromUserGroupsWouldDriveGainOutOfRange() failed to find enable or value parameter");
            continue;
        }
        const std::optional<double> groupValue = ReadEnabledValue(
            parameters, speaker->GetGuid(), ContributionGroupService::BuildIndexedPath(*definition, *index),
            enable->second, value->second);
        if (groupValue)
            change -= *groupValue;
    }
    // Covers both no enabled slot and slots that cancel out, such as 3 and -3; the total stays put
    // and the device's limits need no test.
    if (change == 0)
        return false;
    return DeviceChangeWouldExceedLimits(Gain, speaker->GetGuid(), change, caller);
}

// All user groups are released in one combined change rather than tested one by one, so a gain of
// 5 in one group offsets -5 in another.
bool ContributionRangeChecks::UserGroupReleaseWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker)
{
    if (!speaker)
        return false;
    QStringList groupIds;
    for (const VALUserGroupPtr& group : speaker->GetUserGroups())
        groupIds.append(group->GetGuid());
    return SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(speaker, groupIds);
}

// Stops at the first speaker that would leave the range. An empty list gives false, and so does a
// null entry.
bool ContributionRangeChecks::AnyUserGroupReleaseWouldDriveGainOutOfRange(const VALSpeakerList& speakers)
{
    return std::any_of(speakers.begin(), speakers.end(), [this](const VALSpeakerPtr& speaker) {
        return UserGroupReleaseWouldDriveGainOutOfRange(speaker);
    });
}

bool ContributionRangeChecks::SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(
    const VALSpeakerPtr& speaker, const VALUserGroupPtr& userGroup, const QString& typeText, const QString& valueName)
{
    if (!speaker || !userGroup)
        return false;
    const VALSpeakerList members = userGroup->GetSpeakers();
    // With no members there is no slot from which to read the group's value, so the addition
    // counts as within range.
    if (members.isEmpty())
        return false;
    const VALSpeakerPtr& first = members.front();
    if (!first) {
        TAVRIN_LOG(Warning, "GroupRelationService::SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange",
                   "SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange() failed to get first speaker");
        return false;
    }
    // The group's value comes from its first member's slot and stands for the whole group; the
    // speaker to be added is asked only for its own total further down.
    const std::optional<double> value =
        GetEnabledValueOfContributionGroupParameter(first, userGroup->GetGuid(), typeText, valueName);
    if (!value)
        return false;
    // The text selects the slot definition, while the limit test needs the numeric type. Text
    // other than "gain" or "delay" is answered with false.
    int32_t type = 0;
    if (typeText == QLatin1String(GainType))
        type = Gain;
    else if (typeText == QLatin1String(DelayType))
        type = DelayMs;
    else
        return false;
    return DeviceChangeWouldExceedLimits(
        type, speaker->GetGuid(), *value,
        "GroupRelationService::SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange");
}

bool ContributionRangeChecks::SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(const VALSpeakerPtr& speaker,
                                                                                 const VALUserGroupPtr& userGroup)
{
    return SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(speaker, userGroup, QLatin1String(GainType),
                                                                           QLatin1String(GainValue));
}

bool ContributionRangeChecks::SpeakerAdditionToUserGroupWouldDriveDelayOutOfRange(const VALSpeakerPtr& speaker,
                                                                                  const VALUserGroupPtr& userGroup)
{
    return SpeakerAdditionToUserGroupWouldDriveContributionGroupOutOfRange(speaker, userGroup, QLatin1String(DelayType),
                                                                           QLatin1String(DelayValue));
}

// Gathers every reason instead of stopping at the first, so gain, delay and band limits can be
// reported together. The result is true exactly when the list ends up empty.
bool ContributionRangeChecks::IsCircuitAdditionToUserGroupAllowed(const VALSpeakerPtr& speaker,
                                                                  const VALUserGroupPtr& userGroup,
                                                                  QStringList& reasons)
{
    // Cleared ahead of the null test, so that a list reused by the caller never carries reasons
    // from an earlier check.
    reasons.clear();
    if (!speaker || !userGroup)
        return true;
    if (SpeakerAdditionToUserGroupWouldDriveGainOutOfRange(speaker, userGroup))
        reasons.append(QStringLiteral("Gain range limit reached"));
    if (SpeakerAdditionToUserGroupWouldDriveDelayOutOfRange(speaker, userGroup))
        reasons.append(QStringLiteral("Delay range limit reached"));

    // Without a band service the band limits are left out and gain and delay alone decide.
    // Otherwise each band type returned adds a reason: "HPF" becomes "High-pass filter limit
    // reached".
    if (eqBands) {
        for (const QString& type : eqBands->GetBandTypesShortForCircuit(speaker->GetGuid(), userGroup->GetGuid()))
            reasons.append(BandTypeDisplayName(type) + QStringLiteral(" limit reached"));
    }
    return reasons.isEmpty();
}

// Only gain is tested for a removal; delay and EQ bands play no part in the answer.
bool ContributionRangeChecks::IsCircuitRemovalFromUserGroupAllowed(const VALSpeakerPtr& speaker,
                                                                   const VALUserGroupPtr& userGroup,
                                                                   QStringList& reasons)
{
    reasons.clear();
    if (!speaker || !userGroup)
        return true;
    if (SpeakerRemovalFromGroupsWouldDriveGainOutOfRange(speaker, QStringList{userGroup->GetGuid()}))
        reasons.append(QStringLiteral("Removal would drive gain out of range"));
    return reasons.isEmpty();
}

// The venue's own gain, read from the first speaker's slot for the venue group, decides for all
// speakers. No speakers, or no enabled venue gain, means allowed.
bool ContributionRangeChecks::IsNewSystemGroupAllowed()
{
    const VALSpeakerList speakers = venueLayer.GetAllSpeakers();
    if (speakers.isEmpty())
        return true;
    if (!speakers.front()) {
        TAVRIN_LOG(Warning, "GroupRelationService::IsNewSystemGroupAllowed",
                   "IsNewSystemGroupAllowed() failed to get first speaker");
        return true;
    }
    const std::optional<double> value = GetEnabledValueOfContributionGroupParameter(
        speakers.front(), QLatin1String(VENUE_GUID), QLatin1String(GainType), QLatin1String(GainValue));
    if (!value)
        return true;
    // The value is passed as the total with a change of 0, so the test is whether it already lies
    // outside the limits by itself; no device total is read.
    return !ContributionGroupUtils::ValueChangeWouldExceedLimits(Gain, *value, 0);
}

// Adds the venue's current contribution to the three given values and tests the sum as a total.
// With 2, -1 and 1 and a venue value of 3, the sum tested is 5.
bool ContributionRangeChecks::IsContributionValueAllowed(int32_t type, double a, double b, double c)
{
    // Any type other than gain reads the venue's delay in milliseconds, while the limit test still
    // receives the type as given.
    const bool gain = type == Gain;
    double venueValue = 0;
    const VALSpeakerList speakers = venueLayer.GetAllSpeakers();
    if (!speakers.isEmpty() && speakers.front()) {
        // A venue slot that is disabled, unassigned or unreadable counts as 0, leaving the three
        // given values to decide.
        venueValue = GetEnabledValueOfContributionGroupParameter(speakers.front(), QLatin1String(VENUE_GUID),
                                                                 QLatin1String(gain ? GainType : DelayType),
                                                                 QLatin1String(gain ? GainValue : DelayValue))
                         .value_or(0);
    }
    const double sum = a + venueValue + b + c;
    return !ContributionGroupUtils::ValueChangeWouldExceedLimits(type, sum, 0);
}
