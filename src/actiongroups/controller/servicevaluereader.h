/*
 * Adapts the parameter and contribution-group services to the controller's narrow reader
 * interface, so that the controller can be given another implementation in their place.
 */
#pragma once

#include "actiongroupservices.h"

class ParameterService;
class ContributionGroupService;

// The controller's reads from the process-wide parameter and contribution-group services.
class ServiceValueReader : public IActionGroupValueReader {
public:
    ServiceValueReader(ParameterService& parameters, ContributionGroupService& contributionGroups)
        : parameters(parameters),
          contributionGroups(contributionGroups)
    {}
    QString GetStringValue(const QString& deviceId, const QString& path) override;
    std::optional<int32_t> GetAsInteger(const QString& deviceId, const QString& path) override;
    std::optional<int32_t> GetAssignedIndex(const QString& circuitId, const QString& groupId) override;

private:
    // Both services are held by reference and not owned, so they must outlive this reader.
    ParameterService& parameters;
    ContributionGroupService& contributionGroups;
};
