#pragma once

#include <boost/asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quenta {

// Cuts received datagrams into protocol lines. A datagram without a newline is the start of a
// line that its sender's next datagram continues; text of one sender is never joined with
// another's. Owned by one socket and used only by its receive chain.
class DatagramLines {
public:
    using Sender = boost::asio::ip::udp::endpoint;

    // What one unfinished line may grow to, and how many senders may each hold one; past
    // either bound the oldest unfinished text is dropped, so a peer cannot grow us without end.
    static constexpr std::size_t kMaxPending = 64 * 1024;
    static constexpr std::size_t kMaxSenders = 32;

    enum class Result {
        Waiting,   // no line complete yet; the bytes wait for the sender's next datagram
        Line,      // a line is complete
        Overflowed // the sender's unfinished text grew past kMaxPending and was dropped
    };

    // One datagram carries at most one line: the sender's waiting text and the bytes up to and
    // including the first newline form it; bytes after that newline are dropped.
    Result TakeFirstLine(const Sender& sender, std::string_view bytes, std::string& line);

    // A frame's payload may carry several lines: each complete line goes to onLine(line) in
    // order; the bytes after the last newline wait for the sender's next payload.
    template <class OnLine>
    Result TakeAllLines(const Sender& sender, std::string_view bytes, OnLine&& onLine)
    {
        Result result = Result::Waiting;
        std::size_t newline;
        while ((newline = bytes.find('\n')) != std::string_view::npos) {
            std::string line;
            TakeFirstLine(sender, bytes.substr(0, newline + 1), line);
            onLine(line);
            result = Result::Line;
            bytes.remove_prefix(newline + 1);
        }
        if (!bytes.empty() && Hold(sender, bytes) == Result::Overflowed)
            return Result::Overflowed;
        return result;
    }

    // The unfinished text held for a sender (0 when none).
    std::size_t Pending(const Sender& sender) const;
    std::size_t Senders() const { return _partial.size(); }
    // Unfinished texts given up so far: overflowed, or pushed out by newer senders.
    uint64_t Dropped() const { return _dropped; }
    void Clear() { _partial.clear(); }

private:
    struct Partial {
        Sender sender;
        std::string text;
        uint64_t used = 0;
    };

    Result Hold(const Sender& sender, std::string_view bytes);
    std::vector<Partial>::iterator Find(const Sender& sender);

    std::vector<Partial> _partial;
    uint64_t _clock = 0;
    uint64_t _dropped = 0;
};

} // namespace Quenta
