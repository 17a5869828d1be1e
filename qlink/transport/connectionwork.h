#pragma once
// The exclusion of one connection's work: each piece runs while no other piece of the connection
// runs, or is left for the thread running one to do next, in the order it was left. Nobody ever
// waits on it. Owned by its TcpSocket; any thread may call Enter. Its executor makes Asio run a
// completion, and the steps a composed operation (the TLS stream's) takes before it, as pieces.

#include "qlink_export.h"

#include <boost/asio/execution/blocking.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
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
        // A piece that calls on its own connection (a TLS step completing into its handler)
        // goes on at once: the lock is already its own.
        if (InsideOnThisThread()) {
            work();
            return;
        }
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
        // stopped the context): it does this too, right after, on its own thread. What Asio
        // hands over may be move-only.
        {
            std::lock_guard<std::mutex> lock(_deferredLock);
            if constexpr (std::is_copy_constructible_v<std::decay_t<Work>>)
                _deferred.emplace_back(std::forward<Work>(work));
            else
                _deferred.emplace_back(
                    [held = std::make_shared<std::decay_t<Work>>(std::forward<Work>(work))] { (*held)(); });
            ++_deferredCount;
        }
        RunDeferred();
    }

    // An Asio executor whose work runs through Enter: at once when nothing else of the connection
    // runs (or from inside it), else left for the thread that does.
    class Executor {
    public:
        Executor(boost::asio::io_context& context, ConnectionWork& work) noexcept : _context(&context), _work(&work) {}

        template <class Function>
        void execute(Function&& function) const
        {
            _work->Enter(std::forward<Function>(function));
        }
        boost::asio::io_context& query(boost::asio::execution::context_t) const noexcept { return *_context; }
        static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept
        {
            return boost::asio::execution::blocking.possibly;
        }
        friend bool operator==(const Executor& a, const Executor& b) noexcept { return a._work == b._work; }
        friend bool operator!=(const Executor& a, const Executor& b) noexcept { return a._work != b._work; }

    private:
        boost::asio::io_context* _context;
        ConnectionWork* _work;
    };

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
