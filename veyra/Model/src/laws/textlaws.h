#pragma once

#include "laws/controllaw.h"

#include <cstdint>
#include <string>

namespace Veyra {

// A decimal identifier kept as text: normalised to its unsigned 32-bit number and kept
// within the caller's bounds (texts too). Owned by the ControlLawTable.
class NumericIdControlLaw : public ControlLaw<MString> {
public:
    NumericIdControlLaw() : ControlLaw<MString>(unitsNone, MString(), MString()) {}

    bool constrain(const MString& lo, const MString& hi, const MString& stepSize, bool useMinOut, bool useMaxOut,
                   MString& value, const StringFormat& format) const override;
    // Decimal digits only (blanks around them allowed), within 32 bits.
    bool acceptsText(const std::string& text) const override;
};

// A text kept within a length range: cut to the format's precision, padded with blanks to
// its width. Owned by the ControlLawTable.
class StringControlLaw : public ControlLaw<MString> {
public:
    // The width comes from a definition file: padding goes no further than this, whatever
    // width the file gives (device texts are a few dozen characters).
    static constexpr std::uint32_t MaxPaddedWidth = 4096;

    StringControlLaw() : ControlLaw<MString>(unitsNone, MString(), MString()) {}

    bool constrain(const MString& lo, const MString& hi, const MString& stepSize, bool useMinOut, bool useMaxOut,
                   MString& value, const StringFormat& format) const override;
};

} // namespace Veyra
