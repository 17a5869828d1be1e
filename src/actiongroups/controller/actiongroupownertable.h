#pragma once

#include "actiongroupservices.h"

#include <QString>
#include <QStringList>

#include <set>
#include <unordered_map>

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
    // owner's first record of the group stays.
    void BindCircuit(const QString& ownerId, const OwnedActionGroup& group, const QString& circuitId,
                     const QStringList& paths);
    // Unbinds the circuit from every action group of the owner; one left without a binding is no
    // longer the owner's, and with deleteIfEmpty is deleted (EQ-managed ones are kept whole).
    void RemoveCircuitFromGroup(const QString& circuitId, const QString& ownerId, bool deleteIfEmpty);
    // The same for many circuits leaving the owner at once: each action group is unbound of all of
    // them in one call.
    void RemoveCircuitsFromGroup(const std::set<QString>& circuitIds, const QString& ownerId, bool deleteIfEmpty);
    // Deletes every action group of the owner; `message` is the log line's format, "{}" the name.
    void DropOwner(const QString& ownerId, const char* message);
    // The circuit's paths in every action group are forgotten (they were unbound already).
    void ForgetCircuitPaths(const QString& circuitId);
    bool HasOwner(const QString& ownerId) const { return ownerTable.contains(ownerId); }

    const std::unordered_map<QString, std::unordered_map<QString, OwnedActionGroup>>& Owners() const
    {
        return ownerTable;
    }
    const std::unordered_map<QString, std::unordered_map<QString, QStringList>>& PathCache() const { return pathCache; }

private:
    IActionGroupExecutor& executor;
    IEQActionGroupManager* eqManager = nullptr;
    std::unordered_map<QString, std::unordered_map<QString, OwnedActionGroup>> ownerTable;
    std::unordered_map<QString, std::unordered_map<QString, QStringList>> pathCache;
};
