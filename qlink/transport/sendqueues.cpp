#include "transport/sendqueues.h"

#include "messages/message_forward_info.h"
#include "transport/admissiongate.h"
#include "util/json_text.h"

#include <algorithm>

namespace Quenta {

namespace {

// The word and the parameter text up to its first bracket, as the body text would give it,
// without building that text (a copy of a long line).
std::string KeyOfHeader(const MessageForwardInfo& header)
{
    const std::string& params = header.GetParamsText();
    const std::size_t cut = params.find_first_of("{[");
    std::string key = header.IsReply() ? "@" + header.GetCommand() : header.GetCommand();
    if (cut != 0 && !params.empty()) {
        key += ' ';
        key.append(params, 0, cut);
    }
    return TrimSpaces(key);
}

} // namespace

std::string OutgoingLine::CommandKey(const std::string& line, MessageForwardInfo& header)
{
    if (!header.ReadHeader(line))
        return std::string();
    return KeyOfHeader(header);
}

std::shared_ptr<OutgoingLine> OutgoingLine::Make(std::string line, bool request, bool gated, bool encrypted,
                                                 MessageForwardInfo& header)
{
    auto entry = std::make_shared<OutgoingLine>();
    std::string key = header.ReadHeaderFields(line) ? KeyOfHeader(header) : std::string();
    const bool keyMatters = key == "block" || key == "@block" || key == "disco" || key == "poll" ||
                            (gated && AdmissionGate::AllowedBeforeAuthentication(key, encrypted));
    if (keyMatters)
        key = CommandKey(line, header);
    entry->key = std::move(key);
    entry->line = std::move(line);
    entry->request = request;
    return entry;
}

std::shared_ptr<OutgoingLine> OutgoingLineMaker::Make(std::string line, bool request, bool gated, bool encrypted,
                                                      MessageForwardInfo& header)
{
    if (held_ && request == request_ && gated == gated_ && encrypted == encrypted_ && line == line_) {
        auto entry = std::make_shared<OutgoingLine>();
        entry->key = key_;
        entry->line = std::move(line);
        entry->request = request;
        header = header_;
        return entry;
    }
    auto entry = OutgoingLine::Make(std::move(line), request, gated, encrypted, header);
    held_ = entry->line.size() <= kMaxKeptLine && entry->key != "block";
    if (held_) {
        line_ = entry->line;
        request_ = request;
        gated_ = gated;
        encrypted_ = encrypted;
        key_ = entry->key;
        header_ = header;
    }
    return entry;
}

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
