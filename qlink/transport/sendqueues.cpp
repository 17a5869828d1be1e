#include "transport/sendqueues.h"

#include <algorithm>

namespace Quenta {

SendQueues::Line SendQueues::PopFront(std::deque<Line>& queue, uint64_t& bytes)
{
    if (queue.empty())
        return nullptr;
    auto line = std::move(queue.front());
    queue.pop_front();
    bytes -= std::min(bytes, line->Cost());
    return line;
}

std::optional<SendQueues::Refusal> SendQueues::Push(Queue queue, Line line, bool trusted)
{
    std::lock_guard<std::mutex> lock(_lock);
    const bool replies = queue == Queue::Reply;
    std::size_t lines;
    uint64_t bytes;
    std::size_t maxLines;
    uint64_t maxBytes;
    if (replies) {
        lines = _replies.size();
        bytes = _replyBytes;
        maxLines = trusted ? kMaxQueuedReplies : kMaxQueuedRepliesUnauthenticated;
        maxBytes = trusted ? kMaxQueuedReplyBytes : kMaxQueuedReplyBytesUnauthenticated;
    } else {
        lines = _requests.size() + _gate.size();
        bytes = _requestBytes;
        maxLines = kMaxQueuedRequests;
        maxBytes = kMaxQueuedRequestBytes;
    }
    if (lines >= maxLines || (lines != 0 && bytes + line->Cost() > maxBytes))
        return Refusal{replies, lines, bytes};
    (replies ? _replyBytes : _requestBytes) += line->Cost();
    (queue == Queue::Gate ? _gate : replies ? _replies : _requests).push_back(std::move(line));
    return std::nullopt;
}

void SendQueues::PushGoodbye(Line goodbye)
{
    std::lock_guard<std::mutex> lock(_lock);
    for (auto& reply : _replies) {
        _replyBytes -= std::min(_replyBytes, reply->Cost());
        _requestBytes += reply->Cost();
        _gate.push_back(std::move(reply));
    }
    _replies.clear();
    _requestBytes += goodbye->Cost();
    _gate.push_back(std::move(goodbye));
}

SendQueues::Line SendQueues::PopGate()
{
    std::lock_guard<std::mutex> lock(_lock);
    return PopFront(_gate, _requestBytes);
}

SendQueues::Line SendQueues::PopRequest()
{
    std::lock_guard<std::mutex> lock(_lock);
    return PopFront(_requests, _requestBytes);
}

SendQueues::Line SendQueues::PopReply()
{
    std::lock_guard<std::mutex> lock(_lock);
    return PopFront(_replies, _replyBytes);
}

SendQueues::Line SendQueues::Next(bool gateWordsOnly, bool lockStepActive)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (!_gate.empty())
        return PopFront(_gate, _requestBytes);
    if (gateWordsOnly)
        return nullptr;
    if (!_replies.empty())
        return PopFront(_replies, _replyBytes);
    if (!lockStepActive)
        return PopFront(_requests, _requestBytes);
    return nullptr;
}

SendQueues::Line SendQueues::TakeTowardsGoodbye()
{
    std::lock_guard<std::mutex> lock(_lock);
    const bool goodbye = std::any_of(_gate.begin(), _gate.end(), [](const Line& queued) { return queued->goodbye; });
    return goodbye ? PopFront(_gate, _requestBytes) : nullptr;
}

bool SendQueues::GoodbyeQueued() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::any_of(_gate.begin(), _gate.end(), [](const Line& queued) { return queued->goodbye; });
}

bool SendQueues::RepliesQueued() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return !_replies.empty();
}

std::size_t SendQueues::RequestCount() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _requests.size();
}

bool SendQueues::RequestQueued(const std::string& line) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::any_of(_requests.begin(), _requests.end(), [&](const Line& queued) { return queued->line == line; });
}

void SendQueues::DropRequests()
{
    std::lock_guard<std::mutex> lock(_lock);
    _requests.clear();
    std::deque<Line> kept;
    _requestBytes = 0;
    for (auto& gate : _gate) {
        if (gate->goodbye || !gate->request) {
            _requestBytes += gate->Cost();
            kept.push_back(std::move(gate));
        }
    }
    _gate.swap(kept);
}

void SendQueues::Clear()
{
    std::lock_guard<std::mutex> lock(_lock);
    _requests.clear();
    _gate.clear();
    _replies.clear();
    _requestBytes = _replyBytes = 0;
}

} // namespace Quenta
