#pragma once

#include "bridge/driverlibrary.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Veyra {

// The driver of one bridge and the thread that runs it on the driver I/O context. Each start is a
// run of its own: work posted for a run runs on that thread, and only while that same run goes, so
// nothing posted before a stop reaches the next driver. The work runs without the owner's mutex:
// a device may answer it at once, into code that takes that mutex, and the driver lives until
// the stop has joined the thread.
// Owned by the bridge, which passes its mutex in. Threads: any. Create, Launch and BeginStop are
// called under that mutex; FinishStop with it held through the given lock (it is let go while
// the thread is joined); Post, Running, CurrentRun, Driver and Discovery need no lock.
class DriverRunner {
public:
    using Work = std::function<void(Quenta::IQuentaDriver& driver)>;

    DriverRunner(DriverLibrary library, boost::asio::io_context& ioContext, std::mutex& mutex);
    // A thread left running here would use a dead owner; the owner stops the run first.
    ~DriverRunner();
    DriverRunner(const DriverRunner&) = delete;
    DriverRunner& operator=(const DriverRunner&) = delete;

    // Makes the driver of the next run; null when one runs or the library makes none.
    Quenta::IQuentaDriver* Create();
    // After Create and the driver's set-up: starts the run's thread, which runs the driver once
    // this call is done, and marks the run as going.
    void Launch();
    // Ends the run: Running() is false from here. The driver to stop, or null when none ran.
    Quenta::IQuentaDriver* BeginStop();
    // Stops the driver BeginStop returned: its context ends, its thread is joined without the lock,
    // the library destroys and releases it and the context is made ready for the next run.
    void FinishStop(std::unique_lock<std::mutex>& lock, Quenta::IQuentaDriver* driver);

    // Posts work for this run; false (nothing posted) when no run goes. The status events the work
    // raises come when it ends. Posted work and steps run in their order, ahead of the device
    // traffic already queued on the context (its priority lane).
    bool Post(Work work);
    // Posts a step that runs while this run still goes (a step of the driver thread's own,
    // raising no status events).
    void PostStep(std::function<void()> step);

    bool Running() const { return running.load(); }
    std::uint64_t CurrentRun() const { return run.load(); }
    Quenta::IQuentaDriver* Driver() const { return driver.load(); }
    // The driver's discovery service; null without a driver.
    IDiscoveryControl* Discovery() const;
    boost::asio::io_context& Context() const { return ioContext; }

private:
    void threadBody(Quenta::IQuentaDriver* runDriver, std::uint64_t runNumber);

    const DriverLibrary library;
    boost::asio::io_context& ioContext;
    std::mutex& mutex;
    std::atomic<bool> running{false};
    // Set and cleared under the mutex; read by findDevice without it. Work of a run reads it on
    // the run's own thread, which a stop joins before the driver goes.
    std::atomic<Quenta::IQuentaDriver*> driver{nullptr};
    std::unique_ptr<std::thread> thread;
    // Bumped by every Launch: posted work and steps belong to the run they were posted in.
    std::atomic<std::uint64_t> run{0};
    std::uint64_t startedRun = 0; // the last run whose Launch is done
    std::condition_variable started;
};

} // namespace Veyra
