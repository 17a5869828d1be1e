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
        if (_buffer.size() - _start >= kPieceSize) {
            // A piece of exactly its own size; the read buffer keeps its room for the next read.
            _pieces.emplace_back(_buffer, _start);
            _piecesSize += _pieces.back().size();
            _buffer.clear();
            _start = _scan = 0;
        }
        return false;
    }
    if (_pieces.empty()) {
        line.assign(_buffer, _start, newline + 1 - _start);
    } else {
        line.clear();
        line.reserve(_piecesSize + newline + 1 - _start);
        for (std::string& piece : _pieces) {
            line += piece;
            std::string().swap(piece);
        }
        _pieces.clear();
        _piecesSize = 0;
        line.append(_buffer, _start, newline + 1 - _start);
    }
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
    _pieces.clear();
    _piecesSize = 0;
    _buffer.clear();
    _start = _scan = 0;
}

void LineFramer::DropUnfinished()
{
    // Pieces, when there are any, begin the first line the buffer completes.
    const std::size_t last = _buffer.rfind('\n');
    if (last == std::string::npos || last < _start) {
        Clear();
        return;
    }
    _buffer.resize(last + 1);
}

std::size_t LineFramer::FrontLength(std::string_view line)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Classic-locale printable is 0x20..0x7e; a blank counts as something to strip too.
        if (c > 0x20 && c < 0x7f)
            break;
        ++i;
    }
    return i;
}

std::string_view LineFramer::TrimFront(std::string_view line)
{
    return line.substr(FrontLength(line));
}

} // namespace Quenta
