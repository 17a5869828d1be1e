#pragma once
// Text building for code that runs inside a fault signal handler: a fixed buffer, no allocation,
// no locale, no stdio. What does not fit is dropped and marks the text as truncated.

#include <cstddef>
#include <cstdint>

namespace SignalSafe {

class Text {
public:
    Text(char* buffer, std::size_t capacity) : data(buffer), room(capacity) { Clear(); }

    void Clear();
    Text& Append(const char* text);
    Text& Append(const char* text, std::size_t length);
    Text& Append(char c);
    Text& Decimal(std::int64_t value);
    // Zero-padded to at least width digits.
    Text& Decimal(std::uint64_t value, int width);
    // Lower or upper case hexadecimal without prefix, padded to at least width with fill.
    Text& Hex(std::uint64_t value, int width = 0, char fill = '0', bool upper = false);

    const char* CString() const { return data; }
    std::size_t Size() const { return size; }
    bool Truncated() const { return truncated; }

private:
    char* data;
    std::size_t room;
    std::size_t size = 0;
    bool truncated = false;
};

// Writes all of text to fd with write(2), retrying on EINTR and short writes.
bool WriteAll(int fd, const char* text, std::size_t length);
inline bool WriteAll(int fd, const Text& text)
{
    return WriteAll(fd, text.CString(), text.Size());
}

std::size_t Length(const char* text);

} // namespace SignalSafe
