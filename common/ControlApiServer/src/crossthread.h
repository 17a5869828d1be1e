#pragma once

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

// Qt carries queued calls and signals between threads through its own queues and locks, which
// ThreadSanitizer cannot see unless Qt itself is built with it. These marks tell the sanitizer
// what Qt guarantees: the sending side wraps a call or signal that crosses threads in a Queueing
// scope (a hand-over, and Qt's own bookkeeping to queue it left unrecorded), the receiving side
// marks Received() on arrival. Nothing at all in a normal build.
namespace CrossThread {

#if defined(__SANITIZE_THREAD__)
inline char handoff;
inline void Sent()
{
    __tsan_release(&handoff);
}
inline void Received()
{
    __tsan_acquire(&handoff);
}
class Queueing {
public:
    Queueing()
    {
        Sent();
        __tsan_ignore_thread_begin();
    }
    ~Queueing() { __tsan_ignore_thread_end(); }
    Queueing(const Queueing&) = delete;
    Queueing& operator=(const Queueing&) = delete;
};
#else
inline void Sent() {}
inline void Received() {}
// A scope marker: a variable of it is meant to do nothing here.
class __attribute__((unused)) Queueing {
public:
    Queueing() = default;
    Queueing(const Queueing&) = delete;
    Queueing& operator=(const Queueing&) = delete;
};
#endif

} // namespace CrossThread
