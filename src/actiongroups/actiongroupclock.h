#pragma once

#include <cstdint>
#include <functional>

// The time the action groups read for their hold and "unequal" delays, in milliseconds since the
// epoch. The wall clock unless a test installs its own. Message-processing thread only.
namespace ActionGroupClock {
using Source = std::function<int64_t()>;
int64_t Now();
// An empty source restores the wall clock.
void Set(Source source);
} // namespace ActionGroupClock
