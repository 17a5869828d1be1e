#pragma once

#include <memory>

namespace Quenta {

class IStorage;

// How a storage reports changed values to the subscription service; implemented by that service,
// never owned by the storage. Called on the writer's thread, before the write returns.
class ISubscriptionService {
public:
    virtual ~ISubscriptionService() = default;

    // A changed parameter value, with the parameter's type text.
    virtual void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool flag,
                              std::weak_ptr<IStorage> source) = 0;
    // A changed descriptor attribute.
    virtual void ValueChanged(const char* path, const char* format, const char* value, bool flag,
                              std::weak_ptr<IStorage> source) = 0;
};

} // namespace Quenta
