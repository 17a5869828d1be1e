/*
 * Reads a system group's type from the venue model and sends the group down one of several paths,
 * each ending in a configuration value. Repeating arrays are judged by the device counts of their
 * first position, distributed subs by the number of positions and, for a lone one, its
 * orientation. Missing or unusable input ends in Refuse, which logs a warning and yields Invalid.
 */
#include "systemgroupconfigutil.h"

#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueDataModel/venuemodelid.h"

#include "controlapi/parameters/parameterservice.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QStringList>

#include <optional>
#include <string>

namespace {

constexpr const char* Caller = "SystemGroupConfigUtil::InspectConfiguration";

// Returns the value as well as logging, so that each check can leave with a single return
// statement.
int32_t Refuse(const std::string& warning)
{
    TAVRIN_LOG(Warning, Caller, warning);
    return SystemGroupConfigUtil::Invalid;
}

std::optional<int32_t> GroupInt(ParameterService& parameters, const QString& group, const char* name)
{
    return parameters.GetAsInteger(VenueModelId, VDMUtils::GetSystemGroupParamPath(group, name).toStdString());
}

std::optional<int32_t> PositionInt(ParameterService& parameters, const QString& group, const QString& position,
                                   const char* name)
{
    return parameters.GetAsInteger(VenueModelId, VDMUtils::GetPositionParamPath(group, position, name).toStdString());
}

// Cut at every comma, empty pieces dropped, nothing trimmed; an unreadable text is empty.
QStringList PositionIds(ParameterService& parameters, const QString& group)
{
    const std::string text =
        parameters.GetStringValue(VenueModelId, VDMUtils::GetSystemGroupParamPath(group, "positions").toStdString());
    return QString::fromStdString(text).split(',', Qt::SkipEmptyParts);
}

std::string CountText(const std::optional<int32_t>& count)
{
    return count ? std::to_string(*count) : std::string("(none)");
}

int32_t InspectRepeatingArray(ParameterService& parameters, const QString& group, const std::string& id)
{
    const QStringList positions = PositionIds(parameters, group);
    if (positions.isEmpty())
        return Refuse("Unable to Retrieve Positions for ID: " + id);
    // Only the first position decides.
    const std::optional<int32_t> mains = PositionInt(parameters, group, positions.front(), "devicecountla");
    const std::optional<int32_t> subs = PositionInt(parameters, group, positions.front(), "devicecountsub");
    TAVRIN_LOG(Debug, Caller, "SGF Adding speakers. mains " + CountText(mains) + " subs " + CountText(subs));
    // Refused only when both counts are missing. If one can be read, the other counts as zero
    // below.
    if (!mains && !subs)
        return Refuse("Unable to retrieve speakers/subs count for ID: " + id);
    // Mains 4 and subs 2 give Mixed, mains 0 and subs 2 give SubsSuspended. Two zeros, or negative
    // counts, fall through to the refusal at the end.
    const bool hasMains = mains.value_or(0) >= 1;
    const bool hasSubs = subs.value_or(0) >= 1;
    if (hasMains)
        return hasSubs ? SystemGroupConfigUtil::Mixed : SystemGroupConfigUtil::Mains;
    if (hasSubs)
        return SystemGroupConfigUtil::SubsSuspended;
    return Refuse("Error in position quantities for ID: " + id);
}

int32_t InspectDistributedSubs(ParameterService& parameters, const QString& group, const std::string& id)
{
    const std::optional<int32_t> count = GroupInt(parameters, group, "arraycount");
    if (!count)
        return Refuse("Unable to parse position quantity for ID: " + id);
    // Two or more positions settle the answer without reading the id list or an orientation.
    if (*count >= 2)
        return SystemGroupConfigUtil::SubsDist;
    const QStringList positions = PositionIds(parameters, group);
    // A count below two must be matched by exactly one id in the list. This also ensures that
    // front() below has an element.
    if (positions.size() != 1)
        return Refuse("Invalid position field for ID: " + id);
    const std::optional<int32_t> orientation = PositionInt(parameters, group, positions.front(), "orientation");
    if (!orientation)
        return Refuse("Unable to parse orientation for ID: " + id);
    // Any nonzero orientation counts as a row, so 1 gives SubsDistSingleRow and 0 gives SubsDist.
    return *orientation != 0 ? SystemGroupConfigUtil::SubsDistSingleRow : SystemGroupConfigUtil::SubsDist;
}

} // namespace

namespace SystemGroupConfigUtil {

int32_t InspectConfiguration(ParameterService& parameters, const QString& systemGroupId)
{
    const std::string id = systemGroupId.toStdString();
    // A type that cannot be read is refused apart from one that is read but unknown, so the two
    // log different warnings.
    const std::optional<int32_t> type = GroupInt(parameters, systemGroupId, "grouptype");
    if (!type)
        return Refuse("Failed to retrieve system group type for ID: " + id);
    switch (*type) {
    case 0:
        return InspectRepeatingArray(parameters, systemGroupId, id);
    case 1:
        return InspectDistributedSubs(parameters, systemGroupId, id);
    case 2:
        return Refuse("Unsupported system group type: 2 for ID: " + id);
    case 3:
        // Decided by the type alone; no position is read.
        return PointSource;
    default:
        return Refuse("Invalid system group type value: " + std::to_string(*type) + " for ID: " + id);
    }
}

} // namespace SystemGroupConfigUtil
