#pragma once
// Cuts a received byte stream into newline-terminated lines and bounds the unfinished one.
// Owned by one socket and used only on that socket's strand.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quenta {

// Byte-stream to line framing: Append the bytes of each read, then take lines with NextLine
// until it returns false; bytes after the last newline wait for the next read. A long unfinished
// line is kept in pieces, so growing it never copies what it already holds; it is put together
// once, when its newline arrives.
class LineFramer {
public:
    // Largest legal line before a block size is negotiated: 256 MiB of block plus 64 KiB.
    static constexpr uint64_t kDefaultMaxLine = (256ull << 20) + (64ull << 10);
    static constexpr uint64_t kLineOverhead = 64ull << 10;
    // An unfinished line this long moves out of the read buffer into a piece of its own.
    static constexpr std::size_t kPieceSize = 1u << 20;

    explicit LineFramer(uint64_t maxLine = kDefaultMaxLine) : _maxLine(maxLine) {}

    void Append(const char* data, std::size_t size);
    void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }

    // Moves the next complete line (newline included) into `line`; false when none is complete.
    bool NextLine(std::string& line);

    // True when the unfinished line has grown past the largest legal line.
    bool Overflowed() const { return Pending() > _maxLine; }

    // Bytes held that belong to no complete line yet (after NextLine returned false).
    std::size_t Pending() const { return _piecesSize + _buffer.size() - _start; }

    void SetMaxLine(uint64_t maxLine) { _maxLine = maxLine; }
    uint64_t MaxLine() const { return _maxLine; }
    void Clear();
    // Keeps the complete lines already received and drops the bytes after the last of them:
    // where the stream changes hands (to TLS), an unfinished line cannot be continued.
    void DropUnfinished();

    // The line without the leading spaces and unprintable characters that peers sometimes send
    // before a command; empty when nothing else is left.
    static std::string_view TrimFront(std::string_view line);
    // How many such characters the line begins with.
    static std::size_t FrontLength(std::string_view line);

private:
    std::vector<std::string> _pieces; // the start of a long unfinished line, in order
    std::size_t _piecesSize = 0;
    std::string _buffer;
    std::size_t _start = 0; // first byte not yet handed out
    std::size_t _scan = 0;  // bytes before this offset hold no newline
    uint64_t _maxLine;
};

} // namespace Quenta
