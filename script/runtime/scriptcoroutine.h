#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

// A counting semaphore: a post before the matching wait is not lost.
class CoroutineSemaphore {
public:
    void post();
    void wait();

private:
    std::mutex mutex;
    std::condition_variable condition;
    int count = 0;
};

// A thread that runs threadBody once, on a stack of a size fixed before it starts (so that a
// body's recursion bound is known). Its flags and exit code live in a state shared with the
// thread, so an owner destroyed on its own thread leaves the thread nothing dangling to touch.
class CScriptThread {
public:
    // The stack a thread gets unless setStackSize chose another.
    static constexpr std::size_t kDefaultStackSize = std::size_t(1) << 20;
    // The name every such thread carries (at most 15 characters).
    static constexpr const char* kThreadName = "script-body";

    CScriptThread();
    virtual ~CScriptThread();
    CScriptThread(const CScriptThread&) = delete;
    CScriptThread& operator=(const CScriptThread&) = delete;

    virtual int threadBody() = 0;
    virtual void threadExited(int exitCode);

    // Before start: the thread's stack in bytes (at least the system's minimum).
    void setStackSize(std::size_t bytes);
    std::size_t stackSize() const;
    // Starts the body once and returns after it has begun; std::system_error when the system
    // refuses the thread.
    void start();
    // Withdraws the run request; with join, waits for the thread. Answers the exit code (-1
    // while none is known).
    int stop(bool join);
    bool runRequested() const;
    bool isActive() const;
    bool hasStarted() const;
    // True while a started thread has not been joined or detached (its stack is still held).
    bool holdsThread() const;
    int exitCode() const;
    // True on the thread this object runs its body on.
    bool onOwnThread() const;

protected:
    // Lets the thread go without joining it: it ends on its own.
    void detach();
    struct State;
    std::shared_ptr<State> state;
};

// A body that hands control back and forth with its caller: exactly one of the two runs.
class CScriptCoroutine : public CScriptThread {
public:
    // Thrown at a suspended body when its coroutine is taken down: it unwinds the body.
    struct StopIteration_t {};

    CScriptCoroutine();
    ~CScriptCoroutine() override;
    int threadBody() override;
    void threadExited(int exitCode) override;
    virtual int body() = 0;

    // Runs the body until it suspends (true) or ends (false); false at once after its end.
    bool resume();
    // On the body's thread: hands control back and waits to be resumed.
    void suspend();

protected:
    // Unwinds a suspended body and ends its thread. Derived classes call it first in their
    // destructor, while their body can still run. On the body's own thread it only lets go.
    void shutdown();

    // Shared with the body's thread, which may outlive this object when the body takes it down.
    std::shared_ptr<CoroutineSemaphore> wake_thread;
    std::shared_ptr<CoroutineSemaphore> wake_main;
};
