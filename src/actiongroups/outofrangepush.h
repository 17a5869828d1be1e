#pragma once

#include <functional>

// Where the contribution rules send their refusals: the "ACTION_GROUP" handler installs itself
// here, so the venue needs nothing of the topic handlers. Message-processing thread only.
namespace OutOfRangePush {
using Sink = std::function<void(bool causedByEnableChange, bool attemptedEnableValue)>;
// An empty sink drops the pushes.
void Install(Sink sink);
void Publish(bool causedByEnableChange, bool attemptedEnableValue);
} // namespace OutOfRangePush
