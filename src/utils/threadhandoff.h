#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

// A queued call or connection reaches the receiver's thread through a lock inside Qt, which
// ThreadSanitizer does not see: the call object Qt's templates build on this thread and free on the
// other, and what this thread wrote before handing over, would read as races. Under the tool the
// hand-over is told to it; otherwise these cost nothing.

// Spans the queued calls and connections one thread hands to the thread of `receiver`; the call
// there starts with acceptHandoff(receiver).
class ThreadHandoff {
public:
    explicit ThreadHandoff([[maybe_unused]] const QObject* receiver)
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(const_cast<QObject*>(receiver));
        // The call objects are made inside Qt's template code here and freed on the other thread.
        AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    }
    ~ThreadHandoff()
    {
#if defined(__SANITIZE_THREAD__)
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
    }
    ThreadHandoff(const ThreadHandoff&) = delete;
    ThreadHandoff& operator=(const ThreadHandoff&) = delete;
};

inline void acceptHandoff([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// The last work of a thread that another one waits for through Qt (QThread::wait, whose lock the
// tool does not see either): the worker ends with releaseHandoff(token), the waiter calls
// acceptHandoff(token) once the wait has returned.
inline void releaseHandoff([[maybe_unused]] const void* token)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

// A queued invokeMethod of `function` on the thread of `target`, handed over as above.
template <typename Function>
void postToThreadOf(QObject* target, Function&& function)
{
    const ThreadHandoff handoff(target);
    QMetaObject::invokeMethod(
        target,
        [target, function = std::forward<Function>(function)]() mutable {
            acceptHandoff(target);
            function();
        },
        Qt::QueuedConnection);
}
