/*
 * Runs one thread that owns the set of registered records and calls the step and watchdog
 * callbacks on them. Other threads do not touch that set: they queue add and remove requests, and
 * the thread takes one per pass. With no request waiting, it sleeps until the step is due.
 */
#include "impl/modeltimer.h"

#include "clientlog/clientlog.h"
#include "impl/xclient.h"

#include <chrono>
#include <exception>
#include <string>
#include <unordered_set>
#include <utility>

namespace Veyra {

ModelTimer::ModelTimer(int stepMs, int watchdogMs, RecordCall step, RecordCall watchdog)
    : stepMs(stepMs),
      watchdogMs(watchdogMs),
      step(std::move(step)),
      watchdog(std::move(watchdog))
{}

ModelTimer::~ModelTimer()
{
    stop();
}

void ModelTimer::start()
{
    if (!running.exchange(true))
        thread = std::thread([this] { run(); });
}

void ModelTimer::stop()
{
    {
        // The flag changes under the queue lock so that the thread cannot test it, miss the change
        // and then sleep on.
        std::lock_guard<std::mutex> lock(queueMutex);
        running.exchange(false);
    }
    queueCondition.notify_one();
    // A thread cannot join itself, so a stop from within a callback detaches it.
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
        thread.join();
    else if (thread.joinable())
        thread.detach();
    // The records go outside the queue lock: their model clients take the model mutex.
    std::deque<Request> left;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        left.swap(requests);
    }
}

void ModelTimer::queue(const std::shared_ptr<xClient>& record, bool add)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        requests.push_back({add, record});
    }
    queueCondition.notify_one();
}

void ModelTimer::run()
{
    // The set shares ownership: a record lives at least until its remove request is taken. Adding
    // one twice changes nothing.
    std::unordered_set<std::shared_ptr<xClient>> records;
    int elapsed = 0;
    while (running.load()) {
        try {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stepMs);
            Request request;
            bool haveRequest = false;
            bool stepNow = false;
            {
                std::unique_lock<std::mutex> lock(queueMutex);
                if (requests.empty()) {
                    const bool woken = queueCondition.wait_until(
                        lock, deadline, [this] { return !requests.empty() || !running.load(); });
                    // False from the wait means that the deadline passed with no request and no
                    // stop, so a step is due.
                    stepNow = !woken;
                }
                if (!requests.empty()) {
                    request = std::move(requests.front());
                    requests.pop_front();
                    haveRequest = true;
                    stepNow = false;
                }
            }
            if (haveRequest) {
                if (request.add)
                    records.insert(request.record);
                else
                    records.erase(request.record);
                request.record.reset();
            } else if (stepNow) {
                // A callback that adds or removes a record only queues it, so the set does not
                // change during this loop. An exception ends the pass for the records after it.
                for (const auto& record : records)
                    step(*record);
            }
        } catch (const std::exception& error) {
            VCLIENT_ERROR(std::string("!!! Timer Exception !!!, Reason=") + error.what());
        }
        elapsed += stepMs;
        if (elapsed >= watchdogMs) {
            elapsed = 0;
            try {
                for (const auto& record : records)
                    watchdog(*record);
            } catch (const std::exception& error) {
                VCLIENT_ERROR(std::string("!!! Timer Exception !!!, Reason=") + error.what());
            }
        }
    }
}

} // namespace Veyra
