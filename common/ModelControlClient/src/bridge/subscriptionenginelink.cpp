/*
 * Holds one engine pointer and its mutex, which are set, cleared and read as a pair.
 */
#include "bridge/subscriptionenginelink.h"

namespace Veyra {

void SubscriptionEngineLink::Set(veyraClientSubscriptionEngine* given, std::recursive_mutex* givenMutex)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Passing a null engine registers nothing and leaves the place free for a later call.
    if (!engine) {
        engine = given;
        engineMutex = given ? givenMutex : nullptr;
    }
}

void SubscriptionEngineLink::Clear(const veyraClientSubscriptionEngine* given)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (given && engine == given) {
        engine = nullptr;
        engineMutex = nullptr;
    }
}

veyraClientSubscriptionEngine* SubscriptionEngineLink::Get() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return engine;
}

bool SubscriptionEngineLink::With(const std::function<void(veyraClientSubscriptionEngine&)>& work) const
{
    veyraClientSubscriptionEngine* target = nullptr;
    std::recursive_mutex* targetMutex = nullptr;
    {
        // Both pointers are copied first, so the link's lock is free again before the engine's
        // mutex is awaited; the work may then call the link itself.
        std::lock_guard<std::mutex> lock(mutex);
        target = engine;
        targetMutex = engineMutex;
    }
    if (!target)
        return false;
    std::unique_lock<std::recursive_mutex> guard;
    // Without a mutex the guard stays empty and the work runs unlocked.
    if (targetMutex)
        guard = std::unique_lock<std::recursive_mutex>(*targetMutex);
    work(*target);
    return true;
}

} // namespace Veyra
