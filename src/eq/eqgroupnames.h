#pragma once

#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "virtualbandstore.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>

class EQGroupHierarchy;
class EQGroupLevels;
class NameSynchronizer;
class ParameterService;

// The names of groups holding read-write EQ bands: one name subscription per group while it holds
// any, and a renamed group's name written onto its bands' physical bands. Owns the name
// synchronizer and the holder counts; owned by the band allocation service. Threads: the
// message-processing thread only, which also delivers the name changes; no lock.
class EQGroupNames {
public:
    // The names are followed through `parameters`, which outlives this.
    EQGroupNames(ParameterService& parameters, const EQGroupHierarchy& hierarchy, const EQGroupLevels& levels,
                 const AllocatedVirtualBandStore& allocatedBands);
    ~EQGroupNames();
    EQGroupNames(const EQGroupNames&) = delete;
    EQGroupNames& operator=(const EQGroupNames&) = delete;

    // Follows the group's name in the venue model. A position and its sections share one path.
    void SubscribeToGroupName(const QString& groupId, GroupLevel level);
    // Keeps a path that a position or section of the same position still needs, bound to that group.
    void UnsubscribeFromGroupName(const QString& groupId, GroupLevel level);
    // A read-write band of the group was allocated (or restored by a load): the first one
    // subscribes to the group's name.
    void AddNameSubscriptionHolder(const QString& groupId, GroupLevel level);
    // A read-write band of the group was freed: the last one unsubscribes. Never below 0.
    void RemoveNameSubscriptionHolder(const QString& groupId, GroupLevel level);
    // The group's bands go at once: its holders go and, if it had any, its subscription.
    void DropHolders(const QString& groupId, GroupLevel level);
    int32_t GetNameSubscriptionCount(const QString& groupId) const;
    const NameSynchronizer& GetNameSynchronizer() const { return *nameSynchronizer; }
    // Writes the group's current name (read afresh from the venue) to the "Group Name" of every
    // physical band of its read-write bands; for a position or section, to the position and each
    // of its sections holding bands, as they share one name.
    void UpdateParentGroupName(const QString& groupId, const QString& newName);
    // Every subscription and count goes.
    void Clear();

private:
    int32_t WriteGroupName(const QString& groupId, const QString& name);

    const EQGroupHierarchy& hierarchy;
    const EQGroupLevels& levels;
    const AllocatedVirtualBandStore& allocatedBands;
    std::unique_ptr<NameSynchronizer> nameSynchronizer;
    std::unordered_map<QString, int32_t> nameSubscriptionCounts;
};
