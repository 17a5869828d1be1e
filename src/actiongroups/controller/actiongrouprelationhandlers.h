#pragma once

#include "actiongroupservices.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class ActionGroupMembership;
class ActionGroupOwnerTable;
class CapabilityLibraryService;

// The nine group-registry callbacks of the action-group controller: each turns one change of the
// venue's relations into bindings (through the membership), unbindings and deletions (through the
// owner table) of action groups. A base of the controller, which subscribes them once. Threads:
// inside a registry notification, one at a time; no lock.
class ActionGroupRelationHandlers {
public:
    using Ids = std::set<QString>;
    using Snapshot = std::optional<RelationSnapshot>;

    ActionGroupRelationHandlers(const CapabilityLibraryService& library, IActionGroupValueReader& values,
                                IGroupRegistry& registry, ActionGroupMembership& membership,
                                ActionGroupOwnerTable& owners);

    // The nine relations, in the registry's order: "venue->system_group", "system_group->position",
    // "position->circuit", "subsection->circuit", "system_group->symmetric_set",
    // "symmetric_set->position", "symmetric_circuit->circuit", "venue->user_group",
    // "user_group->circuit".
    void Subscribe();

    void OnVenueToSystemGroupChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSystemGroupToPositionChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnPositionToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSubsectionToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSystemGroupToSymmetricSetChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSymmetricSetToPositionChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnSymmetricCircuitToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnVenueToUserGroupChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);
    void OnUserGroupToCircuitChanged(const QString& id, const Ids& added, const Ids& removed, const Snapshot& s);

    // A batch's position changes in their order.
    void OnPositionsToCircuitsChanged(const std::vector<RelationChange>& changes, const Snapshot& snapshot);

private:
    // The circuits that leave each owner, in the order the owners were first named, and the
    // circuits whose paths then go.
    struct CircuitRemovals {
        struct Owner {
            QString id;
            Ids circuits;
            bool deleteIfEmpty = true;
        };
        std::vector<Owner> owners;
        std::unordered_map<QString, std::size_t> index;
        Ids forgotten;
        void Add(const QString& ownerId, const QString& circuitId, bool deleteIfEmpty);
    };
    void AddAndGatherRemovals(const QString& positionId, const Ids& added, const Ids& removed, const Snapshot& snapshot,
                              CircuitRemovals& removals);
    void RemoveGathered(CircuitRemovals& removals);
    QString DeviceClassOf(const QString& circuitId);
    // From the snapshot when there is one (the relations before the change), else live.
    std::set<QString> Related(const Snapshot& snapshot, const QString& from, const QString& id,
                              const QString& to) const;
    std::optional<QString> OptionalParent(const QString& childName, const QString& childId,
                                          const QString& parentName) const;
    std::optional<QString> FirstRelated(const Snapshot& snapshot, const QString& from, const QString& id,
                                        const QString& to) const;
    bool IsPositionMixed(const QString& positionId, const Snapshot& snapshot) const;
    // The user group belonged to the venue at the batch's start and no longer does.
    bool LeftTheVenue(const QString& userGroupId, const Snapshot& snapshot) const;

    const CapabilityLibraryService& library;
    IActionGroupValueReader& values;
    IGroupRegistry& registry;
    ActionGroupMembership& membership;
    ActionGroupOwnerTable& owners;
};
