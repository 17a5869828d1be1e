#include "values/stringformat.h"

#include "values/modelstream.h"

#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

namespace Veyra {

namespace {

// Reads decimal digits that must start at once; false (nothing stored) when there are none
// or the number does not fit in 32 bits.
bool readNumber(std::istream& in, std::uint32_t& target)
{
    std::uint64_t value = 0;
    bool any = false;
    for (;;) {
        const int next = in.peek();
        if (next == std::char_traits<char>::eof() || next < '0' || next > '9')
            break;
        in.get();
        value = value * 10 + static_cast<std::uint64_t>(next - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return false;
        any = true;
    }
    if (!any)
        return false;
    target = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace

void StringFormat::writeToStream(ModelStream& stream) const
{
    stream.writeUInt(precision);
    stream.writeUInt(flags);
    stream.writeUInt(width);
}

void StringFormat::readFromStream(ModelStream& stream)
{
    // Read all three first: a short record leaves the format unchanged.
    const std::uint32_t newPrecision = stream.readUInt();
    const std::uint32_t newFlags = stream.readUInt();
    const std::uint32_t newWidth = stream.readUInt();
    precision = newPrecision;
    flags = newFlags;
    width = newWidth;
}

void StringFormat::readText(std::istream& in)
{
    flags = 0;
    for (;;) {
        const int next = in.peek();
        if (next == std::char_traits<char>::eof())
            return;
        if (next == '.') {
            in.get();
            if (!readNumber(in, precision))
                return;
        } else if (next == 'f') {
            in.get();
            flags &= ~Exponent;
        } else if (next == 'e') {
            in.get();
            flags |= Exponent;
        } else if (next == 'a') {
            in.get();
            flags |= Hexadecimal;
        } else if (next >= '0' && next <= '9') {
            if (!readNumber(in, width))
                return;
        } else {
            char c = 0;
            if (!(in >> c))
                return;
            readFlag(c);
        }
    }
}

void StringFormat::writeText(std::ostream& out) const
{
    if (width != 0)
        out << width;
    out << '.' << precision;
    if (flags & Hexadecimal)
        out << 'a';
    else if (flags & Exponent)
        out << 'e';
    else
        out << 'f';
    writeFlags(out);
}

void StringFormat::readFlag(char flag)
{
    if (flag == 'Z')
        flags |= TrimZeros;
}

void StringFormat::writeFlags(std::ostream& out) const
{
    if (flags & TrimZeros)
        out << 'Z';
}

void StringFormat::readTextFrom(const std::string& text)
{
    std::istringstream in(text);
    readText(in);
}

std::string StringFormat::toText() const
{
    std::ostringstream out;
    writeText(out);
    return out.str();
}

} // namespace Veyra
