#pragma once

#include <QString>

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
