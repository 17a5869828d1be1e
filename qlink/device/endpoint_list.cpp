#include "device/endpoint_list.h"

#include <algorithm>

namespace Quenta {

void EndpointList::Add(const Endpoint& endpoint)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (std::find(endpoints_.begin(), endpoints_.end(), endpoint) != endpoints_.end())
        return;
    if (endpoints_.size() >= kMaxEndpoints)
        endpoints_.erase(endpoints_.begin());
    endpoints_.push_back(endpoint);
}

void EndpointList::ForEach(const std::function<void(const Endpoint&)>& visit) const
{
    if (!visit)
        return;
    std::lock_guard<std::mutex> lock(lock_);
    for (const Endpoint& endpoint : endpoints_) {
        const Endpoint copy = endpoint;
        visit(copy);
    }
}

uint64_t EndpointList::Count() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return endpoints_.size();
}

std::vector<Endpoint> EndpointList::Snapshot() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return endpoints_;
}

} // namespace Quenta
