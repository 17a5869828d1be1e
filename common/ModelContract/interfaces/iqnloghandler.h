#pragma once

#include <functional>
#include <memory>

namespace Veyra {
class LogStore;
struct StoredLogItem;
} // namespace Veyra

// What the control API server needs of the QNLOG topic's handler: the callback that publishes a
// stored log item, and the store it works on. The handler implements it and is handed to the
// server at start-up. The callback runs on the storing thread and must post its publish to the
// message-processing thread.
class IQNLogHandler {
public:
    virtual ~IQNLogHandler() = default;
    virtual std::function<void(const Veyra::StoredLogItem&)> GetLogItemCallback() = 0;
    virtual void SetLogStore(std::shared_ptr<Veyra::LogStore> store) = 0;
};
