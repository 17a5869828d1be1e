#pragma once

#include <chrono>
#include <cstdint>

// Admits at most a number of lines per window of time and counts the rest, so a page that logs
// in a loop cannot flood the shared log. The caller passes the time (tests pass their own).
// One thread at a time.
class LineRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    LineRateLimiter(std::uint32_t linesPerWindow, Clock::duration window)
        : m_linesPerWindow(linesPerWindow),
          m_window(window)
    {}

    // True when the line may go out. When a new window opens, dropped receives the count of the
    // lines refused in the windows before (once), else 0.
    bool Admit(Clock::time_point now, std::uint64_t& dropped)
    {
        dropped = 0;
        if (!m_started || now - m_windowStart >= m_window || now < m_windowStart) {
            m_started = true;
            m_windowStart = now;
            m_admitted = 0;
            dropped = m_dropped;
            m_dropped = 0;
        }
        if (m_admitted < m_linesPerWindow) {
            ++m_admitted;
            return true;
        }
        ++m_dropped;
        return false;
    }

private:
    const std::uint32_t m_linesPerWindow;
    const Clock::duration m_window;
    bool m_started = false;
    Clock::time_point m_windowStart{};
    std::uint32_t m_admitted = 0;
    std::uint64_t m_dropped = 0;
};
