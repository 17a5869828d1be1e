#pragma once

#include "actiongroupservices.h"

#include <QString>
#include <QStringList>

#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

// Which action groups each group of the venue owns, and the device paths each circuit is bound by
// in each action group: what unbinds a circuit again and deletes the action groups a group leaves
// empty. Binds and unbinds through the executor and tells the EQ manager (once attached) of
// EQ-managed action groups that go. A base of the action-group controller. Threads: the
// controller's, no lock: construction at start-up, every later call inside a registry
// notification, one at a time.
class ActionGroupOwnerTable {
public:
    struct OwnedActionGroup {
        QString name;
        QString parameterCapability;
        QString format;
        bool eqManaged = false;
    };

    explicit ActionGroupOwnerTable(IActionGroupExecutor& executor);

    // Not owned; null until attached.
    void AttachEQManager(IEQActionGroupManager* manager) { eqManager = manager; }
    IEQActionGroupManager* EQManager() const { return eqManager; }

    // The circuit's paths go into the action group (already made), which the owner then owns; the
    // owner's first record of the group stays. Inside a binding batch the paths reach the executor
    // when the batch ends.
    void BindCircuit(const QString& ownerId, const OwnedActionGroup& group, const QString& circuitId,
                     const QStringList& paths);

    // While one lives, the circuits bound are gathered per action group, and each group gets all of
    // its circuits in one executor call when it ends: the members of a user group joining it bind
    // at the cost of one call per group, not one per member and group. A group that refuses the
    // whole list (past its size) is offered the circuits one by one, as without the batch. Batches
    // nest; the outermost hands over.
    class BindingBatch {
    public:
        explicit BindingBatch(ActionGroupOwnerTable& owners);
        BindingBatch(const BindingBatch&) = delete;
        BindingBatch& operator=(const BindingBatch&) = delete;
        ~BindingBatch();

    private:
        ActionGroupOwnerTable& owners;
    };
    // Unbinds the circuit from every action group of the owner; one left without a binding is no
    // longer the owner's, and with deleteIfEmpty is deleted (EQ-managed ones are kept whole).
    void RemoveCircuitFromGroup(const QString& circuitId, const QString& ownerId, bool deleteIfEmpty);
    // The same for many circuits leaving the owner at once: each action group is unbound of all of
    // them in one call.
    void RemoveCircuitsFromGroup(const std::set<QString>& circuitIds, const QString& ownerId, bool deleteIfEmpty);
    // Deletes every action group of the owner; `message` is the log line's format, "{}" the name.
    void DropOwner(const QString& ownerId, const char* message);
    // The circuits' paths in every action group are forgotten (they were unbound already), in
    // one pass over the action groups.
    void ForgetCircuitPaths(const std::set<QString>& circuitIds);
    bool HasOwner(const QString& ownerId) const { return ownerTable.contains(ownerId); }

    const std::unordered_map<QString, std::unordered_map<QString, OwnedActionGroup>>& Owners() const
    {
        return ownerTable;
    }
    const std::unordered_map<QString, std::unordered_map<QString, QStringList>>& PathCache() const { return pathCache; }

private:
    // One action group's circuits gathered in a binding batch, in the order they were bound.
    struct PendingGroup {
        QString name;
        QString format;
        std::vector<std::pair<QString, QStringList>> circuits;
        // Its paths by circuit in pathCache, and the owner whose record of it is made, while no
        // removal has touched those tables since (ForgetPendingEntries).
        std::unordered_map<QString, QStringList>* paths = nullptr;
        QString owner;
        bool recorded = false;
    };
    void EndBindingBatch();
    // Every removal calls this first: it may erase the entries a pending group points to.
    void ForgetPendingEntries();

    IActionGroupExecutor& executor;
    IEQActionGroupManager* eqManager = nullptr;
    int bindingBatches = 0;
    std::vector<PendingGroup> pending;
    std::unordered_map<QString, std::size_t> pendingIndex;
    std::unordered_map<QString, std::unordered_map<QString, OwnedActionGroup>> ownerTable;
    std::unordered_map<QString, std::unordered_map<QString, QStringList>> pathCache;
};
