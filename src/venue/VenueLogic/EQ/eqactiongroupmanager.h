#pragma once

#include "action_groups/deferredactiongroups.h"

#include "VenueLogic/AbstractLayer/abstractlayerservices.h"
#include "VenueLogic/ActionGroups/actiongroupservices.h"
#include "VenueLogic/EQ/virtualbandstore.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class ActionGroupExecutor;
class EQBandAllocationService;
class EQInfo;
struct AGDefinition;
struct BandActionGroupDefinition;

// One band of one circuit bound into a scope's group-enable or EQ-managed action groups.
struct EQBindingRecord {
    QString circuitId;
    QString groupId; // the group owning the virtual band
    int32_t physicalIndex = 0;
    QString bandType;

    bool operator<(const EQBindingRecord& other) const
    {
        return std::tie(circuitId, groupId, physicalIndex, bandType) <
               std::tie(other.circuitId, other.groupId, other.physicalIndex, other.bandType);
    }
    bool operator==(const EQBindingRecord&) const = default;
};

struct EQBandKey {
    QString bandType;
    int32_t vbNumber = 0;

    bool operator==(const EQBandKey&) const = default;
    bool operator<(const EQBandKey& other) const
    {
        return std::tie(bandType, vbNumber) < std::tie(other.bandType, other.vbNumber);
    }
};

struct GroupEnableAGInfo {
    QString agPath;
    std::set<EQBindingRecord> bindings;
};

// Action groups the controller made for a scope, with the band-pool parameters (and their
// formats) each drives, and the bands bound into them.
struct EQManagedScopeInfo {
    std::map<QString, std::map<QString, QString>> ags;
    std::set<EQBindingRecord> bindings;
};

// A scope's bands of one type: every virtual band by VB# (circuits of all its groups merged) and
// the records its allocated read-write bands call for.
struct EQBandTypeState {
    QString bandType;
    std::map<int32_t, VirtualBand> bands;
    std::set<EQBindingRecord> expectedBindings;
};

// The action groups behind the EQ page: per scope a group-enable action group, per virtual band
// one action group per parameter and value kind, and the controller's EQ-managed action groups;
// rescans keep their bindings equal to the band allocation. A band's per-band action groups exist
// by name from the band's first rescan but are made, bound to the band's circuits, when first used
// (the executor asks): a scope of 500 speakers carries 370 of them, and a page drives the few it
// shows. Until then the band's circuits are recorded once, for all its action groups. Owned by the
// action-group controller; the action groups themselves live in the executor. Threads: the
// message-processing thread, one call at a time; no lock.
class EQActionGroupManager : public IEQActionGroupManager, public IDeferredActionGroups {
public:
    explicit EQActionGroupManager(ActionGroupExecutor& executor);
    ~EQActionGroupManager() override;
    EQActionGroupManager(const EQActionGroupManager&) = delete;
    EQActionGroupManager& operator=(const EQActionGroupManager&) = delete;

    // The action-group source id ":" path: the name of an action group in the executor.
    static QString AGInfoKey(const QString& agPath);

    // ---- creating and destroying action groups
    void CreateGroupEnableAG(const QString& scopeId, GroupLevel level);
    // The band's groupId is the scope id.
    void CreatePerBandAGs(const VirtualBand& band);
    void DestroyGroupEnableAG(const QString& scopeId);
    // Walks the table, so action groups of the band that were never tracked go too.
    void DestroyPerBandAGs(const VirtualBand& band);
    void DestroyOrphanedScopes(const std::set<QString>& validScopes);
    // Before the venue is reloaded: every group-enable and per-band action group goes, and the
    // venue's EQ-managed bindings; EQ-managed registrations stay.
    void CleanupAll();
    // PEQ, HPF, LPF: always three.
    std::vector<EQBandTypeState> CollectBandStates(const QStringList& groupIds) const;
    void RegisterEQManagedAG(const QString& scopeId, const QString& agInfoKey,
                             const std::map<QString, QString>& parameterFormats) override;
    void UnregisterEQManagedAG(const QString& scopeId, const QString& agInfoKey) override;
    // "" (with a warning when there is no entry) when the scope has none.
    QString GetGroupEnableAGPath(const QString& scopeId) const;

    // ---- the "EQ_STRUCTURE" publishers, one per subscribed group
    // The group's publisher whatever its level, else a new one at this level.
    EQInfo* GetOrCreateEQInfo(const QString& groupId, GroupLevel level);
    bool HasEQInfo(const QString& groupId) const;
    // Every publisher goes, with its observers.
    void ClearEQInfos();
    // The connection stops observing every publisher; the publishers stay.
    void RemoveObserverFromAllEQInfos(const std::string& connectionId);
    const std::map<QString, std::unique_ptr<EQInfo>>& EQInfos() const { return eqInfos; }

    // ---- rescans of one scope
    void ScanGroupForChanges(const QString& scopeId, const QStringList& groupIds, GroupLevel level);
    void ScanGroupAGs(const QString& scopeId, const QStringList& groupIds, GroupLevel level,
                      const std::vector<EQBandTypeState>& states);
    void ScanEQManagedAGs(const QString& scopeId, const QStringList& groupIds,
                          const std::vector<EQBandTypeState>& states);
    void AddCircuitToGroupEnableAG(const QString& scopeId, const QString& groupId, const QString& circuitId);
    // An empty band type selects every record of the circuit.
    void RemoveCircuitFromGroupEnableAG(const QString& scopeId, const QString& groupId, const QString& circuitId,
                                        int32_t physicalIndex, const QString& bandType);
    void AddCircuitToEQManagedAG(const QString& scopeId, const QString& groupId, const QString& circuitId);
    void RemoveCircuitFromEQManagedAG(const QString& scopeId, const QString& groupId, const QString& circuitId,
                                      int32_t physicalIndex, const QString& bandType);
    // Cached device classes of circuits that left the venue go; bindings are the rescans' affair.
    void CleanupDeletedCircuits();

    // ---- per-band membership
    void ScanPerBandAGs(const QString& scopeId, const std::vector<EQBandTypeState>& states);
    // Into the band's per-band action groups that are made already; the others bind the band's
    // recorded circuits when first used.
    void AddCircuitToPerBandAGs(const QString& scopeId, const VirtualBand& band, const PBAssignment& entry);
    void AddCircuitsToPerBandAG(const QString& scopeId, const VirtualBand& band, const QString& agPath,
                                const QString& poolParameter, const AGDefinition& definition,
                                const std::vector<PBAssignment>& entries);
    void RemoveCircuitFromPerBandAGs(const QString& scopeId, const VirtualBand& band, const QString& circuitId,
                                     int32_t physicalIndex);
    // The executor's calls for a per-band action group not made yet: it is made at its first use,
    // bound to the band's recorded circuits.
    bool ProvidesActionGroup(const QString& name) const override;
    void MakeDeferredActionGroup(const QString& name) override;
    int DeferredBindingCount(const QString& name) const override;

    // Scopes whose action groups a rescan must look at although their bands did not change: an
    // EQ-managed registration came or went, or a rescan left a binding undone. Emptied by the call.
    std::set<QString> TakeScopesToRescan();

    // Every tracked action group into the log, at Trace level; nothing when Trace is off. A limit
    // of 0 or less means none. Counts bindings made on first use without making them.
    void DebugPrintAllEQAGs(bool printBindings, int maxBandsPerGroup, int maxAGsPerBand) const;

    // What the manager holds, for inspection.
    const std::map<QString, GroupEnableAGInfo>& GroupEnableAGs() const { return groupEnableAGs; }
    const std::map<QString, EQManagedScopeInfo>& EQManagedAGs() const { return eqManagedAGs; }
    // The circuits (with their physical bands) a band's per-band action groups are made for.
    const std::map<QString, int32_t>* BandCircuits(const QString& scopeId, const EQBandKey& band) const;
    // Whether the per-band action group at the path is made (and bound) yet.
    bool IsBound(const QString& agPath) const;
    std::size_t PerBandAGCount() const { return perBandAGs.size(); }
    const std::map<QString, std::map<EQBandKey, std::vector<QString>>>& PerBandAGsByScope() const
    {
        return perBandAGsByScope;
    }
    const std::map<QString, QString>& DeviceClassCache() const { return deviceClassCache; }

private:
    // The band's device path of a band-pool parameter; empty when it cannot be built.
    static QString BandParameterPath(const QString& deviceClass, const QString& bandType, int32_t physicalIndex,
                                     const QString& poolParameter);
    // The device class of a speaker of the venue, cached for later removals; none when there is
    // no such speaker.
    std::optional<QString> CacheDeviceClass(const QString& circuitId);
    QString ScopeKind(const QString& scopeId) const;

    // A tracked per-band action group: its scope, band and table row, and whether it is bound.
    struct PerBandAG {
        QString path;
        QString key; // its name in the executor
        QString scopeId;
        EQBandKey band;
        const BandActionGroupDefinition* row = nullptr;
        QString poolParameter;
        const AGDefinition* definition = nullptr;
    };
    // The tracked per-band action group of the executor's name, or null.
    const PerBandAG* PerBandAGNamed(const QString& name) const;
    // The band's per-band action groups that are made, in table order.
    std::vector<const PerBandAG*> BoundAGsOf(const QString& scopeId, const EQBandKey& band) const;

    ActionGroupExecutor* executor;
    EQBandAllocationService* allocationService;
    std::map<QString, GroupEnableAGInfo> groupEnableAGs;
    std::map<QString, EQManagedScopeInfo> eqManagedAGs;
    // Per scope and band: the circuits its per-band action groups are made for.
    std::map<QString, std::map<EQBandKey, std::map<QString, int32_t>>> bandCircuits;
    std::unordered_map<QString, PerBandAG> perBandAGs; // by path
    std::map<QString, std::map<EQBandKey, std::vector<QString>>> perBandAGsByScope;
    std::set<QString> scopesToRescan;
    std::map<QString, QString> deviceClassCache;
    std::map<QString, std::unique_ptr<EQInfo>> eqInfos;
};

// The maker the action-group controller is installed with in the program: the manager over the
// executor it is given, which must be the program's action-group executor.
std::unique_ptr<IEQActionGroupManager> MakeEQActionGroupManager(IActionGroupExecutor& executor);
