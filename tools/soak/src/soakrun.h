#pragma once
// One show-day soak: simulated loudspeakers in several simulator processes, the program started
// beside them as a user starts it, a venue of as many speakers paired to them through the control
// API, every meter subscribed by one client, steady sets and a fault every period (loudspeakers
// restarted, the client dropped, a simulator process killed and started again, a burst of sets
// as the page sends them). Every confirmed set is checked on its loudspeaker. Runs on the
// calling thread's Qt event loop (a QCoreApplication must exist).

#include "soakoptions.h"

#include <cstdint>
#include <iosfwd>
#include <string>

namespace Soak {

struct Outcome {
    bool started = false; // the venue came up and the faults ran
    std::string why;      // what stopped the run before or during the faults
    std::uint64_t setsSent = 0, setsConfirmed = 0, setsRefused = 0, setsVerified = 0;
    std::uint64_t setsLost = 0;                   // confirmed, and the loudspeaker never held the value
    std::uint64_t setsLate = 0, setsHeldLate = 0; // not held after the settle time; held later
    std::uint64_t setsUnanswered = 0;             // no reply on a live connection in time
    std::uint64_t setsWithDroppedClient = 0, setsVoided = 0, setsSuperseded = 0;
    std::uint64_t metersDelivered = 0, metersExpected = 0; // new values against values the meters moved
    std::uint64_t metersPolled = 0; // the values the program's polls can carry: each meter's rate up to its poll's
    std::uint64_t meterPushes = 0;  // every meter push, repeats among them
    std::uint64_t faults = 0;
    std::uint64_t neverOnline = 0; // speakers the program never had online
    std::uint64_t residentStart = 0, residentEnd = 0, residentPeak = 0;
    double residentSlopePerHour = 0; // bytes per hour, least squares after the first sample
    double cpuCores = 0;             // the program's processor time over the run's wall time
    double seconds = 0;
    double slowestReply = 0; // seconds from a set to its confirmation, at most

    bool Passed() const { return started && why.empty() && setsLost == 0 && setsUnanswered == 0 && neverOnline == 0; }
};

// Runs the soak; progress and the summary go to `log`.
Outcome Run(const Options& options, std::ostream& log);

// Ends the faults early, as their time's end does (the settle, the figures and the clean-up
// follow); safe in a signal handler.
void AskToStop();

// Whether this process sees no network interface but loopback; the interfaces it sees otherwise.
bool OnlyLoopback(std::string& others);

} // namespace Soak
