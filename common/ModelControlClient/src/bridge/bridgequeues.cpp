#include "bridge/bridgequeues.h"

#include <algorithm>
#include <utility>

namespace Veyra {

void BridgeQueues::Push(Kind kind, Message message)
{
    std::lock_guard<std::mutex> lock(mutex);
    of(kind).messages.push_back(std::move(message));
}

BridgeQueues::Message BridgeQueues::Pop(Kind kind)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto& messages = of(kind).messages;
    if (messages.empty())
        return {};
    Message message = std::move(messages.front());
    messages.pop_front();
    return message;
}

std::size_t BridgeQueues::Depth(Kind kind) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return of(kind).messages.size();
}

std::size_t BridgeQueues::NewHigh(Kind kind)
{
    std::lock_guard<std::mutex> lock(mutex);
    Queue& queue = of(kind);
    if (queue.messages.size() <= queue.high)
        return 0;
    queue.high = queue.messages.size();
    return queue.high;
}

std::size_t BridgeQueues::Drain(Kind kind, const Handler& handle)
{
    std::size_t handed = 0;
    for (const std::size_t limit = batchLimit.load(); handed < limit; ++handed) {
        const Message message = Pop(kind);
        if (!message)
            break;
        if (handle)
            handle(message);
    }
    return handed;
}

void BridgeQueues::SetBatchLimit(std::size_t limit)
{
    batchLimit = std::max<std::size_t>(limit, 1);
}

} // namespace Veyra
