#pragma once

#include "laws/unitsformatter.h"
#include "values/stringformat.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace Veyra {

class ModelStream;

// A text format with units: StringFormat plus the scale to show numbers in and an optional
// unit text. A plain value owned by a law, a definition or a caller; one thread at a time.
class ControlLawStringFormat : public StringFormat {
public:
    static constexpr std::uint32_t UseDefinitionFormat = 0x8000;
    static constexpr std::uint32_t UseLawFormat = 0x10000; // 'D'
    static constexpr std::uint32_t AppendUnits = 0x20000;  // 'U'
    static constexpr std::uint32_t NoValueLabels = 0x40000;
    static constexpr std::uint32_t UseUnitText = 0x80000;

    // The law default: precision 6, trailing zeros trimmed, units appended, Auto (".6fZU[A]").
    ControlLawStringFormat() : StringFormat(6, TrimZeros | AppendUnits, 0) {}
    ControlLawStringFormat(std::int32_t precision, std::uint32_t flags, std::int32_t scaleMode, std::int32_t width)
        : StringFormat(static_cast<std::uint32_t>(precision), flags, static_cast<std::uint32_t>(width)),
          scaleMode(scaleMode)
    {}
    ControlLawStringFormat(const ControlLawStringFormat&) = default;
    ControlLawStringFormat& operator=(const ControlLawStringFormat&) = default;
    ~ControlLawStringFormat() override = default;

    // precision, flags, width (u32 each), scale mode (u8), unit text (string).
    void writeToStream(ModelStream& stream) const override;
    // All fields are read before any is stored: a short record changes nothing.
    void readFromStream(ModelStream& stream) override;
    void readText(std::istream& in) override;
    // 'Z', 'U', 'D', and "[x]" with the scale letters M K N m u A.
    void readFlag(char flag) override;
    void writeFlags(std::ostream& out) const override;
    // Width, precision, flags and scale mode; the unit text is not carried.
    virtual std::unique_ptr<ControlLawStringFormat> clone() const;

    // Copies width, precision, flags and scale mode; the unit text stays as it was.
    void assignFormat(const ControlLawStringFormat& other);
    void setScaleMode(std::int32_t scale) { scaleMode = scale; }
    void fromString(const std::string& text) { readTextFrom(text); }

    bool operator==(const ControlLawStringFormat& other) const
    {
        return StringFormat::operator==(other) && scaleMode == other.scaleMode && unitText == other.unitText;
    }

    std::int32_t scaleMode = Auto;
    std::string unitText;

private:
    // The stream readText is working on, so that '[' can read on to its ']'.
    std::istream* reading = nullptr;
};

} // namespace Veyra
