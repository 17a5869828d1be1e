// Rescans of one EQ scope: the group-enable and EQ-managed action groups bind the physical bands
// of every allocated read-write band of the scope's groups, and nothing else; and the cache of
// device classes forgets circuits that left the venue.
#include "VenueLogic/EQ/eqactiongroupmanager.h"

#include "action_groups/actiongroupexecutor.h"

#include "VenueLogic/AbstractLayer/valspeaker.h"
#include "VenueLogic/AbstractLayer/venueabstractlayer.h"
#include "VenueLogic/EQ/eqbandallocationservice.h"
#include "VenueLogic/EQ/eqbandpoolservice.h"

#include "logging/HLogger.h"

#include <QJsonArray>

#include <algorithm>
#include <iterator>
#include <string>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// The outcome of comparing what a scope should bind with what it has recorded as bound.
struct Differences {
    // Wanted by the current bands but not recorded as bound.
    std::set<EQBindingRecord> missing;
    // Recorded as bound but no longer wanted by a current band.
    std::set<EQBindingRecord> stale;
};

// If the states want records a and b while b and c are bound, a comes out as missing and c as
// stale; b is in neither set. The sets are independent copies, so callers may change the bound
// records while walking them.
Differences Compare(const std::vector<EQBandTypeState>& states, const std::set<EQBindingRecord>& bound)
{
    // Merges the bindings of all band types, since a scope keeps one set of bound records for the
    // types together. Compared type by type, the records of the other types would look stale.
    std::set<EQBindingRecord> expected;
    for (const EQBandTypeState& state : states)
        expected.insert(state.expectedBindings.begin(), state.expectedBindings.end());
    Differences differences;
    // set_difference needs both inputs sorted by the same ordering, which two std::set objects of
    // one type provide.
    std::set_difference(expected.begin(), expected.end(), bound.begin(), bound.end(),
                        std::inserter(differences.missing, differences.missing.end()));
    std::set_difference(bound.begin(), bound.end(), expected.begin(), expected.end(),
                        std::inserter(differences.stale, differences.stale.end()));
    return differences;
}

// Each circuit of the missing records once, ascending, with the group of its first record: a
// circuit is bound through the group that owns its band, whichever group of the scope that is.
std::map<QString, QString> FirstGroupOfEachCircuit(const std::set<EQBindingRecord>& missing)
{
    std::map<QString, QString> groups;
    // try_emplace leaves an existing entry alone, so later records of a circuit do not replace its
    // group.
    for (const EQBindingRecord& record : missing)
        groups.try_emplace(record.circuitId, record.groupId);
    return groups;
}

// An empty bandType selects each record of the circuit and ignores physicalIndex. With "PEQ" and
// 3, only the circuit's PEQ record at index 3 matches.
bool Selected(const EQBindingRecord& record, const QString& circuitId, int32_t physicalIndex, const QString& bandType)
{
    return record.circuitId == circuitId &&
           (bandType.isEmpty() || (record.bandType == bandType && record.physicalIndex == physicalIndex));
}

// The circuit's share of each of the group's read-write bands, in band-type then VB# order, read
// in the store: copying a user group's bands, a circuit per speaker, for each circuit added to it
// would make adding many quadratic.
struct Share {
    // Band type and physical index together are what BandParameterPath needs, besides the device
    // class, to reach the band.
    QString bandType;
    int32_t physicalIndex = 0;
};

// Peeks at the store and copies out just the type and index. The peeked pointers are not kept
// beyond the loop, so later changes to the store cannot leave the result dangling.
std::vector<Share> ReadWriteSharesOf(const AllocatedVirtualBandStore& store, const QString& groupId,
                                     const QString& circuitId)
{
    std::vector<Share> shares;
    for (const QString& type : EQCircuitRegistry::GetBandTypes())
        for (const int32_t number : store.GetBandNumbers(groupId, type)) {
            const VirtualBand* band = store.PeekBand(groupId, type, number);
            // Read-only copies are left out: their physical bands are owned through another group.
            if (!band || band->isReadOnly)
                continue;
            // A band that does not map this circuit adds nothing, so the result can be empty for a
            // circuit that is in none of the group's bands.
            if (const PBAssignment* assignment = store.PeekAssignment(groupId, type, number, circuitId))
                shares.push_back({type, assignment->physicalIndex});
        }
    return shares;
}

} // namespace

QString EQActionGroupManager::BandParameterPath(const QString& deviceClass, const QString& bandType,
                                                int32_t physicalIndex, const QString& poolParameter)
{
    // Filters have one band each: no index.
    if (bandType == QLatin1String("PEQ"))
        return EQBandPoolService::BuildParameterPath(deviceClass, QStringLiteral("peqBandPool"), physicalIndex,
                                                     poolParameter);
    // Whatever is neither PEQ nor HPF ends up in the LPF pool. There is no check for unknown
    // types, so callers have to pass one of the three.
    const QString pool =
        bandType == QLatin1String("HPF") ? QStringLiteral("hpfBandPool") : QStringLiteral("lpfBandPool");
    return EQBandPoolService::BuildParameterPath(deviceClass, pool, std::nullopt, poolParameter);
}

// Asks for the speaker on each call and refreshes the stored class, so a circuit whose device
// changed gets its new one. When the speaker is gone the older entry is left in place, which lets
// the removal methods still rebuild the paths of its bindings.
std::optional<QString> EQActionGroupManager::CacheDeviceClass(const QString& circuitId)
{
    const VALSpeakerPtr speaker = VenueAbstractLayer::GetInstance().GetSpeaker(circuitId);
    if (!speaker)
        return std::nullopt;
    const QString deviceClass = speaker->GetClassName();
    deviceClassCache[circuitId] = deviceClass;
    return deviceClass;
}

// Entry point for rescanning a scope. The band states are collected once and shared, so the three
// scans compare their bindings with the same picture of the bands.
void EQActionGroupManager::ScanGroupForChanges(const QString& scopeId, const QStringList& groupIds, GroupLevel level)
{
    TAVRIN_LOG(Debug, "EQActionGroupManager::ScanGroupForChanges",
               "EQActionGroupManager::ScanGroupForChanges: scopeID=" + Utf8(scopeId) +
                   "level=" + Utf8(GroupLevelToString(level)) + "groups:" + std::to_string(groupIds.size()));
    const std::vector<EQBandTypeState> states = CollectBandStates(groupIds);
    ScanPerBandAGs(scopeId, states);
    ScanGroupAGs(scopeId, groupIds, level, states);
    ScanEQManagedAGs(scopeId, groupIds, states);
}

// Makes sure the scope has a group-enable action group, then compares its recorded bindings with
// the states and applies the difference.
void EQActionGroupManager::ScanGroupAGs(const QString& scopeId, const QStringList& /*groupIds*/, GroupLevel level,
                                        const std::vector<EQBandTypeState>& states)
{
    static const char* const caller = "EQActionGroupManager::ScanGroupAGs";
    const auto existing = groupEnableAGs.find(scopeId);
    // An entry left without a path by a failed creation is tried again.
    if (existing == groupEnableAGs.end() || existing->second.agPath.isEmpty()) {
        TAVRIN_LOG(Debug, caller, "  Creating Group AG for scopeID=" + Utf8(scopeId));
        CreateGroupEnableAG(scopeId, level);
    }
    // operator[] gives an empty entry if the creation left none, so the comparison then reports
    // each wanted record as missing.
    const Differences differences = Compare(states, groupEnableAGs[scopeId].bindings);
    // Goes by circuit, not by record, because the call binds the circuit's shares of all the
    // group's read-write bands. A circuit missing at PEQ 0 and PEQ 1 in one group gives two
    // records but one call.
    for (const auto& [circuitId, groupId] : FirstGroupOfEachCircuit(differences.missing))
        AddCircuitToGroupEnableAG(scopeId, groupId, circuitId);
    // Goes by record, passing index and type, so that the circuit's other bands stay bound.
    for (const EQBindingRecord& record : differences.stale)
        RemoveCircuitFromGroupEnableAG(scopeId, record.groupId, record.circuitId, record.physicalIndex,
                                       record.bandType);
    if (!differences.missing.empty() || !differences.stale.empty())
        TAVRIN_LOG(Debug, caller,
                   "  Scanned GroupAGs for scope" + Utf8(scopeId) +
                       "- added:" + std::to_string(differences.missing.size()) +
                       "removed:" + std::to_string(differences.stale.size()));
}

// Works like ScanGroupAGs but creates nothing: a scope without EQ-managed action groups is left
// alone. One set of records covers all action groups of the scope, so a single comparison serves
// them together.
void EQActionGroupManager::ScanEQManagedAGs(const QString& scopeId, const QStringList& groupIds,
                                            const std::vector<EQBandTypeState>& states)
{
    static const char* const caller = "EQActionGroupManager::ScanEQManagedAGs";
    const auto scope = eqManagedAGs.find(scopeId);
    if (scope == eqManagedAGs.end()) {
        TAVRIN_LOG(Debug, caller, "No EQ Managed AGs for scopeID=" + Utf8(scopeId));
        return;
    }
    const Differences differences = Compare(states, scope->second.bindings);
    for (const auto& [circuitId, groupId] : FirstGroupOfEachCircuit(differences.missing))
        AddCircuitToEQManagedAG(scopeId, groupId, circuitId);
    // The removal uses the group id for its log line only, so the first group of the scope will
    // do. With no groups it is an empty string.
    const QString firstGroup = groupIds.isEmpty() ? QString() : groupIds.front();
    for (const EQBindingRecord& record : differences.stale)
        RemoveCircuitFromEQManagedAG(scopeId, firstGroup, record.circuitId, record.physicalIndex, record.bandType);
    if (!differences.missing.empty() || !differences.stale.empty())
        TAVRIN_LOG(Debug, caller,
                   "  Scanned EQ managed AGs for scope" + Utf8(scopeId) +
                       "- added:" + std::to_string(differences.missing.size()) +
                       "removed:" + std::to_string(differences.stale.size()));
}

// Binds groupEnable of each physical band the circuit has in the group's read-write bands. The
// bands are read from the allocation store at the time of the call, not from the states of a scan,
// so the band has to be in the store beforehand.
void EQActionGroupManager::AddCircuitToGroupEnableAG(const QString& scopeId, const QString& groupId,
                                                     const QString& circuitId)
{
    static const char* const caller = "EQActionGroupManager::AddCircuitToGroupEnableAG";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::AddCircuitToGroupEnableAG:scopeID=" + Utf8(scopeId) + "groupID=" + Utf8(groupId) +
                   "circuit=" + Utf8(circuitId));
    // Refreshes the cache entry that RemoveCircuitFromGroupEnableAG needs later to build the same
    // paths.
    const std::optional<QString> deviceClass = CacheDeviceClass(circuitId);
    if (!deviceClass) {
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::AddCircuitToGroupEnableAG: Circuit not found:" + Utf8(circuitId));
        scopesToRescan.insert(scopeId); // tried again at the scope's next rescan
        return;
    }
    // A scope without an entry has no action group to add to. Unlike a missing speaker, this does
    // not mark the scope for a rescan.
    const auto entry = groupEnableAGs.find(scopeId);
    if (entry == groupEnableAGs.end()) {
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::AddCircuitToGroupEnableAG: No Group AG exists for scopeID" + Utf8(scopeId));
        return;
    }
    std::vector<ParameterIdentifier> bindings;
    for (const Share& share : ReadWriteSharesOf(allocationService->GetAllocatedBandStore(), groupId, circuitId)) {
        const QString path =
            BandParameterPath(*deviceClass, share.bandType, share.physicalIndex, QStringLiteral("groupEnable"));
        if (path.isEmpty()) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::AddCircuitToGroupEnableAG: Failed to build device path for groupEnable");
            scopesToRescan.insert(scopeId); // tried again at the scope's next rescan
            continue;
        }
        // The format is part of the binding's identity as passed to the executor; the removal
        // builds its identifiers with the same "number".
        bindings.emplace_back(circuitId, circuitId, path, QStringLiteral("number"));
        // Recorded only after the path could be built, so a band skipped above still counts as
        // missing at the next scan. Inserting a record that is already there changes nothing.
        entry->second.bindings.insert(EQBindingRecord{circuitId, groupId, share.physicalIndex, share.bandType});
    }
    if (bindings.empty())
        return;
    QJsonArray failures;
    // Bindings go out in one call per circuit. A failure is logged and the records made above
    // stay.
    if (!executor->AddToActionGroup(AGInfoKey(entry->second.agPath), bindings, failures) || !failures.isEmpty())
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::AddCircuitToGroupEnableAG: Failed to add bindings to AGfailures:" +
                       std::to_string(failures.size()));
}

// Unbinds the circuit's records picked by Selected: one band when a type is given, the whole
// circuit when bandType is empty. It works from the recorded bindings and not from the store,
// because the band may already have left the store.
void EQActionGroupManager::RemoveCircuitFromGroupEnableAG(const QString& scopeId, const QString& groupId,
                                                          const QString& circuitId, int32_t physicalIndex,
                                                          const QString& bandType)
{
    static const char* const caller = "EQActionGroupManager::RemoveCircuitFromGroupEnableAG";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::RemoveCircuitFromGroupEnableAG:scopeID=" + Utf8(scopeId) +
                   "groupID=" + Utf8(groupId) + "circuit=" + Utf8(circuitId));
    // The class comes from the cache, since the speaker of a deleted circuit can no longer be
    // asked.
    const auto cached = deviceClassCache.find(circuitId);
    if (cached == deviceClassCache.end()) {
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::RemoveCircuitFromGroupEnableAG: Device class not cached for circuit:" +
                       Utf8(circuitId));
        scopesToRescan.insert(scopeId); // tried again at the scope's next rescan
        return;
    }
    const auto entry = groupEnableAGs.find(scopeId);
    if (entry == groupEnableAGs.end()) {
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::RemoveCircuitFromGroupEnableAG: No Group AG exists for scopeID" +
                       Utf8(scopeId));
        return;
    }
    std::vector<ParameterIdentifier> bindings;
    // A copy to walk over, because the loop erases from the original set; erasing the element a
    // range-for stands on would invalidate its iterator.
    const std::set<EQBindingRecord> records = entry->second.bindings;
    for (const EQBindingRecord& record : records) {
        if (!Selected(record, circuitId, physicalIndex, bandType))
            continue;
        const QString path =
            BandParameterPath(cached->second, record.bandType, record.physicalIndex, QStringLiteral("groupEnable"));
        if (path.isEmpty()) {
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::RemoveCircuitFromGroupEnableAG: Failed to build device path for "
                       "groupEnable");
            scopesToRescan.insert(scopeId); // tried again at the scope's next rescan
            // The record is not erased in this case, so the next scan finds it stale again and
            // retries.
            continue;
        }
        bindings.emplace_back(circuitId, circuitId, path, QStringLiteral("number"));
        entry->second.bindings.erase(record);
    }
    // Reached with nothing to do when no record matched or no path could be built; the executor is
    // then not called.
    if (bindings.empty())
        return;
    QJsonArray failures;
    if (!executor->RemoveFromActionGroup(AGInfoKey(entry->second.agPath), bindings, failures) || !failures.isEmpty())
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::RemoveCircuitFromGroupEnableAG: Failed to remove bindings from AGfailures:" +
                       std::to_string(failures.size()));
}

// Binds the circuit in each EQ-managed action group of the scope. An action group lists its own
// parameters, so it receives one binding per share and parameter: two shares and three parameters
// give six.
void EQActionGroupManager::AddCircuitToEQManagedAG(const QString& scopeId, const QString& groupId,
                                                   const QString& circuitId)
{
    static const char* const caller = "EQActionGroupManager::AddCircuitToEQManagedAG";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::AddCircuitToEQManagedAG:scopeID=" + Utf8(scopeId) + "groupID=" + Utf8(groupId) +
                   "circuit=" + Utf8(circuitId));
    const std::optional<QString> deviceClass = CacheDeviceClass(circuitId);
    if (!deviceClass) {
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::AddCircuitToEQManagedAG: Circuit not found:" + Utf8(circuitId));
        scopesToRescan.insert(scopeId); // tried again at the scope's next rescan
        return;
    }
    const auto scope = eqManagedAGs.find(scopeId);
    if (scope == eqManagedAGs.end()) {
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::AddCircuitToEQManagedAG: No EQ managed AGs exist for scopeID" +
                       Utf8(scopeId));
        return;
    }
    // Read once before the loop, since the circuit's shares are the same for each action group;
    // only the parameters differ.
    const std::vector<Share> shares = ReadWriteSharesOf(allocationService->GetAllocatedBandStore(), groupId, circuitId);
    // Each entry maps an action group's info key to its parameters with their formats. The key is
    // used as it stands, whereas the group-enable code derives its key from a path.
    for (const auto& [agInfoKey, parameters] : scope->second.ags) {
        std::vector<ParameterIdentifier> bindings;
        for (const Share& share : shares) {
            for (const auto& [parameter, format] : parameters) {
                const QString path = BandParameterPath(*deviceClass, share.bandType, share.physicalIndex, parameter);
                if (path.isEmpty()) {
                    TAVRIN_LOG(Warning, caller,
                               "EQActionGroupManager::AddCircuitToEQManagedAG: Failed to build device path for" +
                                   Utf8(parameter));
                    continue;
                }
                bindings.emplace_back(circuitId, circuitId, path, format);
            }
            // One record stands for the band, not for a single parameter or action group. The next
            // action group inserts the same record again, which leaves the set unchanged.
            scope->second.bindings.insert(EQBindingRecord{circuitId, groupId, share.physicalIndex, share.bandType});
        }
        // An action group that got no binding is passed over, and the remaining ones are still
        // handled.
        if (bindings.empty())
            continue;
        QJsonArray failures;
        if (!executor->AddToActionGroup(agInfoKey, bindings, failures) || !failures.isEmpty())
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::AddCircuitToEQManagedAG: Failed to add bindings to AGfailures:" +
                           std::to_string(failures.size()));
    }
}

// Takes the selected bands of the circuit out of each EQ-managed action group of the scope,
// rebuilding from the records the same paths the adding used.
void EQActionGroupManager::RemoveCircuitFromEQManagedAG(const QString& scopeId, const QString& groupId,
                                                        const QString& circuitId, int32_t physicalIndex,
                                                        const QString& bandType)
{
    static const char* const caller = "EQActionGroupManager::RemoveCircuitFromEQManagedAG";
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::RemoveCircuitFromEQManagedAG:scopeID=" + Utf8(scopeId) +
                   "groupID=" + Utf8(groupId) + "circuit=" + Utf8(circuitId));
    // Without the class the bound paths cannot be rebuilt. The records stay, and the scope is
    // marked so that its next rescan tries again.
    const auto cached = deviceClassCache.find(circuitId);
    if (cached == deviceClassCache.end()) {
        TAVRIN_LOG(Warning, caller,
                   "EQActionGroupManager::RemoveCircuitFromEQManagedAG: Device class not cached for circuit:" +
                       Utf8(circuitId));
        scopesToRescan.insert(scopeId); // tried again at the scope's next rescan
        return;
    }
    const auto scope = eqManagedAGs.find(scopeId);
    if (scope == eqManagedAGs.end()) {
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::RemoveCircuitFromEQManagedAG: No EQ managed AGs exist for scopeID" +
                       Utf8(scopeId));
        return;
    }
    // Copied before the loop over the action groups. The first one already erases the records from
    // the live set, and a second one reading that set would find nothing to unbind.
    const std::set<EQBindingRecord> records = scope->second.bindings;
    for (const auto& [agInfoKey, parameters] : scope->second.ags) {
        std::vector<ParameterIdentifier> bindings;
        for (const EQBindingRecord& record : records) {
            if (!Selected(record, circuitId, physicalIndex, bandType))
                continue;
            // The formats come from the same list as in the adding, so path and format both match
            // the existing binding.
            for (const auto& [parameter, format] : parameters) {
                const QString path =
                    BandParameterPath(cached->second, record.bandType, record.physicalIndex, parameter);
                if (path.isEmpty()) {
                    TAVRIN_LOG(Warning, caller,
                               "EQActionGroupManager::RemoveCircuitFromEQManagedAG: Failed to build device path for" +
                                   Utf8(parameter));
                    continue;
                }
                bindings.emplace_back(circuitId, circuitId, path, format);
            }
            // Repeated for each action group; erasing a record that is already gone does nothing.
            scope->second.bindings.erase(record);
        }
        if (bindings.empty())
            continue;
        QJsonArray failures;
        if (!executor->RemoveFromActionGroup(agInfoKey, bindings, failures) || !failures.isEmpty())
            TAVRIN_LOG(Warning, caller,
                       "EQActionGroupManager::RemoveCircuitFromEQManagedAG: Failed to remove bindings from "
                       "AGfailures:" +
                           std::to_string(failures.size()));
    }
}

// Drops the cached classes of circuits that have no speaker any more. It should run after the
// scans that unbind such circuits, because the removal methods give up when the class is not
// cached. It touches neither bindings nor records.
void EQActionGroupManager::CleanupDeletedCircuits()
{
    static const char* const caller = "EQActionGroupManager::CleanupDeletedCircuits";
    if (deviceClassCache.empty())
        return;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::CleanupDeletedCircuits: Checking" + std::to_string(deviceClassCache.size()) +
                   "cached circuits");
    std::size_t erased = 0;
    // The iterator is advanced by hand: erase returns the next element, and incrementing an erased
    // iterator would be undefined.
    for (auto entry = deviceClassCache.begin(); entry != deviceClassCache.end();) {
        if (VenueAbstractLayer::GetInstance().GetSpeaker(entry->first)) {
            ++entry;
            continue;
        }
        // Logged before the erase, as the circuit id lives in the entry that is about to go.
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::CleanupDeletedCircuits:Removing device class cache for deleted circuit" +
                       Utf8(entry->first));
        entry = deviceClassCache.erase(entry);
        ++erased;
    }
    if (erased > 0)
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::CleanupDeletedCircuits: Cleaned up" + std::to_string(erased) +
                       "deleted circuits");
}
