#pragma once

#include <deque>
#include <functional>
#include <mutex>

// Work that other threads hand to the message-processing thread: a FIFO drained at the start of
// each outermost tick. Owned by the control API server, so it exists before the first start and
// survives a soft restart. Post from any thread; RunPending only on the processing thread.
class ProcessingTaskQueue {
public:
    // Appends a task; false (task dropped) while the queue is closed.
    bool Post(std::function<void()> task);
    // Runs the tasks queued so far, in order; tasks they post wait for the next call.
    void RunPending();
    // Closing drops what is queued and refuses new tasks until opened again.
    void Open();
    void Close();
    bool IsOpen() const;

private:
    mutable std::mutex _lock;
    std::deque<std::function<void()>> _tasks;
    bool _open = true;
};
