#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Veyra {

class ModelStream;

// How a float or double is shown as text: width (carried, not used for values), precision
// and flags. A plain value; ControlLawStringFormat extends it with units.
class StringFormat {
public:
    static constexpr std::uint32_t TrimZeros = 0x1;   // 'Z': drop trailing zeros of the fixed form
    static constexpr std::uint32_t Exponent = 0x2;    // 'e'
    static constexpr std::uint32_t Hexadecimal = 0x4; // 'a', wins over 'e'

    // Width 0, precision 6, trailing zeros trimmed: text ".6fZ".
    constexpr StringFormat() = default;
    constexpr StringFormat(std::uint32_t precision, std::uint32_t flags, std::uint32_t width = 0)
        : width(width),
          precision(precision),
          flags(flags)
    {}
    constexpr StringFormat(const StringFormat&) = default;
    constexpr StringFormat& operator=(const StringFormat&) = default;
    constexpr virtual ~StringFormat() {}

    // precision, flags, width, each as u32.
    virtual void writeToStream(ModelStream& stream) const;
    virtual void readFromStream(ModelStream& stream);
    // The text syntax: [width] '.' precision ('a'|'e'|'f') flag letters.
    virtual void readText(std::istream& in);
    virtual void writeText(std::ostream& out) const;
    virtual void readFlag(char flag);
    virtual void writeFlags(std::ostream& out) const;

    // Convenience wrappers over readText/writeText.
    void readTextFrom(const std::string& text);
    std::string toText() const;

    constexpr bool operator==(const StringFormat& other) const
    {
        return width == other.width && precision == other.precision && flags == other.flags;
    }

    std::uint32_t width = 0;
    std::uint32_t precision = 6;
    std::uint32_t flags = TrimZeros;
};

} // namespace Veyra
