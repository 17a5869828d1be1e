// The nine group-registry callbacks of the action-group controller: each turns one change of the
// venue's relations into bindings, unbindings and deletions of action groups.
#include "VenueLogic/ActionGroups/actiongroupcontroller.h"

#include "VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "VenueLogic/vdmutils.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

// A macro, not a function, so that __func__, __LINE__ and __FILE__ name the handler that logs.
// Level is pasted in as the name of the HLogger function to call.
#define AGC_LOG(Level, message)                                                                                        \
    ::TavrinShared::HLogger::Level((message), "", std::string(), __func__, __LINE__, __FILE__)

namespace {

// These names are both the arguments of registry queries and the halves of snapshot keys such as
// "position->subsection", so they must match the registry's spelling exactly.
const QString SystemGroup = QStringLiteral("system_group");
const QString Position = QStringLiteral("position");
const QString Subsection = QStringLiteral("subsection");
const QString Circuit = QStringLiteral("circuit");
const QString SymmetricSet = QStringLiteral("symmetric_set");
const QString SymmetricCircuit = QStringLiteral("symmetric_circuit");
const QString UserGroup = QStringLiteral("user_group");
const QString DeviceClassPath = QStringLiteral("/configuration/device/classname");
constexpr SectionType SectionTypes[] = {SectionType::SUBS, SectionType::MAINS};

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

QString ActionGroupController::DeviceClassOf(const QString& circuitId)
{
    // The handlers take an empty class as the sign to leave a circuit out, since action groups are
    // resolved by device class.
    return values.GetStringValue(circuitId, DeviceClassPath);
}

std::set<QString> ActionGroupController::Related(const Snapshot& snapshot, const QString& from, const QString& id,
                                                 const QString& to) const
{
    // A given snapshot answers alone: a relation or entity missing from it gives an empty set and
    // is not looked up in the live registry. For a circuit's user groups the key is
    // "circuit->user_group", then the circuit's id.
    if (!snapshot)
        return registry.GetRelated(from, id, to);
    const auto relation = snapshot->find(from + "->" + to);
    if (relation == snapshot->end())
        return {};
    const auto entity = relation->second.find(id);
    return entity == relation->second.end() ? std::set<QString>() : entity->second;
}

std::optional<QString> ActionGroupController::FirstRelated(const Snapshot& snapshot, const QString& from,
                                                           const QString& id, const QString& to) const
{
    const std::set<QString> related = Related(snapshot, from, id, to);
    if (related.empty())
        return std::nullopt;
    // The set is sorted, so with several related ids the smallest one is taken, whatever order
    // they were added in.
    return *related.begin();
}

std::optional<QString> ActionGroupController::OptionalParent(const QString& childName, const QString& childId,
                                                             const QString& parentName) const
{
    // Passing no snapshot makes this a question to the live registry. Unlike GetRequiredParent, a
    // missing parent is a normal answer here and logs nothing.
    return FirstRelated(std::nullopt, childName, childId, parentName);
}

bool ActionGroupController::IsPositionMixed(const QString& positionId, const Snapshot& snapshot) const
{
    // Mixed means related to exactly two subsections, in line with the two entries of
    // SectionTypes. A position with only mains has one and is not mixed, and neither is one
    // without sections.
    return Related(snapshot, Position, positionId, Subsection).size() == 2;
}

// Deletes all action groups of one owner together with their cached paths and EQ registrations. An
// unknown owner is ignored, so callers may pass ids that never had action groups or have already
// been dropped. The message needs one placeholder, which takes the action group's name.
void ActionGroupController::DropOwner(const QString& ownerId, const char* message)
{
    const auto owner = ownerTable.find(ownerId);
    if (owner == ownerTable.end())
        return;
    for (const auto& [name, record] : owner->second) {
        executor.RemoveActionGroup(name);
        AGC_LOG(Debug, FormatLogMessage(message, Utf8(name)));
        pathCache.erase(name);
        eqManager->UnregisterEQManagedAG(ownerId, name);
    }
    // Erased only after the loop, because the names used there are references into this entry.
    ownerTable.erase(owner);
}

// Only removals need work. The action groups of a new system group are filled later, when
// OnPositionToCircuitChanged brings its circuits.
void ActionGroupController::OnVenueToSystemGroupChanged(const QString&, const Ids&, const Ids& removed, const Snapshot&)
{
    for (const QString& systemGroup : removed)
        DropOwner(systemGroup, "AGC: Deleting AG {}");
}

void ActionGroupController::OnSystemGroupToPositionChanged(const QString&, const Ids&, const Ids& removed,
                                                           const Snapshot&)
{
    for (const QString& position : removed)
        DropOwner(position, "AGC: Deleting AG {}");
}

// As with system groups, additions are left to a later callback: OnUserGroupToCircuitChanged binds
// the members.
void ActionGroupController::OnVenueToUserGroupChanged(const QString&, const Ids&, const Ids& removed, const Snapshot&)
{
    for (const QString& userGroup : removed)
        DropOwner(userGroup, "AGC: Deleting AG {}");
}

void ActionGroupController::OnSystemGroupToSymmetricSetChanged(const QString&, const Ids&, const Ids& removed,
                                                               const Snapshot&)
{
    for (const QString& set : removed) {
        DropOwner(set, "AGC: Deleting AG {}");
        // Symmetric sections have ids derived from the set's id and a section type, so both types
        // are tried; DropOwner ignores the one that has no action groups.
        for (SectionType type : SectionTypes)
            DropOwner(VDMUtils::GetSubsectionId(set, type), "AGC: Deleting AG {}");
    }
}

// Binds a circuit that joins a position at the venue, system group, position, circuit, symmetric
// set and symmetric circuit levels. Section and user-group bindings are left to their own
// callbacks. Removal covers all of these levels, including sections and user groups, because it
// also clears the circuit's cached paths.
void ActionGroupController::OnPositionToCircuitChanged(const QString& positionId, const Ids& added, const Ids& removed,
                                                       const Snapshot& snapshot)
{
    AGC_LOG(Debug, FormatLogMessage("AGC: OnPositionToCircuitChanged called - positionID: {} addedItems count: {} "
                                    "removedItems count: {}",
                                    Utf8(positionId), added.size(), removed.size()));
    if (!added.empty()) {
        const QString systemGroup = GetRequiredParent(Position, positionId, SystemGroup);
        const QString set = GetRequiredParent(Position, positionId, SymmetricSet);
        for (const QString& circuit : added) {
            AGC_LOG(Debug, FormatLogMessage("AGC: OnPositionToCircuitChanged - Processing circuit: {}", Utf8(circuit)));
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            ResolveAndAddCircuitToGroup(circuit, VenueModelId, VenueGroupKey, deviceClass,
                                        library.GetVenueActionGroups(), {});
            AddCircuitToSystemGroupAGs(systemGroup, circuit, deviceClass);
            AddCircuitToPositionAGs(positionId, circuit, deviceClass);
            AddCircuitToCircuitAGs(circuit, deviceClass);
            AddCircuitToSymmetricPositionAGs(systemGroup, set, circuit, deviceClass);
            const QString symmetricCircuit = GetRequiredParent(Circuit, circuit, SymmetricCircuit);
            AddCircuitToSymmetricCircuitAGs(systemGroup, symmetricCircuit, circuit, deviceClass);
        }
    }
    if (removed.empty())
        return;
    // On removal the parents are optional: a position without a system group or a symmetric set
    // skips those owners, where GetRequiredParent would log an Emergency line.
    const std::optional<QString> systemGroup = FirstRelated(snapshot, Position, positionId, SystemGroup);
    const std::optional<QString> set = FirstRelated(snapshot, Position, positionId, SymmetricSet);
    for (const QString& circuit : removed) {
        // The venue's action groups are created up front by CreateVenueActionGroups and stay when
        // their last circuit leaves, hence false. The other owners below lose an action group once
        // it is empty.
        RemoveCircuitFromGroup(circuit, VenueModelId, false);
        if (systemGroup)
            RemoveCircuitFromGroup(circuit, *systemGroup, true);
        RemoveCircuitFromGroup(circuit, positionId, true);
        RemoveCircuitFromGroup(circuit, circuit, true);
        if (set)
            RemoveCircuitFromGroup(circuit, *set, true);
        if (const std::optional<QString> symmetricCircuit = FirstRelated(snapshot, Circuit, circuit, SymmetricCircuit))
            RemoveCircuitFromGroup(circuit, *symmetricCircuit, true);
        // The cached paths go next, and with them what the later section and user-group
        // notifications would unbind: unbind the circuit from those owners first, or their action
        // groups keep driving a device that no longer exists.
        for (const QString& section : Related(snapshot, Circuit, circuit, Subsection)) {
            RemoveCircuitFromGroup(circuit, section, true);
            QString sectionPosition;
            SectionType type = SectionType::SUBS;
            // The section id supplies the type, and the set's id with that type gives the
            // symmetric section. Without a set there is no such owner to unbind from.
            if (set && VDMUtils::ParsePositionSectionId(section, sectionPosition, type))
                RemoveCircuitFromGroup(circuit, VDMUtils::GetSubsectionId(*set, type), true);
        }
        for (const QString& userGroup : Related(snapshot, Circuit, circuit, UserGroup))
            RemoveCircuitFromGroup(circuit, userGroup, true);
        // The cache maps action group to circuit to paths. The circuit is taken out of every
        // group, and a group left empty goes too; erase returns the next iterator, so the loop
        // moves on by itself only when nothing was erased.
        for (auto group = pathCache.begin(); group != pathCache.end();) {
            group->second.erase(circuit);
            group = group->second.empty() ? pathCache.erase(group) : std::next(group);
        }
    }
}

// Section action groups are made only while a position is mixed. A single change can therefore
// reach beyond its own section: an addition may have to fill the other section as well, and a
// removal may end with the section action groups of the whole position being dropped.
void ActionGroupController::OnSubsectionToCircuitChanged(const QString& sectionId, const Ids& added, const Ids& removed,
                                                         const Snapshot& snapshot)
{
    AGC_LOG(Debug, FormatLogMessage("AGC: OnSubsectionToCircuitChanged called - sectionID: {} addedItems count: {} "
                                    "removedItems count: {}",
                                    Utf8(sectionId), added.size(), removed.size()));
    QString positionId;
    SectionType sectionType = SectionType::SUBS;
    // The position and the section type are both read out of the section's id, and everything
    // below depends on them, so an id that does not parse ends the call before anything is bound
    // or unbound.
    if (!VDMUtils::ParsePositionSectionId(sectionId, positionId, sectionType)) {
        AGC_LOG(Critical,
                FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Failed to parse sectionID: {}", Utf8(sectionId)));
        return;
    }
    if (!added.empty()) {
        // Read from the live registry once, and valid for all circuits of this call.
        const bool mixed = IsPositionMixed(positionId, std::nullopt);
        for (const QString& circuit : added) {
            AGC_LOG(Debug,
                    FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Processing circuit: {}", Utf8(circuit)));
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            // Tested after the device class, so a circuit without a class is logged even when the
            // position is not mixed.
            if (!mixed)
                continue;
            const QString set = GetRequiredParent(Position, positionId, SymmetricSet);
            AddCircuitToSectionAGs(sectionId, circuit, deviceClass);
            AddCircuitToSymmetricSectionAGs(VDMUtils::GetSubsectionId(set, sectionType), circuit, deviceClass);
        }
        if (mixed) {
            // This change may be what made the position mixed, and circuits of the other section
            // were passed over while it was alone. If mains M1 came first, it was not bound; when
            // subs S1 arrives, S1 is bound in the loop above and M1 here.
            for (const QString& other : registry.GetRelated(Position, positionId, Subsection)) {
                // An entry in ownerTable shows that the other section already has its action
                // groups, so its circuits are not bound a second time.
                if (other == sectionId || ownerTable.count(other) != 0)
                    continue;
                const std::set<QString> circuits = registry.GetRelated(Subsection, other, Circuit);
                // A section that has no circuits yet is left to its own notification.
                if (circuits.empty())
                    continue;
                AGC_LOG(Debug, FormatLogMessage("AGC: Retroactively processing section: {} with {} circuits",
                                                Utf8(other), circuits.size()));
                for (const QString& circuit : circuits) {
                    const QString deviceClass = DeviceClassOf(circuit);
                    if (deviceClass.isEmpty())
                        continue;
                    const QString set = GetRequiredParent(Position, positionId, SymmetricSet);
                    QString otherPosition;
                    SectionType otherType = SectionType::SUBS;
                    if (!VDMUtils::ParsePositionSectionId(other, otherPosition, otherType)) {
                        AGC_LOG(Critical, FormatLogMessage(
                                              "AGC: OnSubsectionToCircuitChanged - Failed to parse otherSectionID: {}",
                                              Utf8(other)));
                        continue;
                    }
                    AddCircuitToSectionAGs(other, circuit, deviceClass);
                    // otherType, not sectionType: the circuit belongs to the other section, and
                    // using this call's type would bind mains to the symmetric subs or the
                    // reverse.
                    AddCircuitToSymmetricSectionAGs(VDMUtils::GetSubsectionId(set, otherType), circuit, deviceClass);
                }
            }
        }
    }
    if (removed.empty())
        return;
    // The position comes from the section's id, so the set can be looked up even when the section
    // is no longer linked to its position.
    const std::optional<QString> set = FirstRelated(snapshot, Position, positionId, SymmetricSet);
    const std::optional<QString> symmetricSection =
        set ? std::optional<QString>(VDMUtils::GetSubsectionId(*set, sectionType)) : std::nullopt;
    for (const QString& circuit : removed) {
        AGC_LOG(Debug, FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Removing circuit: {}", Utf8(circuit)));
        RemoveCircuitFromGroup(circuit, sectionId, true);
        if (symmetricSection)
            RemoveCircuitFromGroup(circuit, *symmetricSection, true);
    }
    // A section that has already left its position is still named after it.
    std::optional<QString> parent = FirstRelated(snapshot, Subsection, sectionId, Position);
    // The parent is sought in three places in turn: the snapshot, the live registry, and last the
    // position parsed from the section's id at the top.
    if (!parent)
        parent = OptionalParent(Subsection, sectionId, Position);
    if (!parent)
        parent = positionId;
    // With two sections still related the section action groups remain in use, and the unbinding
    // above was all there was to do.
    if (!parent || IsPositionMixed(*parent, snapshot))
        return;
    const std::optional<QString> parentSet = FirstRelated(snapshot, Position, *parent, SymmetricSet);
    AGC_LOG(Debug, "AGC: Position is no longer Mixed, cleaning up all section AGs");
    // Takes in the sections still linked to the position, not just the one that changed: the
    // section that remains got its action groups only because the position was mixed. If mains
    // lose their partner, the mains' section action groups go here.
    for (const QString& section : Related(snapshot, Position, *parent, Subsection)) {
        DropOwner(section, "AGC: Deleting section AG: {}");
        if (!parentSet)
            continue;
        QString parsedPosition;
        SectionType type = SectionType::SUBS;
        if (!VDMUtils::ParsePositionSectionId(section, parsedPosition, type)) {
            AGC_LOG(Critical,
                    FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Failed to parse cleanup sectionID: {}",
                                     Utf8(section)));
        } else if (parsedPosition != *parent) {
            // The type read from an id that names another position says nothing about this one, so
            // the symmetric section is left alone and the mismatch is logged.
            AGC_LOG(Critical, FormatLogMessage("AGC: OnSubsectionToCircuitChanged - Parsed cleanup section position "
                                               "does not match parent positionID: {}",
                                               Utf8(section)));
        } else {
            DropOwner(VDMUtils::GetSubsectionId(*parentSet, type), "AGC: Deleting symmetric section AG: {}");
        }
    }
}

void ActionGroupController::OnSymmetricSetToPositionChanged(const QString& setId, const Ids& added, const Ids& removed,
                                                            const Snapshot& snapshot)
{
    // Sets, so that a circuit reached through more than one position is bound or unbound once per
    // call.
    std::set<QString> addedCircuits;
    std::set<QString> removedCircuits;
    for (const QString& position : added)
        for (const QString& circuit : registry.GetRelated(Position, position, Circuit))
            addedCircuits.insert(circuit);
    for (const QString& position : removed)
        for (const QString& circuit : registry.GetRelated(Position, position, Circuit))
            removedCircuits.insert(circuit);

    if (!addedCircuits.empty()) {
        // Looked up only when there is a circuit to bind. A position that joins a set before it
        // has circuits therefore causes no Emergency line; OnPositionToCircuitChanged binds its
        // circuits to the set when they arrive.
        const QString systemGroup = GetRequiredParent(SymmetricSet, setId, SystemGroup);
        for (const QString& circuit : addedCircuits) {
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            AddCircuitToSymmetricPositionAGs(systemGroup, setId, circuit, deviceClass);
        }
        // A second pass, by position, because being mixed is a property of each position: in one
        // set, a mixed position feeds the symmetric sections while one with a single section is
        // bound to the set alone.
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
                    // The id depends only on the set and the section type, so sections of the same
                    // type share an owner across positions. With P1 and P2 both mixed in set S,
                    // the mains of both go to the mains section of S.
                    AddCircuitToSymmetricSectionAGs(VDMUtils::GetSubsectionId(setId, type), circuit, deviceClass);
                }
            }
        }
    }
    for (const QString& circuit : removedCircuits)
        RemoveCircuitFromGroup(circuit, setId, true);
    for (const QString& position : removed) {
        // Judged by the snapshot when there is one, as are the sections and circuits below, so the
        // walk follows the relations recorded there and not the live ones.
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
            // Mirrors the binding pass above, with the same set id and section type giving the
            // same owner. An action group that loses its last circuit is deleted.
            for (const QString& circuit : Related(snapshot, Subsection, section, Circuit))
                RemoveCircuitFromGroup(circuit, VDMUtils::GetSubsectionId(setId, type), true);
        }
    }
}

// OnPositionToCircuitChanged makes the same binding when the circuit joins its position, so a
// circuit can be bound to its symmetric circuit from either callback.
void ActionGroupController::OnSymmetricCircuitToCircuitChanged(const QString& symmetricCircuitId, const Ids& added,
                                                               const Ids& removed, const Snapshot&)
{
    if (!added.empty()) {
        // The system group is the same for all circuits of one symmetric circuit, so it is fetched
        // once, and only when something was added.
        const QString systemGroup = GetRequiredParent(SymmetricCircuit, symmetricCircuitId, SystemGroup);
        for (const QString& circuit : added) {
            const QString deviceClass = DeviceClassOf(circuit);
            if (deviceClass.isEmpty()) {
                AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
                continue;
            }
            AddCircuitToSymmetricCircuitAGs(systemGroup, symmetricCircuitId, circuit, deviceClass);
        }
    }
    for (const QString& circuit : removed)
        RemoveCircuitFromGroup(circuit, symmetricCircuitId, true);
}

void ActionGroupController::OnUserGroupToCircuitChanged(const QString& userGroupId, const Ids& added,
                                                        const Ids& removed, const Snapshot&)
{
    AGC_LOG(Debug, FormatLogMessage("AGC: OnUserGroupToCircuitChanged called - userGroupID: {} addedItems count: {} "
                                    "removedItems count: {}",
                                    Utf8(userGroupId), added.size(), removed.size()));
    for (const QString& circuit : added) {
        AGC_LOG(Debug, FormatLogMessage("AGC: OnUserGroupToCircuitChanged - Processing circuit: {}", Utf8(circuit)));
        const QString deviceClass = DeviceClassOf(circuit);
        if (deviceClass.isEmpty()) {
            AGC_LOG(Warning, FormatLogMessage("Skipping circuit with empty deviceClass: {}", Utf8(circuit)));
            continue;
        }
        // The user group's id serves as owner and as group key, and is also handed to the
        // templates under the name USER_GROUP_GUID. The shared owner id is what lets the removal
        // below and DropOwner find these action groups again.
        ResolveAndAddCircuitToGroup(circuit, userGroupId, userGroupId, deviceClass, library.GetUserGroupActionGroups(),
                                    {{"USER_GROUP_GUID", userGroupId}});
    }
    for (const QString& circuit : removed) {
        AGC_LOG(Debug, FormatLogMessage("AGC: OnUserGroupToCircuitChanged - Removing circuit: {}", Utf8(circuit)));
        // Needed for a circuit that leaves the group but stays in its position. One that left its
        // position may already have been unbound by OnPositionToCircuitChanged.
        RemoveCircuitFromGroup(circuit, userGroupId, true);
    }
}
