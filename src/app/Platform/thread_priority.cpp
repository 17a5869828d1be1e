#include "Platform/thread_priority.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace ThreadPriority {

namespace {

constexpr int LowestNice = 19;

// On Linux the nice value belongs to the thread, and a thread starts with its creator's.
void LowerCallingThread()
{
    const int lowered = CurrentNice() + LoweredBy;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), lowered < LowestNice ? lowered : LowestNice);
}

} // namespace

int CurrentNice()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    return errno == 0 ? nice : 0;
}

void StartLowered(const std::function<void()>& start)
{
    try {
        std::thread starter([&start] {
            LowerCallingThread(); // a refusal leaves the priority as it was: the work runs all the same
            start();
        });
        starter.join();
    } catch (const std::system_error&) {
        start();
    }
}

} // namespace ThreadPriority
