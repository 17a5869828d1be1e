/*
 * Compares three records of who owns a physical band, in two passes. The first walks the groups
 * and band types, notes where each circuit's physical bands turn up, and collects the read-write
 * owners across groups. The second walks the given circuits and holds those owners against the
 * registry and the device, so it depends on the first having finished. A finding is recorded and
 * the walk goes on, which means that one broken step can yield several lines.
 */
#pragma once
// Checks the EQ band allocation against what must hold after every operation: a VB# in one store
// only; each available band holds one physical band of every circuit of its group; a circuit's
// free physical band lies in exactly one available band or the free pool of each of its groups;
// every read-write band covers all of its group's circuits and is the one owner of its physical
// bands in the band store, the circuit registry and the devices' "Group ID"; read-only copies
// stand on their parent's physical bands. Returns the faults found, one line each.

#include "eq/eqbandallocationservice.h"
#include "venue/VenueLogic/AbstractLayer/venueabstractlayer.h"

#include "modelclient_testsupport/veyradevicemodel.h"

#include <QSet>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace EQTest {

// For "PEQ", index 3 and leaf "Group ID" this gives "/Audio/User/PEQ/Band 3/Group ID". Other types
// have a single band whose node bears the type's name, so the index is ignored for them.
inline std::string PBPath(const QString& type, int32_t index, const char* leaf)
{
    if (type == QLatin1String("PEQ"))
        return "/Audio/User/PEQ/Band " + std::to_string(index) + "/" + leaf;
    return "/Audio/User/PEQ/" + type.toStdString() + "/" + leaf;
}

// Agrees with PBPath: just the "PEQ" type has numbered bands.
inline int32_t BandCount(const QString& type)
{
    return type == QLatin1String("PEQ") ? EQCircuitRegistry::PeqBandCount : 1;
}

// Every group the service knows of: levels cached and groups holding bands.
inline QSet<QString> KnownGroups(EQBandAllocationService& eq)
{
    // A set, because a group with both allocated and available bands is listed by both stores. Its
    // order is unspecified, so the order of the fault lines can differ between runs.
    QSet<QString> groups;
    for (const QString& id : eq.GetAllocatedBandStore().GetGroupIds())
        groups.insert(id);
    for (const QString& id : eq.GetAvailableBandStore().GetGroupIds())
        groups.insert(id);
    return groups;
}

// The circuit ids double as device names in the model. The ownership comparison at the end covers
// just the circuits listed here, so a test should pass each circuit it has added.
inline std::vector<std::string> CheckInvariants(EQBandAllocationService& eq, VenueServicesTest::VeyraDeviceModel& model,
                                                const QStringList& circuitIds)
{
    std::vector<std::string> faults;
    auto fault = [&](const std::string& text) { faults.push_back(text); };
    AllocatedVirtualBandStore& allocated = eq.GetAllocatedBandStore();
    AvailableVirtualBandStore& available = eq.GetAvailableBandStore();
    EQCircuitRegistry& registry = eq.GetCircuitRegistry();
    // (circuit, type, index) -> owner group of the read-write band holding it.
    std::map<std::tuple<QString, QString, int32_t>, QString> rwOwner;

    for (const QString& group : KnownGroups(eq)) {
        const std::string g = group.toStdString();
        // The level is needed to look up the group's circuits, so without one the remaining checks
        // of the group are skipped.
        if (!eq.HasGroupLevel(group)) {
            fault(g + ": holds bands but has no level");
            continue;
        }
        const GroupLevel level = eq.GetGroupLevel(group);
        const QStringList circuits = eq.GetCircuitsForGroup(group, level);
        // The walk continues: with no circuits the completeness checks have nothing to ask for,
        // while each assignment found is reported as foreign.
        if (circuits.isEmpty())
            fault(g + ": holds bands but has no circuits");
        for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
            const std::string t = g + " " + type.toStdString();
            // Starts afresh for each group and type, since the same physical band may rightly
            // appear in several groups, for example in a read-only copy.
            std::map<std::pair<QString, int32_t>, std::string> place; // (circuit, index) -> where
            auto put = [&](const QString& circuit, int32_t index, const std::string& where) {
                // try_emplace keeps the first place. If circuit C1 has PB 4 in "allocated VB 2"
                // and again in "available VB 7", the fault names both, and the map still says
                // "allocated VB 2" for the checks further down.
                const auto [it, fresh] = place.try_emplace({circuit, index}, where);
                if (!fresh)
                    fault(t + ": " + circuit.toStdString() + " PB " + std::to_string(index) + " in " + it->second +
                          " and " + where);
            };
            // Allocated bands go first: their numbers must be complete before the available bands
            // are checked against them.
            const std::vector<VirtualBand> allocatedBands = allocated.GetBands(group, type);
            std::set<int32_t> allocatedNumbers;
            for (const VirtualBand& band : allocatedBands) {
                const std::string where = "allocated VB " + std::to_string(band.vbNumber);
                allocatedNumbers.insert(band.vbNumber);
                if (!band.isAllocated)
                    fault(t + ": " + where + " not marked allocated");
                QSet<QString> seen;
                for (const PBAssignment& a : band.assignments) {
                    put(a.circuitId, a.physicalIndex, where);
                    seen.insert(a.circuitId);
                    if (!circuits.contains(a.circuitId))
                        fault(t + ": " + where + " holds foreign circuit " + a.circuitId.toStdString());
                    if (!band.isReadOnly) {
                        // The map outlives the group loop, so a second group claiming the same
                        // band read-write is caught here. A repeat within one group is not
                        // reported again, as put has already done so.
                        const auto [owner, fresh] = rwOwner.try_emplace({a.circuitId, type, a.physicalIndex}, group);
                        if (!fresh && owner->second != group)
                            fault(type.toStdString() + " " + a.circuitId.toStdString() + " PB " +
                                  std::to_string(a.physicalIndex) + ": read-write in both " +
                                  owner->second.toStdString() + " and " + g);
                        // A read-write band has no parent to compare with; the checks below
                        // concern read-only copies.
                        continue;
                    }
                    // Both parts of the parent's key must be set before they are dereferenced;
                    // otherwise the parent counts as missing.
                    const std::optional<VirtualBand> parent =
                        band.parentGroupId && band.parentVBNumber
                            ? allocated.FindBand(*band.parentGroupId, type, *band.parentVBNumber)
                            : std::nullopt;
                    // The parent must itself be read-write, so a copy of a copy is a fault. This
                    // runs for each assignment, so a missing parent gives one line per circuit in
                    // the band.
                    if (!parent || parent->isReadOnly) {
                        fault(t + ": read-only " + where + " without a read-write parent band");
                        continue;
                    }
                    bool inParent = false;
                    // Circuit and index must match in the same assignment. With a parent holding
                    // C1 on PB 3 and C2 on PB 5, a copy holding C1 on PB 5 is a fault.
                    for (const PBAssignment& p : parent->assignments)
                        inParent |= p.circuitId == a.circuitId && p.physicalIndex == a.physicalIndex;
                    if (!inParent)
                        fault(t + ": read-only " + where + " holds " + a.circuitId.toStdString() + " PB " +
                              std::to_string(a.physicalIndex) + " that its parent does not");
                }
                // Applies to read-only copies as well: they too must cover each circuit of their
                // own group.
                for (const QString& circuit : circuits)
                    if (!seen.contains(circuit))
                        fault(t + ": " + where + " misses circuit " + circuit.toStdString());
            }
            for (const VirtualBand& band : available.GetBands(group, type)) {
                const std::string where = "available VB " + std::to_string(band.vbNumber);
                if (allocatedNumbers.count(band.vbNumber))
                    fault(t + ": VB " + std::to_string(band.vbNumber) + " in both stores");
                if (band.isAllocated || band.isReadOnly)
                    fault(t + ": " + where + " marked allocated");
                QSet<QString> seen;
                for (const PBAssignment& a : band.assignments) {
                    put(a.circuitId, a.physicalIndex, where);
                    // Catches a circuit with two different physical bands in one virtual band,
                    // which put accepts because the indexes differ.
                    if (seen.contains(a.circuitId))
                        fault(t + ": " + where + " holds " + a.circuitId.toStdString() + " twice");
                    seen.insert(a.circuitId);
                }
                for (const QString& circuit : circuits)
                    if (!seen.contains(circuit))
                        fault(t + ": " + where + " is incomplete, misses " + circuit.toStdString());
            }
            // Every free physical band of a circuit of the group is offered exactly once.
            for (const QString& circuit : circuits) {
                const CircuitState* state = registry.GetCircuit(circuit);
                // An unregistered circuit has no bands to check here; the second pass reports it
                // if it is in circuitIds.
                if (!state)
                    continue;
                for (const PhysicalBand& pb : state->bands.at(type)) {
                    // An inactive band counts as free even if it still carries a group id. The
                    // second pass applies the same rule when it derives the registry's owner.
                    const bool free = pb.groupId.isEmpty() || !pb.active;
                    const bool pooled = available.HasFreePB(group, circuit, type, pb.index);
                    // Noting the pool as a place makes put report a band that is in the pool and
                    // in a virtual band at once.
                    if (pooled)
                        put(circuit, pb.index, "free pool");
                    const auto at = place.find({circuit, pb.index});
                    // rfind with position 0 tests for the prefix, so this depends on the wording
                    // "available VB" used above. A free band that sits only in an allocated band
                    // is not offered, and is reported.
                    const bool offered = at != place.end() && (pooled || at->second.rfind("available", 0) == 0);
                    if (free && !offered)
                        fault(t + ": free " + circuit.toStdString() + " PB " + std::to_string(pb.index) +
                              " neither in an available band nor in the free pool");
                    // Ownership by another group counts too: a band that some group owns must not
                    // be offered in this one.
                    if (!free && (pooled || (at != place.end() && at->second.rfind("available", 0) == 0)))
                        fault(t + ": owned " + circuit.toStdString() + " PB " + std::to_string(pb.index) +
                              " offered as free");
                }
            }
        }
    }

    // One owner per physical band, the same in the band store, the registry and the device.
    for (const QString& circuit : circuitIds) {
        const CircuitState* state = registry.GetCircuit(circuit);
        if (!state) {
            fault(circuit.toStdString() + ": not registered");
            continue;
        }
        for (const QString& type : EQCircuitRegistry::GetBandTypes()) {
            for (const PhysicalBand& pb : state->bands.at(type)) {
                const std::string where =
                    circuit.toStdString() + " " + type.toStdString() + " PB " + std::to_string(pb.index);
                const auto owner = rwOwner.find({circuit, type, pb.index});
                const QString storeOwner = owner == rwOwner.end() ? QString() : owner->second;
                // No owner is an empty string in all three records, so a free band has to read
                // back as an empty "Group ID" from the device.
                const QString registryOwner = pb.active ? pb.groupId : QString();
                const std::string deviceOwner = model.Value(circuit.toStdString(), PBPath(type, pb.index, "Group ID"));
                // Two comparisons against the registry cover all three records. If store and
                // registry say G1 but the device still reads empty, the second one fails and the
                // line shows the three values side by side.
                if (storeOwner != registryOwner || deviceOwner != registryOwner.toStdString())
                    fault(where + ": owner in store '" + storeOwner.toStdString() + "', registry '" +
                          registryOwner.toStdString() + "', device '" + deviceOwner + "'");
            }
        }
    }
    return faults;
}

} // namespace EQTest
