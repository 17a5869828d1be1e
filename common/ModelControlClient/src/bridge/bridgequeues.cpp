#include "bridge/bridgequeues.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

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
    // Taken a batch at a time under one lock, not one message at a time: the driver thread pushes
    // thousands a second and would meet the lock held at every pop. What a handler pushes joins
    // the queue behind the batch and is taken by this drain's next batch, within the limit.
    std::size_t handed = 0;
    std::vector<Message> batch;
    for (const std::size_t limit = batchLimit.load(); handed < limit;) {
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto& messages = of(kind).messages;
            const std::size_t taken = std::min(limit - handed, messages.size());
            batch.assign(std::make_move_iterator(messages.begin()),
                         std::make_move_iterator(messages.begin() + static_cast<std::ptrdiff_t>(taken)));
            messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(taken));
        }
        if (batch.empty())
            break;
        std::size_t next = 0;
        try {
            for (; next < batch.size(); ++next) {
                ++handed;
                if (handle)
                    handle(batch[next]);
                batch[next].reset(); // freed as it is handled, as a popped message was
            }
        } catch (...) {
            // The messages after the one that threw wait at the front, as they did in the queue.
            std::lock_guard<std::mutex> lock(mutex);
            auto& messages = of(kind).messages;
            messages.insert(messages.begin(),
                            std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(next + 1)),
                            std::make_move_iterator(batch.end()));
            throw;
        }
    }
    return handed;
}

void BridgeQueues::SetBatchLimit(std::size_t limit)
{
    batchLimit = std::max<std::size_t>(limit, 1);
}

} // namespace Veyra
