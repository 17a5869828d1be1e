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
    if (requested != 0 && requested <= Ticks(now))
        Record(now);
}

void RoundTripTimes::Clear()
{
    _lastRequest.store(0);
    _lastReply.store(0);
}

void RoundTripTimes::Record(SocketTime now)
{
    const int64_t milliseconds = (Ticks(now) - _lastRequest.load()) / 10000;
    const double seconds = static_cast<double>(milliseconds) / 1000.0;
    std::lock_guard<std::mutex> lock(_lock);
    Figures& s = _figures;
    if (++s.count == 0) {
        s.total = s.minimum = s.maximum = s.average = 0;
        return;
    }
    const double total = s.total + seconds;
    if (total < s.total) {
        s = Figures{};
        return;
    }
    if (static_cast<double>(milliseconds) > s.maximum * 1000)
        s.maximum = seconds;
    if (s.minimum == 0 || static_cast<double>(milliseconds) < s.minimum * 1000)
        s.minimum = seconds;
    s.total = total;
    s.average = s.total / static_cast<double>(s.count);
}

std::chrono::duration<double> RoundTripTimes::Minimum() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::chrono::duration<double>(_figures.minimum);
}

std::chrono::duration<double> RoundTripTimes::Maximum() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::chrono::duration<double>(_figures.maximum);
}

std::chrono::duration<double> RoundTripTimes::Average() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return std::chrono::duration<double>(_figures.average);
}

uint64_t RoundTripTimes::Count() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _figures.count;
}

} // namespace Quenta
