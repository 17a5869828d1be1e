/*
 * Holds the unit words of the control laws and answers which scale a word means and how a scale is
 * shown. The constructor splits the comma-separated lists into one alias map for reading and one
 * name per scale for display. Scales are relative to the formatter's own base unit, so the same
 * word can mean different scales in different formatters.
 */
#include "laws/unitsformatter.h"

namespace Veyra {

namespace {

// scaleName returns a reference, so the empty name for an invalid scale must outlive the call.
const std::string emptyName;

// The range matches the six entries of scaleNames. It must be checked before the cast to size_t,
// which would turn a negative scale into a huge index.
bool validScale(std::int32_t scale)
{
    return scale >= 0 && scale <= 5;
}

} // namespace

UnitsFormatter::UnitsFormatter(const std::string& base, const std::string& kilo, const std::string& mega,
                               const std::string& milli, const std::string& micro)
{
    // The order counts if a word stands in two lists: the later list overwrites its scale in the
    // map.
    addAliases(base, Base);
    addAliases(kilo, Kilo);
    addAliases(mega, Mega);
    addAliases(milli, Milli);
    addAliases(micro, Micro);
}

void UnitsFormatter::addAliases(const std::string& list, std::int32_t scale)
{
    std::size_t start = 0;
    // "s,S,secs" gives three aliases and the name "s". For an empty list, end is 0 and start moves
    // to 1, which ends the loop with nothing added.
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start) {
            const std::string item = list.substr(start, end - start);
            aliases[item] = scale;
            ScaleName& entry = scaleNames[static_cast<std::size_t>(scale)];
            if (!entry.named) {
                entry.name = item;
                entry.named = true;
            }
        }
        start = end + 1;
    }
}

bool UnitsFormatter::hasScaleName(std::int32_t scale) const
{
    return validScale(scale) && scaleNames[static_cast<std::size_t>(scale)].named;
}

const std::string& UnitsFormatter::scaleName(std::int32_t scale) const
{
    return validScale(scale) ? scaleNames[static_cast<std::size_t>(scale)].name : emptyName;
}

std::string UnitsFormatter::unitSuffix(std::int32_t scale) const
{
    const std::string& name = scaleName(scale);
    return name.empty() ? std::string() : " " + name;
}

std::int32_t UnitsFormatter::scaleOf(const std::string& text) const
{
    const auto found = aliases.find(text);
    // An unknown word gives Base just as a base alias does; isUnit tells the two apart.
    return found == aliases.end() ? Base : found->second;
}

bool UnitsFormatter::isUnit(const std::string& text) const
{
    return aliases.find(text) != aliases.end();
}

// The lists are kept exactly as the definition files and stored texts know them, including
// the blanks after commas and the "Ocatave" spelling. 0xF8 is the degree sign of code page 437.
const UnitsFormatter unitsNone("", "", "", "", "");
const UnitsFormatter unitsOhms("ohms,ohm,Ohms", "", "", "", "");
const UnitsFormatter unitsAmperes("A,a,amps,amperes", "", "", "", "");
// The base unit here is the milliampere itself, so "mA" means Base and not Milli.
const UnitsFormatter unitsMilliamperes("mA,ma,milliamps,milliamperes", "", "", "", "");
const UnitsFormatter unitsVolts("v,V,volts", "", "", "mv,mV,millivolts,milliVolts", "uv,uV,microvolts,microVolts");
// "mV" is Base here but Milli in unitsVolts, so a number read with it depends on the formatter
// used.
const UnitsFormatter unitsMillivolts("mV,mv,milliVolts,millivolts", "", "", "", "");
const UnitsFormatter unitsDecibel("dB,db,dBs,dbs", "", "", "", "");
const UnitsFormatter unitsDecibelU("dBu,dbu", "", "", "", "");
const UnitsFormatter unitsDecibelFullScale("dBFS,dbfs,dBfs,dbFS", "", "", "", "");
const UnitsFormatter unitsDecibelPerSecond("dB/s", "", "", "", "");
const UnitsFormatter unitsDecibelPerOctave("dB/Oct", "", "", "", "");
const UnitsFormatter unitsSecondsPerDecibel("s/dB,s/db,secs/dB,secs/db", "", "", "ms/dB,ms/db,msecs/dB,msecs/db", "");
const UnitsFormatter unitsDegrees("Degrees, degrees", "", "", "", "");
// The literal is split because a hex escape takes in all hex digits that follow: "\xF8C" would be
// read as a single, too large character code. The F of Fahrenheit needs the same split.
const UnitsFormatter unitsCelsius("\xF8"
                                  "C,C,c",
                                  "", "", "", "");
const UnitsFormatter unitsFahrenheit("\xF8"
                                     "F,F,f",
                                     "", "", "", "");
const UnitsFormatter unitsFeet("ft,FT", "", "", "", "");
const UnitsFormatter unitsMetres("m,M,meter,metre", "km,KM", "", "", "");
// Both "M" and "m" mean Mega here, while "m" is Base for metres and Milli for seconds.
const UnitsFormatter unitsHertz("Hz,hz,hertz,Hertz", "kHz,KHz,khz,K,k,Khz", "MHz,mhz,M,m", "", "");
const UnitsFormatter unitsOctave("Oct,oct, Ocatave, octave", "", "", "", "");
const UnitsFormatter unitsPercent("%", "", "", "", "");
const UnitsFormatter unitsRatio(":1", "", "", "", "");
const UnitsFormatter unitsSeconds("s,S,secs", "", "", "ms,MS,m", "us,US,u");
// Scales count from the millisecond: "s" is Kilo, "us" is Milli and "ns" is Micro.
const UnitsFormatter unitsMilliseconds("ms,msecs", "s,secs", "", "us,usecs", "ns,nsecs");

} // namespace Veyra
