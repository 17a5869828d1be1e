/*
 * Makes named timers on one I/O context and keeps a shared reference to each until it is removed,
 * so that StopAll can end them together. The lock is held only to read or change the list; timers
 * are started and stopped outside it.
 */
#include "bridge/bridgetimers.h"

#include "bridge/statenames.h"
#include "clientlog/clientlog.h"

#include <algorithm>
#include <cstdint>

namespace Veyra {

std::shared_ptr<XTimer> BridgeTimers::Create(const std::string& name)
{
    auto timer = std::make_shared<XTimer>(ioContext, name);
    {
        std::lock_guard<std::mutex> lock(mutex);
        timers.push_back(timer);
    }
    VCLIENT_INFO("Timer Created :" + AddressText(timer.get()) + ", Name:" + name);
    return timer;
}

void BridgeTimers::Start(const std::shared_ptr<XTimer>& timer, int periodMs, std::function<void()> callback)
{
    if (!timer || timer->IsRunning())
        return;
    // A negative period becomes 0 before the unsigned cast, where -5 would wrap to 4294967291.
    timer->Start(static_cast<std::uint32_t>(std::max(periodMs, 0)), std::move(callback));
    VCLIENT_INFO("Timer Started :" + AddressText(timer.get()) + "; Timeout= " + std::to_string(periodMs));
}

void BridgeTimers::Stop(const std::shared_ptr<XTimer>& timer)
{
    if (!timer || !timer->IsRunning())
        return;
    timer->Stop();
    VCLIENT_INFO("Timer Stopped :" + AddressText(timer.get()));
}

void BridgeTimers::Remove(const std::shared_ptr<XTimer>& timer)
{
    if (!timer)
        return;
    timer->Stop();
    VCLIENT_INFO("Timer Removed :" + AddressText(timer.get()));
    std::lock_guard<std::mutex> lock(mutex);
    timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
}

void BridgeTimers::StopAll()
{
    std::vector<std::shared_ptr<XTimer>> ended;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Swapping empties the list in one step under the lock. A timer created after this goes
        // into the new list and is not stopped here.
        ended.swap(timers);
    }
    for (const auto& timer : ended)
        if (timer)
            timer->Stop();
}

std::size_t BridgeTimers::Count() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return timers.size();
}

} // namespace Veyra
