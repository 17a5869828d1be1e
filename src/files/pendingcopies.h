#pragma once

#include <functional>
#include <mutex>
#include <thread>

// Copies into the data folder that start-up leaves until the page has shown (the example projects,
// the user manual): they run once, on a thread of their own once started, or on the thread of the
// first reader that needs them before that; every reader waits until they are done, so nothing
// reads a folder half laid out. Made by the application and shared with the file system
// interface, whose readers wait on it. Any thread may call every member.
class PendingCopies {
public:
    explicit PendingCopies(std::function<void()> copies);
    // Waits for a run that has started; one not started is not run.
    ~PendingCopies();
    PendingCopies(const PendingCopies&) = delete;
    PendingCopies& operator=(const PendingCopies&) = delete;

    // Starts the copies on their own thread, unless they have run or are running; returns at once.
    void Start();
    // Returns once the copies are done: runs them on this thread when nothing has started them,
    // waits for them when they are running elsewhere.
    void Await();

private:
    void RunOnce();

    std::function<void()> copies;
    std::once_flag once;
    std::mutex threadMutex; // the thread's start and join
    std::thread thread;
    bool started = false; // under threadMutex
};
