#pragma once
// The exclusion of one connection's work: each piece runs while no other piece of the connection
// runs, or is left for the thread running one to do next, in the order it was left. Nobody ever
// waits on it. Owned by its TcpSocket; any thread may call Enter.

#include "qlink_export.h"

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace Quenta {

class QLINK_API ConnectionWork {
public:
    // Told what a piece threw; the piece after it still runs.
    using FailureReport = std::function<void(const char* what)>;
    explicit ConnectionWork(FailureReport report) : _report(std::move(report)) {}

    template <class Work>
    void Enter(Work&& work)
    {
        if (_deferredCount.load() == 0) {
            std::unique_lock<std::mutex> lock(_execLock, std::try_to_lock);
            if (lock.owns_lock()) {
                _owner.store(std::this_thread::get_id());
                RunGuarded(work);
                _owner.store(std::thread::id());
                lock.unlock();
                RunDeferred();
                return;
            }
        }
        // Someone runs this connection's work now (a caller after the stop, or a handler that
        // stopped the context): it does this too, right after, on its own thread.
        {
            std::lock_guard<std::mutex> lock(_deferredLock);
            _deferred.emplace_back(std::forward<Work>(work));
            ++_deferredCount;
        }
        RunDeferred();
    }

    // True inside a piece of this connection's work on the calling thread.
    bool InsideOnThisThread() const { return _owner.load() == std::this_thread::get_id(); }

private:
    template <class Work>
    void RunGuarded(Work& work)
    {
        try {
            work();
        } catch (const std::exception& e) {
            _report(e.what());
        } catch (...) {
            _report("unknown");
        }
    }
    void RunDeferred();

    const FailureReport _report;
    std::mutex _execLock;
    std::atomic<std::thread::id> _owner{};
    std::mutex _deferredLock;
    std::deque<std::function<void()>> _deferred;
    std::atomic<std::size_t> _deferredCount{0};
};

} // namespace Quenta
