/*
 * Keeps directed relations as type key -> entity -> related ids and tells observers what changed.
 * Adding, removing and replacing all go through ApplyChange, which edits the set, marks the entity
 * as touched, notifies at once unless a batch is open, and repeats the edit in the opposite
 * direction for mirrored types. BeginBatch brings a snapshot up to date from the touched entities;
 * EndBatch compares the entities touched since then with that snapshot and reports the net
 * differences. Touched marks must therefore outlive EndBatch, because the next BeginBatch needs
 * them to update the snapshot.
 */
#include "groupregistry.h"

#include "venue/VenueLogic/actiongroupscopes.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>

namespace {

// The view handed to observers outside a batch: there is no earlier state to compare with. It is
// returned by reference, so it has to be a static that outlives the call.
const std::optional<RelationSnapshot>& NoSnapshot()
{
    static const std::optional<RelationSnapshot> none;
    return none;
}

std::set<QString> Difference(const std::set<QString>& left, const std::set<QString>& right)
{
    std::set<QString> result;
    // set_difference needs both ranges in the same order, which std::set gives. Difference({a, b},
    // {b, c}) is {a}.
    std::set_difference(left.begin(), left.end(), right.begin(), right.end(), std::inserter(result, result.end()));
    return result;
}

} // namespace

GroupRegistry::GroupRegistry()
{
    // The shared tables hold std::string keys; converting them once here spares a conversion at
    // each lookup.
    for (const std::string& key : BidirectionalRelationships())
        bidirectional.insert(QString::fromStdString(key));
    for (const auto& [parent, children] : RelationshipCascade()) {
        std::vector<QString>& sorted = cascade[QString::fromStdString(parent)];
        for (const std::string& child : children)
            sorted.push_back(QString::fromStdString(child));
        // Sorting fixes the order in which RemoveRelations walks the child types, and so the order
        // of the notifications a cascade sends outside a batch.
        std::sort(sorted.begin(), sorted.end());
    }
}

GroupRegistry& GroupRegistry::GetInstance()
{
    static GroupRegistry registry;
    return registry;
}

QString GroupRegistry::MakeRelationshipKey(const QString& fromScope, const QString& toScope)
{
    // Code that splits a key again skips two characters after the separator's start, so the
    // separator must stay two characters long.
    return QString::fromStdString(ActionGroupScopes::RelationshipKey(fromScope.toStdString(), toScope.toStdString()));
}

// Returns a copy, so a caller can pass the result straight to a removal that erases from the very
// set it was read from.
std::set<QString> GroupRegistry::GetRelated(const QString& fromScope, const QString& entityId,
                                            const QString& toScope) const
{
    const QString key = MakeRelationshipKey(fromScope, toScope);
    // Const to the caller, yet this may create the type's entry and, below, the entity's; both
    // maps it writes to are mutable.
    std::map<QString, std::set<QString>>& entities = relations[key];
    auto found = entities.find(entityId);
    if (found == entities.end()) {
        found = entities.emplace(entityId, std::set<QString>()).first;
        // An entry made by reading is not a change and is not marked as touched, so it is noted
        // here for pruning instead.
        pruneCandidates[key].insert(entityId);
    }
    return found->second;
}

void GroupRegistry::Touch(const QString& key, const QString& entityId)
{
    touched[key].insert(entityId);
}

void GroupRegistry::SyncSnapshot()
{
    if (!snapshot) {
        // The first batch copies everything. Touched marks from before it are then already
        // contained in the copy.
        snapshot = relations;
        touched.clear();
        return;
    }
    // Taking the marks out leaves the map empty for the new batch, so that EndBatch sees only
    // entities touched after this point.
    for (const auto& [key, entities] : std::exchange(touched, {})) {
        const auto type = relations.find(key);
        std::map<QString, std::set<QString>>& view = (*snapshot)[key];
        for (const QString& entity : entities) {
            // Stays null when the type or the entity no longer exists, for example after a prune;
            // the view then drops the entity too.
            const std::set<QString>* now = nullptr;
            if (type != relations.end())
                if (const auto found = type->second.find(entity); found != type->second.end())
                    now = &found->second;
            // An empty set reads as a missing one; one left empty is pruned at the batch's end.
            if (now && !now->empty())
                view[entity] = *now;
            else
                view.erase(entity);
            // The entity's touched mark has just been used up, so without this entry the prune
            // would not find an entity emptied outside a batch.
            if (now && now->empty())
                pruneCandidates[key].insert(entity);
        }
    }
}

void GroupRegistry::Subscribe(const QString& fromScope, const QString& toScope, RelationCallback observer)
{
    // Observers of a type are called in the order they subscribed.
    observers[MakeRelationshipKey(fromScope, toScope)].push_back(std::move(observer));
}

void GroupRegistry::SubscribeChanges(const QString& fromScope, const QString& toScope, RelationChangesCallback observer)
{
    batchObservers[MakeRelationshipKey(fromScope, toScope)].push_back(std::move(observer));
}

void GroupRegistry::AddRelations(const QString& fromScope, const QString& entityId, const QString& toScope,
                                 const std::set<QString>& ids)
{
    // Outside a batch observers are given the ids as passed in, including those that were already
    // related; only a batch reduces them to the real difference.
    ApplyChange(fromScope, entityId, toScope, ids, {});
}

// Works depth first: with B->C listed as a child of A->B, removing b from a first removes all that
// b relates to in C, and only then a's link to b. The recursion stops at a type without children
// or an id without relations.
void GroupRegistry::RemoveRelations(const QString& fromScope, const QString& entityId, const QString& toScope,
                                    const std::set<QString>& ids)
{
    const auto children = cascade.find(MakeRelationshipKey(fromScope, toScope));
    if (children != cascade.end()) {
        for (const QString& child : children->second) {
            const qsizetype arrow = child.indexOf(QLatin1String(ActionGroupScopes::RelationshipKeySeparator));
            const QString childFrom = child.left(arrow);
            const QString childTo = child.mid(arrow + 2);
            // The removed id is the owning entity in the child type. GetRelated's copy keeps the
            // id set stable while the nested call erases from the registry.
            for (const QString& id : ids)
                RemoveRelations(childFrom, id, childTo, GetRelated(childFrom, id, childTo));
        }
    }
    ApplyChange(fromScope, entityId, toScope, {}, ids);
}

void GroupRegistry::ReplaceRelations(const QString& fromScope, const QString& entityId, const QString& toScope,
                                     const std::set<QString>& ids)
{
    // Everything held is removed and the new ids are added, so replacing {a, b} by {b, c} passes
    // removed {a, b} and added {b, c}. Observers outside a batch see b in both sets; in a batch
    // the net result is c added and a removed.
    ApplyChange(fromScope, entityId, toScope, ids, GetRelated(fromScope, entityId, toScope));
}

void GroupRegistry::ApplyChange(const QString& fromScope, const QString& entityId, const QString& toScope,
                                const std::set<QString>& added, const std::set<QString>& removed)
{
    const QString key = MakeRelationshipKey(fromScope, toScope);
    std::set<QString>& members = relations[key][entityId];
    Touch(key, entityId);
    // Removal comes before insertion, so an id in both sets, as a replacement produces, ends up
    // present.
    for (const QString& id : removed)
        members.erase(id);
    members.insert(added.begin(), added.end());
    if (!batching)
        Notify(key, fromScope, entityId, toScope, added, removed, NoSnapshot());
    // The mirror is edited after the forward notification, so an observer called outside a batch
    // may still read the old reverse relation.
    if (!bidirectional.count(key))
        return;
    // Same order as in the forward direction, or an id kept by a replacement would lose its
    // reverse link.
    for (const QString& id : removed)
        RemoveRelation(toScope, id, fromScope, entityId);
    for (const QString& id : added)
        AddRelation(toScope, id, fromScope, entityId);
}

// Writes the set directly and not through ApplyChange, which would mirror the edit back and, for a
// type mirrored both ways, never end.
void GroupRegistry::AddRelation(const QString& fromScope, const QString& entityId, const QString& toScope,
                                const QString& id)
{
    const QString key = MakeRelationshipKey(fromScope, toScope);
    relations[key][entityId].insert(id);
    Touch(key, entityId);
    if (!batching)
        Notify(key, fromScope, entityId, toScope, {id}, {}, NoSnapshot());
}

void GroupRegistry::RemoveRelation(const QString& fromScope, const QString& entityId, const QString& toScope,
                                   const QString& id)
{
    const QString key = MakeRelationshipKey(fromScope, toScope);
    relations[key][entityId].erase(id);
    Touch(key, entityId);
    if (!batching)
        Notify(key, fromScope, entityId, toScope, {}, {id}, NoSnapshot());
}

void GroupRegistry::Notify(const QString& key, const QString& fromScope, const QString& entityId,
                           const QString& toScope, const std::set<QString>& added, const std::set<QString>& removed,
                           const std::optional<RelationSnapshot>& view)
{
    NotifyEntityObservers(key, fromScope, entityId, toScope, added, removed, view);
    // Returning here avoids copying both id sets into a change record that nobody would receive.
    if (!batchObservers.contains(key))
        return;
    const std::vector<RelationChange> alone{RelationChange{entityId, added, removed}};
    NotifyChanges(key, fromScope, toScope, alone, view);
}

void GroupRegistry::NotifyEntityObservers(const QString& key, const QString& fromScope, const QString& entityId,
                                          const QString& toScope, const std::set<QString>& added,
                                          const std::set<QString>& removed, const std::optional<RelationSnapshot>& view)
{
    const auto found = observers.find(key);
    if (found == observers.end())
        return;
    // By index: nothing subscribes during a notification, but a reference must not dangle if it did.
    for (std::size_t i = 0; i < found->second.size(); ++i)
        found->second[i](fromScope, entityId, toScope, added, removed, false, view);
}

void GroupRegistry::NotifyChanges(const QString& key, const QString& fromScope, const QString& toScope,
                                  const std::vector<RelationChange>& changes,
                                  const std::optional<RelationSnapshot>& view)
{
    const auto found = batchObservers.find(key);
    if (found == batchObservers.end() || changes.empty())
        return;
    for (std::size_t i = 0; i < found->second.size(); ++i)
        found->second[i](fromScope, toScope, changes, view);
}

void GroupRegistry::BeginBatch()
{
    // Must come before any change of the batch: whatever is in the view by now counts as old and
    // is not reported at the end.
    SyncSnapshot();
    batching = true;
}

void GroupRegistry::EndBatch()
{
    // Cleared before the observers run, so that changes they make themselves are notified at once
    // and not held for a batch that is already ending.
    batching = false;
    static const std::set<QString> empty;
    // The type names are copied first because observers may add types to the registry during the
    // walk.
    std::vector<QString> types;
    for (const auto& entry : relations)
        types.push_back(entry.first);
    for (const QString& type : types) {
        if (!observers.count(type) && !batchObservers.count(type))
            continue;
        const qsizetype arrow = type.indexOf(QLatin1String(ActionGroupScopes::RelationshipKeySeparator));
        const QString fromScope = type.left(arrow);
        const QString toScope = type.mid(arrow + 2);
        // Stays null if the view does not know the type; its entities are then compared with the
        // empty set and all their ids count as added.
        const std::map<QString, std::set<QString>>* before = nullptr;
        if (snapshot) {
            const auto old = snapshot->find(type);
            if (old != snapshot->end())
                before = &old->second;
        }
        // The differences first, from the type's state as it stands; observers' own changes are
        // notified at once and do not feed back into this walk.
        std::vector<RelationChange> changes;
        // Records an entity only if its set really differs: old {a, b} and now {b, c} gives added
        // {c} and removed {a}, while an id removed and added again within the batch leaves no
        // trace.
        const auto differ = [&](const QString& entity, const std::set<QString>& now) {
            const std::set<QString>* old = &empty;
            if (before) {
                const auto found = before->find(entity);
                if (found != before->end())
                    old = &found->second;
            }
            if (*old != now)
                changes.push_back({entity, Difference(now, *old), Difference(*old, now)});
        };
        const std::map<QString, std::set<QString>>& current = relations[type];
        if (!snapshot) {
            // No batch began: everything is new.
            for (const auto& [entity, now] : current)
                differ(entity, now);
        } else if (const auto changed = touched.find(type); changed != touched.end()) {
            // Only an entity touched since the view was made can differ from it.
            for (const QString& entity : changed->second)
                if (const auto now = current.find(entity); now != current.end())
                    differ(entity, now->second);
        }
        for (const RelationChange& change : changes)
            NotifyEntityObservers(type, fromScope, change.entityId, toScope, change.added, change.removed, snapshot);
        NotifyChanges(type, fromScope, toScope, changes, snapshot);
    }
    // Pruning must wait until the differences are taken: an entity emptied in the batch is still
    // found with its empty set, which is how its removed ids get reported.
    PruneEmptyEntities();
}

void GroupRegistry::PruneEmptyEntities()
{
    // Only a touched or a read entity can be empty.
    const auto prune = [this](const std::map<QString, std::set<QString>>& candidates) {
        for (const auto& [key, entities] : candidates) {
            const auto type = relations.find(key);
            if (type == relations.end())
                continue;
            // A candidate may have been filled again since it was noted, so emptiness is checked
            // now. Only entities are erased; a type's own entry stays.
            for (const QString& entity : entities)
                if (const auto found = type->second.find(entity); found != type->second.end() && found->second.empty())
                    type->second.erase(found);
        }
    };
    // The touched marks are only read here, since the next SyncSnapshot still needs them; the read
    // candidates have no further use and are taken out.
    prune(touched);
    prune(std::exchange(pruneCandidates, {}));
}

void GroupRegistry::PrintAllRelationships() const
{
    if (!::TavrinShared::HLogger::WillLog(::TavrinShared::Severity::Trace))
        return;
    std::ostringstream out;
    WriteAllRelationships(out);
    // The dump is built as one text and split again so that each line becomes its own log entry.
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);)
        TAVRIN_LOG(Trace, "GroupRegistry::PrintAllRelationships", line);
}

void GroupRegistry::WriteAllRelationships(std::ostream& out) const
{
    out << "=== GroupRegistry - All Relationships ===" << std::endl;
    out << "Total relationship types: " << relations.size() << std::endl;
    out << std::endl;
    if (relations.empty()) {
        out << "No relationships found." << std::endl;
        return;
    }
    for (const auto& [type, entities] : relations) {
        const qsizetype arrow = type.indexOf(QLatin1String(ActionGroupScopes::RelationshipKeySeparator));
        const std::string fromScope = type.left(arrow).toStdString();
        const std::string toScope = type.mid(arrow + 2).toStdString();
        out << "Relationship: " << fromScope << " -> " << toScope << std::endl;
        out << "  Total entities: " << entities.size() << std::endl;
        // A type whose entities have all been pruned still appears, with a count of zero.
        if (entities.empty())
            out << "  (No entities in this relationship)" << std::endl;
        for (const auto& [entity, members] : entities) {
            out << "  " << fromScope << "[" << entity.toStdString() << "] -> ";
            if (members.empty()) {
                out << "(no connections)";
            } else {
                out << "{";
                bool first = true;
                for (const QString& member : members) {
                    out << (first ? "" : ", ") << member.toStdString();
                    first = false;
                }
                out << "}";
            }
            out << " (" << members.size() << " connections)" << std::endl;
        }
        out << std::endl;
    }
    out << "=== End of Relationships ===" << std::endl;
}
