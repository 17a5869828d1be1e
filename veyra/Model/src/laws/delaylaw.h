#pragma once

#include "laws/controllaw.h"

#include <cstdint>
#include <string>

namespace Veyra {

// An acoustic delay in seconds, shown in milliseconds, feet and metres at once
// ("10 ms/11'3\"/3.43 m") and read back from any of them. Owned by the ControlLawTable;
// it owns its two distance views. Read-only afterwards.
class DelayControlLaw : public ControlLaw<float> {
public:
    enum Display : std::int32_t { AllViews = 0, MillisecondsView = 1, FeetView = 2, MetresView = 3 };

    static constexpr double FeetPerSecond = 1127.0;
    static constexpr double MetresPerSecond = 343.0;

    // The feet view: the delay as feet and inches, rounded to the nearest inch. Owned by its
    // DelayControlLaw.
    class FeetDelayControlLaw : public ControlLaw<float> {
    public:
        FeetDelayControlLaw();
        // A negative delay shows "-" and the text of its magnitude.
        std::string toString(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                             const StringFormat& format) const override;
    };

    // The metres view: a plain float law at 343 metres per second, in metres or kilometres.
    // Owned by its DelayControlLaw.
    class MetresDelayControlLaw : public ControlLaw<float> {
    public:
        MetresDelayControlLaw();
    };

    explicit DelayControlLaw(std::int32_t display);
    ~DelayControlLaw() override = default;

    std::string toString(const float& value, const float& lo, const float& hi, bool useMinOut, bool useMaxOut,
                         const StringFormat& format) const override;
    float fromString(const std::string& text) const override;
    bool acceptsText(const std::string& text) const override;

    const FeetDelayControlLaw& getFeetView() const { return feet; }
    const MetresDelayControlLaw& getMetresView() const { return metres; }
    std::int32_t getDisplay() const { return display; }

private:
    // The number and the distance word at the start of a text ("11 ft" -> 11, "ft").
    static std::string distanceWord(const std::string& text, bool& hasNumber);

    FeetDelayControlLaw feet;
    MetresDelayControlLaw metres;
    std::int32_t display;
};

} // namespace Veyra
