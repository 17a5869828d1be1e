#pragma once

#include "bridge/queuemessages.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Veyra {

// The bridge's hand-overs from the driver thread to the processing thread: the responses (device
// events, parameter changes, answers to sets), the publications (what devices push unasked: their
// meters above all) and the meters (poll results of paired devices). A drain hands over at most
// the batch limit per call, so that a flood from the devices cannot hold the pump; the rest waits
// for the next call, in order. The pump drains the responses before the publications: an answer
// never waits behind a wave of meters. What that reorders is kept sound per path: a publication
// still waiting loses the values a later parameter change of its device carries (that change is
// newer), and any other response first takes every waiting publication ahead of itself.
// Threads: Push, Pop, Depth and the limit from any thread. Drain and NewHigh from the thread
// that pumps (one drainer per queue at a time). Handlers run without the lock held: they may
// push again, and what they push counts toward the same drain's limit.
class BridgeQueues {
public:
    using Message = std::shared_ptr<QueueMessage>;
    using Handler = std::function<void(const Message&)>;
    enum class Kind { Response = 0, Meter = 1, Published = 2 };
    static constexpr std::size_t kDefaultBatchLimit = 4096;

    void Push(Kind kind, Message message);
    // Onto the meter queue; merged into the device's message when one still waits there: a meter
    // is a level, the newest value of each path is the one that counts, so the queue holds at
    // most one message per device however far the pump falls behind.
    void PushMeter(std::shared_ptr<MeterQueueMessage> message);
    // Onto the publications' queue; merged into the device's publication when one still waits
    // there (the newest text of each path and format, new paths added), so that however far the
    // pump falls behind the queue holds at most one publication per device.
    void PushPublished(std::shared_ptr<PublishedQueueMessage> message);
    // The oldest message, or null when the queue is empty.
    Message Pop(Kind kind);
    std::size_t Depth(Kind kind) const;
    // The depth when it is above every depth this call saw before, else 0: once per new high.
    std::size_t NewHigh(Kind kind);
    // Hands the oldest messages to `handle` one by one, at most the batch limit; the count handed.
    std::size_t Drain(Kind kind, const Handler& handle);

    // At least 1.
    void SetBatchLimit(std::size_t limit);
    std::size_t BatchLimit() const { return batchLimit.load(); }

private:
    struct Queue {
        std::deque<Message> messages;
        std::size_t high = 0;
    };
    // The message leaves its queue: nothing merges into it after this.
    void forget(Kind kind, const Message& message);
    static std::string meterKey(const MeterQueueMessage& message) { return message.target + '\n' + message.guid; }
    // A response is queued: the waiting publications make way for it (under the lock).
    void beforeResponse(const QueueMessage& message);

    Queue& of(Kind kind) { return queues[static_cast<int>(kind)]; }
    const Queue& of(Kind kind) const { return queues[static_cast<int>(kind)]; }

    mutable std::mutex mutex;
    Queue queues[3];
    // The meter messages still waiting, by device.
    std::unordered_map<std::string, MeterQueueMessage*> waitingMeters;
    // The publications still waiting, by device GUID.
    std::unordered_map<std::string, PublishedQueueMessage*> waitingPublished;
    std::atomic<std::size_t> batchLimit{kDefaultBatchLimit};
};

} // namespace Veyra
