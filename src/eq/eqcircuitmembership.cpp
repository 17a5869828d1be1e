/*
 * Keeps the virtual bands of groups in step as circuits join and leave them. A joining circuit
 * first gives a physical band to each allocated band, then what is still free is shared among the
 * available bands; a leaving circuit gives up both. The band stores hold which physical band
 * serves a virtual band, the circuit registry which group owns it, so the two must change
 * together. Between BeginBatch and EndBatch, work for user groups is put off and done once, though
 * bands owed to peers go back sooner when another operation comes in between.
 */
#include "eqcircuitmembership.h"

#include "eqavailablebands.h"
#include "eqcircuitregistry.h"
#include "eqcopypasteservice.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "eqgroupnames.h"
#include "eqreadonlybands.h"
#include "venue/VenueDataModel/vdmutils.h"
#include "venue/VenueLogic/AbstractLayer/valposition.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"
#include "venue/VenueLogic/AbstractLayer/valsystemgroup.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <utility>

namespace {

// Fixed id of the venue-wide group, which HierarchyGroups puts first for each speaker.
const QString Venue = QStringLiteral("VENUE_GUID");

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

std::string Number(int32_t value)
{
    return std::to_string(value);
}

// Venue, system group, position, section: parents before children.
std::vector<GroupRef> HierarchyGroups(const VALSpeakerPtr& speaker)
{
    // The position must not be null; AddCircuit and RemoveCircuit check it beforehand. A position
    // without a system group gives three groups instead of four.
    const VALPositionPtr position = speaker->GetPosition();
    std::vector<GroupRef> groups{{Venue, GroupLevel::Venue}};
    if (const VALSystemGroupPtr systemGroup = position->GetSystemGroup())
        groups.push_back({systemGroup->GetGuid(), GroupLevel::SystemGroup});
    groups.push_back({position->GetGuid(), GroupLevel::Position});
    groups.push_back(
        {VDMUtils::GetPositionSectionId(position->GetGuid(), speaker->GetSectionType()), GroupLevel::Section});
    return groups;
}

bool HasPeers(GroupLevel level)
{
    // The venue is left out: its gains and losses of bands are not passed on to peers.
    return level == GroupLevel::SystemGroup || level == GroupLevel::Position || level == GroupLevel::Section ||
           level == GroupLevel::UserGroup;
}

} // namespace

EQCircuitMembership::EQCircuitMembership(EQCircuitRegistry& circuitRegistry, AvailableVirtualBandStore& availableBands,
                                         AllocatedVirtualBandStore& allocatedBands, EQGroupLevels& levels,
                                         const EQGroupHierarchy& hierarchy, EQAvailableBands& availableLogic,
                                         EQReadOnlyBands& readOnly, EQGroupNames& names)
    : circuitRegistry(circuitRegistry),
      availableBands(availableBands),
      allocatedBands(allocatedBands),
      levels(levels),
      hierarchy(hierarchy),
      availableLogic(availableLogic),
      readOnly(readOnly),
      names(names)
{}

// Returns the first free band in the registry's order, so the result is the lowest only while that
// list is kept by index. A band with an owner still counts as free when it is inactive. With PB 1
// owned and active, PB 2 owned but inactive, PB 3 unowned and `taken` holding 2, the result is 3.
// An unknown circuit or type gives none, the same as a circuit with no band left.
std::optional<int32_t> EQCircuitMembership::LowestFreePB(const QString& circuitId, const QString& bandType,
                                                         const std::set<int32_t>& taken)
{
    const CircuitState* circuit = circuitRegistry.GetCircuit(circuitId);
    if (!circuit)
        return std::nullopt;
    const auto bands = circuit->bands.find(bandType);
    if (bands == circuit->bands.end())
        return std::nullopt;
    for (const PhysicalBand& band : bands->second)
        if ((band.groupId.isEmpty() || !band.active) && !taken.count(band.index))
            return band.index;
    return std::nullopt;
}

// Puts a speaker into the venue, system group, position and section it belongs to; user groups are
// joined separately through AddCircuitToUserGroup. It works in two passes over the groups,
// allocated bands first and available bands second.
void EQCircuitMembership::AddCircuit(const VALSpeakerPtr& speaker, bool isFileLoad)
{
    const char* const caller = "EQBandAllocationService::AddCircuit";
    if (!speaker || !speaker->GetPosition()) {
        TAVRIN_LOG(Warning, caller, "EQBandAllocationService::AddCircuit: null circuit or position");
        return;
    }
    ReturnFreedBandsToPeers();
    const QString circuit = speaker->GetGuid();
    TAVRIN_LOG(Debug, caller, "EQDEBUG: EQBAS::AddCircuit() - circuit=" + Utf8(circuit));
    // A file load skips registration, so the circuit has to be in the registry already. Without an
    // entry it would have no free bands to offer, and the second pass would dissolve the available
    // bands of its groups.
    if (!isFileLoad) {
        // A second registration would forget which groups own its bands.
        if (circuitRegistry.GetCircuit(circuit)) {
            TAVRIN_LOG(Warning, caller,
                       "EQBandAllocationService::AddCircuit: circuit already registered - ignored" + Utf8(circuit));
            return;
        }
        circuitRegistry.AddCircuit(circuit);
    }
    const std::vector<GroupRef> groups = HierarchyGroups(speaker);
    TAVRIN_LOG(Debug, caller, "EQDEBUG: EQBAS::AddCircuit() - affectedGroups=" + Number(int32_t(groups.size())));
    // Parents have to come first: a read-only copy in a child group takes its physical band from
    // the parent's assignment for this circuit, and is skipped with a warning if that assignment
    // does not exist yet.
    for (const GroupRef& group : groups) {
        if (!levels.Has(group.groupId)) {
            readOnly.InitializeReadOnlyBandsFromParents(group.groupId, group.level);
            availableLogic.CreateAvailableVirtualBands(group.groupId, group.level, speaker);
        } else if (!isFileLoad) {
            AddCircuitToGroupVirtualBands(circuit, group.groupId, group.level, true, false, false);
        }
    }
    // Available bands wait until the allocated bands of all the groups have been served, since
    // they share whatever is left. If the venue's allocated band takes PB 1 and the position's
    // takes PB 2, the available bands of both groups start from PB 3. In a single pass the venue
    // would have offered PB 2 as available before the position claimed it.
    for (const GroupRef& group : groups)
        AddCircuitToGroupVirtualBands(circuit, group.groupId, group.level, false, true, false);
}

// Works type by type. joinAllocated gives the circuit a place in the group's allocated bands,
// joinAvailable in its available ones, and a call may ask for either or both. removeFromPeers
// matters only together with joinAllocated, as the losses it reports are collected there. Bands
// the circuit cannot serve are treated differently: an allocated band stays without this circuit,
// an available one is dissolved.
void EQCircuitMembership::AddCircuitToGroupVirtualBands(const QString& circuitId, const QString& groupId,
                                                        GroupLevel level, bool joinAllocated, bool joinAvailable,
                                                        bool removeFromPeers)
{
    const char* const caller = "EQBandAllocationService::AddCircuitToGroupVirtualBands";
    ReturnFreedBandsToPeers();
    // Back in the batch it left: its old shares go first.
    if (const auto left = leftShares.find(groupId); left != leftShares.end()) {
        if (const auto pending = std::find(left->second.begin(), left->second.end(), circuitId);
            pending != left->second.end()) {
            // If the circuit stayed on the list, EndBatch would strip the new shares this call is
            // about to hand out.
            left->second.erase(pending);
            RemoveCircuitFromAvailableBands(circuitId, groupId);
        }
    }
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        // Shared by both halves below, so that a physical band given to an allocated band is not
        // offered again as available. Each type starts afresh because band indexes are counted
        // within a type.
        std::set<int32_t> takenPBs;
        if (joinAllocated) {
            std::vector<PBAssignment> peerLoss;
            // By number, the band looked at in the store: a band is not copied with its circuits.
            for (const int32_t number : allocatedBands.GetBandNumbers(groupId, type)) {
                const VirtualBand* stored = allocatedBands.PeekBand(groupId, type, number);
                if (!stored)
                    continue;
                const std::string vb = Number(number);
                // A read-only copy uses the very physical band its parent uses: if the parent
                // holds PB 5 on this circuit, the copy is assigned PB 5 too. Nothing new is
                // consumed and the registry is left alone, since the parent group remains the
                // owner.
                if (stored->isReadOnly && stored->parentGroupId && stored->parentVBNumber) {
                    const QString parentId = *stored->parentGroupId;
                    const int32_t parentVB = *stored->parentVBNumber;
                    const VirtualBand* parent = allocatedBands.PeekBand(parentId, type, parentVB);
                    if (!parent) {
                        TAVRIN_LOG(Warning, caller,
                                   "EQBAS::AddCircuitToGroupVirtualBands: **CRITICAL** RO band's parent not found!"
                                   "Child group:" +
                                       Utf8(groupId) + "Child VB#" + vb + "Parent group:" + Utf8(parentId) +
                                       "Parent VB#" + Number(parentVB));
                        continue;
                    }
                    const PBAssignment* held = allocatedBands.PeekAssignment(parentId, type, parentVB, circuitId);
                    if (!held) {
                        TAVRIN_LOG(Warning, caller,
                                   "EQBAS::AddCircuitToGroupVirtualBands: **CRITICAL** Parent band doesn't have "
                                   "assignment for circuit!Parent group:" +
                                       Utf8(parentId) + "VB#" + vb + "Circuit:" + Utf8(circuitId));
                        continue;
                    }
                    const int32_t pb = held->physicalIndex;
                    // The owner's name is used only in the log lines, so a parent that is not
                    // found among the group's parents does not stop the assignment.
                    QString name = QStringLiteral("Unknown");
                    const std::vector<GroupRef> parents = hierarchy.GetParentGroups(groupId, level);
                    const auto parentRef = std::find_if(parents.begin(), parents.end(),
                                                        [&](const GroupRef& p) { return p.groupId == parentId; });
                    if (parentRef != parents.end())
                        name = hierarchy.GetGroupName(parentId, parentRef->level);
                    else
                        TAVRIN_LOG(Warning, caller,
                                   "EQBAS::AddCircuitToGroupVirtualBands: Could not determine parent level");
                    TAVRIN_LOG(Trace, caller,
                               "EQBAS::AddCircuitToGroupVirtualBands: RO band VB#" + vb +
                                   "copying parent's PB assignment: PB#" + Number(pb) + "(owned by" + Utf8(name) + ")");
                    if (allocatedBands.SetAssignment(groupId, type, number, {circuitId, pb}))
                        TAVRIN_LOG(Trace, caller,
                                   "EQBAS::AddCircuitToGroupVirtualBands: Added PB assignment forRO" + Utf8(type) +
                                       "VB#" + vb + "on circuit" + Utf8(circuitId) + "-> PB" + Number(pb) +
                                       "(owner:" + Utf8(name) + ")");
                    continue;
                }
                // A read-write band needs a physical band of its own. When the circuit has none
                // left, the virtual band is skipped and goes on serving its other circuits.
                const std::optional<int32_t> pb = LowestFreePB(circuitId, type, takenPBs);
                if (!pb) {
                    TAVRIN_LOG(Warning, caller,
                               "EQBAS::AddCircuitToGroupVirtualBands: **CRITICAL** No available PB for allocated VB#" +
                                   vb + "on circuit" + Utf8(circuitId) + "bandType" + Utf8(type) +
                                   "- UI should have prevented this! Skipping this VB (partial membership).");
                    continue;
                }
                takenPBs.insert(*pb);
                const QString name = hierarchy.GetGroupName(groupId, level);
                TAVRIN_LOG(Trace, caller,
                           "EQBAS::AddCircuitToGroupVirtualBands: RW band VB#" + vb + "allocated new PB#" +
                               Number(*pb));
                // The store is written first and the registry only on success; otherwise the
                // registry could name an owner for a physical band that no virtual band uses.
                if (!allocatedBands.SetAssignment(groupId, type, number, {circuitId, *pb}))
                    continue;
                circuitRegistry.AssignPhysicalBand(circuitId, type, *pb, groupId, name, true, true, true);
                TAVRIN_LOG(Trace, caller,
                           "EQBAS::AddCircuitToGroupVirtualBands: Added PB assignment forRW" + Utf8(type) + "VB#" + vb +
                               "on circuit" + Utf8(circuitId) + "-> PB" + Number(*pb) + "(owner:" + Utf8(name) + ")");
                if (removeFromPeers)
                    peerLoss.push_back({circuitId, *pb});
            }
            // The losses are passed on once per type, after the loop, so the peers are adjusted
            // for the whole set instead of band by band.
            if (!peerLoss.empty() && HasPeers(level))
                availableLogic.RemoveBandFromPeerGroups(groupId, level, type, peerLoss);
        }
        if (!joinAvailable)
            continue;
        // The circuit's free physical bands outside those taken above, lowest first, read once:
        // nothing below changes which are free, so each band takes the next one in turn.
        std::vector<int32_t> freePBs;
        if (const CircuitState* circuit = circuitRegistry.GetCircuit(circuitId))
            if (const auto bands = circuit->bands.find(type); bands != circuit->bands.end())
                for (const PhysicalBand& band : bands->second)
                    if ((band.groupId.isEmpty() || !band.active) && !takenPBs.count(band.index))
                        freePBs.push_back(band.index);
        std::size_t nextFree = 0;
        std::vector<int32_t> incomplete;
        // The shares are written together, each band taking the next free one in turn.
        std::vector<std::pair<int32_t, int32_t>> shares;
        // An available band must be backed by each circuit of the group, so one this circuit
        // cannot back has to go. With free PBs 3 and 5 and available VBs 7, 8 and 9, VB 7 gets PB
        // 3, VB 8 gets PB 5 and VB 9 is marked for dissolving.
        for (const int32_t number : availableBands.GetBandNumbers(groupId, type)) {
            if (nextFree == freePBs.size()) {
                incomplete.push_back(number);
                TAVRIN_LOG(Trace, caller,
                           "EQBAS::AddCircuitToGroupVirtualBands: Available VB#" + Number(number) +
                               "cannot get PB from new circuit - will be dissolved");
                continue;
            }
            const int32_t pb = freePBs[nextFree++];
            takenPBs.insert(pb);
            shares.emplace_back(number, pb);
        }
        availableBands.SetAssignments(groupId, type, circuitId, shares);
        for (const auto& [number, pb] : shares)
            TAVRIN_LOG(Trace, caller,
                       "EQBAS::AddCircuitToGroupVirtualBands: Added PB assignment for available" + Utf8(type) + "VB#" +
                           Number(number) + "on circuit" + Utf8(circuitId) + "-> PB" + Number(pb));
        for (int32_t vb : incomplete) {
            const std::optional<VirtualBand> band = availableBands.TakeBand(groupId, type, vb);
            if (!band)
                continue;
            // The other circuits get their physical bands back into the group's free pool. The
            // joining circuit's own entry, if there is one, is passed over: its free bands have
            // all been shared out by now, and pooling one would offer it twice.
            for (const PBAssignment& assignment : band->assignments)
                if (assignment.circuitId != circuitId)
                    availableBands.AddFreePB(groupId, assignment.circuitId, type, assignment.physicalIndex);
            TAVRIN_LOG(Trace, caller,
                       "EQBAS::AddCircuitToGroupVirtualBands: Dissolved incomplete available VB#" + Number(vb));
        }
        // The ones no band took go to the free pool, in the same order.
        for (std::size_t i = nextFree; i < freePBs.size(); ++i) {
            availableBands.AddFreePB(groupId, circuitId, type, freePBs[i]);
            TAVRIN_LOG(Trace, caller,
                       "EQBAS::AddCircuitToGroupVirtualBands: Added unused PB" + Number(freePBs[i]) + "from circuit" +
                           Utf8(circuitId) + "to free pool for" + Utf8(type));
        }
    }
}

void EQCircuitMembership::AddCircuitToUserGroup(const QString& circuitId, const QString& userGroupId, bool isFileLoad)
{
    const char* const caller = "EQBandAllocationService::AddCircuitToUserGroup";
    TAVRIN_LOG(Trace, caller,
               "EQBAS::AddCircuitToUserGroup() - circuit=" + Utf8(circuitId) + "userGroup=" + Utf8(userGroupId));
    const VALSpeakerPtr speaker = hierarchy.Services().layer.GetSpeaker(circuitId);
    if (!speaker) {
        TAVRIN_LOG(Warning, caller, "EQBAS::AddCircuitToUserGroup: Circuit not found:" + Utf8(circuitId));
        return;
    }
    bool created = false;
    // The first circuit to join brings the group into being, with the read-only copies set up
    // ahead of the available bands.
    if (!levels.Has(userGroupId)) {
        readOnly.InitializeReadOnlyBandsFromParents(userGroupId, GroupLevel::UserGroup);
        availableLogic.CreateAvailableVirtualBands(userGroupId, GroupLevel::UserGroup, speaker);
        created = true;
    }
    // The allocated half is skipped for a group just created, as AddCircuit does, and during a
    // file load. In both cases no peer loses a band, although removeFromPeers is true.
    AddCircuitToGroupVirtualBands(circuitId, userGroupId, GroupLevel::UserGroup, !(isFileLoad || created), true, true);
}

// Takes a speaker that is leaving the venue out of its hierarchy groups. The speaker must still
// have its position, because the groups are worked out from it; without one nothing is removed.
// User groups are not covered and need RemoveCircuitFromUserGroup.
void EQCircuitMembership::RemoveCircuit(const VALSpeakerPtr& speaker)
{
    if (!speaker || !speaker->GetPosition())
        return;
    ReturnFreedBandsToPeers();
    const QString circuit = speaker->GetGuid();
    std::vector<GroupRef> groups = HierarchyGroups(speaker);
    // Children go before their parents, the reverse of AddCircuit, so a read-only copy gives up
    // its assignment before the parent band it follows.
    std::reverse(groups.begin(), groups.end());
    for (const GroupRef& group : groups)
        RemoveCircuitFromGroupVirtualBands(circuit, group.groupId, group.level, false, true);
    circuitRegistry.RemoveCircuit(circuit);
    // Rebuilding waits until the circuit has left all the groups and the registry, so that no new
    // band is made from its physical bands.
    for (const GroupRef& group : groups) {
        if (hierarchy.GetCircuitsForGroup(group.groupId, group.level).isEmpty()) {
            DestroyAllVirtualBandsForGroup(group.groupId, group.level);
            continue;
        }
        for (const QString& type : EQCircuitRegistry::GetBandTypes())
            availableLogic.TryCreateAvailableVBsFromFreedPBs(group.groupId, group.level, type);
    }
}

// Takes the circuit out of the group's allocated bands and then out of its available ones.
// restoreToPeers offers the freed read-write bands to the peer groups. circuitDeleted means that
// the circuit itself is going: its device bands are not reset, and nothing is put off to the end
// of a batch.
void EQCircuitMembership::RemoveCircuitFromGroupVirtualBands(const QString& circuitId, const QString& groupId,
                                                             GroupLevel level, bool restoreToPeers, bool circuitDeleted)
{
    const char* const caller = "EQBandAllocationService::RemoveCircuitFromGroupVirtualBands";
    // Members leaving one user group in a batch hand their freed bands to the peers together.
    const bool returnLater = level == GroupLevel::UserGroup && batching > 0 && !circuitDeleted;
    // Only one group's returns can be pending at a time, as returningGroup is a single id. If A
    // and B leave group G1 in a batch, their bands gather; when C then leaves G2, those of G1 are
    // handed back before C's are collected.
    if (!returnLater || groupId != returningGroup)
        ReturnFreedBandsToPeers();
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        std::vector<PBAssignment> peerGain;
        // By number, the band looked at in the store: a band is not copied with its circuits.
        for (const int32_t number : allocatedBands.GetBandNumbers(groupId, type)) {
            const VirtualBand* stored = allocatedBands.PeekBand(groupId, type, number);
            const PBAssignment* held = allocatedBands.PeekAssignment(groupId, type, number, circuitId);
            if (!stored || !held)
                continue;
            // The number and the flag are copied out because they are needed after
            // RemoveAssignment, when the peeked pointers may no longer hold.
            const int32_t pb = held->physicalIndex;
            const bool readOnly = stored->isReadOnly;
            // A read-only copy only borrows its parent's physical band. Releasing or resetting it
            // here would take the band from the parent group, which still uses it.
            if (!readOnly) {
                circuitRegistry.AssignPhysicalBand(circuitId, type, pb, QString(), QString(), false, !circuitDeleted,
                                                   true);
                if (!circuitDeleted)
                    ResetPhysicalEQBand(hierarchy.Services(), circuitId, type, pb, false, true, true, true);
            }
            if (allocatedBands.RemoveAssignment(groupId, type, number, circuitId)) {
                TAVRIN_LOG(Trace, caller,
                           "EQBAS::RemoveCircuitFromGroupVirtualBands: Removed PB assignment for allocated" +
                               Utf8(type) + "VB#" + Number(number) + "from circuit" + Utf8(circuitId) + "PB" +
                               Number(pb));
                // Counted only when the store did remove the assignment, so peers are not offered
                // a band that is still in use here.
                if (!readOnly && restoreToPeers)
                    peerGain.push_back({circuitId, pb});
            }
        }
        if (peerGain.empty() || !HasPeers(level))
            continue;
        if (!returnLater) {
            availableLogic.RestoreBandToPeerGroups(groupId, level, type, peerGain);
            continue;
        }
        returningGroup = groupId;
        // One entry per band type, to which each further member's freed bands are added: two
        // members freeing two PEQ bands each end up as one PEQ entry with four assignments.
        auto pending = std::find_if(peerReturns.begin(), peerReturns.end(),
                                    [&](const PeerReturn& entry) { return entry.bandType == type; });
        if (pending == peerReturns.end())
            pending = peerReturns.insert(peerReturns.end(), PeerReturn{type, {}});
        pending->assignments.insert(pending->assignments.end(), peerGain.begin(), peerGain.end());
    }
    // A user group's member leaving in a batch: its free-band shares go at the batch's end, and
    // with the group when that is left empty.
    if (level == GroupLevel::UserGroup && batching > 0 && !circuitDeleted) {
        // Until the batch ends, the group's available bands still show this circuit, although it
        // has already left the allocated ones.
        leftShares[groupId].push_back(circuitId);
        return;
    }
    RemoveCircuitFromAvailableBands(circuitId, groupId);
}

// Removes the circuit's share but keeps the bands themselves for the remaining circuits. Calling
// it for a circuit without shares changes nothing.
void EQCircuitMembership::RemoveCircuitFromAvailableBands(const QString& circuitId, const QString& groupId)
{
    const char* const caller = "EQBandAllocationService::RemoveCircuitFromGroupVirtualBands";
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        for (const int32_t number : availableBands.GetBandNumbers(groupId, type)) {
            const PBAssignment* held = availableBands.PeekAssignment(groupId, type, number, circuitId);
            if (!held)
                continue;
            const int32_t pb = held->physicalIndex;
            if (availableBands.RemoveAssignment(groupId, type, number, circuitId))
                TAVRIN_LOG(Trace, caller,
                           "EQBAS::RemoveCircuitFromGroupVirtualBands: Removed PB assignment for available" +
                               Utf8(type) + "VB#" + Number(number) + "from circuit" + Utf8(circuitId) + "PB" +
                               Number(pb));
        }
    }
    // Its pooled physical bands must go as well, or a later rebuild could make a band from a
    // circuit that is no longer a member.
    availableBands.RemoveFreePBsOfCircuit(groupId, circuitId);
}

void EQCircuitMembership::RemoveCircuitFromUserGroup(const QString& circuitId, const QString& userGroupId,
                                                     bool circuitDeleted)
{
    TAVRIN_LOG(Trace, "EQBandAllocationService::RemoveCircuitFromUserGroup",
               "EQBAS::RemoveCircuitFromUserGroup() - circuit=" + Utf8(circuitId) + "userGroup=" + Utf8(userGroupId));
    // A deleted circuit has no physical bands left to offer, so its peers get nothing back.
    RemoveCircuitFromGroupVirtualBands(circuitId, userGroupId, GroupLevel::UserGroup, !circuitDeleted, circuitDeleted);
    if (batching > 0) {
        // Each group is noted once, however many members leave, so it is rebuilt a single time at
        // the end of the batch.
        if (std::find(leftUserGroups.begin(), leftUserGroups.end(), userGroupId) == leftUserGroups.end())
            leftUserGroups.push_back(userGroupId);
        return;
    }
    RebuildUserGroup(userGroupId);
}

void EQCircuitMembership::RebuildUserGroup(const QString& userGroupId)
{
    // Whether the group is empty is the hierarchy's word, not the band stores'. A departing
    // circuit has to be gone from there by now, or an otherwise empty group keeps its bands.
    if (hierarchy.GetCircuitsForGroup(userGroupId, GroupLevel::UserGroup).isEmpty()) {
        DestroyAllVirtualBandsForGroup(userGroupId, GroupLevel::UserGroup);
        return;
    }
    for (const QString& type : EQCircuitRegistry::GetBandTypes())
        availableLogic.TryCreateAvailableVBsFromFreedPBs(userGroupId, GroupLevel::UserGroup, type);
}

// Batches nest: each call needs its own EndBatch, and the deferral in availableLogic is opened and
// closed at every level.
void EQCircuitMembership::BeginBatch()
{
    ++batching;
    availableLogic.BeginDeferredRebuilds();
}

// Only the outermost end does the work that was put off: after two BeginBatch calls, the first end
// lowers the count from 2 to 1 and closes one deferral, the second does the rest. An end without a
// begin is ignored. The steps run in order: freed bands return to peers, departed shares are
// stripped, groups are rebuilt, and the deferral is closed last so that it covers those rebuilds.
void EQCircuitMembership::EndBatch()
{
    if (batching == 0)
        return;
    if (--batching == 0) {
        ReturnFreedBandsToPeers();
        // The list is moved out before the loop, leaving the member empty for the next batch.
        // Shares have to go before the rebuilds below, which would otherwise still find circuits
        // that have left.
        for (const auto& [userGroupId, circuits] : std::exchange(leftShares, {})) {
            if (hierarchy.GetCircuitsForGroup(userGroupId, GroupLevel::UserGroup).isEmpty())
                continue; // the group goes whole below
            for (const QString& circuitId : circuits)
                RemoveCircuitFromAvailableBands(circuitId, userGroupId);
        }
        for (const QString& userGroupId : std::exchange(leftUserGroups, {}))
            RebuildUserGroup(userGroupId);
    }
    availableLogic.EndDeferredRebuilds();
}

// Hands over what a batch has gathered. Methods that change membership call it first, so they do
// not work on peer groups still missing bands owed to them. With nothing pending it returns at
// once. The level is fixed because only user groups put their returns off.
void EQCircuitMembership::ReturnFreedBandsToPeers()
{
    if (peerReturns.empty())
        return;
    // Taken first, so that anything the peers' rebuilds call back finds none pending.
    const QString groupId = std::exchange(returningGroup, QString());
    for (const PeerReturn& entry : std::exchange(peerReturns, {}))
        availableLogic.RestoreBandToPeerGroups(groupId, GroupLevel::UserGroup, entry.bandType, entry.assignments);
}

// Removes what the stores hold for the group without touching the registry or the devices. In
// RemoveCircuit and RebuildUserGroup this comes after the hierarchy reports no circuits, when the
// members' bands have been released one by one as they left.
void EQCircuitMembership::DestroyAllVirtualBandsForGroup(const QString& groupId, GroupLevel level)
{
    ReturnFreedBandsToPeers();
    TAVRIN_LOG(Debug, "EQBandAllocationService::DestroyAllVirtualBandsForGroup",
               "EQDEBUG: EQBAS::DestroyAllVirtualBandsForGroup() - group=" + Utf8(groupId) +
                   "level=" + Utf8(GroupLevelToString(level)));
    // Its read-write bands go without being freed one by one: none of them follows the name any more.
    names.DropHolders(groupId, level);
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        if (availableBands.GetBandCount(groupId, type) > 0)
            availableBands.RemoveAllBands(groupId, type);
        availableBands.RemoveFreePBsOfGroup(groupId);
        // With its level forgotten, the group counts as new, and the next circuit to join goes
        // through the creation path again.
        levels.Erase(groupId);
        allocatedBands.RemoveAllBands(groupId, type);
    }
}
