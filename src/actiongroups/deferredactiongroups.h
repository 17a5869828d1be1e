#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstddef>

// The hash of tables keyed by action-group name or path, which structure edits fill and empty by
// the thousand. Not noexcept on purpose: libstdc++ then keeps each entry's hash in its node, so a
// search walking a bucket, an erase and a table growing do not hash again every name they pass.
struct ActionGroupNameHash {
    std::size_t operator()(const QString& name) const { return qHash(name); }
};

// Action groups that exist by name but are made, with their bindings, only when first used (see
// ActionGroupExecutor::AddDeferredGroups). Implemented by their owner; called by the executor on
// the message-processing thread.
class IDeferredActionGroups {
public:
    virtual ~IDeferredActionGroups() = default;
    // Whether the name stands for such a group.
    virtual bool ProvidesActionGroup(const QString& name) const = 0;
    // Makes the group now, through the executor, with its bindings.
    virtual void MakeDeferredActionGroup(const QString& name) = 0;
    // How many parameters it would bind.
    virtual int DeferredBindingCount(const QString& name) const = 0;
};
