#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>

// The cloud update's running operations (index requests, downloads, firmware applications), each
// under its request's id with the callable that aborts it. Owned by the cloud update's context.
// Threads: the control API's processing thread only.
class RunningOperations {
public:
    using Abort = std::function<void()>;

    bool Has(const QString& id) const { return operations.count(id) != 0; }
    void Put(const QString& id, Abort abort);
    void Remove(const QString& id) { operations.erase(id); }
    int Count() const { return static_cast<int>(operations.size()); }
    void Clear() { operations.clear(); }
    // Calls every abort callable once; each one may remove its own entry (or others) meanwhile.
    void AbortAll();

private:
    std::map<QString, std::shared_ptr<Abort>> operations;
};
