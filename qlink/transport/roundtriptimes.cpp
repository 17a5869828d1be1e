#include "transport/roundtriptimes.h"

namespace Quenta {

void RoundTripTimes::RequestSent(SocketTime now)
{
    _lastRequest.store(Ticks(now));
    _lastReply.store(0);
}

void RoundTripTimes::ReplyReceived(SocketTime now)
{
    _lastReply.store(Ticks(now));
    const int64_t requested = _lastRequest.load();
    // Counted in whole milliseconds, as the link's figures always were.
    if (requested != 0 && requested <= Ticks(now))
        _figures.Add(0, (Ticks(now) - requested) / 10000 * 10000);
}

void RoundTripTimes::Clear()
{
    _lastRequest.store(0);
    _lastReply.store(0);
}

} // namespace Quenta
