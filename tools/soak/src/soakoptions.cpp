/*
 * Fills the run's options from name and value pairs, stopping at the first one it cannot take.
 * Numeric options go through one table that ties a name to its field and limits; the rest are
 * matched by name. Pairs are applied in order, so a later one replaces an earlier one, which is
 * how defaults put in front give way to the command line.
 */
#include "soakoptions.h"

#include <cstdlib>
#include <utility>

namespace Soak {
namespace {

bool ReadNumber(const std::string& text, int least, int most, int& out)
{
    // Nine digits are at most 999999999, which fits an int, so the conversion below cannot
    // overflow; "+5", "5s" and "" are refused here.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < least || value > most)
        return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

bool ReadOptions(const std::vector<std::pair<std::string, std::string>>& given, Options& options, std::string& problem)
{
    struct Bounded {
        const char* name;
        int* field;
        int least, most;
    };
    const Bounded numbers[] = {
        {"devices", &options.devices, 1, Options::kMaxDevices},
        {"seconds", &options.seconds, 1, Options::kMaxSeconds},
        {"fault-period", &options.faultPeriod, Options::kMinFaultPeriod, Options::kMaxFaultPeriod},
        {"per-process", &options.perProcess, 1, Options::kMaxPerProcess},
        {"meter-rate", &options.meterRate, 0, Options::kMaxMeterRate},
        {"sample-period", &options.samplePeriod, 1, Options::kMaxSamplePeriod},
        {"settle", &options.settleSeconds, 1, Options::kMaxSettleSeconds},
        {"sets-per-second", &options.setsPerSecond, 0, Options::kMaxSetsPerSecond},
        {"burst", &options.burstSpeakers, 1, Options::kMaxBurstSpeakers},
    };
    for (const auto& [name, value] : given) {
        bool known = false;
        for (const Bounded& number : numbers) {
            if (name != number.name)
                continue;
            known = true;
            // The field is written only when the value is accepted: 9 for fault-period ends here
            // with the field as it was.
            if (!ReadNumber(value, number.least, number.most, *number.field)) {
                problem = "--" + name + " must be " + std::to_string(number.least) + ".." +
                          std::to_string(number.most) + ": '" + value + "'";
                return false;
            }
        }
        if (known)
            continue;
        if (name == "program")
            options.program = value;
        else if (name == "simulator")
            options.simulator = value;
        else if (name == "record")
            options.recordFile = value;
        else if (name == "keep")
            options.keep = true;
        else {
            problem = "unknown option --" + name;
            return false;
        }
    }
    // Checked after all pairs, because either path may have been replaced by an empty value.
    if (options.program.empty() || options.simulator.empty()) {
        problem = "the program and the simulator must be named";
        return false;
    }
    return true;
}

} // namespace Soak
