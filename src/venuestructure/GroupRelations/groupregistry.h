#pragma once

#include "actiongroups/controller/actiongroupservices.h"

#include <QString>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

// The directed relations between the venue's grouping entities (venue, system groups, positions,
// sections, circuits, symmetric sets and circuits, user groups): reverses kept for the mirrored
// types, cascading removal, and batches whose observers hear only the net change. One instance per
// process (GetInstance); tests may make their own. Confined to the thread that processes control
// API requests: no locks, observers run inside the changing call or inside EndBatch.
class GroupRegistry : public IGroupRegistry {
public:
    GroupRegistry();

    static GroupRegistry& GetInstance();
    static QString MakeRelationshipKey(const QString& fromScope, const QString& toScope);

    // Reading creates the empty entries, as the dump then shows until the next batch ends.
    std::set<QString> GetRelated(const QString& fromScope, const QString& entityId,
                                 const QString& toScope) const override;
    // No way back: subscriptions last as long as the registry.
    void Subscribe(const QString& fromScope, const QString& toScope, RelationCallback observer) override;
    // A batch's changes of the type in one call at its end, after the per-entity observers have
    // heard them; outside a batch each change at once, alone.
    void SubscribeChanges(const QString& fromScope, const QString& toScope, RelationChangesCallback observer) override;

    void AddRelations(const QString& fromScope, const QString& entityId, const QString& toScope,
                      const std::set<QString>& ids);
    // Cascades: each removed id's relations of the child types go first, recursively.
    void RemoveRelations(const QString& fromScope, const QString& entityId, const QString& toScope,
                         const std::set<QString>& ids);
    // Does not cascade; outside a batch it notifies even when the set is unchanged.
    void ReplaceRelations(const QString& fromScope, const QString& entityId, const QString& toScope,
                          const std::set<QString>& ids);

    // Batches do not nest: a second BeginBatch takes the snapshot anew.
    void BeginBatch();
    // Notifies each changed entity's net difference with the snapshot, then prunes empty entities.
    void EndBatch();
    bool IsBatching() const { return batching; }

    // The whole registry into the log at Trace level, line by line; nothing is built when Trace
    // is off. The program logs at Debug, and at show scale the dump runs to thousands of lines per
    // user-group edit.
    void PrintAllRelationships() const;
    void WriteAllRelationships(std::ostream& out) const;

private:
    void ApplyChange(const QString& fromScope, const QString& entityId, const QString& toScope,
                     const std::set<QString>& added, const std::set<QString>& removed);
    // One member of a reverse type; never reflected back.
    void AddRelation(const QString& fromScope, const QString& entityId, const QString& toScope, const QString& id);
    void RemoveRelation(const QString& fromScope, const QString& entityId, const QString& toScope, const QString& id);
    void Notify(const QString& key, const QString& fromScope, const QString& entityId, const QString& toScope,
                const std::set<QString>& added, const std::set<QString>& removed,
                const std::optional<RelationSnapshot>& view);
    // The per-entity observers of the type, told one entity's change.
    void NotifyEntityObservers(const QString& key, const QString& fromScope, const QString& entityId,
                               const QString& toScope, const std::set<QString>& added, const std::set<QString>& removed,
                               const std::optional<RelationSnapshot>& view);
    // The batch observers of the type, each in one call.
    void NotifyChanges(const QString& key, const QString& fromScope, const QString& toScope,
                       const std::vector<RelationChange>& changes, const std::optional<RelationSnapshot>& view);
    void PruneEmptyEntities();
    // An entity whose ids changed: the next batch's start copies it into the view.
    void Touch(const QString& key, const QString& entityId);
    // The view made the state as it stands, from the entities touched since it last was.
    void SyncSnapshot();

    // Type key -> entity -> related ids.
    mutable RelationSnapshot relations;
    std::map<QString, std::vector<RelationCallback>> observers;
    std::map<QString, std::vector<RelationChangesCallback>> batchObservers;
    // The state at the last BeginBatch, kept from one to the next and brought up to date by the
    // entities touched in between, so that a batch's start copies only what changed since.
    std::optional<RelationSnapshot> snapshot;
    // Type key -> entities touched since the view was last brought up to date.
    std::map<QString, std::set<QString>> touched;
    // Type key -> entities read into being, or found empty when the view was brought up to date,
    // since the last prune; with the touched ones, all that may be empty.
    mutable std::map<QString, std::set<QString>> pruneCandidates;
    bool batching = false;
    std::set<QString> bidirectional;
    std::map<QString, std::vector<QString>> cascade; // children in ascending key order
};
