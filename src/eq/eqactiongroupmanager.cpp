// The EQ action-group manager: its parts built over the executor, what takes more than one part
// (a scope's rescan, orphaned scopes, the clean-up before a reload), the band states a rescan
// compares, and the "EQ_STRUCTURE" publishers.
#include "eqactiongroupmanager.h"

#include "actiongroups/actiongroupexecutor.h"

#include "eqagdebugdump.h"
#include "eqbandallocationservice.h"
#include "eqcircuitregistry.h"
#include "eqinfo.h"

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

// Inside the initializer, executor(&executor) takes the address of the parameter, which hides the
// member of the same name. Both pointers are set only after every base is built, so nothing run
// from a base's constructor may reach code here that reads them, such as CollectBandStates.
EQActionGroupManager::EQActionGroupManager(ActionGroupExecutor& executor, EQBandAllocationService& bands)
    : EQBindingSupport(bands.Services()),
      EQScopeBindings(executor, bands, *this),
      EQPerBandAGs(executor, *this),
      executor(&executor),
      allocationService(&bands)
{
    TAVRIN_LOG(Debug, "EQActionGroupManager::EQActionGroupManager",
               "EQActionGroupManager: Initialized (EQInfo instances created on-demand)");
}

EQActionGroupManager::~EQActionGroupManager()
{
    TAVRIN_LOG(Debug, "EQActionGroupManager::~EQActionGroupManager", "EQActionGroupManager: Destroyed");
}

// The band states are collected once and handed to all three scans, so they compare against the
// same picture of the allocation. The scope id lets the collection leave unchanged bands uncopied;
// an empty id would bring full copies.
void EQActionGroupManager::ScanGroupForChanges(const QString& scopeId, const QStringList& groupIds, GroupLevel level)
{
    TAVRIN_LOG(Debug, "EQActionGroupManager::ScanGroupForChanges",
               "EQActionGroupManager::ScanGroupForChanges: scopeID=" + Utf8(scopeId) +
                   "level=" + Utf8(GroupLevelToString(level)) + "groups:" + std::to_string(groupIds.size()));
    const std::vector<EQBandTypeState> states = CollectBandStates(scopeId, groupIds);
    ScanPerBandAGs(scopeId, states);
    ScanGroupAGs(scopeId, groupIds, level, states);
    ScanEQManagedAGs(scopeId, groupIds, states);
}

// A scope may be tracked by per-band groups, by an enable group or by both, so both maps are
// searched. With per-band scopes A and B, enable scopes B and C, and only B valid, the orphans are
// A and C. The ids are copied into a set first, so the maps are not being walked while their
// entries are destroyed.
void EQActionGroupManager::DestroyOrphanedScopes(const std::set<QString>& validScopes)
{
    static const char* const caller = "EQActionGroupManager::DestroyOrphanedScopes";
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::DestroyOrphanedScopes: checking for orphaned scopes");
    std::set<QString> orphaned;
    for (const auto& [scopeId, bands] : PerBandAGsByScope())
        if (!validScopes.contains(scopeId))
            orphaned.insert(scopeId);
    for (const auto& [scopeId, info] : GroupEnableAGs())
        if (!validScopes.contains(scopeId))
            orphaned.insert(scopeId);
    // Returning here means that a call with nothing to destroy opens no unbinding batch.
    if (orphaned.empty())
        return;
    // The orphans' action groups leave their subscriptions together, device by device.
    struct Unbinding {
        ActionGroupExecutor& executor;
        explicit Unbinding(ActionGroupExecutor& executor) : executor(executor) { executor.BeginUnbinding(); }
        Unbinding(const Unbinding&) = delete;
        Unbinding& operator=(const Unbinding&) = delete;
        // Ending the batch in the destructor pairs it with its beginning on every way out, an
        // exception included. A copy would end it twice, hence the deleted copy operations. The
        // batch closes when the function returns, after the last log line.
        ~Unbinding() { executor.EndUnbinding(); }
    };
    const Unbinding unbinding(*executor);
    for (const QString& scopeId : orphaned) {
        TAVRIN_LOG(Debug, caller, "  Destroying all AGs for orphaned scope:" + Utf8(scopeId));
        DestroyPerBandAGsOfScope(scopeId);
        // An orphan found only among the per-band groups has no enable group to destroy.
        if (GroupEnableAGs().contains(scopeId))
            DestroyGroupEnableAG(scopeId);
    }
    TAVRIN_LOG(Debug, caller,
               "EQActionGroupManager::DestroyOrphanedScopes: destroyed" + std::to_string(orphaned.size()) +
                   "orphaned scopes");
}

void EQActionGroupManager::CleanupAll()
{
    static const char* const caller = "EQActionGroupManager::CleanupAll";
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::CleanupAll: Cleaning up all EQ AGs and internal state");
    UnbindVenueEQManagedAGs();
    // With no valid scope given, every tracked scope counts as orphaned.
    DestroyOrphanedScopes({});
    ClearEQInfos();
    ClearDeviceClasses();
    TAVRIN_LOG(Debug, caller, "EQActionGroupManager::CleanupAll: Cleanup complete");
}

// The empty scope id stands for no earlier rescan to compare with.
std::vector<EQBandTypeState> EQActionGroupManager::CollectBandStates(const QStringList& groupIds) const
{
    return CollectBandStates(QString(), groupIds);
}

std::vector<EQBandTypeState> EQActionGroupManager::CollectBandStates(const QString& scopeId,
                                                                     const QStringList& groupIds) const
{
    const AllocatedVirtualBandStore& allocated = allocationService->GetAllocatedBandStore();
    const AvailableVirtualBandStore& available = allocationService->GetAvailableBandStore();
    // A stored band of the scope's groups, read in place.
    struct Source {
        int32_t vbNumber = 0;
        uint64_t revision = 0;
        // Borrowed from the store: the allocation must not change between the visits and the merge
        // below.
        const VirtualBand* band = nullptr;
    };
    std::vector<EQBandTypeState> states;
    std::vector<Source> sources;
    std::vector<uint64_t> revisions;
    for (const QString& bandType : EQCircuitRegistry::GetBandTypes()) {
        EQBandTypeState state;
        state.bandType = bandType;
        // The stored bands in the order merged: a group's allocated bands come before its available
        // ones, as GetAllBands orders a number held by both, and the groups in their order.
        sources.clear();
        for (const QString& groupId : groupIds) {
            // Runs for every stored band, before any test for change, so the expected bindings are
            // complete even for bands that end up only named as unchanged. Unallocated and
            // read-only bands add no expected binding but are still merged. The band's address is
            // kept after the call returns.
            const auto take = [&](const VirtualBand& band, uint64_t revision) {
                if (band.isAllocated && !band.isReadOnly)
                    for (const PBAssignment& assignment : band.assignments)
                        state.expectedBindings.insert(
                            EQBindingRecord{assignment.circuitId, groupId, assignment.physicalIndex, bandType});
                sources.push_back({band.vbNumber, revision, &band});
            };
            allocated.VisitBandRevisions(groupId, bandType, take);
            available.VisitBandRevisions(groupId, bandType, take);
        }
        // Stability matters: the first source of a number becomes the base of the merged band, and
        // the revisions are listed in this order. Numbers 2 (first group), 1 (first group), 2
        // (second group) become 1, 2 (first group), 2 (second group).
        std::stable_sort(sources.begin(), sources.end(),
                         [](const Source& a, const Source& b) { return a.vbNumber < b.vbNumber; });
        // Only a band that changed since the scope's last rescan is copied, once, into the state: a
        // scope's bands hold an assignment per circuit, and an edit changes few of them.
        ScannedBands scanned = scopeId.isEmpty() ? ScannedBands() : ScannedOf(scopeId, bandType);
        // Each pass takes one run of equal band numbers. Numbers 1, 2, 2, 5 give the index ranges
        // 0 to 1, 1 to 3 and 3 to 4, ends excluded. The inner loop accepts at least the element at
        // i, so the walk moves on.
        for (std::size_t i = 0, next = 0; i < sources.size(); i = next) {
            const int32_t vbNumber = sources[i].vbNumber;
            std::size_t circuits = 0;
            revisions.clear();
            for (next = i; next < sources.size() && sources[next].vbNumber == vbNumber; ++next) {
                // One revision per stored band in the run, so a group's band joining or leaving
                // the run changes the list just as an edit does: 7, 9 becomes 7, 9, 4.
                revisions.push_back(sources[next].revision);
                circuits += sources[next].band->assignments.size();
            }
            if (scanned.AsIs(vbNumber, revisions)) {
                // Such a number gets no entry in the state's bands or revisions, so its absence
                // there does not mean that the band is gone.
                state.unchanged.push_back(vbNumber);
                continue;
            }
            // Every field but the assignments comes from the run's first source; later sources
            // only append theirs. Runs of 3 and 2 assignments reserve 5 places up front.
            VirtualBand merged = *sources[i].band;
            merged.assignments.reserve(circuits);
            for (std::size_t k = i + 1; k < next; ++k)
                merged.assignments.insert(merged.assignments.end(), sources[k].band->assignments.begin(),
                                          sources[k].band->assignments.end());
            // Runs come in rising number order, so the end is the right place for each insertion.
            // The revisions are copied, not moved, because the buffer serves the next run.
            state.bands.emplace_hint(state.bands.end(), vbNumber, std::move(merged));
            state.revisions.emplace_hint(state.revisions.end(), vbNumber, revisions);
        }
        states.push_back(std::move(state));
    }
    return states;
}

void EQActionGroupManager::RegisterEQManagedAG(const QString& scopeId, const QString& agInfoKey,
                                               const std::map<QString, QString>& parameterFormats)
{
    // The base's name must be spelled out: unqualified, the call would find this override and
    // recurse without end.
    EQScopeBindings::RegisterEQManagedAG(scopeId, agInfoKey, parameterFormats);
}

void EQActionGroupManager::UnregisterEQManagedAG(const QString& scopeId, const QString& agInfoKey)
{
    EQScopeBindings::UnregisterEQManagedAG(scopeId, agInfoKey);
}

void EQActionGroupManager::DebugPrintAllEQAGs(bool printBindings, int maxBandsPerGroup, int maxAGsPerBand) const
{
    // The three last arguments are this one object, seen through its different bases.
    EQAGDebugDump(*executor, *this, *this, *this).Print(printBindings, maxBandsPerGroup, maxAGsPerBand);
}

// The map owns the publisher. The returned pointer survives the creation of others but dangles
// after ClearEQInfos, which CleanupAll calls too.
EQInfo* EQActionGroupManager::GetOrCreateEQInfo(const QString& groupId, GroupLevel level)
{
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

// Observers are removed from each publisher before any publisher is destroyed.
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

std::unique_ptr<IEQActionGroupManager> MakeEQActionGroupManager(IActionGroupExecutor& executor,
                                                                EQBandAllocationService& bands,
                                                                ActionGroupExecutor& programExecutor)
{
    // The cast gives null when the interface is implemented by some other class; the manager then
    // works on the program's executor and the one passed in is not used.
    auto* actionGroups = dynamic_cast<ActionGroupExecutor*>(&executor);
    if (!actionGroups) {
        // The manager needs the executor's own reports (failures, binding dumps); the program has
        // one executor.
        TAVRIN_LOG(Warning, "MakeEQActionGroupManager",
                   "EQActionGroupManager: the given executor is not the action-group executor; using the program's");
        actionGroups = &programExecutor;
    }
    return std::make_unique<EQActionGroupManager>(*actionGroups, bands);
}

std::function<std::unique_ptr<IEQActionGroupManager>(IActionGroupExecutor&)>
EQActionGroupManagerMaker(EQBandAllocationService& bands, ActionGroupExecutor& programExecutor)
{
    // The closure holds references, not copies, and each call makes a separate manager that the
    // caller owns.
    return [&bands, &programExecutor](IActionGroupExecutor& executor) {
        return MakeEQActionGroupManager(executor, bands, programExecutor);
    };
}
