/*
 * Keeps the subscriptions asked of each device and turns them back into requests that can be sent
 * again. Each method holds the one mutex throughout, and Of returns a copy, so callers can use the
 * list without a lock.
 */
#include "bridge/rememberedsubscriptions.h"

namespace Veyra {

void RememberedSubscriptions::Remember(const std::string& guid, const std::string& path, const std::string& formatName)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto& remembered = byDevice[guid];
    // At the limit, a known path can still change its format because that adds no entry.
    if (remembered.size() < kMaxPerDevice || remembered.count(path))
        remembered[path] = formatName;
}

ParameterRequests RememberedSubscriptions::Of(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(mutex);
    ParameterRequests requests;
    const auto found = byDevice.find(guid);
    if (found == byDevice.end())
        return requests;
    requests.reserve(found->second.size());
    for (const auto& [path, format] : found->second)
        requests.push_back({format, std::string(), path});
    return requests;
}

std::size_t RememberedSubscriptions::CountOf(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = byDevice.find(guid);
    return found == byDevice.end() ? 0 : found->second.size();
}

} // namespace Veyra
