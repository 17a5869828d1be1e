#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

// Keeps the computer awake on request, in the terms of the execution-state flags the program's
// callers speak: ContinuousFlag alone gives the system back its normal sleep, with SystemRequired
// / DisplayRequired / AwayModeRequired it stays awake. The flags are kept (tests read them); while
// any of the "required" flags is set an idle inhibit is held on the desktop's session bus where
// one answers. Any thread.
class PowerRequest {
public:
    static constexpr std::uint32_t ContinuousFlag = 0x80000000u;
    static constexpr std::uint32_t SystemRequiredFlag = 0x00000001u;
    static constexpr std::uint32_t DisplayRequiredFlag = 0x00000002u;
    static constexpr std::uint32_t AwayModeRequiredFlag = 0x00000040u;
    static constexpr std::uint32_t StayAwake =
        ContinuousFlag | SystemRequiredFlag | DisplayRequiredFlag | AwayModeRequiredFlag;

    // Without the session bus only the flags are kept (tests).
    explicit PowerRequest(bool useSessionBus = true);
    ~PowerRequest();
    PowerRequest(const PowerRequest&) = delete;
    PowerRequest& operator=(const PowerRequest&) = delete;

    // The process's one instance.
    static PowerRequest& Instance();

    // Sets the flags and returns the previous ones.
    std::uint32_t SetThreadExecutionState(std::uint32_t flags);
    std::uint32_t Flags() const;

private:
    struct Inhibit;

    const bool m_useSessionBus;
    mutable std::mutex m_lock;
    std::uint32_t m_flags = ContinuousFlag;
    std::unique_ptr<Inhibit> m_inhibit;
};
