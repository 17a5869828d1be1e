/*
 * Appends text and numbers to a caller's buffer and writes the result out through a file
 * descriptor. Characters and digits all go through the bounded copy in Append(text, length), which
 * keeps the buffer terminated, so the number formatters need no bounds checks on it. The calls
 * return the object for chaining, and the truncated mark stays until Clear.
 */
#include "Platform/signal_safe_text.h"

#include <cerrno>
#include <unistd.h>

namespace SignalSafe {

void Text::Clear()
{
    size = 0;
    truncated = false;
    if (room > 0)
        data[0] = '\0';
}

Text& Text::Append(const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        // One byte is kept for the terminator: a room of 4 takes 3 characters. A room of 0 takes
        // none.
        if (size + 1 >= room) {
            truncated = true;
            break;
        }
        data[size++] = text[i];
    }
    if (room > 0)
        data[size] = '\0';
    return *this;
}

Text& Text::Append(const char* text)
{
    return text ? Append(text, Length(text)) : *this;
}

Text& Text::Append(char c)
{
    return Append(&c, 1);
}

Text& Text::Decimal(std::int64_t value)
{
    if (value < 0) {
        Append('-');
        // Negated as unsigned: the lowest value has no positive twin.
        return Decimal(~static_cast<std::uint64_t>(value) + 1, 1);
    }
    return Decimal(static_cast<std::uint64_t>(value), 1);
}

Text& Text::Decimal(std::uint64_t value, int width)
{
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are written backwards: 507 is stored as 7, 0, 5, and width
    // 5 gives 00507. Zero still yields one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 24);
    for (int pad = count; pad < width; ++pad)
        Append('0');
    while (count > 0)
        Append(digits[--count]);
    return *this;
}

Text& Text::Hex(std::uint64_t value, int width, char fill, bool upper)
{
    const char* symbols = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Sixteen digits hold any 64-bit value.
    char digits[16];
    int count = 0;
    do {
        digits[count++] = symbols[value & 0xF];
        value >>= 4;
    } while (value != 0 && count < 16);
    for (int pad = count; pad < width; ++pad)
        Append(fill);
    while (count > 0)
        Append(digits[--count]);
    return *this;
}

bool WriteAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

std::size_t Length(const char* text)
{
    std::size_t length = 0;
    while (text[length] != '\0')
        ++length;
    return length;
}

} // namespace SignalSafe
