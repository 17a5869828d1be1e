#include "bridge/driverrunner.h"
#include "bridge/bridgestatusevents.h"

#include "clientlog/clientlog.h"

#include "qlink/driver/iquenta_driver.h"
#include "qlink/runtime/priority_lane.h"

#include <boost/asio/post.hpp>

namespace Veyra {

DriverRunner::DriverRunner(DriverLibrary library, boost::asio::io_context& ioContext, std::mutex& mutex)
    : library(std::move(library)),
      ioContext(ioContext),
      mutex(mutex)
{}

DriverRunner::~DriverRunner()
{
    if (thread && thread->joinable())
        thread->detach();
}

Quenta::IQuentaDriver* DriverRunner::Create()
{
    if (running.load())
        return nullptr;
    Quenta::IQuentaDriver* made = library.create ? library.create(ioContext) : nullptr;
    if (made)
        driver.store(made);
    return made;
}

IDiscoveryControl* DriverRunner::Discovery() const
{
    Quenta::IQuentaDriver* current = driver.load();
    return current && library.discovery ? library.discovery(*current) : nullptr;
}

void DriverRunner::Launch()
{
    const std::uint64_t runNumber = ++run;
    if (thread && thread->joinable())
        thread->detach(); // cannot happen: FinishStop joins it
    thread = std::make_unique<std::thread>(
        [this, runDriver = driver.load(), runNumber] { threadBody(runDriver, runNumber); });
    running.store(true);
    startedRun = runNumber;
    started.notify_all();
}

void DriverRunner::threadBody(Quenta::IQuentaDriver* runDriver, std::uint64_t runNumber)
{
    {
        // Held back until Launch is done with this run (or a later one began).
        std::unique_lock<std::mutex> lock(mutex);
        started.wait(lock, [&] { return startedRun >= runNumber; });
    }
    if (running.load())
        runDriver->Run();
}

Quenta::IQuentaDriver* DriverRunner::BeginStop()
{
    if (!running.load())
        return nullptr;
    running.store(false);
    return driver.load();
}

void DriverRunner::FinishStop(std::unique_lock<std::mutex>& lock, Quenta::IQuentaDriver* stopped)
{
    std::unique_ptr<std::thread> runThread = std::move(thread);
    lock.unlock();
    if (stopped) {
        if (runThread) {
            // The driver thread may have ended without running the context (the driver had
            // nothing to run); then the posted shut-down never runs and is done here instead.
            auto destroyed = std::make_shared<std::atomic<bool>>(false);
            VCLIENT_INFO("StopDriver -> before _thread join ");
            boost::asio::post(ioContext, [destroy = library.destroy, destroyed] {
                if (!destroyed->exchange(true) && destroy)
                    destroy();
            });
            VCLIENT_INFO("StopDriver -> after post ");
            if (runThread->joinable())
                runThread->join();
            VCLIENT_INFO("StopDriver -> after _thread join ");
            if (!destroyed->exchange(true) && library.destroy)
                library.destroy();
        } else if (library.destroy) {
            library.destroy();
        }
    }
    VCLIENT_INFO("StopDriver ->3 ");
    lock.lock();
    driver.store(nullptr);
    if (library.release)
        library.release();
    VCLIENT_INFO("StopDriver -> after DeleteDriver ");
    ioContext.restart();
    VCLIENT_INFO("StopDriver ->4 ");
}

bool DriverRunner::Post(Work work)
{
    // No lock: work that slips in as a stop begins finds the run over and does nothing.
    if (!running.load())
        return false;
    // Ahead of the devices' traffic already queued (their publications above all): a set waits
    // for the handler that runs, not for a round of every device's lines.
    Quenta::PriorityLane::Of(ioContext).Post([this, runNumber = run.load(), work = std::move(work)] {
        BridgeStatusEvents::Scope events;
        Quenta::IQuentaDriver* current = driver.load();
        if (!running.load() || run != runNumber || !current)
            return;
        work(*current);
    });
    return true;
}

void DriverRunner::PostStep(std::function<void()> step)
{
    // The same lane as the posted work, which keeps their order.
    Quenta::PriorityLane::Of(ioContext).Post([this, runNumber = run.load(), step = std::move(step)] {
        if (!running.load() || run != runNumber)
            return;
        step();
    });
}

} // namespace Veyra
