/*
 * Guards a boolean with a reader/writer gate built from three atomics. A short spin flag covers
 * each change of the reader count and the writing flag; between taking and releasing a side, a
 * reader is known only by the count and a writer only by the writing flag. ExecutionLock takes one
 * side in its constructor and gives it back once, through Unlock or its destructor.
 */
#include "runtime/execution.h"

#include "runtime/atomicspinlock.h"

#include <string>
#include <thread>

namespace Quenta {

Execution::Execution(bool value) : _value(value)
{
    SetLogModuleName("Execution");
}

Execution::~Execution()
{
    // Waits until the count is down to zero and no writer is left, so a lock still held by the
    // destroying thread would keep this spinning forever.
    AcquireWriteSide();
    SetLogModuleName(std::string());
}

bool Execution::set(bool value)
{
    if (!_writing.load())
        return false;
    _value.exchange(value);
    return true;
}

void Execution::spinLock(std::atomic<bool>& flag)
{
    SpinAcquire(flag);
}

void Execution::unlock(std::atomic<bool>& flag)
{
    flag.exchange(false);
}

void Execution::ReadLock()
{
    for (;;) {
        spinLock(_spin);
        if (!_writing.load())
            break;
        // The spin flag must be free while waiting: WriteUnlock needs it to clear the writing
        // flag, and without that this loop would never end.
        unlock(_spin);
        std::this_thread::yield();
    }
    const int32_t count = ++_readers;
    if (count < 0)
        LogTextAtLevel(Quenta::LogLevel::Warning, "Wrong number of readers: " + std::to_string(count));
    LogTextAtLevel(Quenta::LogLevel::Trace, "Read-only lock applied. Number of readers: " + std::to_string(count));
    unlock(_spin);
}

void Execution::ReadUnlock()
{
    spinLock(_spin);
    const int32_t count = --_readers;
    if (count < 0)
        LogTextAtLevel(Quenta::LogLevel::Warning, "Wrong number of readers: " + std::to_string(count));
    LogTextAtLevel(Quenta::LogLevel::Trace, "Read-only lock released. Number of readers: " + std::to_string(count));
    unlock(_spin);
}

void Execution::AcquireWriteSide()
{
    for (;;) {
        spinLock(_spin);
        // The exchange is reached only with no readers counted, so a pass that meets readers
        // leaves the writing flag alone. On success the spin flag is still held, and the caller
        // decides whether to release it.
        if (_readers.load() <= 0 && !_writing.exchange(true))
            return;
        unlock(_spin);
        std::this_thread::yield();
    }
}

void Execution::WriteLock()
{
    AcquireWriteSide();
    LogTextAtLevel(Quenta::LogLevel::Debug, "Exclusivly write lock applied");
    unlock(_spin);
}

void Execution::WriteUnlock()
{
    spinLock(_spin);
    _writing.store(false);
    LogTextAtLevel(Quenta::LogLevel::Debug, "Exclusivly write lock released");
    unlock(_spin);
}

ExecutionLock::ExecutionLock(Execution::access kind, Execution& execution) : _kind(kind), _execution(execution)
{
    Lock();
}

ExecutionLock::~ExecutionLock()
{
    Unlock();
}

void ExecutionLock::Lock()
{
    if (_kind == Execution::read)
        _execution.ReadLock();
    else if (_kind == Execution::write)
        _execution.WriteLock();
    else
        return;
    _held.store(true);
}

void ExecutionLock::Unlock()
{
    // The exchange lets one release through per Lock, so the destructor after an explicit Unlock
    // does not lower the reader count twice.
    if (!_held.exchange(false))
        return;
    if (_kind == Execution::read)
        _execution.ReadUnlock();
    else
        _execution.WriteUnlock();
}

} // namespace Quenta
