#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace Veyra {

// Scale prefixes of a unit. The same numbers index a formatter's name table and are a
// text format's scale mode; 6 and above mean "no scale" and never have a name.
enum UnitScale : std::int32_t {
    Mega = 0,
    Kilo = 1,
    Base = 2,
    Milli = 3,
    Micro = 4,
    Auto = 5,
};

// The unit vocabulary of a control law: which words name which scale, and the name shown
// for each scale. Each law owns a copy; the shared formatters below are never changed.
class UnitsFormatter {
public:
    // Comma-separated alias lists per scale; the first alias of a list names its scale.
    // Items are not trimmed, so an alias may begin with a blank; empty items are skipped.
    UnitsFormatter(const std::string& base, const std::string& kilo, const std::string& mega, const std::string& milli,
                   const std::string& micro);
    UnitsFormatter(const UnitsFormatter&) = default;
    UnitsFormatter& operator=(const UnitsFormatter&) = default;
    virtual ~UnitsFormatter() = default;

    // False for any scale outside 0-5 (a scale mode from a stream can be anything).
    virtual bool hasScaleName(std::int32_t scale) const;
    // " " + the scale's name, or "" when the scale has none.
    virtual std::string unitSuffix(std::int32_t scale) const;
    // The scale of exactly this alias (case-sensitive); Base for anything else.
    virtual std::int32_t scaleOf(const std::string& text) const;
    virtual bool isUnit(const std::string& text) const;

    // The name of a scale, empty when it has none.
    const std::string& scaleName(std::int32_t scale) const;
    const std::map<std::string, std::int32_t>& getAliases() const { return aliases; }

private:
    struct ScaleName {
        std::string name;
        bool named = false;
    };

    void addAliases(const std::string& list, std::int32_t scale);

    std::map<std::string, std::int32_t> aliases;
    std::array<ScaleName, 6> scaleNames;
};

// The unit formatters of the system, built during static initialisation of this library
// and read-only afterwards. Laws must not be built in other static initialisers.
extern const UnitsFormatter unitsNone;
extern const UnitsFormatter unitsOhms;
extern const UnitsFormatter unitsAmperes;
extern const UnitsFormatter unitsMilliamperes;
extern const UnitsFormatter unitsVolts;
extern const UnitsFormatter unitsMillivolts;
extern const UnitsFormatter unitsDecibel;
extern const UnitsFormatter unitsDecibelU;
extern const UnitsFormatter unitsDecibelFullScale;
extern const UnitsFormatter unitsDecibelPerSecond;
extern const UnitsFormatter unitsDecibelPerOctave;
extern const UnitsFormatter unitsSecondsPerDecibel;
extern const UnitsFormatter unitsDegrees;
extern const UnitsFormatter unitsCelsius;
extern const UnitsFormatter unitsFahrenheit;
extern const UnitsFormatter unitsFeet;
extern const UnitsFormatter unitsMetres;
extern const UnitsFormatter unitsHertz;
extern const UnitsFormatter unitsOctave;
extern const UnitsFormatter unitsPercent;
extern const UnitsFormatter unitsRatio;
extern const UnitsFormatter unitsSeconds;
extern const UnitsFormatter unitsMilliseconds;

} // namespace Veyra
