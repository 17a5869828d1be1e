#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Veyra {

class xClient;

// The model timer of the simulated devices: one thread that steps every registered record each
// `stepMs` and runs the watchdog over them each `watchdogMs`. Owned by the model client
// implementation. Threads: add, remove and stop from any thread; the callbacks run on the timer
// thread with no lock of the timer held, so they may add or remove records.
class ModelTimer {
public:
    using RecordCall = std::function<void(xClient&)>;

    ModelTimer(int stepMs, int watchdogMs, RecordCall step, RecordCall watchdog);
    // Stops the timer.
    ~ModelTimer();
    ModelTimer(const ModelTimer&) = delete;
    ModelTimer& operator=(const ModelTimer&) = delete;

    // Starts the thread; a failure to start it throws std::system_error. Once only.
    void start();
    // Ends the thread and drops the requests it had not taken. Called on the timer thread itself
    // (a callback that ends the owner), the thread is let go instead of joined.
    void stop();

    // Queued for the timer thread, which takes them in order between steps.
    void add(const std::shared_ptr<xClient>& record) { queue(record, true); }
    void remove(const std::shared_ptr<xClient>& record) { queue(record, false); }

private:
    struct Request {
        bool add = false;
        std::shared_ptr<xClient> record;
    };

    void queue(const std::shared_ptr<xClient>& record, bool add);
    void run();

    const int stepMs;
    const int watchdogMs;
    const RecordCall step;
    const RecordCall watchdog;
    std::thread thread;
    std::atomic<bool> running{false};
    std::deque<Request> requests;
    std::mutex queueMutex;
    std::condition_variable queueCondition;
};

} // namespace Veyra
