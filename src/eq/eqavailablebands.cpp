/*
 * Keeps each group's available virtual bands in step with the physical bands its circuits still
 * have free. A physical band of a group sits either in an available band or in the group's free
 * pool; dissolving moves it from band to pool, and backfilling takes one per circuit from the
 * pools to form a new band. When a group allocates or frees physical bands, the peer calls update
 * the other groups' bands and pools, then go through Rebuild. Rebuild acts at once, or notes the
 * work while rebuilds are deferred, and the outermost EndDeferredRebuilds then runs it. Allocated
 * bands are only read here, for the numbers they occupy.
 */
#include "eqavailablebands.h"

#include "eqcircuitregistry.h"
#include "eqgrouphierarchy.h"
#include "eqgrouplevels.h"
#include "venue/VenueLogic/AbstractLayer/valspeaker.h"

#include "logging/HLogger.h"

#include <optional>
#include <set>
#include <utility>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Without assignments the result is an empty band: it has a number but names no physical band yet.
// Fields not set here keep the defaults of VirtualBand.
VirtualBand AvailableBand(const QString& groupId, const QString& bandType, int32_t vbNumber,
                          std::vector<PBAssignment> assignments = {})
{
    VirtualBand band;
    band.groupId = groupId;
    band.bandType = bandType;
    band.vbNumber = vbNumber;
    band.assignments = std::move(assignments);
    return band;
}

std::string Number(int64_t value)
{
    return std::to_string(value);
}

// The VB#s the group's bands of the type hold in the store, read without copying a band (a
// venue's band holds a share per speaker).
std::set<int32_t> NumbersIn(const VirtualBandStore& store, const QString& groupId, const QString& bandType)
{
    const std::vector<int32_t> numbers = store.GetBandNumbers(groupId, bandType);
    return std::set<int32_t>(numbers.begin(), numbers.end());
}

} // namespace

// Keeps references to everything it is given, so all of these must outlive it. The allocated store
// is const because this class only needs to know which numbers it occupies.
EQAvailableBands::EQAvailableBands(const EQCircuitRegistry& circuitRegistry, AvailableVirtualBandStore& availableBands,
                                   const AllocatedVirtualBandStore& allocatedBands, EQGroupLevels& levels,
                                   const EQGroupHierarchy& hierarchy)
    : circuitRegistry(circuitRegistry),
      availableBands(availableBands),
      allocatedBands(allocatedBands),
      levels(levels),
      hierarchy(hierarchy)
{}

void EQAvailableBands::CreateAvailableVirtualBands(const QString& groupId, GroupLevel level,
                                                   const VALSpeakerPtr& speaker)
{
    // The level is stored for other users of the level cache; the numbering below works from the
    // circuit list and the group id alone.
    levels.Set(groupId, level);
    const QStringList circuits{speaker ? speaker->GetGuid() : QString()};
    TAVRIN_LOG(Debug, "EQBandAllocationService::CreateAvailableVirtualBands",
               "EQDEBUG: EQBAS::CreateAvailableVirtualBands() - group=" + Utf8(groupId) +
                   "level=" + Utf8(GroupLevelToString(level)) + "circuits=" + std::to_string(circuits.size()));
    CreateAvailableBandsForCircuits(groupId, circuits);
}

void EQAvailableBands::CreateAvailableVirtualBandsForFileLoad(const QString& groupId, GroupLevel level)
{
    const char* const caller = "EQBandAllocationService::CreateAvailableVirtualBandsForFileLoad";
    TAVRIN_LOG(Debug, caller,
               "EQBAS::CreateAvailableVirtualBandsForFileLoad() - group=" + Utf8(groupId) +
                   "level=" + Utf8(GroupLevelToString(level)));
    const QStringList circuits = hierarchy.GetCircuitsInGroup(groupId, level);
    if (circuits.isEmpty()) {
        TAVRIN_LOG(Debug, caller, "EQBAS::CreateAvailableVirtualBandsForFileLoad() - No circuits for group");
        return;
    }
    CreateAvailableBandsForCircuits(groupId, circuits);
}

void EQAvailableBands::CreateAvailableBandsForCircuits(const QString& groupId, const QStringList& circuitIds)
{
    if (circuitIds.isEmpty())
        return;
    // One availability figure per band type for the whole list of circuits. A type that is missing
    // from the result, or has nothing available, gets no bands.
    const auto counts = circuitRegistry.GetBandAvailability(circuitIds, groupId);
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        const auto count = counts.find(type);
        if (count == counts.end() || count->second.available <= 0)
            continue;
        // Bounded by the first circuit's band count, never by the caller.
        const std::set<int32_t> used = NumbersIn(allocatedBands, groupId, type);
        // Counts the bands made, not the numbers tried, so numbers that are taken do not use up
        // the availability. With 1 and 3 allocated and 3 available, the loop makes 2, 4 and 5.
        // Only allocated numbers are skipped: the group's existing available bands are not looked
        // at, so this is for a group that has none of the type yet.
        int32_t made = 0;
        for (int32_t vb = 1; made < count->second.available; ++vb) {
            if (used.count(vb))
                continue;
            availableBands.AddBand(AvailableBand(groupId, type, vb));
            ++made;
        }
    }
}

void EQAvailableBands::TryCreateAvailableVBsFromFreedPBs(const QString& groupId, GroupLevel level,
                                                         const QString& bandType)
{
    BackfillCircuits(groupId, bandType, hierarchy.GetCircuitsForGroup(groupId, level));
}

void EQAvailableBands::BackfillCircuits(const QString& groupId, const QString& bandType, const QStringList& circuits)
{
    if (circuits.isEmpty()) {
        TAVRIN_LOG(Debug, "EQBandAllocationService::TryCreateAvailableVBsFromFreedPBs",
                   "EQBAS::TryCreateAvailableVBsFromFreedPBs: No circuits remaining in group" + Utf8(groupId));
        return;
    }
    Backfill(groupId, bandType, circuits);
}

void EQAvailableBands::Backfill(const QString& groupId, const QString& bandType, const QStringList& circuits)
{
    const char* const caller = "EQBandAllocationService::TryCreateAvailableVBsFromFreedPBs";
    // The numbers in use, read once: only the passes below add bands meanwhile.
    std::optional<std::set<int32_t>> used;
    // The passes below end when a circuit's pool runs dry; with no circuits there would be no pool
    // to end them.
    if (circuits.isEmpty())
        return;
    // Each pass empties one band's worth from every pool, so the pools bound the passes.
    for (;;) {
        // The level is tested outside the loop so that the free count of each circuit is looked up
        // only when the lines will be written.
        if (TavrinShared::HLogger::WillLog(TavrinShared::Severity::Trace))
            for (const QString& circuit : circuits)
                TAVRIN_LOG(Trace, caller,
                           "EQBAS::TryCreateAvailableVBsFromFreedPBs: Free PBs for " + Utf8(bandType) + " in circuit " +
                               Utf8(circuit) + " in group " + Utf8(groupId) + ":" +
                               std::to_string(availableBands.GetFreePBCount(groupId, circuit, bandType)));
        // A physical band of every circuit, or none taken.
        std::optional<std::vector<PBAssignment>> candidate =
            availableBands.TakeFreePBOfEach(groupId, circuits, bandType);
        // At least one circuit has no free physical band left, so no further complete band can be
        // formed. Whatever the other circuits still have stays in their pools for a later call.
        if (!candidate)
            return;
        // Read only once a band is certain to be formed, so a call that finds a dry pool costs no
        // number lookup. Allocated and available bands share one numbering within a group and
        // type, hence the merge of both sets.
        if (!used) {
            used = NumbersIn(allocatedBands, groupId, bandType);
            used->merge(NumbersIn(availableBands, groupId, bandType));
        }
        // Picks the lowest gap. With 1, 2 and 4 in use the first pass takes 3, and since that is
        // inserted into the set, the next pass takes 5.
        int32_t vb = 1;
        while (used->count(vb))
            ++vb;
        used->insert(vb);
        availableBands.AddBand(AvailableBand(groupId, bandType, vb, std::move(*candidate)));
        TAVRIN_LOG(Debug, caller,
                   "EQBAS::TryCreateAvailableVBsFromFreedPBs: Created new available VB#" + std::to_string(vb) +
                       "from freed PBs for" + Utf8(bandType));
    }
}

bool EQAvailableBands::DissolveAndRebuildIncompleteVBs(const QString& groupId, GroupLevel level,
                                                       const QString& bandType)
{
    return Dissolve(groupId, bandType, nullptr, hierarchy.GetCircuitsForGroup(groupId, level));
}

bool EQAvailableBands::DissolveAndRebuildIncompleteVBs(const QString& groupId, GroupLevel level,
                                                       const QString& bandType, const std::set<int32_t>& changedBands)
{
    return Dissolve(groupId, bandType, &changedBands, hierarchy.GetCircuitsForGroup(groupId, level));
}

// A null changedBands means that every band of the type is searched for missing circuits;
// otherwise only the listed numbers are. When nothing is incomplete the method returns before
// Backfill, so callers that have also added to the pools must ask for a backfill separately.
bool EQAvailableBands::Dissolve(const QString& groupId, const QString& bandType, const std::set<int32_t>* changedBands,
                                const QStringList& circuits)
{
    const char* const caller = "EQBandAllocationService::DissolveAndRebuildIncompleteVBs";
    if (circuits.isEmpty()) {
        TAVRIN_LOG(Debug, caller,
                   "EQBandAllocationService: No circuits in group" + Utf8(groupId) + "- skipping backfill");
        return true;
    }
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Starting Type 2 backfilling for group" + Utf8(groupId) + "bandType" +
                   Utf8(bandType) + "- expecting" + std::to_string(circuits.size()) + "circuits per VB");
    const std::vector<int32_t> incomplete =
        changedBands ? availableBands.GetIncompleteBandsAmong(groupId, bandType, circuits, *changedBands)
                     : availableBands.GetIncompleteBands(groupId, bandType, circuits);
    if (incomplete.empty()) {
        TAVRIN_LOG(Debug, caller, "EQBandAllocationService: No incomplete VBs - backfill complete");
        return true;
    }
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Found" + std::to_string(incomplete.size()) + "incomplete VBs - removing them");
    for (int32_t vb : incomplete) {
        // The band leaves the store before its physical bands enter the pool, so none of them is
        // offered in both places. Its number becomes free too: Backfill reads the numbers in use
        // afterwards and may give the same one to a new band.
        const std::optional<VirtualBand> band = availableBands.TakeBand(groupId, bandType, vb);
        if (!band)
            continue;
        // In a group of circuits A, B and C, an incomplete band holding only A and B puts those
        // two into the pool. If C has a free physical band, Backfill joins the three into a new
        // band; if not, A's and B's wait in the pool.
        for (const PBAssignment& assignment : band->assignments)
            availableBands.AddFreePB(groupId, assignment.circuitId, bandType, assignment.physicalIndex);
        TAVRIN_LOG(Debug, caller,
                   "EQBandAllocationService: Removed incomplete VB#" + std::to_string(vb) + "and added" +
                       std::to_string(band->assignments.size()) + "PBs to free pool");
    }
    // The group's circuits have not changed since they were read.
    Backfill(groupId, bandType, circuits);
    TAVRIN_LOG(Debug, caller, "EQBandAllocationService: Type 2 backfilling complete");
    return true;
}

void EQAvailableBands::RemoveBandFromPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                                const std::vector<PBAssignment>& assignments)
{
    const char* const caller = "EQBandAllocationService::RemoveBandFromPeerGroups";
    // Each share pairs a peer with those of the given assignments that concern it, so a peer is
    // never asked for circuits outside its share.
    const std::vector<PeerShare> shares = hierarchy.GetPeerShares(groupId, level, assignments);
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Removing" + Number(int64_t(assignments.size())) + "PBs from" +
                   Number(int64_t(shares.size())) + "peer groups for allocating group" + Utf8(groupId));
    for (const auto& [peer, inPeer] : shares) {
        TAVRIN_LOG(Debug, caller, "EQBAS: [DEBUG] Before removing PBs from peer" + Utf8(peer.groupId));
        TAVRIN_LOG(Debug, caller,
                   "EQBAS: [DEBUG] Peer has" + Number(availableBands.GetBandCount(peer.groupId, bandType)) +
                       "available VBs before removal");
        // The bands that lose a physical band here: the only ones this can leave incomplete.
        std::set<int32_t> changed;
        // The result runs parallel to inPeer: entry i tells whether assignment i was found in an
        // available band. The numbers of the bands it was taken from are collected in changed.
        const std::vector<bool> removed =
            availableBands.RemovePBsFromAvailableBands(peer.groupId, bandType, inPeer, changed);
        for (std::size_t i = 0; i < inPeer.size(); ++i) {
            const PBAssignment& assignment = inPeer[i];
            // The pool is tried only for physical bands that no available band held, as each is
            // expected in exactly one of the two places. If it is in neither, the mismatch is
            // logged and the remaining assignments are still handled.
            if (!removed[i] &&
                !availableBands.RemoveFreePB(peer.groupId, assignment.circuitId, bandType, assignment.physicalIndex))
                TAVRIN_LOG(Critical, caller,
                           "EQBandAllocationService: RemoveBandFromPeerGroups() failed to remove PB available band or "
                           "freefb pool" +
                               Utf8(peer.groupId) + ":" + Utf8(assignment.circuitId) + "index" +
                               Number(assignment.physicalIndex));
        }
        // Taking a physical band from the free pool breaks no band, so a peer that lost only
        // pooled ones needs no rebuild.
        if (!changed.empty())
            Rebuild(peer.groupId, peer.level, bandType, true, &changed);
    }
}

void EQAvailableBands::RestoreBandToPeerGroups(const QString& groupId, GroupLevel level, const QString& bandType,
                                               const std::vector<PBAssignment>& assignments)
{
    const char* const caller = "EQBandAllocationService::RestoreBandToPeerGroups";
    const std::vector<PeerShare> shares = hierarchy.GetPeerShares(groupId, level, assignments);
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Restoring bands to" + Number(int64_t(shares.size())) +
                   "peer groups for deallocating group" + Utf8(groupId));
    for (const auto& [peer, returned] : shares) {
        // HasCircuits is asked only when nothing comes back to the peer. A peer with circuits but
        // an empty share is not skipped: it adds nothing to its pool but still gets its backfill.
        if (returned.empty() && !hierarchy.HasCircuits(peer.groupId, peer.level)) {
            TAVRIN_LOG(Debug, caller, "EQBandAllocationService: No circuits in peer" + Utf8(peer.groupId));
            continue;
        }
        for (const PBAssignment& assignment : returned) {
            availableBands.AddFreePB(peer.groupId, assignment.circuitId, bandType, assignment.physicalIndex);
            TAVRIN_LOG(Trace, caller,
                       "EQBandAllocationService: Added deallocated PB to free pool:" + Utf8(assignment.circuitId) +
                           "index" + Number(assignment.physicalIndex));
        }
        // Only a backfill is asked for, since adding to the pools cannot leave an existing band
        // incomplete.
        Rebuild(peer.groupId, peer.level, bandType, false);
    }
}

// With dissolve set, incomplete bands are broken up and formed anew; otherwise the pools are only
// used to form more bands. The numbers in changedBands serve the immediate path and are not kept
// for a deferred one, which searches all bands of the type instead.
void EQAvailableBands::Rebuild(const QString& groupId, GroupLevel level, const QString& bandType, bool dissolve,
                               const std::set<int32_t>* changedBands)
{
    if (deferring == 0) {
        if (dissolve)
            Dissolve(groupId, bandType, changedBands, hierarchy.GetCircuitsForGroup(groupId, level));
        else
            TryCreateAvailableVBsFromFreedPBs(groupId, level, bandType);
        return;
    }
    // The map holds each entry's position in pending, and pending.size() is the position the new
    // entry is about to get. The line break keeps group and type apart, so that "ab" with "c" and
    // "a" with "bc" give different keys.
    const auto [slot, fresh] = pendingIndex.try_emplace(groupId + "\n" + bandType, pending.size());
    if (fresh)
        pending.push_back(PendingRebuild{groupId, level, bandType});
    // Both flags may end up set on one entry when a peer both gives up and gets back physical
    // bands while deferring. A repeated request just sets a flag that is already set.
    PendingRebuild& rebuild = pending[slot->second];
    (dissolve ? rebuild.dissolve : rebuild.backfill) = true;
}

void EQAvailableBands::EndDeferredRebuilds()
{
    // Only the End that matches the outermost Begin goes on: from a depth of 2, the first call
    // leaves 1 and returns, and the second reaches 0 and runs the rebuilds. An End without a Begin
    // does nothing and cannot drive the depth below zero.
    if (deferring == 0 || --deferring > 0)
        return;
    // Taken first: a rebuild may ask for others, which then run at once.
    const std::vector<PendingRebuild> rebuilds = std::exchange(pending, {});
    // The positions in the index refer to the list just taken, so both must be emptied together; a
    // stale position would point past the end of the new, empty list.
    pendingIndex.clear();
    // Each group's circuits are read once for all its band types: rebuilding changes bands and
    // pools only, never which circuits a group holds.
    std::unordered_map<QString, QStringList> circuitsOf;
    for (const PendingRebuild& rebuild : rebuilds) {
        // The level is part of the key because the circuits are looked up by group and level
        // together.
        const auto [entry, fresh] =
            circuitsOf.try_emplace(rebuild.groupId + QLatin1Char('\n') + QString::number(int(rebuild.level)));
        if (fresh)
            entry->second = hierarchy.GetCircuitsForGroup(rebuild.groupId, rebuild.level);
        // Null stands for all bands, as the numbers that changed were not recorded while
        // deferring.
        if (rebuild.dissolve)
            Dissolve(rebuild.groupId, rebuild.bandType, nullptr, entry->second);
        // Still needed after a dissolve, which returns without backfilling when it finds no
        // incomplete band. If the dissolve did backfill, some circuit's pool is already dry and
        // this finds nothing to do.
        if (rebuild.backfill)
            BackfillCircuits(rebuild.groupId, rebuild.bandType, entry->second);
    }
}
