#pragma once

#include "laws/controllaw.h"

#include <cstdint>
#include <string>

namespace Veyra {

// A duration in minutes, seconds or milliseconds, shown as "1 h 2 m 5.25 s" and read back
// from such texts. Owned by the ControlLawTable; read-only afterwards.
class TimeControlLaw : public ControlLaw<float> {
public:
    enum BaseUnit : std::int32_t { Minutes = 0, Seconds = 1, Milliseconds = 2 };

    // With step ranges, stepping from an hour (minutes, seconds) moves by whole hours
    // (minutes), and milliseconds step by 1, 10, 100 from 10, 100, 1000 up.
    TimeControlLaw(std::int32_t baseUnit, bool useStepRanges);
    ~TimeControlLaw() override = default;

    std::string toString(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                         const StringFormat& format) const override;
    float fromString(const std::string& text) const override;
    bool acceptsText(const std::string& text) const override;

    std::int32_t getBaseUnit() const { return baseUnit; }

private:
    // Reads "<number> <unit>" pairs; false at the first word that is not a time unit.
    bool readParts(const std::string& text, double& result) const;

    std::int32_t baseUnit;
};

} // namespace Veyra
