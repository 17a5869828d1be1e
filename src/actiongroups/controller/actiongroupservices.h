#pragma once

#include "controlapi/parameteridentifier.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// What the action-group controller needs of its neighbours, as narrow interfaces: the executor
// that holds the named action groups, the group registry that records the venue's relations, the
// EQ manager that binds EQ band parameters itself, and the few reads of parameters and
// contribution-group slots. The process-wide services implement them; the tests use in-memory ones.

class IActionGroupExecutor {
public:
    virtual ~IActionGroupExecutor() = default;
    virtual bool AddActionGroup(const QString& name, const std::pair<QString, QString>& deviceRefAndGuid,
                                const QString& path, const QString& format, const QString& input, const QString& output,
                                const QString& attribute, bool checkUnequal, const QJsonObject& ruleOptions) = 0;
    virtual bool HasActionGroup(const QString& name) const = 0;
    virtual bool AddToActionGroup(const QString& name, const std::vector<ParameterIdentifier>& bindings,
                                  const QJsonArray& extra) = 0;
    virtual bool RemoveFromActionGroup(const QString& name, const std::vector<ParameterIdentifier>& bindings,
                                       const QJsonArray& extra) = 0;
    virtual int GetBindingCount(const QString& name) const = 0;
    virtual bool RemoveActionGroup(const QString& name) = 0;
    // Between the two (nested, each Begin matched by an End), bindings removed from action groups,
    // or with their groups, may leave their final unsubscribes to the outermost End, which makes
    // them together.
    virtual void BeginUnbinding() {}
    virtual void EndUnbinding() {}
    // The same for bindings added to action groups: their subscriptions may be made at the
    // outermost End.
    virtual void BeginBinding() {}
    virtual void EndBinding() {}
};

// Relation key, then entity id, then the related ids; a missing key or id reads as empty.
using RelationSnapshot = std::map<QString, std::map<QString, std::set<QString>>>;
using RelationCallback = std::function<void(const QString& fromName, const QString& fromId, const QString& toName,
                                            const std::set<QString>& added, const std::set<QString>& removed, bool flag,
                                            const std::optional<RelationSnapshot>& snapshot)>;

// One entity's net change of a relation type.
struct RelationChange {
    QString entityId;
    std::set<QString> added, removed;
};
// Every change of one relation type that a batch made, in the entities' order, in one call.
using RelationChangesCallback =
    std::function<void(const QString& fromName, const QString& toName, const std::vector<RelationChange>& changes,
                       const std::optional<RelationSnapshot>& snapshot)>;

class IGroupRegistry {
public:
    virtual ~IGroupRegistry() = default;
    virtual std::set<QString> GetRelated(const QString& fromName, const QString& id, const QString& toName) const = 0;
    virtual void Subscribe(const QString& fromName, const QString& toName, RelationCallback callback) = 0;
    // An observer of whole batches: a registry that notifies entity by entity hands it each change
    // alone, which is where this default leaves it.
    virtual void SubscribeChanges(const QString& fromName, const QString& toName, RelationChangesCallback callback)
    {
        Subscribe(fromName, toName,
                  [callback = std::move(callback)](const QString& from, const QString& id, const QString& to,
                                                   const std::set<QString>& added, const std::set<QString>& removed,
                                                   bool, const std::optional<RelationSnapshot>& snapshot) {
                      callback(from, to, {RelationChange{id, added, removed}}, snapshot);
                  });
    }
};

class IEQActionGroupManager {
public:
    virtual ~IEQActionGroupManager() = default;
    virtual void RegisterEQManagedAG(const QString& scopeId, const QString& agInfoKey,
                                     const std::map<QString, QString>& parameterFormats) = 0;
    virtual void UnregisterEQManagedAG(const QString& scopeId, const QString& agInfoKey) = 0;
};

// The controller's reads of parameters (device class, system-group type) and of contribution-group
// slots.
class IActionGroupValueReader {
public:
    virtual ~IActionGroupValueReader() = default;
    virtual QString GetStringValue(const QString& deviceId, const QString& path) = 0;
    virtual std::optional<int32_t> GetAsInteger(const QString& deviceId, const QString& path) = 0;
    virtual std::optional<int32_t> GetAssignedIndex(const QString& circuitId, const QString& groupId) = 0;
};
