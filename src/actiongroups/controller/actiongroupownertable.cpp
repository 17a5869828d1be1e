/*
 * Records which action groups each owner has and which device paths each circuit has bound in
 * them, and keeps the executor's bindings in step. BindCircuit fills both tables and binds at
 * once, or, while a batch is open, queues the bindings until the outermost batch closes. Removal
 * takes its paths from the cache instead of resolving them again, so it undoes what was recorded
 * even if the templates would now resolve otherwise. Pending groups keep pointers into the path
 * cache, which is why the removing methods first call ForgetPendingEntries.
 */
#include "actiongroupownertable.h"

#include "actiongroupscopenames.h"

#include "logging/FormatLogMessage.h"

#include <exception>
#include <iterator>
#include <optional>
#include <vector>

using ActionGroupScopeNames::Utf8;

namespace {

using Paths = std::unordered_map<QString, QStringList>; // a group's paths by circuit

void AppendBindings(std::vector<ParameterIdentifier>& bindings, const QString& circuitId, const QStringList& paths,
                    const QString& format)
{
    for (const QString& path : paths)
        bindings.emplace_back(circuitId, circuitId, path, format);
}

std::vector<ParameterIdentifier> Bindings(const QString& circuitId, const QStringList& paths, const QString& format)
{
    std::vector<ParameterIdentifier> bindings;
    bindings.reserve(static_cast<std::size_t>(paths.size()));
    AppendBindings(bindings, circuitId, paths, format);
    return bindings;
}

// The executor's unbinding scope, closed however the scope is left.
class Unbinding {
public:
    explicit Unbinding(IActionGroupExecutor& executor) : executor(executor) { executor.BeginUnbinding(); }
    // A copy would close the executor's scope a second time.
    Unbinding(const Unbinding&) = delete;
    Unbinding& operator=(const Unbinding&) = delete;
    ~Unbinding() { executor.EndUnbinding(); }

private:
    IActionGroupExecutor& executor;
};

// The executor's binding scope, the same way.
class Binding {
public:
    explicit Binding(IActionGroupExecutor& executor) : executor(executor) { executor.BeginBinding(); }
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;
    ~Binding() { executor.EndBinding(); }

private:
    IActionGroupExecutor& executor;
};

} // namespace

ActionGroupOwnerTable::ActionGroupOwnerTable(IActionGroupExecutor& executor) : executor(executor) {}

// During a batch only the executor call waits; both tables are updated right away. Binding a
// circuit again in the same action group replaces its cached paths, and an owner's existing record
// is kept as it is.
void ActionGroupOwnerTable::BindCircuit(const QString& ownerId, const OwnedActionGroup& group, const QString& circuitId,
                                        const QStringList& paths)
{
    for (const QString& parameterPath : paths)
        AGC_LOG(Trace,
                FormatLogMessage("AGC: Adding {}:{} to AG {}", Utf8(circuitId), Utf8(parameterPath), Utf8(group.name)));
    if (bindingBatches > 0) {
        // The index maps a name to its place in `pending`, which keeps the order of first use.
        // Binding groups A, B and A again yields places 0, 1 and 0, with two pending groups, the
        // first holding two circuits.
        const auto [slot, fresh] = pendingIndex.try_emplace(group.name, pending.size());
        if (fresh)
            pending.push_back(PendingGroup{group.name, group.format, {}, nullptr, QString(), false});
        PendingGroup& waiting = pending[slot->second];
        waiting.circuits.emplace_back(circuitId, paths);
        // The group's entries in the tables below are found by its name once in the batch, and
        // the owner's record made once: a user group's members bind its groups by the thousand.
        if (!waiting.paths)
            waiting.paths = &pathCache[group.name];
        (*waiting.paths)[circuitId] = paths;
        // Only the last owner is remembered, so a change of owner adds a record for the new one,
        // and returning to an earlier owner merely finds its record present.
        if (!waiting.recorded || waiting.owner != ownerId) {
            ownerTable[ownerId].try_emplace(group.name, group);
            waiting.owner = ownerId;
            waiting.recorded = true;
        }
        return;
    }
    // The executor goes first: if it throws, neither table has been changed.
    executor.AddToActionGroup(group.name, Bindings(circuitId, paths, group.format), QJsonArray());
    pathCache[group.name][circuitId] = paths;
    ownerTable[ownerId].try_emplace(group.name, group);
}

// Must run before entries of the path cache or the owner table are erased, or the next BindCircuit
// of an open batch would write through a dangling pointer or leave out the owner's record. The
// queued circuits themselves stay.
void ActionGroupOwnerTable::ForgetPendingEntries()
{
    for (PendingGroup& group : pending) {
        group.paths = nullptr;
        group.recorded = false;
    }
}

ActionGroupOwnerTable::BindingBatch::BindingBatch(ActionGroupOwnerTable& owners) : owners(owners)
{
    ++owners.bindingBatches;
}

ActionGroupOwnerTable::BindingBatch::~BindingBatch()
{
    // Batches nest by counting: with two open, closing the inner one leaves 1 and does nothing,
    // and closing the outer one reaches 0 and sends the queue.
    if (--owners.bindingBatches > 0)
        return;
    // An exception leaving a destructor would end the program, so a standard one is logged here.
    // Groups not yet reached are not offered again, as the queue has already been emptied.
    try {
        owners.EndBindingBatch();
    } catch (const std::exception& failure) {
        AGC_LOG(Error, std::string("AGC: Binding batch failed: ") + failure.what());
    }
}

void ActionGroupOwnerTable::EndBindingBatch()
{
    // The queue is taken out and its index cleared together, since the index holds places in it.
    // The count is already 0 here, so a BindCircuit made during the calls below binds directly.
    const std::vector<PendingGroup> groups = std::exchange(pending, {});
    pendingIndex.clear();
    // The bindings of all the groups are subscribed together, device by device.
    const Binding binding(executor);
    for (const PendingGroup& group : groups) {
        std::vector<ParameterIdentifier> all;
        all.reserve(group.circuits.size());
        for (const auto& [circuitId, paths] : group.circuits)
            AppendBindings(all, circuitId, paths, group.format);
        // One call carries the whole group, for instance three circuits with two paths each as six
        // bindings. Only a refusal leads to the separate calls.
        if (executor.AddToActionGroup(group.name, all, QJsonArray()))
            continue;
        // Refused whole: each circuit as it would have been offered alone.
        for (const auto& [circuitId, paths] : group.circuits)
            executor.AddToActionGroup(group.name, Bindings(circuitId, paths, group.format), QJsonArray());
    }
}

void ActionGroupOwnerTable::RemoveCircuitFromGroup(const QString& circuitId, const QString& ownerId, bool deleteIfEmpty)
{
    RemoveCircuitsFromGroup({circuitId}, ownerId, deleteIfEmpty);
}

// Takes the circuits out of each action group the owner has. An action group left without bindings
// loses its record, and is deleted from the executor only with deleteIfEmpty. EQ-managed ones are
// kept even at a count of 0, because their circuits are recorded without paths; DropOwner removes
// them.
void ActionGroupOwnerTable::RemoveCircuitsFromGroup(const std::set<QString>& circuitIds, const QString& ownerId,
                                                    bool deleteIfEmpty)
{
    ForgetPendingEntries();
    const auto owner = ownerTable.find(ownerId);
    if (owner == ownerTable.end())
        return;
    // The bindings of all the owner's action groups are unsubscribed together, device by device.
    const Unbinding unbinding(executor);
    auto& records = owner->second;
    for (auto record = records.begin(); record != records.end();) {
        const OwnedActionGroup& group = record->second;
        const auto cached = pathCache.find(group.name);
        // The circuits' entries first, so that the bindings' list is sized at once: a user group's
        // members leave its action groups together, by the thousand.
        std::vector<Paths::iterator> entries;
        std::size_t count = 0;
        for (const QString& circuitId : circuitIds) {
            const auto entry = cached == pathCache.end() ? std::optional<Paths::iterator>()
                                                         : std::optional(cached->second.find(circuitId));
            if (!entry || *entry == cached->second.end()) {
                AGC_LOG(Trace, FormatLogMessage("AGC: No cached paths found for circuit {} in AG {} (circuit may have "
                                                "been removed earlier)",
                                                Utf8(circuitId), Utf8(group.name)));
                continue;
            }
            AGC_LOG(Trace, FormatLogMessage("AGC: Removing {} cached path(s) for circuit {} from AG {}",
                                            (*entry)->second.size(), Utf8(circuitId), Utf8(group.name)));
            entries.push_back(*entry);
            count += static_cast<std::size_t>((*entry)->second.size());
        }
        std::vector<ParameterIdentifier> unbound;
        unbound.reserve(count);
        // Erasing one entry leaves the other collected iterators valid, and the set of ids holds
        // no duplicates, so none is erased twice. The bindings are copied out first because id and
        // paths live in the entry.
        for (const Paths::iterator& entry : entries) {
            AppendBindings(unbound, entry->first, entry->second, group.format);
            cached->second.erase(entry);
        }
        if (cached != pathCache.end() && cached->second.empty())
            pathCache.erase(cached);
        if (!unbound.empty())
            executor.RemoveFromActionGroup(group.name, unbound, QJsonArray());
        // Asked after the unbinding, so the count no longer includes these circuits; bindings of
        // other circuits keep the action group alive.
        if (executor.GetBindingCount(group.name) == 0 && !group.eqManaged) {
            if (deleteIfEmpty) {
                const QString name = group.name;
                executor.RemoveActionGroup(name);
                AGC_LOG(Debug, FormatLogMessage("AGC: Deleting AG {}", Utf8(name)));
                if (eqManager)
                    eqManager->UnregisterEQManagedAG(ownerId, name);
            }
            record = records.erase(record);
        } else {
            ++record;
        }
    }
    if (records.empty())
        ownerTable.erase(owner);
}

// Deletes the owner's action groups whatever is still bound to them, EQ-managed ones included.
// `message` is a format with one place for the name. The owner's entry goes last, since the loop's
// names live in it.
void ActionGroupOwnerTable::DropOwner(const QString& ownerId, const char* message)
{
    ForgetPendingEntries();
    const auto owner = ownerTable.find(ownerId);
    if (owner == ownerTable.end())
        return;
    // The bindings of all the owner's action groups are unsubscribed together, device by device.
    const Unbinding unbinding(executor);
    for (const auto& [name, record] : owner->second) {
        executor.RemoveActionGroup(name);
        AGC_LOG(Debug, FormatLogMessage(message, Utf8(name)));
        pathCache.erase(name);
        if (eqManager)
            eqManager->UnregisterEQManagedAG(ownerId, name);
    }
    ownerTable.erase(owner);
}

// Clears only the path cache; the executor's bindings and the owners' records stay. A later
// RemoveCircuitsFromGroup finds no paths for these circuits and unbinds nothing for them.
void ActionGroupOwnerTable::ForgetCircuitPaths(const std::set<QString>& circuitIds)
{
    ForgetPendingEntries();
    if (circuitIds.empty())
        return;
    for (auto group = pathCache.begin(); group != pathCache.end();) {
        // With 3 circuits in the group and 1000 to forget, the 3 are walked and looked up in the
        // set; with 1000 in the group and 2 to forget, two erasures do.
        Paths& paths = group->second;
        // Whichever is shorter is walked: a group's few circuits, or the circuits forgotten.
        if (paths.size() < circuitIds.size())
            std::erase_if(paths, [&circuitIds](const auto& entry) { return circuitIds.contains(entry.first); });
        else
            for (const QString& circuitId : circuitIds)
                paths.erase(circuitId);
        group = paths.empty() ? pathCache.erase(group) : std::next(group);
    }
}
