// The available bands of EQBandAllocationService: numbering a group's first bands, backfilling
// complete bands from the free pools, and dissolving bands that lost a circuit's physical band.
#include "VenueLogic/EQ/eqbandallocationservice.h"

#include "VenueLogic/AbstractLayer/valspeaker.h"

#include "logging/HLogger.h"

#include <set>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A band given no assignments carries only its group, type and number; the fields not set here
// keep the defaults of VirtualBand.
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

std::set<int32_t> NumbersOf(const std::vector<VirtualBand>& bands)
{
    std::set<int32_t> numbers;
    for (const VirtualBand& band : bands)
        numbers.insert(band.vbNumber);
    return numbers;
}

} // namespace

// The level is recorded before any band is made, so GetGroupLevel can answer for the group from
// then on. The speaker supplies the one circuit whose band counts decide how many bands the group
// gets.
void EQBandAllocationService::CreateAvailableVirtualBands(const QString& groupId, GroupLevel level,
                                                          const VALSpeakerPtr& speaker)
{
    groupLevels.insert_or_assign(groupId, level);
    const QStringList circuits{speaker ? speaker->GetGuid() : QString()};
    TAVRIN_LOG(Debug, "EQBandAllocationService::CreateAvailableVirtualBands",
               "EQDEBUG: EQBAS::CreateAvailableVirtualBands() - group=" + Utf8(groupId) +
                   "level=" + Utf8(GroupLevelToString(level)) + "circuits=" + std::to_string(circuits.size()));
    CreateAvailableBandsForCircuits(groupId, circuits);
}

// Takes every circuit of the group instead of one speaker, and leaves groupLevels alone: for a
// group other than the venue, GetGroupLevel knows the level only once SetGroupLevel or
// CreateAvailableVirtualBands has recorded it.
void EQBandAllocationService::CreateAvailableVirtualBandsForFileLoad(const QString& groupId, GroupLevel level)
{
    const char* const caller = "EQBandAllocationService::CreateAvailableVirtualBandsForFileLoad";
    TAVRIN_LOG(Debug, caller,
               "EQBAS::CreateAvailableVirtualBandsForFileLoad() - group=" + Utf8(groupId) +
                   "level=" + Utf8(GroupLevelToString(level)));
    const QStringList circuits = GetCircuitsInGroup(groupId, level);
    if (circuits.isEmpty()) {
        TAVRIN_LOG(Debug, caller, "EQBAS::CreateAvailableVirtualBandsForFileLoad() - No circuits for group");
        return;
    }
    CreateAvailableBandsForCircuits(groupId, circuits);
}

// Makes numbered bands without assignments: only the count of available bands per type is used
// here, and no physical band is taken from a free pool. An empty circuit list makes nothing.
void EQBandAllocationService::CreateAvailableBandsForCircuits(const QString& groupId, const QStringList& circuitIds)
{
    if (circuitIds.isEmpty())
        return;
    const auto counts = circuitRegistry.GetBandAvailability(circuitIds, groupId);
    for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
        const auto count = counts.find(type);
        if (count == counts.end() || count->second.available <= 0)
            continue;
        // Bounded by the first circuit's band count, never by the caller.
        const std::set<int32_t> used = NumbersOf(allocatedBands.GetBands(groupId, type));
        // The count of bands made and the number tried advance separately, so a number held by an
        // allocated band is stepped over without costing a band. With allocated numbers 1 and 3
        // and a count of 3, the new bands are 2, 4 and 5.
        int32_t made = 0;
        for (int32_t vb = 1; made < count->second.available; ++vb) {
            if (used.count(vb))
                continue;
            availableBands.AddBand(AvailableBand(groupId, type, vb));
            ++made;
        }
    }
}

// A band is complete only with one physical band from every circuit of the group, so the circuit
// with the fewest free ones decides how many bands come out. Free counts of 3, 1 and 2 give one
// band, and the second pass ends the work.
void EQBandAllocationService::TryCreateAvailableVBsFromFreedPBs(const QString& groupId, GroupLevel level,
                                                                const QString& bandType)
{
    const char* const caller = "EQBandAllocationService::TryCreateAvailableVBsFromFreedPBs";
    const QStringList circuits = GetCircuitsForGroup(groupId, level);
    if (circuits.isEmpty()) {
        TAVRIN_LOG(Debug, caller,
                   "EQBAS::TryCreateAvailableVBsFromFreedPBs: No circuits remaining in group" + Utf8(groupId));
        return;
    }
    // Each pass empties one band's worth from every pool, so the pools bound the passes.
    for (;;) {
        std::vector<PBAssignment> candidate;
        for (const QString& circuit : circuits) {
            TAVRIN_LOG(Debug, caller,
                       "EQBAS::TryCreateAvailableVBsFromFreedPBs: Free PBs for " + Utf8(bandType) + " in circuit " +
                           Utf8(circuit) + " in group " + Utf8(groupId) + ":" +
                           std::to_string(availableBands.GetFreePBCount(groupId, circuit, bandType)));
            const std::optional<int32_t> pb = availableBands.TakeFreePB(groupId, circuit, bandType);
            // One empty pool means no complete band can be built, so what this pass already took
            // goes back before leaving. If circuit A gave 4 and circuit B has none, 4 returns to
            // A's pool; otherwise it would belong to neither a band nor a pool.
            if (!pb) {
                for (const PBAssignment& taken : candidate)
                    availableBands.AddFreePB(groupId, taken.circuitId, bandType, taken.physicalIndex);
                return;
            }
            candidate.push_back({circuit, *pb});
        }
        // Allocated and available bands of a type share one numbering, so both sets block a
        // number. They are read again on each pass because the band added by the previous pass now
        // counts too. With 1 and 2 allocated and 4 available, this pass takes 3 and the next takes
        // 5.
        std::set<int32_t> used = NumbersOf(allocatedBands.GetBands(groupId, bandType));
        used.merge(NumbersOf(availableBands.GetBands(groupId, bandType)));
        int32_t vb = 1;
        while (used.count(vb))
            ++vb;
        availableBands.AddBand(AvailableBand(groupId, bandType, vb, std::move(candidate)));
        TAVRIN_LOG(Debug, caller,
                   "EQBAS::TryCreateAvailableVBsFromFreedPBs: Created new available VB#" + std::to_string(vb) +
                       "from freed PBs for" + Utf8(bandType));
    }
}

// Works in two steps: incomplete bands are broken up into the free pools, then complete bands are
// built from whatever the pools hold. Each path returns true, including a group without circuits
// and one with nothing to dissolve.
bool EQBandAllocationService::DissolveAndRebuildIncompleteVBs(const QString& groupId, GroupLevel level,
                                                              const QString& bandType)
{
    const char* const caller = "EQBandAllocationService::DissolveAndRebuildIncompleteVBs";
    const QStringList circuits = GetCircuitsForGroup(groupId, level);
    if (circuits.isEmpty()) {
        TAVRIN_LOG(Debug, caller,
                   "EQBandAllocationService: No circuits in group" + Utf8(groupId) + "- skipping backfill");
        return true;
    }
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Starting Type 2 backfilling for group" + Utf8(groupId) + "bandType" +
                   Utf8(bandType) + "- expecting" + std::to_string(circuits.size()) + "circuits per VB");
    const std::vector<int32_t> incomplete = availableBands.GetIncompleteBands(groupId, bandType, circuits);
    if (incomplete.empty()) {
        TAVRIN_LOG(Debug, caller, "EQBandAllocationService: No incomplete VBs - backfill complete");
        return true;
    }
    TAVRIN_LOG(Debug, caller,
               "EQBandAllocationService: Found" + std::to_string(incomplete.size()) + "incomplete VBs - removing them");
    for (int32_t vb : incomplete) {
        // Taking the band out of the store also releases its number, which the rebuild may then
        // hand out again.
        const std::optional<VirtualBand> band = availableBands.TakeBand(groupId, bandType, vb);
        if (!band)
            continue;
        for (const PBAssignment& assignment : band->assignments)
            availableBands.AddFreePB(groupId, assignment.circuitId, bandType, assignment.physicalIndex);
        TAVRIN_LOG(Debug, caller,
                   "EQBandAllocationService: Removed incomplete VB#" + std::to_string(vb) + "and added" +
                       std::to_string(band->assignments.size()) + "PBs to free pool");
    }
    // Runs only after all incomplete bands are dissolved, since the pieces of several may make one
    // whole. With circuits A and B, empty pools, a band holding only A's 5 and another holding
    // only B's 1, the rebuild joins both into a single band.
    TryCreateAvailableVBsFromFreedPBs(groupId, level, bandType);
    TAVRIN_LOG(Debug, caller, "EQBandAllocationService: Type 2 backfilling complete");
    return true;
}
