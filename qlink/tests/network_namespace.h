#pragma once
// Network namespaces made by a test for traffic that must never reach a real interface
// (broadcasts, multicast, raw frames): a thread that leaves the test's namespace for a fresh
// one, and two such namespaces joined by a veth pair. Sockets opened on a namespace thread stay
// in its namespace; any thread may run their I/O afterwards. Everything goes with the threads.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "testsupport/waitfor.h"

namespace TransportTest {

// A thread in a network namespace of its own (only a loopback interface, down). Run() executes
// work there and waits for it; an exception thrown by the work is thrown again to the caller.
class NamespaceThread {
public:
    NamespaceThread()
    {
        std::promise<void> started;
        auto ready = started.get_future();
        _thread = std::thread([this, &started] {
            if (::unshare(CLONE_NEWNET) != 0)
                _error = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
            _tid = static_cast<pid_t>(::syscall(SYS_gettid));
            started.set_value();
            Loop();
        });
        ready.wait();
    }

    ~NamespaceThread()
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }

    NamespaceThread(const NamespaceThread&) = delete;
    NamespaceThread& operator=(const NamespaceThread&) = delete;

    bool Ok() const { return _error.empty(); }
    const std::string& Error() const { return _error; }
    pid_t Tid() const { return _tid; }

    template <class Work>
    auto Run(Work work) -> decltype(work())
    {
        using Result = decltype(work());
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        auto future = task->get_future();
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _work.push_back([task] { (*task)(); });
        }
        _wake.notify_all();
        return future.get();
    }

    // Runs a shell command inside the namespace; true when it exits with 0. Its output (both
    // streams) lands in `output` when given.
    bool Command(const std::string& command, std::string* output = nullptr)
    {
        return Run([&] {
            std::string text;
            FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
            if (!pipe)
                return false;
            char buffer[256];
            while (std::fgets(buffer, sizeof buffer, pipe))
                text += buffer;
            const int status = ::pclose(pipe);
            if (output)
                *output = text;
            return status == 0;
        });
    }

private:
    void Loop()
    {
        while (true) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> lock(_mutex);
                _wake.wait(lock, [this] { return _stop || !_work.empty(); });
                if (_work.empty())
                    return;
                next = std::move(_work.front());
                _work.pop_front();
            }
            next();
        }
    }

    std::thread _thread;
    std::string _error;
    pid_t _tid = 0;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _work;
    bool _stop = false;
};

// Two fresh namespaces joined by a veth pair: `a` holds vq0 (10.77.0.1/24, fd77::1/64) and `b`
// holds vq1 (10.77.0.2/24, fd77::2/64); both ends and both loopbacks are up.
class VethPair {
public:
    static constexpr const char* kMacA = "02:00:00:77:00:01";
    static constexpr const char* kMacB = "02:00:00:77:00:02";
    static constexpr const char* kAddressA = "10.77.0.1";
    static constexpr const char* kAddressB = "10.77.0.2";
    static constexpr const char* kAddress6A = "fd77::1";
    static constexpr const char* kAddress6B = "fd77::2";
    static constexpr const char* kMask = "255.255.255.0";
    static constexpr const char* kBroadcast = "10.77.0.255";

    // False, with the reason in Error(), when the namespaces or the pair cannot be made here.
    bool Make()
    {
        if (!a.Ok() || !b.Ok()) {
            _error = a.Ok() ? b.Error() : a.Error();
            return false;
        }
        const std::string peer = std::to_string(b.Tid());
        const bool made = Step(a, "ip link set lo up") &&
                          Step(a, std::string("ip link add vq0 address ") + kMacA +
                                      " type veth peer name vq1 address " + kMacB + " netns " + peer) &&
                          Step(a, std::string("ip addr add ") + kAddressA + "/24 broadcast + dev vq0") &&
                          Step(a, std::string("ip -6 addr add ") + kAddress6A + "/64 dev vq0 nodad") &&
                          Step(a, "ip link set vq0 up") && Step(b, "ip link set lo up") &&
                          Step(b, std::string("ip addr add ") + kAddressB + "/24 broadcast + dev vq1") &&
                          Step(b, std::string("ip -6 addr add ") + kAddress6B + "/64 dev vq1 nodad") &&
                          Step(b, "ip link set vq1 up");
        if (!made)
            return false;
        // Frames flow once both ends report a carrier.
        const bool up = TestSupport::WaitFor([&] {
            std::string state;
            return a.Command("ip link show vq0", &state) && state.find("LOWER_UP") != std::string::npos &&
                   b.Command("ip link show vq1", &state) && state.find("LOWER_UP") != std::string::npos;
        });
        if (!up)
            _error = "the veth pair did not come up";
        return up;
    }

    const std::string& Error() const { return _error; }

    NamespaceThread a;
    NamespaceThread b;

private:
    bool Step(NamespaceThread& where, const std::string& command)
    {
        std::string output;
        if (where.Command(command, &output))
            return true;
        _error = command + ": " + output;
        return false;
    }

    std::string _error;
};

// Skips the calling test, with the reason, when the pair cannot be made.
#define QLINK_REQUIRE_VETH(pair)                                                                                       \
    do {                                                                                                               \
        if (!(pair).Make())                                                                                            \
            GTEST_SKIP() << "needs a network namespace with a veth pair, which cannot be made here: "                  \
                         << (pair).Error();                                                                            \
    } while (0)

} // namespace TransportTest
