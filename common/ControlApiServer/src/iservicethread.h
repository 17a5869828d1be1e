#pragma once

#include <functional>

// Where the services of the message-processing thread (parameter service, subscription engine,
// push subjects) may be touched, and how work from other threads gets there. The control API
// server is the one the program hands to those services.
// Threads: both operations may be called from any thread.
class IServiceThread {
public:
    virtual ~IServiceThread() = default;
    // Whether the calling thread may touch those services now.
    virtual bool IsServiceThread() const = 0;
    // Runs task on that thread later; dropped when nothing serves there any more.
    virtual void PostToProcessingThread(std::function<void()> task) = 0;
};
