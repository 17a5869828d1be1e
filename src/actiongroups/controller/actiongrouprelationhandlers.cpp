/*
 * Keeps action-group bindings in step with the venue's relations: each registry notification about
 * entities joining or leaving one another becomes binds and unbinds of circuits. Subscribe ties
 * nine relations to their handlers, and additions then go through the membership object while
 * removals go straight to the owner table. Additions read the live registry; most removals read
 * the snapshot passed with the notification, because the links that name the affected owners may
 * already be gone from the registry. Position-to-circuit changes arrive as a whole list so that
 * unbinding can be gathered per owner. Section action groups, and their counterparts in the
 * symmetric set, are bound only while a position has exactly two subsections.
 */
#include "actiongrouprelationhandlers.h"

#include "actiongroupcontroller.h"
#include "actiongroupmembership.h"
#include "actiongroupownertable.h"
#include "actiongroupscopenames.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "logging/FormatLogMessage.h"

#include <tuple>
#include <utility>
#include <vector>

using namespace ActionGroupScopeNames;

namespace {

// Both section types, for cleaning up a symmetric set: its per-section owners have ids derived
// from the set and a type, so they can be named without asking the registry for any section.
constexpr SectionType SectionTypes[] = {SectionType::SUBS, SectionType::MAINS};

} // namespace

// Only takes its collaborators; no notification arrives until Subscribe has been called.
ActionGroupRelationHandlers::ActionGroupRelationHandlers(const CapabilityLibraryService& library,
                                                         IActionGroupValueReader& values, IGroupRegistry& registry,
                                                         ActionGroupMembership& membership,
                                                         ActionGroupOwnerTable& owners)
    : library(library),
      values(values),
      registry(registry),
      membership(membership),
      owners(owners)
{}

// The callbacks registered here capture this and nothing here unsubscribes them, so the object has
// to live for as long as the registry may still notify.
void ActionGroupRelationHandlers::Subscribe()
{
    using Handler = void (ActionGroupRelationHandlers::*)(const QString&, const Ids&, const Ids&, const Snapshot&);
    // Each row names a relation from parent to child; a handler gets the parent's id and the child
    // ids that joined or left it. The names must match the registry's, and Related joins the same
    // two with "->" to look into a snapshot.
    const std::vector<std::tuple<QString, QString, Handler>> relations = {
        {Venue, SystemGroup, &ActionGroupRelationHandlers::OnVenueToSystemGroupChanged},
        {SystemGroup, Position, &ActionGroupRelationHandlers::OnSystemGroupToPositionChanged},
        {Position, Circuit, &ActionGroupRelationHandlers::OnPositionToCircuitChanged},
        {Subsection, Circuit, &ActionGroupRelationHandlers::OnSubsectionToCircuitChanged},
        {SystemGroup, SymmetricSet, &ActionGroupRelationHandlers::OnSystemGroupToSymmetricSetChanged},
        {SymmetricSet, Position, &ActionGroupRelationHandlers::OnSymmetricSetToPositionChanged},
        {SymmetricCircuit, Circuit, &ActionGroupRelationHandlers::OnSymmetricCircuitToCircuitChanged},
        {Venue, UserGroup, &ActionGroupRelationHandlers::OnVenueToUserGroupChanged},
        {UserGroup, Circuit, &ActionGroupRelationHandlers::OnUserGroupToCircuitChanged},
    };
    for (const auto& [from, to, handler] : relations) {
        // This relation is handed over as the complete list of changes rather than one entity at a
        // time, so that circuits leaving several positions can be unbound together.
        if (handler == &ActionGroupRelationHandlers::OnPositionToCircuitChanged) {
            registry.SubscribeChanges(
                from, to,
                [this](const QString&, const QString&, const std::vector<RelationChange>& changes,
                       const Snapshot& snapshot) { OnPositionsToCircuitsChanged(changes, snapshot); });
            continue;
        }
        // The init-capture copies the member pointer into the lambda, which outlives both the loop
        // variable and the local table.
        registry.SubscribeChanges(from, to,
                                  [this, handler = handler](const QString&, const QString&,
                                                            const std::vector<RelationChange>& changes,
                                                            const Snapshot& snapshot) {
                                      for (const RelationChange& change : changes)
                                          (this->*handler)(change.entityId, change.added, change.removed, snapshot);
                                  });
    }
}

QString ActionGroupRelationHandlers::DeviceClassOf(const QString& circuitId)
{
    return values.GetStringValue(circuitId, DeviceClassPath);
}

// With a snapshot the answer comes from it alone: a relation or entity it does not hold gives an
// empty set, with no fall-back to the registry. Without one, the live registry answers. Passing
// std::nullopt is therefore how callers ask for the current state.
std::set<QString> ActionGroupRelationHandlers::Related(const Snapshot& snapshot, const QString& from, const QString& id,
                                                       const QString& to) const
{
    if (!snapshot)
        return registry.GetRelated(from, id, to);
    // For example, the circuits of position "P1" are found under the key made of the two relation
    // names joined by "->", and then under "P1" within that relation.
    const auto relation = snapshot->find(from + "->" + to);
    if (relation == snapshot->end())
        return {};
    const auto entity = relation->second.find(id);
    return entity == relation->second.end() ? std::set<QString>() : entity->second;
}

// Meant for relations with a single parent. Should several be related, the first in the set's sort
// order is returned, so the choice is stable.
std::optional<QString> ActionGroupRelationHandlers::FirstRelated(const Snapshot& snapshot, const QString& from,
                                                                 const QString& id, const QString& to) const
{
    const std::set<QString> related = Related(snapshot, from, id, to);
    if (related.empty())
        return std::nullopt;
    return *related.begin();
}

// Reads the live registry whatever snapshot the caller has, which makes it a second source when
// the snapshot knows no parent.
std::optional<QString> ActionGroupRelationHandlers::OptionalParent(const QString& childName, const QString& childId,
                                                                   const QString& parentName) const
{
    return FirstRelated(std::nullopt, childName, childId, parentName);
}

// Mixed means exactly two subsections: with one, or none, the position has no section action
// groups of its own. The count is taken from the snapshot if one is given, else from the registry.
bool ActionGroupRelationHandlers::IsPositionMixed(const QString& positionId, const Snapshot& snapshot) const
{
    return Related(snapshot, Position, positionId, Subsection).size() == 2;
}

// Additions need no work here or in the three similar handlers below, since action groups are
// bound when circuits arrive. A removal drops the owner whole instead of unbinding circuit by
// circuit.
void ActionGroupRelationHandlers::OnVenueToSystemGroupChanged(const QString&, const Ids&, const Ids& removed,
                                                              const Snapshot&)
{
    for (const QString& systemGroup : removed)
        owners.DropOwner(systemGroup, "AGC: Deleting AG {}");
}

void ActionGroupRelationHandlers::OnSystemGroupToPositionChanged(const QString&, const Ids&, const Ids& removed,
                                                                 const Snapshot&)
{
    for (const QString& position : removed)
        owners.DropOwner(position, "AGC: Deleting AG {}");
}

void ActionGroupRelationHandlers::OnVenueToUserGroupChanged(const QString&, const Ids&, const Ids& removed,
                                                            const Snapshot&)
{
    for (const QString& userGroup : removed)
        owners.DropOwner(userGroup, "AGC: Deleting AG {}");
}

void ActionGroupRelationHandlers::OnSystemGroupToSymmetricSetChanged(const QString&, const Ids&, const Ids& removed,
                                                                     const Snapshot&)
{
    // A set stands behind up to three owners: its own id and one derived id per section type. All
    // three are dropped, since the section ones are not recorded under the set's id.
    for (const QString& set : removed) {
        owners.DropOwner(set, "AGC: Deleting AG {}");
        for (SectionType type : SectionTypes)
            owners.DropOwner(VDMUtils::GetSubsectionId(set, type), "AGC: Deleting AG {}");
    }
}

// Wraps a single change as a list of one, so both entry points share the same gathering and order.
void ActionGroupRelationHandlers::OnPositionToCircuitChanged(const QString& positionId, const Ids& added,
                                                             const Ids& removed, const Snapshot& snapshot)
{
    OnPositionsToCircuitsChanged({RelationChange{positionId, added, removed}}, snapshot);
}

void ActionGroupRelationHandlers::OnPositionsToCircuitsChanged(const std::vector<RelationChange>& changes,
                                                               const Snapshot& snapshot)
{
    // The circuits leaving, gathered per owner over the positions in a row that only lose circuits:
    // each owner's action groups are unbound of all of them in one call, and their paths are
    // forgotten once. Handed over before a position gains circuits, as one by one would have.
    CircuitRemovals removals;
    for (const RelationChange& change : changes) {
        // What was gathered must be unbound before new bindings are made. If P1 loses c1 and then
        // P2 gains c1, a removal left until the end would unbind c1 from the venue's action groups
        // just after P2's handling had bound it there, and would forget its new paths.
        if (!change.added.empty())
            RemoveGathered(removals);
        // For P1 losing c1 and c2, P2 losing c3 and P3 gaining c4, the first two only gather;
        // before P3 is handled, the venue is unbound of c1, c2 and c3 in one call.
        AddAndGatherRemovals(change.entityId, change.added, change.removed, snapshot, removals);
    }
    // Hands over what the last run of removals gathered; without it, a list ending in a loss would
    // leave those circuits bound.
    RemoveGathered(removals);
}

// Collects a circuit under its owner. The deleteIfEmpty given with an owner's first circuit holds
// for all its later ones, so callers have to pass the same value for the same owner.
void ActionGroupRelationHandlers::CircuitRemovals::Add(const QString& ownerId, const QString& circuitId,
                                                       bool deleteIfEmpty)
{
    // The index maps an owner to its place in the vector, which keeps owners in the order first
    // seen. With the venue added first it gets slot 0; the next circuit's venue entry finds slot 0
    // again and only joins its circuit set, where duplicates collapse.
    const auto [slot, fresh] = index.try_emplace(ownerId, owners.size());
    if (fresh)
        owners.push_back(Owner{ownerId, {}, deleteIfEmpty});
    owners[slot->second].circuits.insert(circuitId);
}

void ActionGroupRelationHandlers::RemoveGathered(CircuitRemovals& removals)
{
    if (removals.owners.empty() && removals.forgotten.empty())
        return;
    // Moves the gathered work out and leaves the caller's object empty, so the same object can go
    // on gathering for later positions without unbinding these circuits twice.
    const CircuitRemovals taken = std::exchange(removals, {});
    for (const CircuitRemovals::Owner& owner : taken.owners)
        owners.RemoveCircuitsFromGroup(owner.circuits, owner.id, owner.deleteIfEmpty);
    // Comes after every owner is done: the cached paths are what a circuit is unbound by, so
    // forgetting them earlier would leave the bindings in place.
    owners.ForgetCircuitPaths(taken.forgotten);
}

// Binds the added circuits at once but only records the removed ones; the caller must pass the
// result to RemoveGathered. Additions come first when a change holds both.
void ActionGroupRelationHandlers::AddAndGatherRemovals(const QString& positionId, const Ids& added, const Ids& removed,
                                                       const Snapshot& snapshot, CircuitRemovals& removals)
{
    AGC_LOG(Debug, FormatLogMessage("AGC: OnPositionToCircuitChanged called - positionID: {} addedItems count: {} "
                                    "removedItems count: {}",
                                    Utf8(positionId), added.size(), removed.size()));
    if (!added.empty()) {
        // The parents are the same for every circuit of the position, so they are looked up once,
        // ahead of the loop.
        const QString systemGroup = membership.GetRequiredParent(Position, positionId, SystemGroup);
        const QString set = membership.GetRequiredParent(Position, positionId, SymmetricSet);
        for (const QString& circuit : added) {
            AGC_LOG(Trace, FormatLogMessage("AGC: OnPositionToCircuitChanged - Processing circuit: {}", Utf8(circuit)));
            const QString deviceClass = DeviceClassOf(circuit);
            // The device class selects which action groups a circuit fits, so a circuit without
            // one is bound nowhere; the others in the change still are.
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            // The venue is an owner like any other, under VenueModelId; the removal further down
            // uses the same id to find these bindings. Its templates get no substitutions.
            membership.ResolveAndAddCircuitToGroup(circuit, ActionGroupController::VenueModelId,
                                                   ActionGroupController::VenueGroupKey, deviceClass,
                                                   library.GetVenueActionGroups(), {});
            membership.AddCircuitToSystemGroupAGs(systemGroup, circuit, deviceClass);
            membership.AddCircuitToPositionAGs(positionId, circuit, deviceClass);
            // The circuit is here its own owner, which is why the removal below adds it with the
            // same id as owner and as circuit.
            membership.AddCircuitToCircuitAGs(circuit, deviceClass);
            membership.AddCircuitToSymmetricPositionAGs(systemGroup, set, circuit, deviceClass);
            const QString symmetricCircuit = membership.GetRequiredParent(Circuit, circuit, SymmetricCircuit);
            membership.AddCircuitToSymmetricCircuitAGs(systemGroup, symmetricCircuit, circuit, deviceClass);
        }
    }
    if (removed.empty())
        return;
    // Optional here, though required when adding: in a larger deletion a parent may be unknown,
    // and the circuit must still be unbound from its remaining owners.
    const std::optional<QString> systemGroup = FirstRelated(snapshot, Position, positionId, SystemGroup);
    const std::optional<QString> set = FirstRelated(snapshot, Position, positionId, SymmetricSet);
    for (const QString& circuit : removed) {
        // The only owner gathered with false: a venue action group that loses its last circuit is
        // not deleted, while those of the other owners are.
        removals.Add(ActionGroupController::VenueModelId, circuit, false);
        if (systemGroup)
            removals.Add(*systemGroup, circuit, true);
        removals.Add(positionId, circuit, true);
        removals.Add(circuit, circuit, true);
        if (set)
            removals.Add(*set, circuit, true);
        if (const std::optional<QString> symmetricCircuit = FirstRelated(snapshot, Circuit, circuit, SymmetricCircuit))
            removals.Add(*symmetricCircuit, circuit, true);
        // The cached paths go next, and with them what the later section and user-group
        // notifications would unbind: unbind the circuit from those owners first, or their action
        // groups keep driving a device that no longer exists.
        for (const QString& section : Related(snapshot, Circuit, circuit, Subsection)) {
            removals.Add(section, circuit, true);
            QString sectionPosition;
            SectionType type = SectionType::SUBS;
            // The symmetric section's owner id is built from the set and the type parsed from the
            // section's id, the same way as when binding, so the two match. Without a set, or with
            // an id that does not parse, only the section itself is unbound.
            if (set && VDMUtils::ParsePositionSectionId(section, sectionPosition, type))
                removals.Add(VDMUtils::GetSubsectionId(*set, type), circuit, true);
        }
        for (const QString& userGroup : Related(snapshot, Circuit, circuit, UserGroup))
            removals.Add(userGroup, circuit, true);
        removals.forgotten.insert(circuit);
    }
}

// Binds and unbinds circuits for a section and its counterpart in the symmetric set. As section
// action groups exist only for mixed positions, a section becoming the second one also brings in
// the circuits of the first.
void ActionGroupRelationHandlers::OnSubsectionToCircuitChanged(const QString& sectionId, const Ids& added,
                                                               const Ids& removed, const Snapshot& snapshot)
{
    AGC_LOG(Debug, FormatLogMessage("AGC: OnSubsectionToCircuitChanged called - sectionID: {} addedItems count: {} "
                                    "removedItems count: {}",
                                    Utf8(sectionId), added.size(), removed.size()));
    QString positionId;
    SectionType sectionType = SectionType::SUBS;
    // Position and type are both read from the id itself, so an id that does not parse ends the
    // handling of additions and removals alike.
    if (!VDMUtils::ParsePositionSectionId(sectionId, positionId, sectionType)) {
        AGC_LOG(Critical,
                FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Failed to parse sectionID: {}", Utf8(sectionId)));
        return;
    }
    if (!added.empty()) {
        const bool mixed = IsPositionMixed(positionId, std::nullopt);
        for (const QString& circuit : added) {
            AGC_LOG(Debug,
                    FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Processing circuit: {}", Utf8(circuit)));
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            // Nothing is lost by skipping: if a second section appears later, the pass below binds
            // the circuits that were passed over here.
            if (!mixed)
                continue;
            const QString set = membership.GetRequiredParent(Position, positionId, SymmetricSet);
            membership.AddCircuitToSectionAGs(sectionId, circuit, deviceClass);
            membership.AddCircuitToSymmetricSectionAGs(VDMUtils::GetSubsectionId(set, sectionType), circuit,
                                                       deviceClass);
        }
        // Example: section A gets c1 while it is the position's only one, so c1 is not bound. When
        // section B then gains c2, the position is mixed: c2 is bound above, and this loop finds A
        // without an owner entry and binds c1.
        if (mixed) {
            for (const QString& other : registry.GetRelated(Position, positionId, Subsection)) {
                // An owner entry shows that the other section has been bound already, so its
                // circuits are not gone through again on each later addition.
                if (other == sectionId || owners.HasOwner(other))
                    continue;
                const std::set<QString> circuits = registry.GetRelated(Subsection, other, Circuit);
                if (circuits.empty())
                    continue;
                AGC_LOG(Debug, FormatLogMessage("AGC: Retroactively processing section: {} with {} circuits",
                                                Utf8(other), circuits.size()));
                for (const QString& circuit : circuits) {
                    const QString deviceClass = DeviceClassOf(circuit);
                    if (deviceClass.isEmpty())
                        continue;
                    const QString set = membership.GetRequiredParent(Position, positionId, SymmetricSet);
                    QString otherPosition;
                    SectionType otherType = SectionType::SUBS;
                    if (!VDMUtils::ParsePositionSectionId(other, otherPosition, otherType)) {
                        AGC_LOG(Critical, FormatLogMessage(
                                              "AGC: OnSubsectionToCircuitChanged - Failed to parse otherSectionID: {}",
                                              Utf8(other)));
                        continue;
                    }
                    // The other section has its own type, so its symmetric counterpart is built
                    // from otherType and not from the type of the section that changed.
                    membership.AddCircuitToSectionAGs(other, circuit, deviceClass);
                    membership.AddCircuitToSymmetricSectionAGs(VDMUtils::GetSubsectionId(set, otherType), circuit,
                                                               deviceClass);
                }
            }
        }
    }
    if (removed.empty())
        return;
    const std::optional<QString> set = FirstRelated(snapshot, Position, positionId, SymmetricSet);
    // Stays empty when the position has no known set; the circuits are then unbound from the
    // section alone.
    const std::optional<QString> symmetricSection =
        set ? std::optional<QString>(VDMUtils::GetSubsectionId(*set, sectionType)) : std::nullopt;
    for (const QString& circuit : removed) {
        AGC_LOG(Debug, FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Removing circuit: {}", Utf8(circuit)));
        owners.RemoveCircuitFromGroup(circuit, sectionId, true);
        if (symmetricSection)
            owners.RemoveCircuitFromGroup(circuit, *symmetricSection, true);
    }
    // A section that has already left its position is still named after it.
    std::optional<QString> parent = FirstRelated(snapshot, Subsection, sectionId, Position);
    // Three sources in turn: the snapshot, the live registry, and last the position parsed from
    // the section's id.
    if (!parent)
        parent = OptionalParent(Subsection, sectionId, Position);
    if (!parent)
        parent = positionId;
    if (!parent || IsPositionMixed(*parent, snapshot))
        return;
    const std::optional<QString> parentSet = FirstRelated(snapshot, Position, *parent, SymmetricSet);
    AGC_LOG(Debug, "AGC: Position is no longer Mixed, cleaning up all section AGs");
    // A position that is not mixed should have no section action groups, so those of each section
    // still listed are dropped whole, along with whatever circuits they still bind.
    for (const QString& section : Related(snapshot, Position, *parent, Subsection)) {
        owners.DropOwner(section, "AGC: Deleting section AG: {}");
        if (!parentSet)
            continue;
        QString parsedPosition;
        SectionType type = SectionType::SUBS;
        if (!VDMUtils::ParsePositionSectionId(section, parsedPosition, type)) {
            AGC_LOG(Critical,
                    FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Failed to parse cleanup sectionID: {}",
                                     Utf8(section)));
        } else if (parsedPosition != *parent) {
            AGC_LOG(Critical, FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Parsed cleanup section position "
                                               "does not match parent positionID: {}",
                                               Utf8(section)));
        } else {
            // Reached only if the section's id names this very parent. A mismatch is logged and
            // leaves the symmetric section alone, since the parsed type could then belong to
            // another position.
            owners.DropOwner(VDMUtils::GetSubsectionId(*parentSet, type), "AGC: Deleting symmetric section AG: {}");
        }
    }
}

// Moves the circuits of whole positions in or out of a symmetric set. Only the set's own action
// groups and those of its sections are touched; the positions' and sections' own bindings do not
// depend on the set.
void ActionGroupRelationHandlers::OnSymmetricSetToPositionChanged(const QString& setId, const Ids& added,
                                                                  const Ids& removed, const Snapshot& snapshot)
{
    // Sets, so a circuit related to several of the positions is handled once.
    std::set<QString> addedCircuits;
    std::set<QString> removedCircuits;
    for (const QString& position : added)
        for (const QString& circuit : registry.GetRelated(Position, position, Circuit))
            addedCircuits.insert(circuit);
    for (const QString& position : removed)
        for (const QString& circuit : registry.GetRelated(Position, position, Circuit))
            removedCircuits.insert(circuit);

    if (!addedCircuits.empty()) {
        const QString systemGroup = membership.GetRequiredParent(SymmetricSet, setId, SystemGroup);
        for (const QString& circuit : addedCircuits) {
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            membership.AddCircuitToSymmetricPositionAGs(systemGroup, setId, circuit, deviceClass);
        }
        // The symmetric section groups need a second pass by section, since the gathered circuits
        // no longer tell which section type they came from.
        for (const QString& position : added) {
            if (!IsPositionMixed(position, std::nullopt))
                continue;
            for (const QString& section : registry.GetRelated(Position, position, Subsection)) {
                QString parsedPosition;
                SectionType type = SectionType::SUBS;
                if (!VDMUtils::ParsePositionSectionId(section, parsedPosition, type)) {
                    AGC_LOG(Critical,
                            FormatLogMessage("AGC: OnSymmetricSetToPositionChanged - Failed to parse sectionID: {}",
                                             Utf8(section)));
                    continue;
                }
                if (parsedPosition != position) {
                    AGC_LOG(Critical, FormatLogMessage("AGC: OnSymmetricSetToPositionChanged - Parsed positionID does "
                                                       "not match parent positionID for sectionID: {}",
                                                       Utf8(section)));
                    continue;
                }
                for (const QString& circuit : registry.GetRelated(Subsection, section, Circuit)) {
                    const QString deviceClass = DeviceClassOf(circuit);
                    if (deviceClass.isEmpty()) {
                        AGC_LOG(Warning, "Skipping circuit with empty deviceClass: " + Utf8(circuit));
                        continue;
                    }
                    // Sections of the same type share one owner: the SUBS sections of two
                    // positions in this set both bind to the id made from the set and SUBS.
                    membership.AddCircuitToSymmetricSectionAGs(VDMUtils::GetSubsectionId(setId, type), circuit,
                                                               deviceClass);
                }
            }
        }
    }
    for (const QString& circuit : removedCircuits)
        owners.RemoveCircuitFromGroup(circuit, setId, true);
    for (const QString& position : removed) {
        // A position that was not mixed had no circuits in the symmetric section groups, so there
        // is nothing to unbind for it.
        if (!IsPositionMixed(position, snapshot))
            continue;
        for (const QString& section : Related(snapshot, Position, position, Subsection)) {
            QString parsedPosition;
            SectionType type = SectionType::SUBS;
            if (!VDMUtils::ParsePositionSectionId(section, parsedPosition, type)) {
                AGC_LOG(Critical,
                        FormatLogMessage("AGC: OnSymmetricSetToPositionChanged - Failed to parse removed sectionID: {}",
                                         Utf8(section)));
                continue;
            }
            for (const QString& circuit : Related(snapshot, Subsection, section, Circuit))
                owners.RemoveCircuitFromGroup(circuit, VDMUtils::GetSubsectionId(setId, type), true);
        }
    }
}

// The position handler binds to and unbinds from the same owner when a circuit arrives or goes;
// this one covers a circuit that changes its symmetric circuit while staying in its position.
void ActionGroupRelationHandlers::OnSymmetricCircuitToCircuitChanged(const QString& symmetricCircuitId,
                                                                     const Ids& added, const Ids& removed,
                                                                     const Snapshot&)
{
    if (!added.empty()) {
        const QString systemGroup = membership.GetRequiredParent(SymmetricCircuit, symmetricCircuitId, SystemGroup);
        for (const QString& circuit : added) {
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            membership.AddCircuitToSymmetricCircuitAGs(systemGroup, symmetricCircuitId, circuit, deviceClass);
        }
    }
    for (const QString& circuit : removed)
        owners.RemoveCircuitFromGroup(circuit, symmetricCircuitId, true);
}

// Tells a deleted user group from one that merely lost its members: some venue held it in the
// snapshot and no longer holds it in the registry. Without a snapshot there is nothing to compare
// with, so the answer is false and the caller takes the ordinary path.
bool ActionGroupRelationHandlers::LeftTheVenue(const QString& userGroupId, const Snapshot& snapshot) const
{
    if (!snapshot)
        return false;
    const auto venues = snapshot->find(Venue + "->" + UserGroup);
    if (venues == snapshot->end())
        return false;
    // If the snapshot lists G1 and G2 for a venue and the registry now lists only G2, the answer
    // is true for G1 and false for G2.
    for (const auto& [venueId, groups] : venues->second)
        if (groups.contains(userGroupId) && !registry.GetRelated(Venue, venueId, UserGroup).contains(userGroupId))
            return true;
    return false;
}

void ActionGroupRelationHandlers::OnUserGroupToCircuitChanged(const QString& userGroupId, const Ids& added,
                                                              const Ids& removed, const Snapshot& snapshot)
{
    AGC_LOG(Debug, FormatLogMessage("AGC: OnUserGroupToCircuitChanged called - userGroupID: {} addedItems count: {} "
                                    "removedItems count: {}",
                                    Utf8(userGroupId), added.size(), removed.size()));
    // A user group deleted in the batch loses every member and then every action group: dropped
    // whole at once, its members are not unbound one binding at a time from groups about to go.
    if (added.empty() && !removed.empty() && LeftTheVenue(userGroupId, snapshot) &&
        registry.GetRelated(UserGroup, userGroupId, Circuit).empty()) {
        // Returning here also skips the unbinding below, which would find no action groups left
        // under this owner.
        owners.DropOwner(userGroupId, "AGC: Deleting AG {}");
        return;
    }
    {
        // The members that join bind to each action group of the group in one call; handed over
        // before any member leaves, whose unbinding counts what is bound.
        const ActionGroupOwnerTable::BindingBatch batch(owners);
        // The templates resolved once per device class for all the members.
        const std::vector<ActionGroupTemplate> entries = library.GetUserGroupActionGroups();
        // Puts the user group's id into the templates, so each user group gets action groups of
        // its own from the shared definitions.
        const QHash<QString, QString> substitutions{{"USER_GROUP_GUID", userGroupId}};
        // Lives for this one notification and is passed to each call, which is how work done for
        // one member is reused for the next of the same device class.
        ActionGroupMembership::Plans plans;
        for (const QString& circuit : added) {
            AGC_LOG(Trace,
                    FormatLogMessage("AGC: OnUserGroupToCircuitChanged - Processing circuit: {}", Utf8(circuit)));
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            membership.ResolveAndAddCircuitToGroup(circuit, userGroupId, userGroupId, deviceClass, entries,
                                                   substitutions, plans);
        }
    }
    // Only logs; the unbinding follows as a single call for all the leaving members.
    for (const QString& circuit : removed)
        AGC_LOG(Trace, FormatLogMessage("AGC: OnUserGroupToCircuitChanged - Removing circuit: {}", Utf8(circuit)));
    if (!removed.empty())
        owners.RemoveCircuitsFromGroup(removed, userGroupId, true);
}
