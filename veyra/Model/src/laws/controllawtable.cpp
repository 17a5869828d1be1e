/*
 * Fills a map from class name to control law and gives the laws out by name. registerCommonLaws
 * builds each law with its units and range, sets precision and presets through the small helpers
 * where needed, and moves it into the map, which owns it from then on. The filled flag ties the
 * life cycle together: it makes a second fill do nothing and lets clear act only after a complete
 * fill. Laws that are built alike still get one object per name, so a change to one does not show
 * under another.
 */
#include "laws/controllawtable.h"

#include "laws/controllaw.h"
#include "laws/delaylaw.h"
#include "laws/numericlaws.h"
#include "laws/onofflaw.h"
#include "laws/textlaws.h"
#include "laws/timelaw.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <list>

namespace Veyra {

namespace {

constexpr float FloatMax = std::numeric_limits<float>::max();
constexpr double DoubleLimit = 1.7e308;
constexpr float LawStep = 0.1f;

const std::list<double> gainPresets = {0, -50, 50, -20, 20, -10, 10};

// Precision and trimming of a law's own format; units stay appended, the scale automatic.
void setPrecision(ControlLawBase& law, std::uint32_t precision, bool trimZeros = true)
{
    // A reference, so the law itself changes. Only the TrimZeros bit is touched: a format that
    // starts with TrimZeros and AppendUnits keeps AppendUnits when trimZeros is false.
    ControlLawStringFormat& format = law.getFormat();
    format.precision = precision;
    if (trimZeros)
        format.flags |= StringFormat::TrimZeros;
    else
        format.flags &= ~StringFormat::TrimZeros;
}

// Presets given as linear numbers, stored as values of the law's own type.
void addPresets(ControlLawBase& law, const std::list<double>& presets)
{
    // valueFromLinear turns each number into a value by the law's own scale, so presets must be
    // added after that scale is set.
    std::list<AnyValue> values;
    for (double preset : presets)
        values.push_back(law.valueFromLinear(preset));
    law.appendValues(values);
}

// The type is named at the call, not deduced, so plain literals convert to it: in numerical<signed
// char>(unitsNone, -128, 127, 0) the three ints become signed chars.
template <ModelValueType T>
std::unique_ptr<NumericalControlLaw<T>> numerical(const UnitsFormatter& units, T min, T max, T step)
{
    return std::make_unique<NumericalControlLaw<T>>(units, min, max, step);
}

std::unique_ptr<NumericalControlLaw<float>> floatLaw(const UnitsFormatter& units, float min, float max, float step,
                                                     std::uint32_t precision = 6, bool trimZeros = true)
{
    auto law = numerical<float>(units, min, max, step);
    setPrecision(*law, precision, trimZeros);
    return law;
}

// Takes the law over and hands it back, so that building, presets and registration fit in one
// expression.
std::unique_ptr<ControlLawBase> withPresets(std::unique_ptr<ControlLawBase> law, const std::list<double>& presets)
{
    addPresets(*law, presets);
    return law;
}

} // namespace

// The map's unique_ptr deletes a law that was under the key, so a pointer that find gave out for
// it earlier must not be used after this.
void ControlLawTable::registerLaw(std::unique_ptr<ControlLawBase> law, const std::string& key)
{
    laws[key] = std::move(law);
}

// Gives the address of the law itself, not of its map entry, so it stays good while laws are added
// under other keys. The law can be changed through it, though find is const.
ControlLawBase* ControlLawTable::find(const std::string& key) const
{
    const auto found = laws.find(key);
    if (found == laws.end())
        throw BadParameterTypeException(key);
    return found->second.get();
}

// Without a completed fill the map is left as it is, laws put in by registerLaw included. The
// owner is kept, and the table can be filled again afterwards.
void ControlLawTable::clear()
{
    if (!filled)
        return;
    laws.clear();
    filled = false;
}

void ControlLawTable::registerCommonLaws(LibContext* context)
{
    // A repeated call keeps the first owner too, whatever context it is given.
    if (filled)
        return;
    owner = context;

    // The prefix keeps apart names that do not mean the same: with it, "number" is a 32-bit
    // integer law, while the bare "number" further down is a double law.
    const std::string p = "tavrin.common.";
    constexpr float floatLimit = LawFloatLimit;
    constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::uint32_t uint32Max = std::numeric_limits<std::uint32_t>::max();

    registerLaw(std::make_unique<ControlLaw<MNull>>(unitsNone, MNull(), MNull()), p + "null");
    // The entries here are MString texts, not values made by the law as addPresets stores them, so
    // a reader of getValues must look at the type. The law must be registered first, since find
    // throws on an unknown key.
    find(p + "null")->appendValues({AnyValue(MString("null"))});
    registerLaw(std::make_unique<ControlLaw<bool>>(unitsNone, false, true), p + "boolean");
    find(p + "boolean")->appendValues({AnyValue(MString("false")), AnyValue(MString("true"))});
    registerLaw(numerical<signed char>(unitsNone, -128, 127, 0), p + "byte");
    registerLaw(numerical<std::int32_t>(unitsNone, int32Min, int32Max, 0), p + "number");
    registerLaw(numerical<std::int64_t>(unitsNone, int64Min, int64Max, 0), p + "number64");
    registerLaw(numerical<float>(unitsNone, -floatLimit, floatLimit, 0), p + "float");
    registerLaw(numerical<double>(unitsNone, -DoubleLimit, DoubleLimit, 0), p + "float64");
    registerLaw(std::make_unique<ControlLaw<MString>>(unitsNone, MString(), MString()), p + "string");
    registerLaw(std::make_unique<ControlLaw<MDString>>(unitsNone, MDString(), MDString()), p + "dstring");
    registerLaw(std::make_unique<ControlLaw<MBlock>>(unitsNone, MBlock(), MBlock()), p + "block");
    registerLaw(std::make_unique<ControlLaw<std::uint32_t>>(unitsNone, 0u, uint32Max), p + "enum");
    registerLaw(std::make_unique<InfinityControlLaw>(unitsNone, -FloatMax, FloatMax, 0.0f), p + "infinity");
    registerLaw(std::make_unique<InfinityControlLaw>(unitsRatio, -floatLimit, floatLimit, 0.0f), p + "ratio");
    // Five on/off laws that differ in their pair of labels alone.
    registerLaw(std::make_unique<OnOffControlLaw>(std::list<std::string>{"Off", "On"}), p + "switch");
    registerLaw(std::make_unique<OnOffControlLaw>(std::list<std::string>{"Not Inverted", "Inverted"}), p + "polarity");
    registerLaw(std::make_unique<OnOffControlLaw>(std::list<std::string>{"Closed", "Open"}), p + "gate");
    registerLaw(std::make_unique<OnOffControlLaw>(std::list<std::string>{"UnMuted", "Muted"}), p + "mute");
    registerLaw(std::make_unique<OnOffControlLaw>(std::list<std::string>{"Disabled", "Enabled"}), p + "enable");
    registerLaw(withPresets(floatLaw(unitsDecibel, -1000, 1000, LawStep, 2, false), gainPresets), p + "lineargain");
    {
        // Kind 1 puts the low end in use under the name "-inf" at -1000, and 2.0 is the exponent
        // that PowerControlLaw applies between value and position.
        auto law = std::make_unique<PowerControlLaw<float>>(unitsDecibel, -1000.0f, 1000.0f, LawStep, 2.0,
                                                            OutValue<float>(1, "-inf", -1000.0f));
        setPrecision(*law, 1, false);
        registerLaw(std::move(law), p + "powergain");
    }
    {
        auto law = std::make_unique<PowerControlLaw<float>>(unitsDecibel, -1000.0f, 1000.0f, LawStep, 2.0);
        setPrecision(*law, 1, false);
        // Presets go in before the move, which leaves law empty.
        addPresets(*law, gainPresets);
        registerLaw(std::move(law), p + "powergainnominusinf");
    }
    registerLaw(floatLaw(unitsVolts, -floatLimit, floatLimit, LawStep, 1, false), p + "volts");
    registerLaw(floatLaw(unitsMillivolts, -floatLimit, floatLimit, LawStep, 1, false), p + "millivolts");
    registerLaw(floatLaw(unitsAmperes, -floatLimit, floatLimit, LawStep, 1, false), p + "ampere");
    registerLaw(floatLaw(unitsMilliamperes, -floatLimit, floatLimit, LawStep, 1, false), p + "milliampere");
    registerLaw(floatLaw(unitsOhms, -floatLimit, floatLimit, LawStep, 2, false), p + "ohms");
    registerLaw(std::make_unique<TimeControlLaw>(TimeControlLaw::Minutes, true), p + "minutes");
    registerLaw(std::make_unique<TimeControlLaw>(TimeControlLaw::Minutes, true), p + "duration.m");
    registerLaw(std::make_unique<TimeControlLaw>(TimeControlLaw::Seconds, true), p + "seconds");
    registerLaw(std::make_unique<TimeControlLaw>(TimeControlLaw::Seconds, true), p + "duration");
    registerLaw(std::make_unique<TimeControlLaw>(TimeControlLaw::Milliseconds, true), p + "ms");
    registerLaw(std::make_unique<TimeControlLaw>(TimeControlLaw::Milliseconds, true), p + "duration.ms");
    {
        // LogFreqControlLaw brings its presets from its constructor, so none are added here; the
        // linear law below gets the same ten frequencies in another order.
        auto law = std::make_unique<LogFreqControlLaw>();
        setPrecision(*law, 1);
        registerLaw(std::move(law), p + "frequency");
    }
    registerLaw(withPresets(floatLaw(unitsHertz, -floatLimit, floatLimit, LawStep, 1),
                            {20, 1000, 5000, 20000, 100, 2000, 10000, 50, 500, 200}),
                p + "linearfrequency");
    registerLaw(floatLaw(unitsNone, -floatLimit, floatLimit, 0), p + "q");
    registerLaw(floatLaw(unitsOctave, -floatLimit, floatLimit, 0, 3), p + "octave");
    registerLaw(numerical<std::int32_t>(unitsNone, int32Min, int32Max, 0), p + "filterslope");
    registerLaw(withPresets(floatLaw(unitsPercent, 0, 100, LawStep, 1), {0, 100, 50, 80, 20, 60, 40}), p + "percent");
    {
        auto law = std::make_unique<ControlLaw<float>>(unitsSecondsPerDecibel, -floatLimit, floatLimit);
        setPrecision(*law, 4);
        registerLaw(std::move(law), p + "speed");
    }
    {
        auto law = std::make_unique<ControlLaw<float>>(unitsDecibelPerSecond, -floatLimit, floatLimit);
        setPrecision(*law, 4);
        registerLaw(std::move(law), p + "db.rate");
    }
    // Keys are compared with their case, so this one is found as "LineardBu" and not as
    // "lineardbu".
    registerLaw(withPresets(floatLaw(unitsDecibelU, -1000, 1000, LawStep, 1, false), gainPresets), p + "LineardBu");
    {
        auto law = std::make_unique<InfinityControlLaw>(unitsDecibel, -floatLimit, floatLimit, 0.0f);
        setPrecision(*law, 1, false);
        registerLaw(std::move(law), p + "db");
    }
    {
        auto law = std::make_unique<InfinityControlLaw>(unitsDecibelU, -floatLimit, floatLimit, 0.0f);
        setPrecision(*law, 1, false);
        registerLaw(std::move(law), p + "dbu");
    }
    registerLaw(floatLaw(unitsDecibelFullScale, -1000, 1000, LawStep, 1, false), p + "dbfs");
    registerLaw(floatLaw(unitsCelsius, -1000, 1000, LawStep, 1), p + "tempC");
    registerLaw(floatLaw(unitsFahrenheit, -1000, 1000, LawStep, 1), p + "tempF");
    registerLaw(std::make_unique<DelayControlLaw>(DelayControlLaw::AllViews), p + "Delay");
    registerLaw(std::make_unique<TimeControlLaw>(TimeControlLaw::Milliseconds, false), p + "delay.ms");
    registerLaw(floatLaw(unitsCelsius, -floatLimit, floatLimit, LawStep), p + "delay.tempC");
    registerLaw(floatLaw(unitsFahrenheit, -floatLimit, floatLimit, LawStep), p + "delay.tempF");
    registerLaw(floatLaw(unitsFeet, -floatLimit, floatLimit, LawStep), p + "delay.feet");
    registerLaw(floatLaw(unitsMetres, -floatLimit, floatLimit, LawStep), p + "delay.meter");

    registerLaw(std::make_unique<StringControlLaw>(), "string");
    registerLaw(std::make_unique<ControlLaw<MDString>>(unitsNone, MDString(), MDString()), "dstring");
    registerLaw(numerical<double>(unitsNone, -DoubleLimit, DoubleLimit, 0), "number");
    registerLaw(numerical<std::int64_t>(unitsNone, int64Min, int64Max, 0), "integer");
    registerLaw(std::make_unique<ControlLaw<bool>>(unitsNone, false, true), "boolean");
    registerLaw(numerical<std::uint32_t>(unitsNone, 0u, uint32Max, 0u), "enum");
    registerLaw(std::make_unique<ControlLaw<MBlock>>(unitsNone, MBlock(), MBlock()), "byte_array");

    // Eleven kinds of text with laws built alike: nothing in the law tells the form of an address
    // from that of a date.
    for (const char* name :
         {"url", "password", "ipv4", "ipv6", "hostname", "guid", "version", "datetime", "email", "mac", "devicestate"})
        registerLaw(std::make_unique<ControlLaw<MString>>(unitsNone, MString(), MString()), p + name);
    registerLaw(std::make_unique<NumericIdControlLaw>(), p + "qnid");

    // Set last: if a registration throws, the table counts as not filled, and the next call runs
    // through all of them again, replacing what is there.
    filled = true;
}

} // namespace Veyra
