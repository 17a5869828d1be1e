#pragma once

#include "eqbindingrecords.h"
#include "venue/VenueLogic/AbstractLayer/abstractlayerservices.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class ActionGroupExecutor;
class EQBandAllocationService;
class EQBindingSupport;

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

// Rescans of one EQ scope's group-enable and EQ-managed action groups: both bind the physical
// bands of every allocated read-write band of the scope's groups, and nothing else. A base of the
// EQ action-group manager; the action groups live in the executor. Threads: the message-processing
// thread, one call at a time; no lock.
class EQScopeBindings {
public:
    EQScopeBindings(ActionGroupExecutor& executor, EQBandAllocationService& allocation, EQBindingSupport& support);

    void CreateGroupEnableAG(const QString& scopeId, GroupLevel level);
    void DestroyGroupEnableAG(const QString& scopeId);
    // "" (with a warning when there is no entry) when the scope has none.
    QString GetGroupEnableAGPath(const QString& scopeId) const;
    // Each marks the scope for a rescan.
    void RegisterEQManagedAG(const QString& scopeId, const QString& agInfoKey,
                             const std::map<QString, QString>& parameterFormats);
    void UnregisterEQManagedAG(const QString& scopeId, const QString& agInfoKey);

    void ScanGroupAGs(const QString& scopeId, const QStringList& groupIds, GroupLevel level,
                      const std::vector<EQBandTypeState>& states);
    void ScanEQManagedAGs(const QString& scopeId, const QStringList& groupIds,
                          const std::vector<EQBandTypeState>& states);
    // The circuit's read-write bands of the group, bound into the scope's action groups.
    void AddCircuitToGroupEnableAG(const QString& scopeId, const QString& groupId, const QString& circuitId);
    void AddCircuitToEQManagedAG(const QString& scopeId, const QString& groupId, const QString& circuitId);
    // An empty band type selects every record of the circuit.
    void RemoveCircuitFromGroupEnableAG(const QString& scopeId, const QString& groupId, const QString& circuitId,
                                        int32_t physicalIndex, const QString& bandType);
    void RemoveCircuitFromEQManagedAG(const QString& scopeId, const QString& groupId, const QString& circuitId,
                                      int32_t physicalIndex, const QString& bandType);
    // Before the venue is reloaded: the venue's EQ-managed bindings go; every registration stays,
    // marked for a rescan that binds anew.
    void UnbindVenueEQManagedAGs();

    const std::map<QString, GroupEnableAGInfo>& GroupEnableAGs() const { return groupEnableAGs; }
    const std::map<QString, EQManagedScopeInfo>& EQManagedAGs() const { return eqManagedAGs; }

private:
    enum class Edit { Bind, Unbind };
    enum class Kind { GroupEnable, EQManaged };
    // The one way a circuit's bands go into or out of a scope's group-enable or EQ-managed action
    // groups: a bind takes the circuit's read-write bands of the group, an unbind its selected
    // records (see RemoveCircuitFromGroupEnableAG).
    void EditCircuit(Edit edit, Kind kind, const QString& scopeId, const QString& groupId, const QString& circuitId,
                     int32_t physicalIndex, const QString& bandType);
    // A rescan's binds: EditCircuit's bind of each circuit (with the group it is bound through),
    // ascending, with one executor call per action group for them all; should that call be
    // refused, the circuits are bound one call each, as one by one. A band allocated on 500
    // speakers binds 500 circuits into each of the scope's action groups.
    void BindCircuits(Kind kind, const QString& scopeId, const std::map<QString, QString>& circuitGroups);

    ActionGroupExecutor& executor;
    EQBandAllocationService& allocation;
    EQBindingSupport& support;
    std::map<QString, GroupEnableAGInfo> groupEnableAGs;
    std::map<QString, EQManagedScopeInfo> eqManagedAGs;
};
