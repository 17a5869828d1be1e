#pragma once

#include <functional>
#include <mutex>

namespace Veyra {

class veyraClientSubscriptionEngine;

// The bridge's link to the subscription engine of the first facade, with the recursive mutex the
// engine's callers serialise on (it is the engine's, not the link's). The bridge owns the link;
// the engine outlives its registration (its facade clears it before it goes).
// Threads: any thread. The link's own leaf lock guards the two pointers only; With runs its work
// under the engine's mutex, never under the link's lock.
class SubscriptionEngineLink {
public:
    // Later calls keep the first engine.
    void Set(veyraClientSubscriptionEngine* engine, std::recursive_mutex* engineMutex);
    // Forgets the engine when it is this one.
    void Clear(const veyraClientSubscriptionEngine* engine);
    veyraClientSubscriptionEngine* Get() const;
    // Runs the work on the engine under its mutex; false (nothing run) when there is none.
    bool With(const std::function<void(veyraClientSubscriptionEngine&)>& work) const;

private:
    mutable std::mutex mutex;
    veyraClientSubscriptionEngine* engine = nullptr;
    std::recursive_mutex* engineMutex = nullptr;
};

} // namespace Veyra
