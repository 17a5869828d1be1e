#pragma once
// What one soak run is asked to do, each figure bounded before anything is started for it.

#include <string>
#include <vector>

namespace Soak {

struct Options {
    int devices = 1000;      // simulated loudspeakers, and speakers of the venue paired to them
    int seconds = 3600;      // how long the faults and sets go on after the venue is up
    int faultPeriod = 60;    // seconds between two faults
    int perProcess = 250;    // loudspeakers per simulator process
    int meterRate = 10;      // Hz at which every loudspeaker's meters move
    int samplePeriod = 10;   // seconds between two records of memory, CPU and counts
    int settleSeconds = 30;  // how long a confirmed set may take to reach its loudspeaker (longer: late;
                             // ten times as long: lost)
    int setsPerSecond = 2;   // the steady sets beside the faults
    int burstSpeakers = 100; // speakers a burst of sets goes to
    std::string program;     // the malvent executable
    std::string simulator;   // the devicesim executable
    std::string recordFile;  // one line per sample (tab-separated); empty: none
    bool keep = false;       // keep the work folder (logs of the program and the simulators)

    static constexpr int kMaxDevices = 1000;
    static constexpr int kMaxSeconds = 24 * 3600;
    static constexpr int kMinFaultPeriod = 10;
    static constexpr int kMaxFaultPeriod = 3600;
    static constexpr int kMaxPerProcess = 250;
    static constexpr int kMaxMeterRate = 100;
    static constexpr int kMaxSamplePeriod = 600;
    static constexpr int kMaxSettleSeconds = 600;
    static constexpr int kMaxSetsPerSecond = 100;
    static constexpr int kMaxBurstSpeakers = 1000;
};

// Reads "name value" pairs of the command line into options; false with the first problem. Every
// number must be written in full (no sign, no trailing text) and lie within its limits.
bool ReadOptions(const std::vector<std::pair<std::string, std::string>>& given, Options& options, std::string& problem);

} // namespace Soak
