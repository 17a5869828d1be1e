/*
 * Turns the durations a script announces into shares of the range from 20 to 100 percent. Create
 * queues steps and adds up their total; Check reports the end of the step just finished and makes
 * the next one current. Since a share is computed from the total at that moment, the steps should
 * be created before the first Check for the shares to add up to 80.
 */
#include "scripthost/progresssteps.h"

#include "abslog.h"

void ProgressSteps::Create(int seconds, const std::string& info)
{
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Creating progress step, Info: " << info
                                    << " And Time in seconds: " << seconds << "endabsl";
    // Wraps like the 32-bit arithmetic it stands for, without overflow.
    const int32_t durationMs = static_cast<int32_t>(static_cast<uint32_t>(seconds) * 1000u);
    totalDurationMs = static_cast<int32_t>(static_cast<uint32_t>(totalDurationMs) + static_cast<uint32_t>(durationMs));
    if (steps.size() >= MaxSteps)
        return;
    steps.push_back({0, durationMs, info, 0, 0});
}

// With steps of 30 and 10 seconds, the first call reports nothing and sets the range 20 to 80. The
// second reports 80 and sets 80 to 100. A third reports 100, finds no step left and leaves the
// current one in place.
void ProgressSteps::Check(const Report& report, const std::string& deviceGuid)
{
    float start = 20;
    if (started) {
        start = current.maxPercent;
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Reporting Progress on CheckProgress. Info: " << current.info
                                        << "Percentage: " << current.maxPercent << "device ID: " << deviceGuid
                                        << "endabsl";
        if (report)
            report(current.info, static_cast<unsigned>(current.maxPercent));
    } else {
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: First call for CheckProgress for current FW Upgrade"
                                        << "endabsl";
        started = true;
    }
    // Guards the division below.
    if (totalDurationMs == 0) {
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE:_TotalDuration is 0 . Failed to report progress"
                                        << "endabsl";
        return;
    }
    if (steps.empty()) {
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: 0 progress steps exists for Upgrade: " << deviceGuid
                                        << "endabsl";
        return;
    }
    current = steps.front();
    steps.pop_front();
    current.lastReported = start;
    current.maxPercent = static_cast<float>(current.durationMs) * 80.0f / static_cast<float>(totalDurationMs) + start;
    // Percent per millisecond: 60 percent over 30000 ms is 0.002. A step of no duration gets rate
    // 0 instead of a division by zero.
    current.ratePerMs =
        current.durationMs != 0 ? (current.maxPercent - start) / static_cast<float>(current.durationMs) : 0;
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: CheckProgress Next Progress Info : " << current.info
                                    << " Max Percentage: " << current.maxPercent
                                    << " Max time in seconds: " << current.durationMs / 1000
                                    << " Last Report progress: " << current.lastReported
                                    << " Progress for seconds: " << current.ratePerMs << "endabsl";
}
