/*
 * Queues messages per kind under one mutex and hands them out in arrival order, singly through Pop
 * or in batches through Drain. Publications and meters are merged on the way in: two maps hold raw
 * pointers to messages still owned by their queue, so a later push can fold its values into the
 * waiting one. Each path that takes such a message out of its queue must therefore drop the map
 * entry under the same lock. A response first adjusts the waiting publications, which keeps values
 * in order although responses are drained ahead of them.
 */
#include "bridge/bridgequeues.h"
#include "bridge/parametertrees.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace Veyra {

namespace {

// A format as the engine tells formats apart: any letter case, empty as the default.
std::string FormatKey(const std::string& format)
{
    std::string key = format.empty() ? std::string("string") : format;
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    // Both "String" and an empty format end up as "string".
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

} // namespace

void BridgeQueues::Push(Kind kind, Message message)
{
    if (!message)
        return;
    // Handed on before the lock is taken, since PushPublished locks the same non-recursive mutex.
    // A message of another type falls through and is queued without merging.
    if (kind == Kind::Published)
        if (auto published = std::dynamic_pointer_cast<PublishedQueueMessage>(message)) {
            PushPublished(std::move(published));
            return;
        }
    std::lock_guard<std::mutex> lock(mutex);
    // Must run before the append, so that publications moved over land ahead of this response.
    if (kind == Kind::Response)
        beforeResponse(*message);
    of(kind).messages.push_back(std::move(message));
}

void BridgeQueues::beforeResponse(const QueueMessage& message)
{
    if (waitingPublished.empty())
        return;
    if (message.type == ParamChangeMessageType) {
        // Came from the device after its waiting publication: the values it carries are newer.
        const auto& change = static_cast<const ParamChangeQueueMessage&>(message);
        const auto found = waitingPublished.find(change.guid);
        if (found == waitingPublished.end())
            return;
        PublishedValues& waiting = found->second->values;
        // The change lists full paths while a publication splits them into object path and value
        // name, so the two are joined before comparing. Path and format must both match: a change
        // of the "string" format leaves a waiting value of the same path in another format alone.
        ParameterTrees::ForEachPair(change.container,
                                    [&](const std::string& path, const Quenta::FormatValuePair& pair) {
                                        const std::string format = FormatKey(pair.format);
                                        for (PublishedValues::Object& object : waiting.objects)
                                            std::erase_if(object.values, [&](const PublishedValues::Value& value) {
                                                return FormatKey(value.format) == format &&
                                                       ParameterTrees::FullPath(object.path, value.name) == path;
                                            });
                                    });
        // The publication itself stays queued and indexed even when no object is left, so later
        // values of the device still merge into it.
        std::erase_if(waiting.objects, [](const PublishedValues::Object& object) { return object.values.empty(); });
        return;
    }
    // Any other event of a device keeps its place after what the devices pushed before it.
    auto& responses = of(Kind::Response).messages;
    auto& published = of(Kind::Published).messages;
    // Moves the whole queue, publications of other devices included, in their existing order.
    responses.insert(responses.end(), std::make_move_iterator(published.begin()),
                     std::make_move_iterator(published.end()));
    published.clear();
    // These messages now sit in the response queue. A stale entry would let later values merge
    // into them and overtake the response about to be queued.
    waitingPublished.clear();
}

void BridgeQueues::PushPublished(std::shared_ptr<PublishedQueueMessage> message)
{
    if (!message)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    // One lookup both finds a waiting publication and registers this one when there is none. The
    // stored pointer does not own the message; the queue entry added at the end does.
    const auto [found, added] = waitingPublished.try_emplace(message->guid, message.get());
    if (!added) {
        PublishedValues& waiting = found->second->values;
        for (PublishedValues::Object& object : message->values.objects) {
            const auto same =
                std::find_if(waiting.objects.begin(), waiting.objects.end(),
                             [&](const PublishedValues::Object& kept) { return kept.path == object.path; });
            if (same == waiting.objects.end()) {
                waiting.objects.push_back(std::move(object));
                continue;
            }
            for (PublishedValues::Value& value : object.values) {
                const std::string format = FormatKey(value.format);
                const auto at = std::find_if(same->values.begin(), same->values.end(), [&](const auto& kept) {
                    return kept.name == value.name && FormatKey(kept.format) == format;
                });
                // A known name and format keeps its position and takes the newer text; another
                // format of the same name is added as a separate value.
                if (at != same->values.end())
                    at->text = std::move(value.text);
                else
                    same->values.push_back(std::move(value));
            }
        }
        return;
    }
    of(Kind::Published).messages.push_back(std::move(message));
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
        // Merging relies on paths and values sharing an index. With paths a, b waiting and b, c
        // arriving, b is overwritten in place and c is appended to both vectors.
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
        // Reached for a new key, or when the waiting message cannot be merged into; the newer
        // message then becomes the merge target.
        found->second = message.get();
    }
    of(Kind::Meter).messages.push_back(std::move(message));
}

void BridgeQueues::forget(Kind kind, const Message& message)
{
    if (kind == Kind::Meter) {
        const auto* meter = dynamic_cast<const MeterQueueMessage*>(message.get());
        if (!meter)
            return;
        const auto found = waitingMeters.find(meterKey(*meter));
        // The pointer is compared as well as the key, because the entry may already name a newer
        // message of the same device, which must stay mergeable.
        if (found != waitingMeters.end() && found->second == meter)
            waitingMeters.erase(found);
    } else if (kind == Kind::Published) {
        const auto* published = dynamic_cast<const PublishedQueueMessage*>(message.get());
        if (!published)
            return;
        const auto found = waitingPublished.find(published->guid);
        if (found != waitingPublished.end() && found->second == published)
            waitingPublished.erase(found);
    }
}

BridgeQueues::Message BridgeQueues::Pop(Kind kind)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto& messages = of(kind).messages;
    if (messages.empty())
        return {};
    Message message = std::move(messages.front());
    messages.pop_front();
    forget(kind, message);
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
    // Depths of 5, 3 and 8 on successive calls give 5, 0 and 8.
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
    // The limit is read once per drain, so a change applies from the next call. With 10 messages
    // queued and handlers pushing 3 more, the batches are 10 and 3, and an empty one ends the
    // loop.
    for (const std::size_t limit = batchLimit.load(); handed < limit;) {
        batch.clear();
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto& messages = of(kind).messages;
            const std::size_t taken = std::min(limit - handed, messages.size());
            batch.assign(std::make_move_iterator(messages.begin()),
                         std::make_move_iterator(messages.begin() + static_cast<std::ptrdiff_t>(taken)));
            messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(taken));
            // Done under the lock that empties the queue, so no push can alter a message while its
            // handler reads it.
            for (const Message& message : batch)
                forget(kind, message);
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
            // Starts at next + 1: the message whose handler threw is dropped, not retried.
            // Inserting at the front keeps the rest ahead of anything pushed meanwhile.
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
    // A limit of 0 would make Drain return at once and leave the queues growing.
    batchLimit = std::max<std::size_t>(limit, 1);
}

} // namespace Veyra
