#include "transport/lineframer.h"

namespace Quenta {

void LineFramer::Append(const char* data, std::size_t size)
{
    if (size == 0)
        return;
    // Drop consumed bytes before growing, so the buffer holds at most one unfinished line
    // plus the current read.
    if (_start > 0 && (_start == _buffer.size() || _start >= _buffer.size() / 2)) {
        _buffer.erase(0, _start);
        _scan -= _start;
        _start = 0;
    }
    _buffer.append(data, size);
}

bool LineFramer::NextLine(std::string& line)
{
    if (_scan < _start)
        _scan = _start;
    const std::size_t newline = _buffer.find('\n', _scan);
    if (newline == std::string::npos) {
        _scan = _buffer.size();
        return false;
    }
    line.assign(_buffer, _start, newline + 1 - _start);
    _start = newline + 1;
    _scan = _start;
    if (_start == _buffer.size()) {
        _buffer.clear();
        _start = _scan = 0;
    }
    return true;
}

void LineFramer::Clear()
{
    _buffer.clear();
    _start = _scan = 0;
}

std::string_view LineFramer::TrimFront(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Classic-locale printable is 0x20..0x7e; a blank counts as something to strip too.
        if (c > 0x20 && c < 0x7f)
            break;
        ++i;
    }
    return line.substr(i);
}

} // namespace Quenta
