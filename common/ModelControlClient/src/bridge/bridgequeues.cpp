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

void BridgeQueues::PushMeter(std::shared_ptr<MeterQueueMessage> message)
{
    if (!message)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // A message that is not one value per path is left for the pump to refuse, unmerged.
    if (message->paths.size() == message->values.size()) {
        const auto [found, added] = waitingMeters.try_emplace(meterKey(*message), message.get());
        MeterQueueMessage* waiting = found->second;
        if (!added && waiting->paths.size() == waiting->values.size()) {
            for (std::size_t i = 0; i < message->paths.size(); ++i) {
                const auto at = std::find(waiting->paths.begin(), waiting->paths.end(), message->paths[i]);
                if (at != waiting->paths.end()) {
                    waiting->values[static_cast<std::size_t>(at - waiting->paths.begin())] =
                        std::move(message->values[i]);
                } else {
                    waiting->paths.push_back(std::move(message->paths[i]));
                    waiting->values.push_back(std::move(message->values[i]));
                }
            }
            return;
        }
        found->second = message.get();
    }
    of(Kind::Meter).messages.push_back(std::move(message));
}

void BridgeQueues::forget(const Message& message)
{
    const auto* meter = dynamic_cast<const MeterQueueMessage*>(message.get());
    if (!meter)
        return;
    const auto found = waitingMeters.find(meterKey(*meter));
    if (found != waitingMeters.end() && found->second == meter)
        waitingMeters.erase(found);
}

BridgeQueues::Message BridgeQueues::Pop(Kind kind)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto& messages = of(kind).messages;
    if (messages.empty())
        return {};
    Message message = std::move(messages.front());
    messages.pop_front();
    if (kind == Kind::Meter)
        forget(message);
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
            if (kind == Kind::Meter)
                for (const Message& message : batch)
                    forget(message);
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
