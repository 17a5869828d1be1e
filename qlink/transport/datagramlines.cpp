#include "transport/datagramlines.h"

#include <algorithm>

namespace Quenta {

std::vector<DatagramLines::Partial>::iterator DatagramLines::Find(const Sender& sender)
{
    return std::find_if(_partial.begin(), _partial.end(), [&](const Partial& p) { return p.sender == sender; });
}

std::size_t DatagramLines::Pending(const Sender& sender) const
{
    for (const Partial& p : _partial)
        if (p.sender == sender)
            return p.text.size();
    return 0;
}

DatagramLines::Result DatagramLines::TakeFirstLine(const Sender& sender, std::string_view bytes, std::string& line)
{
    const std::size_t newline = bytes.find('\n');
    if (newline == std::string_view::npos)
        return Hold(sender, bytes);
    auto it = Find(sender);
    if (it != _partial.end()) {
        line = std::move(it->text);
        _partial.erase(it);
    } else {
        line.clear();
    }
    line.append(bytes.data(), newline + 1);
    return Result::Line;
}

DatagramLines::Result DatagramLines::Hold(const Sender& sender, std::string_view bytes)
{
    auto it = Find(sender);
    if (it == _partial.end()) {
        if (_partial.size() >= kMaxSenders) {
            auto oldest = std::min_element(_partial.begin(), _partial.end(),
                                           [](const Partial& a, const Partial& b) { return a.used < b.used; });
            _partial.erase(oldest);
            ++_dropped;
        }
        _partial.push_back(Partial{sender, std::string(), 0});
        it = _partial.end() - 1;
    }
    if (it->text.size() + bytes.size() > kMaxPending) {
        _partial.erase(it);
        ++_dropped;
        return Result::Overflowed;
    }
    it->text.append(bytes.data(), bytes.size());
    it->used = ++_clock;
    return Result::Waiting;
}

} // namespace Quenta
