#pragma once

#include <cstddef>
#include <string>

// The one cap on simulated devices at once, whoever makes them: a project load, an older project's
// speakers, the venue's new speakers, a design import, the page's own. Every maker asks before it
// makes anything, and the model client refuses past it as well. The setting
// MALVENT_MAX_SIMULATED_DEVICES (a positive whole number) sets another cap; it is read at every
// call. Any thread.
namespace SimulatedDeviceCap {

constexpr std::size_t DefaultLimit = 2048;
constexpr const char* Setting = "MALVENT_MAX_SIMULATED_DEVICES";

std::size_t Limit();
// Whether `adding` more fit beside `existing`.
bool Fits(std::size_t existing, std::size_t adding);
// Why an add is refused: "… N simulated devices at most …", for replies and the log.
std::string RefusalText(std::size_t existing, std::size_t adding);

} // namespace SimulatedDeviceCap
