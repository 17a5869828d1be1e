#pragma once

#include "log/quenta_log.h"

#include <atomic>

namespace Quenta {

class ExecutionLock;

// A guarded boolean with a reader/writer gate of its own; owned by the code it guards.
// Any thread may take the gate through ExecutionLock; set() succeeds only on the write side.
class Execution : public QuentaLoggable {
public:
    enum access : int { read = 0, write = 1 };

    explicit Execution(bool value = true);
    ~Execution();
    Execution(const Execution&) = delete;
    Execution& operator=(const Execution&) = delete;

    explicit operator bool() const { return _value.load(); }
    bool set(bool value);

protected:
    static void spinLock(std::atomic<bool>& flag);
    static void unlock(std::atomic<bool>& flag);

private:
    friend class ExecutionLock;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();
    // The write-side acquisition loop; the destructor keeps the gate for good.
    void AcquireWriteSide();

    std::atomic<int32_t> _readers{0};
    std::atomic<bool> _spin{false};
    std::atomic<bool> _writing{false};
    std::atomic<bool> _value;
};

// Scope lock that holds an Execution in read or write access for its lifetime.
// Belongs to one thread; Lock() may only follow Unlock().
class ExecutionLock : public QuentaLoggable {
public:
    ExecutionLock(Execution::access kind, Execution& execution);
    ~ExecutionLock();
    ExecutionLock(const ExecutionLock&) = delete;
    ExecutionLock& operator=(const ExecutionLock&) = delete;

    void Lock();
    void Unlock();

private:
    Execution::access _kind;
    Execution& _execution;
    std::atomic<bool> _held{false};
};

} // namespace Quenta
