// Per-band membership: the per-band action groups of each virtual band of a scope bind the band's
// parameter on every circuit the band maps to a physical band, and nothing else.
#include "VenueLogic/EQ/eqactiongroupmanager.h"

#include "action_groups/actiongroupexecutor.h"

#include "VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "VenueLogic/EQ/eqbandparametertables.h"
#include "VenueLogic/EQ/eqbandpoolservice.h"

#include "logging/HLogger.h"

#include <QJsonArray>

#include <algorithm>
#include <string>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The band's first entry of the circuit.
const PBAssignment* FirstEntry(const VirtualBand& band, const QString& circuitId)
{
    // The result points into band.assignments, so it holds only while that vector is unchanged. It
    // is null when the band does not map the circuit.
    const auto found = std::find_if(band.assignments.begin(), band.assignments.end(),
                                    [&](const PBAssignment& a) { return a.circuitId == circuitId; });
    return found == band.assignments.end() ? nullptr : &*found;
}

// The first table row of a band type serves the scan as the reference row, whose recorded circuits
// stand for the band. Null means the table has no row for the type.
const BandActionGroupDefinition* FirstRow(const QString& bandType)
{
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions)
        if (bandType == QLatin1String(row.bandType))
            return &row;
    return nullptr;
}

// The path depends on the scope, the band type, the band number and the row, not on band.groupId.
// The scan, the adding and the removal all build it here, which is what makes their keys into
// perBandAGCircuits match.
QString RowPath(const QString& scopeId, const VirtualBand& band, const BandActionGroupDefinition& row)
{
    return EQBandPoolService::MakeBandAGPath(scopeId, band.bandType, band.vbNumber,
                                             QString::fromLatin1(row.parameterName),
                                             QString::fromLatin1(row.valueKind));
}

// A table row of a band with what binding through it takes.
struct BandRow {
    // Points to the definition held by the capability library; the row does not own it.
    const AGDefinition* definition;
    QString agPath;
    // Name of the parameter in the device's band pool, which can differ from the parameterName
    // used in the action group path.
    QString poolParameter;
};

// The rows of the band's type, in table order; a row without its definition or band-pool
// parameter is named in a warning under the caller's name and left out.
std::vector<BandRow> BandRows(const QString& scopeId, const VirtualBand& band, const char* caller)
{
    const CapabilityLibraryService& library = CapabilityLibraryService::GetInstance();
    const std::string prefix = std::string(caller) + ": ";
    std::vector<BandRow> rows;
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions) {
        if (band.bandType != QLatin1String(row.bandType))
            continue;
        const AGDefinition* definition = library.GetAGDefinition(QString::fromLatin1(row.definitionName));
        if (!definition) {
            TAVRIN_LOG(Warning, caller, prefix + "AG definition not found:" + row.definitionName);
            continue;
        }
        const char* poolParameter = FindBandParameterKey(band.bandType, QString::fromLatin1(row.parameterName));
        // A null key and an empty one are treated alike: neither gives a parameter that could be
        // bound.
        if (!poolParameter || !*poolParameter) {
            TAVRIN_LOG(Warning, caller, prefix + "Could not find device param name for:" + row.parameterName);
            continue;
        }
        rows.push_back({definition, RowPath(scopeId, band, row), QString::fromLatin1(poolParameter)});
    }
    return rows;
}

} // namespace

// Brings the per-band action groups of a scope in line with the given states. For each band it
// creates the groups if they are not known yet, compares the wanted circuits with the recorded
// ones and applies the difference. After the bands of a type it destroys the groups of that type's
// bands that no longer exist.
void EQActionGroupManager::ScanPerBandAGs(const QString& scopeId, const std::vector<EQBandTypeState>& states)
{
    static const char* const caller = "EQActionGroupManager::ScanPerBandAGs";
    for (const EQBandTypeState& state : states) {
        for (const auto& [vbNumber, band] : state.bands) {
            const auto scope = perBandAGsByScope.find(scopeId);
            if (scope == perBandAGsByScope.end() || !scope->second.contains(EQBandKey{band.bandType, vbNumber})) {
                TAVRIN_LOG(Debug, caller,
                           "  Creating per-band AGs for VB" + std::to_string(vbNumber) +
                               "bandType=" + Utf8(band.bandType) + "scopeID=" + Utf8(scopeId));
                // Works on a copy, so the state keeps the band's real group id while the action
                // groups are created under the scope's id. DestroyPerBandAGs below is given the
                // scope's id in the same way.
                VirtualBand scoped = band;
                scoped.groupId = scopeId;
                CreatePerBandAGs(scoped);
            }
            // Circuit to physical index as the band wants it now; compared below with the same
            // kind of map from the last binding.
            std::map<QString, int32_t> expected;
            for (const PBAssignment& entry : band.assignments)
                expected[entry.circuitId] = entry.physicalIndex;
            // Without a table row there is no path under which circuits could be recorded, so
            // there is nothing to compare.
            const BandActionGroupDefinition* reference = FirstRow(band.bandType);
            if (!reference)
                continue;
            // One row is enough for the comparison because circuits are added to and removed from
            // the band's rows together.
            const QString referencePath = RowPath(scopeId, band, *reference);
            // A copy, since the calls below edit perBandAGCircuits while the old indices are still
            // needed. For a path not seen before, operator[] makes an empty entry, and each wanted
            // circuit then counts as added.
            const std::map<QString, int32_t> recorded = perBandAGCircuits[referencePath];

            std::vector<QString> added, removed;
            std::vector<std::pair<QString, int32_t>> updated;
            // With A at 3 and B at 5 wanted, and A at 2 and C at 1 recorded, B is added, A is
            // updated and keeps its old index 2 for the removal, and C is removed by the next
            // loop.
            for (const auto& [circuitId, index] : expected) {
                const auto old = recorded.find(circuitId);
                if (old == recorded.end())
                    added.push_back(circuitId);
                else if (old->second != index)
                    updated.emplace_back(circuitId, old->second);
            }
            for (const auto& [circuitId, index] : recorded)
                if (!expected.contains(circuitId))
                    removed.push_back(circuitId);

            // The recorded index is passed because the bound path was built with it; the band
            // itself no longer has an entry for this circuit.
            for (const QString& circuitId : removed)
                RemoveCircuitFromPerBandAGs(scopeId, band, circuitId, recorded.at(circuitId));
            // Removal has to come first. It erases the circuit's record, which the adding then
            // writes anew; in reverse order the fresh record would be lost and the circuit would
            // count as added at the next scan.
            for (const auto& [circuitId, oldIndex] : updated) {
                RemoveCircuitFromPerBandAGs(scopeId, band, circuitId, oldIndex);
                AddCircuitToPerBandAGs(scopeId, band, *FirstEntry(band, circuitId));
            }
            for (const QString& circuitId : added)
                AddCircuitToPerBandAGs(scopeId, band, *FirstEntry(band, circuitId));
            if (!added.empty() || !removed.empty() || !updated.empty())
                TAVRIN_LOG(Debug, caller,
                           "  Scanned AG" + Utf8(referencePath) + "- added:" + std::to_string(added.size()) +
                               "removed:" + std::to_string(removed.size()) +
                               "updated:" + std::to_string(updated.size()));
        }

        // Looked up afresh, as the scope may have had no entry until the loop above created action
        // groups for it.
        const auto scope = perBandAGsByScope.find(scopeId);
        if (scope == perBandAGsByScope.end())
            continue;
        // The keys are copied out first because DestroyPerBandAGs may change the map that is being
        // walked.
        std::vector<EQBandKey> orphans;
        // Only keys of this state's band type are judged. A type for which no state was passed
        // keeps its action groups.
        for (const auto& [key, paths] : scope->second)
            if (key.bandType == state.bandType && !state.bands.contains(key.vbNumber))
                orphans.push_back(key);
        for (const EQBandKey& key : orphans) {
            TAVRIN_LOG(Debug, caller,
                       "  Destroying orphaned per-band AGs for VB" + std::to_string(key.vbNumber) +
                           "bandType=" + Utf8(key.bandType) + "scopeID=" + Utf8(scopeId));
            // Carries just the identity of the band: scope, type and number. The band is gone from
            // the states, so there are no assignments to fill in.
            VirtualBand gone;
            gone.groupId = scopeId;
            gone.bandType = key.bandType;
            gone.vbNumber = key.vbNumber;
            DestroyPerBandAGs(gone);
        }
    }
}

// Binds one circuit in the action group of each usable row of the band. BandRows has already left
// out, with a warning, the rows that cannot be bound.
void EQActionGroupManager::AddCircuitToPerBandAGs(const QString& scopeId, const VirtualBand& band,
                                                  const PBAssignment& entry)
{
    static const char* const caller = "EQActionGroupManager::AddCircuitToPerBandAGs";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::AddCircuitToPerBandAGs:scopeID=" + Utf8(scopeId) + "VB" +
                   std::to_string(band.vbNumber) + "circuit=" + Utf8(entry.circuitId) +
                   "PB=" + std::to_string(entry.physicalIndex));
    for (const BandRow& row : BandRows(scopeId, band, caller))
        AddCircuitsToPerBandAG(scopeId, band, row.agPath, row.poolParameter, *row.definition, {entry});
}

// Turns the entries into parameter bindings for one action group, adds them in a single executor
// call and records the physical index of each circuit. A circuit without a speaker or a path gives
// no binding but does not stop the others.
void EQActionGroupManager::AddCircuitsToPerBandAG(const QString& scopeId, const VirtualBand& band,
                                                  const QString& agPath, const QString& poolParameter,
                                                  const AGDefinition& definition,
                                                  const std::vector<PBAssignment>& entries)
{
    static const char* const caller = "EQActionGroupManager::AddCircuitsToPerBandAG";
    if (entries.empty())
        return;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::AddCircuitsToPerBandAG:scopeID=" + Utf8(scopeId) + "VB" +
                   std::to_string(band.vbNumber) + "agPath=" + Utf8(agPath) +
                   "circuits=" + std::to_string(entries.size()));
    std::vector<ParameterIdentifier> bindings;
    for (const PBAssignment& entry : entries) {
        // Also stores the class in deviceClassCache. RemoveCircuitFromPerBandAGs depends on that
        // entry, because by then the speaker may have left the venue.
        const std::optional<QString> deviceClass = CacheDeviceClass(entry.circuitId);
        if (!deviceClass) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::AddCircuitsToPerBandAG: Circuit not found:" + Utf8(entry.circuitId));
            continue;
        }
        const QString path = BandParameterPath(*deviceClass, band.bandType, entry.physicalIndex, poolParameter);
        if (path.isEmpty()) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::AddCircuitsToPerBandAG: Failed to build parameter path for circuit:" +
                           Utf8(entry.circuitId));
            continue;
        }
        bindings.emplace_back(entry.circuitId, entry.circuitId, path, definition.format);
    }
    // Returns before anything is recorded, so when no binding could be built, the circuit is still
    // absent from this group's record at the next scan.
    if (bindings.empty())
        return;
    QJsonArray failures;
    // A partial failure can show up in the array even when the call returns true, so both are
    // looked at.
    if (!executor->AddToActionGroup(AGInfoKey(agPath), bindings, failures) || !failures.isEmpty())
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::AddCircuitsToPerBandAG: Failed to add some bindings to AG" + Utf8(agPath));
    // Keyed by action group path and then by circuit. ScanPerBandAGs reads the entry of the
    // reference row to learn what is bound and at which index.
    std::map<QString, int32_t>& recorded = perBandAGCircuits[agPath];
    for (const PBAssignment& entry : entries)
        recorded[entry.circuitId] = entry.physicalIndex;
}

// physicalIndex is the index the circuit was bound with, which can differ from the one in the
// band: for a circuit that moved from 2 to 3 the scan passes 2.
void EQActionGroupManager::RemoveCircuitFromPerBandAGs(const QString& scopeId, const VirtualBand& band,
                                                       const QString& circuitId, int32_t physicalIndex)
{
    static const char* const caller = "EQActionGroupManager::RemoveCircuitFromPerBandAGs";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::RemoveCircuitFromPerBandAGs:scopeID=" + Utf8(scopeId) + "VB" +
                   std::to_string(band.vbNumber) + "circuit=" + Utf8(circuitId) +
                   "PB=" + std::to_string(physicalIndex));
    // Uses the cached class, not the speaker, so that bindings of a deleted circuit can still be
    // taken out. Without a cached class no path can be rebuilt, and the records are left as they
    // are.
    const auto cached = deviceClassCache.find(circuitId);
    if (cached == deviceClassCache.end()) {
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Device class not cached for circuit:" +
                       Utf8(circuitId));
        return;
    }
    for (const BandRow& row : BandRows(scopeId, band, caller)) {
        const QString& agPath = row.agPath;
        const QString key = AGInfoKey(agPath);
        const AGDefinition* definition = row.definition;
        // Has to come out equal to the path used when binding, hence the same class, index and
        // pool parameter.
        const QString path = BandParameterPath(cached->second, band.bandType, physicalIndex, row.poolParameter);
        if (path.isEmpty()) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Failed to build parameter path for "
                       "circuit:" +
                           Utf8(circuitId));
            // Skips the erase at the end of the loop, so this row's record of the circuit is kept.
            continue;
        }
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Removing binding with details:agIdInfoKey=" +
                       Utf8(key) + "circuitID=" + Utf8(circuitId) + "paramPath=" + Utf8(path) +
                       "format=" + Utf8(definition->format));
        QJsonArray failures;
        if (!executor->RemoveFromActionGroup(key, {ParameterIdentifier(circuitId, circuitId, path, definition->format)},
                                             failures) ||
            !failures.isEmpty())
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::RemoveCircuitFromPerBandAGs: Failed to remove binding from AG" +
                           Utf8(agPath));
        perBandAGCircuits[agPath].erase(circuitId);
    }
}
