/*
 * Passes each read straight on to one of two services. The parameter service works in std::string,
 * so ids and paths are converted to UTF-8 and its text back, while the contribution-group service
 * takes the QString ids unchanged.
 */
#include "servicevaluereader.h"

#include "venue/VenueLogic/ContributionGroups/contributiongroupservice.h"

#include "controlapi/parameters/parameterservice.h"

QString ServiceValueReader::GetStringValue(const QString& deviceId, const QString& path)
{
    return QString::fromStdString(parameters.GetStringValue(deviceId.toStdString(), path.toStdString()));
}

std::optional<int32_t> ServiceValueReader::GetAsInteger(const QString& deviceId, const QString& path)
{
    return parameters.GetAsInteger(deviceId.toStdString(), path.toStdString());
}

std::optional<int32_t> ServiceValueReader::GetAssignedIndex(const QString& circuitId, const QString& groupId)
{
    return contributionGroups.GetAssignedIndex(circuitId, groupId);
}
