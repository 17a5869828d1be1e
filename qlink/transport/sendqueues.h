#pragma once
// The lines one connection holds while a write runs or a request waits for its reply: gate words
// and goodbyes, requests (lock-step) and replies, with their byte counts and limits. Owned by its
// TcpSocket; any thread may call it (one plain lock, never held while calling out).

#include "messages/message_forward_info.h"
#include "qlink_export.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Quenta {

class MessageForwardInfo;

// One line on its way out: the text and its command key. The parsed header is kept only for a
// "block" line, whose sending is reported with it.
struct QLINK_API OutgoingLine {
    std::string line;
    std::string key;
    std::shared_ptr<MessageForwardInfo> header;
    bool request = false;
    bool goodbye = false; // written by SendGoodbye, which logs under codes of its own

    // What a queued line counts against its queue's byte limit.
    uint64_t Cost() const { return line.size() + sizeof(OutgoingLine); }

    // The line's command word ("@" before a reply's) with any words before its body; empty for a
    // line that is none of the protocol's.
    static std::string CommandKey(const std::string& line, MessageForwardInfo& header);
    // A line of our own on its way out, its header read into `header`. The body's JSON is read
    // only where the key decides more than a log line (block hand-offs, duplicate polls, the gate
    // words of a request before authentication: `gated`), so that a malformed body there still
    // gives the empty key it always gave.
    static std::shared_ptr<OutgoingLine> Make(std::string line, bool request, bool gated, bool encrypted,
                                              MessageForwardInfo& header);
};

// Make for one connection's lines, keeping what the last short line's header read gave: a poll
// goes out every period with the same text, and its header is then not read again. Not shared
// between threads (the connection's work runs one piece at a time).
class QLINK_API OutgoingLineMaker {
public:
    // Longer lines (data blocks among them) are not kept: the copy would cost more than the read.
    static constexpr std::size_t kMaxKeptLine = 512;

    std::shared_ptr<OutgoingLine> Make(std::string line, bool request, bool gated, bool encrypted,
                                       MessageForwardInfo& header);

private:
    bool held_ = false;
    std::string line_;
    bool request_ = false;
    bool gated_ = false;
    bool encrypted_ = false;
    std::string key_;
    MessageForwardInfo header_;
};

class QLINK_API SendQueues {
public:
    using Line = std::shared_ptr<OutgoingLine>;
    enum class Queue { Gate, Request, Reply };

    // Replies wait while a write is running; requests wait for the reply to the one before. A
    // peer that sends requests and does not read, or never replies, fills them. Gate words and
    // goodbyes count with the requests.
    static constexpr std::size_t kMaxQueuedRepliesUnauthenticated = 4096;
    static constexpr uint64_t kMaxQueuedReplyBytesUnauthenticated = 4ull << 20;
    static constexpr std::size_t kMaxQueuedReplies = 65536;
    static constexpr uint64_t kMaxQueuedReplyBytes = 64ull << 20;
    static constexpr std::size_t kMaxQueuedRequests = 65536;
    static constexpr uint64_t kMaxQueuedRequestBytes = 512ull << 20;

    // What a queue held when a line did not fit.
    struct Refusal {
        bool replies = false;
        std::size_t lines = 0;
        uint64_t bytes = 0;
    };

    // Appends within the queue's limits (the reply limits follow whether the link is trusted); a
    // line always fits into an empty queue, whatever its length. Past them nothing is queued.
    std::optional<Refusal> Push(Queue queue, Line line, bool trusted);
    // A goodbye goes after the replies already handed over and ahead of requests still held: the
    // replies move behind the gate words, then the goodbye.
    void PushGoodbye(Line goodbye);

    // The fronts; null when empty.
    Line PopGate();
    Line PopRequest();
    Line PopReply();
    // What goes next when a write ends: a gate word first; then, unless only gate words may go
    // now, a reply; then, unless a request waits for its reply, a request.
    Line Next(bool gateWordsOnly, bool lockStepActive);
    // The front of the gate words while a goodbye waits among them (what goes before it goes out
    // with it, in its order); else null.
    Line TakeTowardsGoodbye();

    bool GoodbyeQueued() const;
    bool RepliesQueued() const;
    std::size_t RequestCount() const;
    // True when this very line already waits among the requests.
    bool RequestQueued(const std::string& line) const;

    // The peer stopped sending: requests will not be answered; replies and goodbyes stay.
    void DropRequests();
    void Clear();

private:
    static Line PopFront(std::deque<Line>& queue, uint64_t& bytes);

    mutable std::mutex _lock;
    std::deque<Line> _gate; // gate words and goodbyes that met a write in progress
    std::deque<Line> _requests;
    std::deque<Line> _replies;
    uint64_t _requestBytes = 0; // requests and gate words held
    uint64_t _replyBytes = 0;
};

} // namespace Quenta
