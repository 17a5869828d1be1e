#pragma once
// The reply wait and the round-trip figures of one connection: when the request that waits was
// sent, when its reply came, and the minimum, maximum and average over the replies. Owned by its
// TcpSocket; any thread may call it (atomic times; the figures keep their own lock).

#include "qlink_export.h"
#include "transport/roundtripstats.h"
#include "transport/socketsink.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace Quenta {

class QLINK_API RoundTripTimes {
public:
    // A request went out and waits for its reply.
    void RequestSent(SocketTime now);
    // A reply came: its time, and a round trip when it answers a request sent before it.
    void ReplyReceived(SocketTime now);
    // The waiting request has its answer; the next reply answers nothing until one is sent.
    void RequestAnswered() { _lastRequest.store(0); }
    void Clear();

    // The epoch when none.
    SocketTime LastRequest() const { return FromTicks(_lastRequest.load()); }
    SocketTime LastReply() const { return FromTicks(_lastReply.load()); }

    std::chrono::duration<double> Minimum() const { return std::chrono::duration<double>(_figures.Min()); }
    std::chrono::duration<double> Maximum() const { return std::chrono::duration<double>(_figures.Max()); }
    std::chrono::duration<double> Average() const { return std::chrono::duration<double>(_figures.Average()); }
    uint64_t Count() const { return _figures.Count(); }

    static int64_t Ticks(SocketTime t) { return t.time_since_epoch().count(); }
    static SocketTime FromTicks(int64_t ticks) { return SocketTime(SocketTime::duration(ticks)); }

private:
    std::atomic<int64_t> _lastRequest{0}; // 100 ns ticks since 1970, 0 = none
    std::atomic<int64_t> _lastReply{0};
    RoundTripStats _figures;
};

} // namespace Quenta
