/*
 * Keeps two kinds of a scope's action groups bound to the parameters of its circuits: a
 * group-enable one, which is made and removed here, and EQ-managed ones, which callers register by
 * executor key. For each scope and kind a set of binding records notes what is bound. A rescan
 * compares that set with the records expected from the band states, binds the circuits of missing
 * records in one batch per action group and takes stale records out one by one. Single additions
 * and removals share one routine that keeps the same records. What cannot be bound for lack of a
 * device class asks for another rescan.
 */
#include "eqscopebindings.h"

#include "actiongroups/actiongroupexecutor.h"

#include "actiongroups/controller/actiongroupcontroller.h"
#include "eqbandallocationservice.h"
#include "eqbandpoolservice.h"
#include "eqbindingsupport.h"
#include "eqcircuitregistry.h"
#include "venue/VenueDataModel/venuekeys.h"
#include "venue/VenueLogic/Capabilities/capabilitylibraryservice.h"

#include "logging/HLogger.h"

#include <QJsonArray>

#include <algorithm>
#include <iterator>
#include <string>
#include <tuple>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// Missing records are expected but not bound; stale ones are bound but no longer expected.
struct Differences {
    std::set<EQBindingRecord> missing;
    std::set<EQBindingRecord> stale;
};

// Expected records are merged over all band types first, so a record of one type is not taken for
// stale while another type is looked at. With a, b, c expected and b, d bound, the missing ones
// are a, c and the stale one is d.
Differences Compare(const std::vector<EQBandTypeState>& states, const std::set<EQBindingRecord>& bound)
{
    std::set<EQBindingRecord> expected;
    for (const EQBandTypeState& state : states)
        expected.insert(state.expectedBindings.begin(), state.expectedBindings.end());
    Differences differences;
    // The algorithm needs both ranges sorted by the same order, which the two sets of records
    // provide.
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
    for (const EQBindingRecord& record : missing)
        groups.try_emplace(record.circuitId, record.groupId);
    return groups;
}

// Without a band type every record of the circuit is selected and the physical index is ignored;
// with one, type and index must both match. The group is not compared, so the group passed to a
// removal does not narrow it.
bool Selected(const EQBindingRecord& record, const QString& circuitId, int32_t physicalIndex, const QString& bandType)
{
    return record.circuitId == circuitId &&
           (bandType.isEmpty() || (record.bandType == bandType && record.physicalIndex == physicalIndex));
}

// The circuit's share of each of the group's read-write bands, in band-type then VB# order, read
// in the store: copying a user group's bands, a circuit per speaker, for each circuit added to it
// would make adding many quadratic.
std::vector<EQBindingRecord> ReadWriteSharesOf(const AllocatedVirtualBandStore& store, const QString& groupId,
                                               const QString& circuitId)
{
    std::vector<EQBindingRecord> shares;
    for (const QString& type : EQCircuitRegistry::GetBandTypes())
        for (const int32_t number : store.GetBandNumbers(groupId, type)) {
            const VirtualBand* band = store.PeekBand(groupId, type, number);
            // Read-only copies are passed over: the circuit is bound through the group that owns
            // the band, and counting the copy too would list the same physical band under a second
            // group.
            if (!band || band->isReadOnly)
                continue;
            // A null result means that the band does not include this circuit, so it has no share
            // to record.
            if (const PBAssignment* assignment = store.PeekAssignment(groupId, type, number, circuitId))
                shares.push_back({circuitId, groupId, assignment->physicalIndex, type});
        }
    return shares;
}

} // namespace

EQScopeBindings::EQScopeBindings(ActionGroupExecutor& executor, EQBandAllocationService& allocation,
                                 EQBindingSupport& support)
    : executor(executor),
      allocation(allocation),
      support(support)
{}

// The action group starts without any circuits; ScanGroupAGs or AddCircuitToGroupEnableAG binds
// them afterwards. Its path is derived from the scope id, and the executor knows it under a key
// made from that path.
void EQScopeBindings::CreateGroupEnableAG(const QString& scopeId, GroupLevel level)
{
    static const char* const caller = "EQActionGroupManager::CreateGroupEnableAG";
    const QString agPath =
        EQBandPoolService::MakeAGPath(scopeId, QStringLiteral("GroupEnable"), QStringLiteral("Number"));
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::CreateGroupEnableAG:scopeID=" + Utf8(scopeId) +
                   "level=" + Utf8(GroupLevelToString(level)) + "agPath=" + Utf8(agPath));
    const AGDefinition* definition = support.Services().library.GetAGDefinition(QStringLiteral("AG_Basic_Mode_Number"));
    if (!definition) {
        TAVRIN_LOG(Critical, caller,
                   "EQActionGroupManager::CreateGroupEnableAG: AG definition not found:AG_Basic_Mode_Number");
        return;
    }
    if (!executor.AddActionGroup(EQBindingSupport::AGInfoKey(agPath),
                                 {ActionGroupController::SourceId, ActionGroupController::SourceId}, agPath,
                                 definition->format, definition->input, definition->output, definition->attribute,
                                 definition->checkUnequal, definition->ruleOptions)) {
        TAVRIN_LOG(Warning, caller, "EQActionGroupManager::CreateGroupEnableAG: Failed to create AG:" + Utf8(agPath));
        return;
    }
    // Stored only once the executor has accepted the action group. The assignment also replaces an
    // entry that an earlier failure left without a path, together with its records, so the next
    // comparison reports every expected binding as missing and binds it to the new action group.
    groupEnableAGs[scopeId] = GroupEnableAGInfo{agPath, {}};
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::CreateGroupEnableAG: Created AG:" + Utf8(agPath) +
                   "stored with key:" + Utf8(scopeId));
}

void EQScopeBindings::DestroyGroupEnableAG(const QString& scopeId)
{
    static const char* const caller = "EQActionGroupManager::DestroyGroupEnableAG";
    const auto found = groupEnableAGs.find(scopeId);
    if (found == groupEnableAGs.end()) {
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::DestroyGroupEnableAG: No GroupEnable AG for scopeID:" + Utf8(scopeId));
        return;
    }
    // Copied because the erase below destroys the entry, and the path is still needed for the last
    // log line.
    const QString agPath = found->second.agPath;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::DestroyGroupEnableAG:scopeID=" + Utf8(scopeId) + "agPath=" + Utf8(agPath));
    executor.RemoveActionGroup(EQBindingSupport::AGInfoKey(agPath));
    // The binding records go with the entry, as they describe an action group that no longer
    // exists.
    groupEnableAGs.erase(found);
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::DestroyGroupEnableAG: Destroyed AG:" + Utf8(agPath));
}

// An unknown scope gives an empty path and a warning, so callers have to check for an empty
// result.
QString EQScopeBindings::GetGroupEnableAGPath(const QString& scopeId) const
{
    const auto found = groupEnableAGs.find(scopeId);
    if (found == groupEnableAGs.end()) {
        TAVRIN_LOG(Warning, "EQActionGroupManager::GetGroupEnableAGPath",
                   "EQActionGroupManager::GetGroupEnableAGPath: No GroupEnable AG found for scopeID" + Utf8(scopeId));
        return QString();
    }
    return found->second.agPath;
}

// Binds nothing itself. The scope's entry is created with its first registration, and registering
// a key again replaces its parameter formats.
void EQScopeBindings::RegisterEQManagedAG(const QString& scopeId, const QString& agInfoKey,
                                          const std::map<QString, QString>& parameterFormats)
{
    eqManagedAGs[scopeId].ags[agInfoKey] = parameterFormats;
    support.RequestRescan(scopeId);
}

// An unknown scope is ignored without asking for a rescan. The action group itself is left alone
// in the executor; only its registration here ends.
void EQScopeBindings::UnregisterEQManagedAG(const QString& scopeId, const QString& agInfoKey)
{
    const auto scope = eqManagedAGs.find(scopeId);
    if (scope == eqManagedAGs.end())
        return;
    scope->second.ags.erase(agInfoKey);
    // With the last action group gone, the scope's binding records are dropped too. A later
    // registration then starts with an empty set, and the rescan binds everything again.
    if (scope->second.ags.empty())
        eqManagedAGs.erase(scope);
    support.RequestRescan(scopeId);
}

void EQScopeBindings::ScanGroupAGs(const QString& scopeId, const QStringList& /*groupIds*/, GroupLevel level,
                                   const std::vector<EQBandTypeState>& states)
{
    static const char* const caller = "EQActionGroupManager::ScanGroupAGs";
    const auto existing = groupEnableAGs.find(scopeId);
    // An entry left without a path by a failed creation is tried again.
    if (existing == groupEnableAGs.end() || existing->second.agPath.isEmpty()) {
        TAVRIN_LOG(Debug, caller, "  Creating Group AG for scopeID=" + Utf8(scopeId));
        CreateGroupEnableAG(scopeId, level);
    }
    // If creation failed above, the subscript adds an entry without a path, which is what makes
    // the next rescan try the creation again. Both difference sets are computed before anything is
    // bound or unbound.
    const Differences differences = Compare(states, groupEnableAGs[scopeId].bindings);
    // Circuits are bound whole: all the read-write shares a circuit has in the group are added,
    // not just the missing record that named it. Records are kept in a set, so those already
    // present do not double.
    BindCircuits(Kind::GroupEnable, scopeId, FirstGroupOfEachCircuit(differences.missing));
    // The type and index given here limit the removal to the old physical band. If a circuit moved
    // from index 3 to 4, index 4 was bound just above, and only the record with index 3 is taken
    // out. The loop walks a separate set, so erasing from the scope's own records does not disturb
    // it.
    for (const EQBindingRecord& record : differences.stale)
        RemoveCircuitFromGroupEnableAG(scopeId, record.groupId, record.circuitId, record.physicalIndex,
                                       record.bandType);
    if (!differences.missing.empty() || !differences.stale.empty())
        TAVRIN_LOG(Debug, caller,
                   "  Scanned GroupAGs for scope" + Utf8(scopeId) +
                       "- added:" + std::to_string(differences.missing.size()) +
                       "removed:" + std::to_string(differences.stale.size()));
}

// Works like ScanGroupAGs, except that nothing is created: a scope without registrations is
// skipped.
void EQScopeBindings::ScanEQManagedAGs(const QString& scopeId, const QStringList& groupIds,
                                       const std::vector<EQBandTypeState>& states)
{
    static const char* const caller = "EQActionGroupManager::ScanEQManagedAGs";
    const auto scope = eqManagedAGs.find(scopeId);
    if (scope == eqManagedAGs.end()) {
        TAVRIN_LOG(Debug, caller, "No EQ Managed AGs for scopeID=" + Utf8(scopeId));
        return;
    }
    const Differences differences = Compare(states, scope->second.bindings);
    BindCircuits(Kind::EQManaged, scopeId, FirstGroupOfEachCircuit(differences.missing));
    // A removal uses the group for its log line only, so the scope's first group will do, and an
    // empty list of groups is no obstacle.
    const QString firstGroup = groupIds.isEmpty() ? QString() : groupIds.front();
    for (const EQBindingRecord& record : differences.stale)
        RemoveCircuitFromEQManagedAG(scopeId, firstGroup, record.circuitId, record.physicalIndex, record.bandType);
    if (!differences.missing.empty() || !differences.stale.empty())
        TAVRIN_LOG(Debug, caller,
                   "  Scanned EQ managed AGs for scope" + Utf8(scopeId) +
                       "- added:" + std::to_string(differences.missing.size()) +
                       "removed:" + std::to_string(differences.stale.size()));
}

// The zero index and the empty type are fillers, as a bind takes its physical bands from the
// allocated store and reads neither.
void EQScopeBindings::AddCircuitToGroupEnableAG(const QString& scopeId, const QString& groupId,
                                                const QString& circuitId)
{
    EditCircuit(Edit::Bind, Kind::GroupEnable, scopeId, groupId, circuitId, 0, QString());
}

void EQScopeBindings::AddCircuitToEQManagedAG(const QString& scopeId, const QString& groupId, const QString& circuitId)
{
    EditCircuit(Edit::Bind, Kind::EQManaged, scopeId, groupId, circuitId, 0, QString());
}

void EQScopeBindings::RemoveCircuitFromGroupEnableAG(const QString& scopeId, const QString& groupId,
                                                     const QString& circuitId, int32_t physicalIndex,
                                                     const QString& bandType)
{
    EditCircuit(Edit::Unbind, Kind::GroupEnable, scopeId, groupId, circuitId, physicalIndex, bandType);
}

void EQScopeBindings::RemoveCircuitFromEQManagedAG(const QString& scopeId, const QString& groupId,
                                                   const QString& circuitId, int32_t physicalIndex,
                                                   const QString& bandType)
{
    EditCircuit(Edit::Unbind, Kind::EQManaged, scopeId, groupId, circuitId, physicalIndex, bandType);
}

// Settles the device class, the action groups with their record set, and the bands concerned, in
// that order, and then makes at most one executor call per action group. A bind takes the bands
// from the allocated store; an unbind takes them from the records.
void EQScopeBindings::EditCircuit(Edit edit, Kind kind, const QString& scopeId, const QString& groupId,
                                  const QString& circuitId, int32_t physicalIndex, const QString& bandType)
{
    const bool bind = edit == Edit::Bind;
    const bool groupEnable = kind == Kind::GroupEnable;
    // The log names the operation as the manager's callers know it.
    const std::string name = std::string("EQActionGroupManager::") + (bind ? "AddCircuitTo" : "RemoveCircuitFrom") +
                             (groupEnable ? "GroupEnableAG" : "EQManagedAG");
    const char* const caller = name.c_str();
    TAVRIN_LOG(Debug, caller,
               name + ":scopeID=" + Utf8(scopeId) + "groupID=" + Utf8(groupId) + "circuit=" + Utf8(circuitId));

    // A bind reads the speaker's class (and caches it); an unbind needs only the cache, as the
    // speaker may have left the venue.
    std::optional<QString> deviceClass;
    if (bind)
        deviceClass = support.CacheDeviceClass(circuitId);
    else if (const QString* cached = support.CachedDeviceClass(circuitId))
        deviceClass = *cached;
    // Without a class no device path can be built. The records stay as they are, so the next
    // comparison still shows the difference.
    if (!deviceClass) {
        TAVRIN_LOG(Warning, caller,
                   name + (bind ? ": Circuit not found:" : ": Device class not cached for circuit:") + Utf8(circuitId));
        support.RequestRescan(scopeId); // tried again at the scope's next rescan
        return;
    }

    // The action groups by executor name with the band-pool parameters each drives, and the
    // records of what is bound into them.
    static const std::map<QString, QString> groupEnableParameters = {
        {QStringLiteral("groupEnable"), QStringLiteral("number")}};
    // Both kinds are brought into the same form so that one loop serves them. The pointers refer
    // to the static map above or to maps inside the registrations, which must not change until the
    // loop is done.
    std::vector<std::pair<QString, const std::map<QString, QString>*>> ags;
    std::set<EQBindingRecord>* records = nullptr;
    if (groupEnable) {
        const auto entry = groupEnableAGs.find(scopeId);
        if (entry != groupEnableAGs.end()) {
            ags.emplace_back(EQBindingSupport::AGInfoKey(entry->second.agPath), &groupEnableParameters);
            records = &entry->second.bindings;
        }
    } else {
        const auto scope = eqManagedAGs.find(scopeId);
        if (scope != eqManagedAGs.end()) {
            for (const auto& [agInfoKey, parameters] : scope->second.ags)
                ags.emplace_back(agInfoKey, &parameters);
            records = &scope->second.bindings;
        }
    }
    // Null when the scope has no entry of this kind. The check comes after the class lookup, so on
    // a bind the circuit's class is cached even if there is nothing to bind into.
    if (!records) {
        TAVRIN_LOG(Debug, caller,
                   name + (groupEnable ? ": No Group AG exists for scopeID" : ": No EQ managed AGs exist for scopeID") +
                       Utf8(scopeId));
        return;
    }

    std::vector<EQBindingRecord> subjects;
    if (bind) {
        // The group's bands must already be in the allocated store when a circuit is bound, as
        // only the shares found there are used.
        subjects = ReadWriteSharesOf(allocation.GetAllocatedBandStore(), groupId, circuitId);
    } else {
        // Taken from the records because the band may have left the store by now, while the
        // records still tell which physical bands were bound. They are copied out first, since the
        // loop below erases from the same set.
        for (const EQBindingRecord& record : *records)
            if (Selected(record, circuitId, physicalIndex, bandType))
                subjects.push_back(record);
    }

    // All action groups of the scope share one record set. With several of them the same record is
    // inserted or erased repeatedly, which changes nothing after the first time.
    for (const auto& [agInfoKey, parameters] : ags) {
        std::vector<ParameterIdentifier> bindings;
        for (const EQBindingRecord& subject : subjects) {
            bool complete = true;
            for (const auto& [parameter, format] : *parameters) {
                const QString path =
                    support.BandParameterPath(*deviceClass, subject.bandType, subject.physicalIndex, parameter);
                if (path.isEmpty()) {
                    TAVRIN_LOG(Warning, caller, name + ": Failed to build device path for" + Utf8(parameter));
                    complete = false;
                    continue;
                }
                bindings.emplace_back(circuitId, circuitId, path, format);
            }
            // A group-enable band whose path could not be built is not recorded, so that the
            // scope's next rescan tries it again; an EQ-managed band is recorded with the paths
            // that could be.
            if (!complete && groupEnable) {
                // The group-enable map has a single parameter, so a band that is incomplete here
                // has added nothing to the bindings, and leaving it unrecorded matches what is
                // sent to the executor.
                support.RequestRescan(scopeId);
                continue;
            }
            if (bind)
                records->insert(subject);
            else
                records->erase(subject);
        }
        // Happens when the circuit has no read-write band in the group, when no record was
        // selected or when no path could be built; the executor is then not called.
        if (bindings.empty())
            continue;
        QJsonArray failures;
        const bool done = bind ? executor.AddToActionGroup(agInfoKey, bindings, failures)
                               : executor.RemoveFromActionGroup(agInfoKey, bindings, failures);
        if (!done || !failures.isEmpty())
            TAVRIN_LOG(Warning, caller,
                       name +
                           (bind ? ": Failed to add bindings to AGfailures:"
                                 : ": Failed to remove bindings from AGfailures:") +
                           std::to_string(failures.size()));
    }
}

// The batch form of a bind, for rescans: it collects the bindings of all circuits and calls the
// executor once per action group, instead of once per circuit and action group. Its map gives, for
// each circuit, the group whose bands are bound.
void EQScopeBindings::BindCircuits(Kind kind, const QString& scopeId, const std::map<QString, QString>& circuitGroups)
{
    if (circuitGroups.empty())
        return;
    const bool groupEnable = kind == Kind::GroupEnable;
    const std::string name =
        std::string("EQActionGroupManager::AddCircuitTo") + (groupEnable ? "GroupEnableAG" : "EQManagedAG");
    const char* const caller = name.c_str();

    static const std::map<QString, QString> groupEnableParameters = {
        {QStringLiteral("groupEnable"), QStringLiteral("number")}};
    std::vector<std::pair<QString, const std::map<QString, QString>*>> ags;
    std::set<EQBindingRecord>* records = nullptr;
    if (groupEnable) {
        const auto entry = groupEnableAGs.find(scopeId);
        if (entry != groupEnableAGs.end()) {
            ags.emplace_back(EQBindingSupport::AGInfoKey(entry->second.agPath), &groupEnableParameters);
            records = &entry->second.bindings;
        }
    } else {
        const auto scope = eqManagedAGs.find(scopeId);
        if (scope != eqManagedAGs.end()) {
            for (const auto& [agInfoKey, parameters] : scope->second.ags)
                ags.emplace_back(agInfoKey, &parameters);
            records = &scope->second.bindings;
        }
    }
    // Per action group, every circuit's bindings in turn, and where each circuit's end.
    std::vector<std::vector<ParameterIdentifier>> batches(ags.size());
    // Running totals, one per circuit that got as far as its bindings. If three circuits
    // contribute 3, 0 and 2 bindings, the ends are 3, 3, 5 and their shares are the ranges 0 to 3,
    // an empty one, and 3 to 5.
    std::vector<std::vector<std::size_t>> ends(ags.size());
    // Speakers of one class share their paths: each is built once per rescan.
    std::map<std::tuple<QString, QString, int32_t, QString>, QString> paths;
    // Returns a reference into the map. References to elements of a std::map stay valid when
    // others are inserted, so later lookups do not disturb it.
    const auto pathOf = [&](const QString& deviceClass, const QString& bandType, int32_t index,
                            const QString& parameter) -> const QString& {
        // Inserts an empty path when the combination is new and fills it in below. A path that
        // could not be built stays empty in the map and is not attempted again in this call,
        // though each circuit that needs it still logs its own warning.
        const auto [entry, fresh] = paths.try_emplace(std::make_tuple(deviceClass, bandType, index, parameter));
        if (fresh)
            entry->second = support.BandParameterPath(deviceClass, bandType, index, parameter);
        return entry->second;
    };
    for (const auto& [circuitId, groupId] : circuitGroups) {
        TAVRIN_LOG(Debug, caller,
                   name + ":scopeID=" + Utf8(scopeId) + "groupID=" + Utf8(groupId) + "circuit=" + Utf8(circuitId));
        const std::optional<QString> deviceClass = support.CacheDeviceClass(circuitId);
        if (!deviceClass) {
            TAVRIN_LOG(Warning, caller, name + ": Circuit not found:" + Utf8(circuitId));
            support.RequestRescan(scopeId); // tried again at the scope's next rescan
            // One unknown circuit does not hold up the others. It adds no end, which does no harm,
            // as each share begins where the previous one ended.
            continue;
        }
        // Tested inside the loop, so that even without an entry each circuit's class is cached and
        // its log line written. The list of action groups is then empty and nothing is sent.
        if (!records) {
            TAVRIN_LOG(
                Debug, caller,
                name + (groupEnable ? ": No Group AG exists for scopeID" : ": No EQ managed AGs exist for scopeID") +
                    Utf8(scopeId));
            continue;
        }
        const std::vector<EQBindingRecord> subjects =
            ReadWriteSharesOf(allocation.GetAllocatedBandStore(), groupId, circuitId);
        for (std::size_t a = 0; a < ags.size(); ++a) {
            for (const EQBindingRecord& subject : subjects) {
                bool complete = true;
                // Bindings go straight into the batch, in the order circuit, band, parameter. That
                // order keeps each circuit's bindings together, which the ends depend on.
                for (const auto& [parameter, format] : *ags[a].second) {
                    const QString& path = pathOf(*deviceClass, subject.bandType, subject.physicalIndex, parameter);
                    if (path.isEmpty()) {
                        TAVRIN_LOG(Warning, caller, name + ": Failed to build device path for" + Utf8(parameter));
                        complete = false;
                        continue;
                    }
                    batches[a].emplace_back(circuitId, circuitId, path, format);
                }
                // As EditCircuit: a group-enable band without its path is left for the next rescan.
                if (!complete && groupEnable) {
                    support.RequestRescan(scopeId);
                    continue;
                }
                records->insert(subject);
            }
            // Noted also when the circuit added nothing; the empty share is skipped later.
            ends[a].push_back(batches[a].size());
        }
    }
    const auto add = [&](const QString& agInfoKey, const std::vector<ParameterIdentifier>& bindings) {
        QJsonArray failures;
        const bool done = executor.AddToActionGroup(agInfoKey, bindings, failures);
        if (!done || !failures.isEmpty())
            TAVRIN_LOG(Warning, caller,
                       name + ": Failed to add bindings to AGfailures:" + std::to_string(failures.size()));
        // Reports only whether the call as a whole was accepted. Failures of single bindings in an
        // accepted call are logged and do not lead to a second attempt.
        return done;
    };
    for (std::size_t a = 0; a < ags.size(); ++a) {
        const std::vector<ParameterIdentifier>& batch = batches[a];
        // The call is made inside the condition: an empty batch is never sent, and an accepted one
        // ends the work for this action group.
        if (batch.empty() || add(ags[a].first, batch))
            continue;
        // Refused whole (none bound): each circuit's share on its own, as one call each would.
        std::size_t begin = 0;
        // Walks the ends in the order in which the circuits were added. With ends 3, 3, 5 it sends
        // bindings 0 to 2, skips the second circuit and sends 3 and 4, so a refusal caused by one
        // circuit costs only that circuit's share.
        for (const std::size_t end : ends[a]) {
            if (end > begin)
                add(ags[a].first, std::vector<ParameterIdentifier>(batch.begin() + static_cast<std::ptrdiff_t>(begin),
                                                                   batch.begin() + static_cast<std::ptrdiff_t>(end)));
            begin = end;
        }
    }
}

// Takes the recorded bindings out of the venue scope's EQ-managed action groups only. The rescan
// is requested for every scope that has registrations, and also when the venue itself has none.
void EQScopeBindings::UnbindVenueEQManagedAGs()
{
    const QString venue = QLatin1String(VENUE_GUID);
    const auto managed = eqManagedAGs.find(venue);
    if (managed != eqManagedAGs.end()) {
        // A copy, because each removal below erases from the set it was taken from, and walking
        // that set directly would leave the loop on an erased element.
        const std::set<EQBindingRecord> records = managed->second.bindings;
        // Each removal names the type and index of its record. It depends on the circuit's cached
        // device class, which still serves if the speaker has already left the venue.
        for (const EQBindingRecord& record : records)
            RemoveCircuitFromEQManagedAG(venue, record.groupId, record.circuitId, record.physicalIndex,
                                         record.bandType);
    }
    // The registrations stay, without their bindings: the next rescan of those scopes binds anew.
    for (const auto& [scopeId, info] : eqManagedAGs)
        support.RequestRescan(scopeId);
}
