#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

// The progress steps a package script announces (CreateProgressStep) and walks through
// (CheckProgress): the range from 20 to 100 percent shared among them by their durations. The
// current step's share and rate drive the reports of the host's waits. Owned by one ScriptVM.
// Threads: the script's own thread.
class ProgressSteps {
public:
    struct Step {
        float maxPercent = 0;
        int32_t durationMs = 0;
        std::string info;
        float lastReported = 0;
        float ratePerMs = 0;
    };
    using Report = std::function<void(const std::string& info, unsigned percent)>;

    // A script cannot grow the list without end.
    static constexpr std::size_t MaxSteps = 10000;

    void Create(int seconds, const std::string& info);
    // After the first call, reports where the current step ends; then makes the next step current.
    void Check(const Report& report, const std::string& deviceGuid);

    Step& Current() { return current; }
    const Step& Current() const { return current; }

private:
    Step current;
    std::deque<Step> steps;
    int32_t totalDurationMs = 0;
    bool started = false;
};
