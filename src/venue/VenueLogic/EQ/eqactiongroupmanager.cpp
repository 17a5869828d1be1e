// The EQ action-group manager: the group-enable and per-band action groups of each scope, their
// destruction with their scope, clean-up before a reload, the band states a rescan compares, and
// the registrations of the controller's EQ-managed action groups.
#include "VenueLogic/EQ/eqactiongroupmanager.h"

#include "action_groups/actiongroupexecutor.h"

#include "VenueLogic/ActionGroups/actiongroupcontroller.h"
#include "VenueLogic/Capabilities/capabilitylibraryservice.h"
#include "VenueLogic/EQ/eqbandallocationservice.h"
#include "VenueLogic/EQ/eqbandparametertables.h"
#include "VenueLogic/EQ/eqbandpoolservice.h"
#include "VenueLogic/EQ/eqcircuitregistry.h"
#include "VenueLogic/EQ/eqinfo.h"
#include "VenueLogic/venuekeys.h"

#include "controlapi/parameters/parameterkeys.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

} // namespace

EQActionGroupManager::EQActionGroupManager(ActionGroupExecutor& executor)
    : executor(&executor),
      allocationService(&EQBandAllocationService::GetInstance())
{
    // The executor is given this object's address, so the manager must be withdrawn in the
    // destructor before its memory goes.
    executor.AddDeferredGroups(this);
    TAVRIN_LOG(Debug, "EQActionGroupManager::EQActionGroupManager",
               "EQActionGroupManager: Initialized (EQInfo instances created on-demand)");
}

EQActionGroupManager::~EQActionGroupManager()
{
    // The action groups made stay in the executor; those not made yet go with the manager.
    executor->RemoveDeferredGroups(this);
    TAVRIN_LOG(Debug, "EQActionGroupManager::~EQActionGroupManager", "EQActionGroupManager: Destroyed");
}

// The one form of key under which the action groups of this class are added to, looked up in and
// removed from the executor. A path keyed in another way would not be found again.
QString EQActionGroupManager::AGInfoKey(const QString& agPath)
{
    return handler_utils::MakeParameterKey(ActionGroupController::SourceId, agPath);
}

// Makes the scope's group in the executor at once, unlike the per-band groups, which are only
// noted here and made at first use. The path is stored under the scope id for GetGroupEnableAGPath
// and DestroyGroupEnableAG.
void EQActionGroupManager::CreateGroupEnableAG(const QString& scopeId, GroupLevel level)
{
    static const char* const caller = "EQActionGroupManager::CreateGroupEnableAG";
    const QString agPath =
        EQBandPoolService::MakeAGPath(scopeId, QStringLiteral("GroupEnable"), QStringLiteral("Number"));
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::CreateGroupEnableAG:scopeID=" + Utf8(scopeId) +
                   "level=" + Utf8(GroupLevelToString(level)) + "agPath=" + Utf8(agPath));
    const AGDefinition* definition =
        CapabilityLibraryService::GetInstance().GetAGDefinition(QStringLiteral("AG_Basic_Mode_Number"));
    if (!definition) {
        TAVRIN_LOG(Critical, caller,
                   "EQActionGroupManager::CreateGroupEnableAG: AG definition not found:AG_Basic_Mode_Number");
        return;
    }
    // The table is written only after the executor has accepted the group. On a refusal an entry
    // that the scope already had is left as it was.
    if (!executor->AddActionGroup(AGInfoKey(agPath), {ActionGroupController::SourceId, ActionGroupController::SourceId},
                                  agPath, definition->format, definition->input, definition->output,
                                  definition->attribute, definition->checkUnequal, definition->ruleOptions)) {
        TAVRIN_LOG(Warning, caller, "EQActionGroupManager::CreateGroupEnableAG: Failed to create AG:" + Utf8(agPath));
        return;
    }
    groupEnableAGs[scopeId] = GroupEnableAGInfo{agPath, {}};
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::CreateGroupEnableAG: Created AG:" + Utf8(agPath) +
                   "stored with key:" + Utf8(scopeId));
}

// Notes the band's action groups as deferred entries and then records which circuits they are to
// bind. A row that cannot be used is skipped with a warning and the others go on, so a band can
// end up with only some of its groups.
void EQActionGroupManager::CreatePerBandAGs(const VirtualBand& band)
{
    static const char* const caller = "EQActionGroupManager::CreatePerBandAGs";
    const QString& scopeId = band.groupId;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::CreatePerBandAGs: groupID=" + Utf8(scopeId) + "bandType=" + Utf8(band.bandType) +
                   "vbNumber=" + std::to_string(band.vbNumber) + "isAllocated=" + (band.isAllocated ? "1" : "0") +
                   "circuits=" + std::to_string(band.assignments.size()));
    // Returns before anything is recorded, so an unknown type leaves no circuits behind either.
    if (!EQCircuitRegistry::GetBandTypes().contains(band.bandType)) {
        TAVRIN_LOG(Warning, caller, "EQActionGroupManager::CreatePerBandAGs: Unknown bandType:" + Utf8(band.bandType));
        return;
    }
    const CapabilityLibraryService& library = CapabilityLibraryService::GetInstance();
    const EQBandKey bandKey{band.bandType, band.vbNumber};
    // The table holds the rows of different band types together; only those of this band's type
    // are taken.
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions) {
        if (band.bandType != QLatin1String(row.bandType))
            continue;
        const AGDefinition* definition = library.GetAGDefinition(QString::fromLatin1(row.definitionName));
        if (!definition) {
            TAVRIN_LOG(Warning, caller,
                       std::string("EQActionGroupManager::CreatePerBandAGs: AG definition not found:") +
                           row.definitionName);
            continue;
        }
        const QString agPath = EQBandPoolService::MakeBandAGPath(scopeId, band.bandType, band.vbNumber,
                                                                 QString::fromLatin1(row.parameterName),
                                                                 QString::fromLatin1(row.valueKind));
        const QString key = AGInfoKey(agPath);
        // Keeps a group that exists already from being noted a second time, which would also put
        // its path twice into the scope's list.
        if (executor->HasActionGroup(key)) {
            TAVRIN_LOG(Warning, caller, "EQActionGroupManager::CreatePerBandAGs: AG already exists:" + Utf8(agPath));
            continue;
        }
        // Resolved now and stored with the entry, so that a parameter without a device-side name
        // is reported here and not at the group's first use.
        const char* poolParameter = FindBandParameterKey(band.bandType, QString::fromLatin1(row.parameterName));
        if (!poolParameter) {
            TAVRIN_LOG(Warning, caller,
                       std::string("EQActionGroupManager::CreatePerBandAGs: Could not find device param name for:") +
                           row.parameterName);
            continue;
        }
        // Made at its first use, bound to the band's circuits as they stand then.
        perBandAGs[agPath] =
            PerBandAG{agPath, key, scopeId, bandKey, &row, QString::fromLatin1(poolParameter), definition};
        // The index by scope and band is what DestroyOrphanedScopes walks; an entry missing from
        // it would not make its scope count as orphaned. The entry above keeps pointers to the
        // table row and the library's definition, so both must stay valid until it is erased.
        perBandAGsByScope[scopeId][bandKey].push_back(agPath);
        TAVRIN_LOG(Debug, caller,
                   "EQDEBUG: EQAGManager::CreatePerBandAGs() - Created AG:" + Utf8(agPath) +
                       "attempted=" + std::to_string(band.assignments.size()) + "actualBindings=0");
    }
    // Done even when every row was skipped because its group exists, so a repeated call refreshes
    // the circuits. The old contents are replaced, not merged: {c1: 3, c2: 4} followed by a single
    // assignment of c1 to 5 leaves {c1: 5}. If a circuit is assigned twice, the later index stays.
    std::map<QString, int32_t>& circuits = bandCircuits[scopeId][bandKey];
    circuits.clear();
    for (const PBAssignment& assignment : band.assignments)
        circuits[assignment.circuitId] = assignment.physicalIndex;
}

void EQActionGroupManager::DestroyGroupEnableAG(const QString& scopeId)
{
    static const char* const caller = "EQActionGroupManager::DestroyGroupEnableAG";
    const auto found = groupEnableAGs.find(scopeId);
    if (found == groupEnableAGs.end()) {
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::DestroyGroupEnableAG: No GroupEnable AG for scopeID:" + Utf8(scopeId));
        return;
    }
    // A copy, because the entry it comes from is erased before the last log line uses it.
    const QString agPath = found->second.agPath;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::DestroyGroupEnableAG:scopeID=" + Utf8(scopeId) + "agPath=" + Utf8(agPath));
    executor->RemoveActionGroup(AGInfoKey(agPath));
    groupEnableAGs.erase(found);
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::DestroyGroupEnableAG: Destroyed AG:" + Utf8(agPath));
}

// Undoes CreatePerBandAGs. Only the group id, band type and band number select what is removed, so
// a band filled with just these three is enough; DestroyOrphanedScopes relies on that. Entries
// that are not there are passed over, which makes a second call harmless.
void EQActionGroupManager::DestroyPerBandAGs(const VirtualBand& band)
{
    static const char* const caller = "EQActionGroupManager::DestroyPerBandAGs";
    const QString& scopeId = band.groupId;
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::DestroyPerBandAGs: groupID=" + Utf8(scopeId) + "bandType=" + Utf8(band.bandType) +
                   "vbNumber=" + std::to_string(band.vbNumber) + "isAllocated=" + (band.isAllocated ? "1" : "0"));
    const EQBandKey bandKey{band.bandType, band.vbNumber};
    for (const BandActionGroupDefinition& row : BandActionGroupDefinitions) {
        if (band.bandType != QLatin1String(row.bandType))
            continue;
        // The path is rebuilt from the same row fields as at creation. If the two calls ever
        // differ, the deferred entry and the executor's group are missed.
        const QString agPath = EQBandPoolService::MakeBandAGPath(scopeId, band.bandType, band.vbNumber,
                                                                 QString::fromLatin1(row.parameterName),
                                                                 QString::fromLatin1(row.valueKind));
        // No longer ours first, so that only a group made (or made by another) is removed.
        perBandAGs.erase(agPath);
        if (executor->RemoveActionGroup(AGInfoKey(agPath)))
            TAVRIN_LOG(Debug, caller, "EQActionGroupManager::DestroyPerBandAGs: Destroyed AG:" + Utf8(agPath));
        // Looked up anew for each row, because the end of this loop body may have erased the scope
        // in the previous round.
        const auto scope = perBandAGsByScope.find(scopeId);
        if (scope == perBandAGsByScope.end())
            continue;
        const auto paths = scope->second.find(bandKey);
        // Empty lists and then empty scopes are pruned, so that a scope still in the index has at
        // least one band group left.
        if (paths != scope->second.end()) {
            std::erase(paths->second, agPath);
            if (paths->second.empty())
                scope->second.erase(paths);
        }
        if (scope->second.empty())
            perBandAGsByScope.erase(scope);
    }
    // From here on BandCircuits answers null for this band.
    const auto recorded = bandCircuits.find(scopeId);
    if (recorded != bandCircuits.end()) {
        recorded->second.erase(bandKey);
        if (recorded->second.empty())
            bandCircuits.erase(recorded);
    }
}

// Removes the groups of every scope that is not in the given set. An empty set therefore removes
// them all, which is how CleanupAll uses it.
void EQActionGroupManager::DestroyOrphanedScopes(const std::set<QString>& validScopes)
{
    static const char* const caller = "EQActionGroupManager::DestroyOrphanedScopes";
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::DestroyOrphanedScopes: checking for orphaned scopes");
    // Collected first, since the destroying calls erase from the two tables being searched. As a
    // set it also names a scope found in both tables only once.
    std::set<QString> orphaned;
    for (const auto& [scopeId, bands] : perBandAGsByScope)
        if (!validScopes.contains(scopeId))
            orphaned.insert(scopeId);
    for (const auto& [scopeId, info] : groupEnableAGs)
        if (!validScopes.contains(scopeId))
            orphaned.insert(scopeId);
    for (const QString& scopeId : orphaned) {
        TAVRIN_LOG(Debug, caller, "  Destroying all AGs for orphaned scope:" + Utf8(scopeId));
        const auto scope = perBandAGsByScope.find(scopeId);
        if (scope != perBandAGsByScope.end()) {
            // The keys are copied because DestroyPerBandAGs erases them from this map, and with
            // the last one the scope itself. The iterator must not be used once that loop has
            // begun.
            std::vector<EQBandKey> keys;
            for (const auto& [key, paths] : scope->second)
                keys.push_back(key);
            for (const EQBandKey& key : keys) {
                VirtualBand band;
                band.groupId = scopeId;
                band.bandType = key.bandType;
                band.vbNumber = key.vbNumber;
                DestroyPerBandAGs(band);
            }
        }
        if (groupEnableAGs.contains(scopeId))
            DestroyGroupEnableAG(scopeId);
    }
    if (!orphaned.empty())
        TAVRIN_LOG(Debug, caller,
                   "EQActionGroupManager::DestroyOrphanedScopes: destroyed" + std::to_string(orphaned.size()) +
                       "orphaned scopes");
}

// Empties the manager for a reload while the registrations of managed groups remain. The venue's
// recorded bindings are taken back first, then the scopes' own groups are destroyed, and last the
// cached EQ infos and device classes are dropped.
void EQActionGroupManager::CleanupAll()
{
    static const char* const caller = "EQActionGroupManager::CleanupAll";
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::CleanupAll: Cleaning up all EQ AGs and internal state");
    const QString venue = QLatin1String(VENUE_GUID);
    const auto managed = eqManagedAGs.find(venue);
    if (managed != eqManagedAGs.end()) {
        // Works on a copy of the records, so the loop does not depend on the stored set staying
        // unchanged while circuits are being removed.
        const std::set<EQBindingRecord> records = managed->second.bindings;
        for (const EQBindingRecord& record : records)
            RemoveCircuitFromEQManagedAG(venue, record.groupId, record.circuitId, record.physicalIndex,
                                         record.bandType);
    }
    DestroyOrphanedScopes({});
    ClearEQInfos();
    deviceClassCache.clear();
    // The registrations stay, without their bindings: the next rescan of those scopes binds anew.
    for (const auto& [scopeId, info] : eqManagedAGs)
        scopesToRescan.insert(scopeId);
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::CleanupAll: Cleanup complete");
}

// Gives one state for each band type, in the registry's order, even when none of the groups has a
// band of that type. Nothing in the manager is changed, so a rescan can compare the result with
// what it holds.
std::vector<EQBandTypeState> EQActionGroupManager::CollectBandStates(const QStringList& groupIds) const
{
    std::vector<EQBandTypeState> states;
    for (const QString& bandType : EQCircuitRegistry::GetBandTypes()) {
        EQBandTypeState state;
        state.bandType = bandType;
        for (const QString& groupId : groupIds) {
            for (const VirtualBand& band : allocationService->GetAllBands(groupId, bandType)) {
                // Bands with the same number in several groups become one entry. If group A has
                // band 2 with three assignments and group B has band 2 with two, the entry holds
                // five; its other fields are those of A, the group listed first.
                const auto [stored, inserted] = state.bands.try_emplace(band.vbNumber, band);
                if (!inserted)
                    stored->second.assignments.insert(stored->second.assignments.end(), band.assignments.begin(),
                                                      band.assignments.end());
                // Bands that are free or read-only still appear in the state above but call for no
                // bindings. Each record carries its own group id, so the merging of bands does not
                // mix up which group a binding belongs to.
                if (band.isAllocated && !band.isReadOnly)
                    for (const PBAssignment& assignment : band.assignments)
                        state.expectedBindings.insert(
                            EQBindingRecord{assignment.circuitId, groupId, assignment.physicalIndex, bandType});
            }
        }
        states.push_back(std::move(state));
    }
    return states;
}

// Registering a key again replaces its parameter formats. The scope is marked in either case, so
// its bindings are looked at in the next rescan.
void EQActionGroupManager::RegisterEQManagedAG(const QString& scopeId, const QString& agInfoKey,
                                               const std::map<QString, QString>& parameterFormats)
{
    eqManagedAGs[scopeId].ags[agInfoKey] = parameterFormats;
    scopesToRescan.insert(scopeId);
}

void EQActionGroupManager::UnregisterEQManagedAG(const QString& scopeId, const QString& agInfoKey)
{
    const auto scope = eqManagedAGs.find(scopeId);
    // An unknown scope is not marked for a rescan. A known scope is, even if the key was not
    // registered under it.
    if (scope == eqManagedAGs.end())
        return;
    scope->second.ags.erase(agInfoKey);
    // With its last group the scope's whole record goes, including the bindings noted in it.
    if (scope->second.ags.empty())
        eqManagedAGs.erase(scope);
    scopesToRescan.insert(scopeId);
}

// Hands over the marked scopes and leaves the set empty, so a second call right after the first
// returns nothing. The caller must act on the result, as the marks are not kept anywhere else.
std::set<QString> EQActionGroupManager::TakeScopesToRescan()
{
    return std::exchange(scopesToRescan, {});
}

// The pointer leads into the manager's own table. CreatePerBandAGs rewrites the map behind it and
// DestroyPerBandAGs removes it, so it should be used at once and not stored.
const std::map<QString, int32_t>* EQActionGroupManager::BandCircuits(const QString& scopeId,
                                                                     const EQBandKey& band) const
{
    const auto scope = bandCircuits.find(scopeId);
    if (scope == bandCircuits.end())
        return nullptr;
    const auto found = scope->second.find(band);
    return found == scope->second.end() ? nullptr : &found->second;
}

// Takes both an entry here and a group in the executor under its key. A path this manager did not
// note gives false, even if the executor has a group for it.
bool EQActionGroupManager::IsBound(const QString& agPath) const
{
    const auto found = perBandAGs.find(agPath);
    return found != perBandAGs.end() && executor->FindActionGroup(found->second.key);
}

// An unknown scope gives a null string and a warning, so callers should expect to have to test the
// result.
QString EQActionGroupManager::GetGroupEnableAGPath(const QString& scopeId) const
{
    const auto found = groupEnableAGs.find(scopeId);
    if (found == groupEnableAGs.end()) {
        TAVRIN_LOG(Warning, "EQActionGroupManager::GetGroupEnableAGPath",
                   "EQActionGroupManager::GetGroupEnableAGPath: No GroupEnable AG found for scopeID" + Utf8(scopeId));
        return QString();
    }
    return found->second.agPath;
}

// The level counts only when the info is first made; a later call with another level returns the
// existing object unchanged. The manager keeps ownership, and the pointer is valid until
// ClearEQInfos or the manager's end.
EQInfo* EQActionGroupManager::GetOrCreateEQInfo(const QString& groupId, GroupLevel level)
{
    // The lookup creates an empty slot for a new group, and the reference lets the same slot be
    // filled without a second search.
    std::unique_ptr<EQInfo>& info = eqInfos[groupId];
    if (!info) {
        TAVRIN_LOG(Debug, "EQActionGroupManager::GetOrCreateEQInfo",
                   "EQActionGroupManager::GetOrCreateEQInfo: Creating EQInfo for group" + Utf8(groupId) + "at level" +
                       Utf8(GroupLevelToString(level)));
        info = std::make_unique<EQInfo>(groupId, level, *this);
    }
    return info.get();
}

bool EQActionGroupManager::HasEQInfo(const QString& groupId) const
{
    return eqInfos.contains(groupId);
}

// Observers are detached from all infos before any of them is destroyed. Pointers obtained from
// GetOrCreateEQInfo dangle afterwards.
void EQActionGroupManager::ClearEQInfos()
{
    for (const auto& [groupId, info] : eqInfos)
        info->RemoveAllObservers();
    eqInfos.clear();
}

void EQActionGroupManager::RemoveObserverFromAllEQInfos(const std::string& connectionId)
{
    for (const auto& [groupId, info] : eqInfos)
        info->RemoveObserver(connectionId);
}

// Builds the manager behind its interface. The cast is needed because the constructor takes the
// concrete executor, which the interface alone does not provide.
std::unique_ptr<IEQActionGroupManager> MakeEQActionGroupManager(IActionGroupExecutor& executor)
{
    auto* actionGroups = dynamic_cast<ActionGroupExecutor*>(&executor);
    if (!actionGroups) {
        // The manager needs the executor's own reports (failures, binding dumps); the program has
        // one executor.
        TAVRIN_LOG(Warning, "MakeEQActionGroupManager",
                   "EQActionGroupManager: the given executor is not the action-group executor; using the program's");
        actionGroups = &ActionGroupExecutor::GetInstance();
    }
    return std::make_unique<EQActionGroupManager>(*actionGroups);
}
