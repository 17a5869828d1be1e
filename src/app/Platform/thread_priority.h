#pragma once

#include <functional>

// Work that may take a core for a while during the start without holding anyone up, made to
// yield to the window and the page on a busy machine. Any thread.
namespace ThreadPriority {

// How far below the caller's priority the lowered work runs (nice steps, capped at the lowest).
inline constexpr int LoweredBy = 10;

// Runs start on a short-lived thread of lowered CPU priority and returns once it has returned;
// the threads start makes take that priority with them. Without such a thread, start runs on
// the caller's thread at the caller's priority.
void StartLowered(const std::function<void()>& start);

// The nice value of the calling thread.
int CurrentNice();

} // namespace ThreadPriority
