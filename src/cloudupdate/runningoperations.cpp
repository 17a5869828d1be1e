#include "runningoperations.h"

#include <vector>

void RunningOperations::Put(const QString& id, Abort abort)
{
    operations[id] = std::make_shared<Abort>(std::move(abort));
}

void RunningOperations::AbortAll()
{
    // Over a copy: the callables take their own entries out of the map.
    std::vector<std::shared_ptr<Abort>> callables;
    callables.reserve(operations.size());
    for (const auto& [id, callable] : operations)
        callables.push_back(callable);
    for (const auto& callable : callables)
        (*callable)();
}
