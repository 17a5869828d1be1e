#pragma once
// A script host for the tests: each device runs a list of scripted steps on a thread of its own,
// in place of a package script. Steps report, fail, meet at the barrier, or hold until the test
// releases them; what the barrier answered is recorded per device.

#include "gateway/scripthost/scripthost.h"

#include "testsupport/waitfor.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GatewayTest {

struct Step {
    enum Kind { Update, Error, Wait, Hold };
    Kind kind;
    std::string text; // the update or error text; the gate of a hold
    int number = 0;   // the update's percent; the wait's seconds
};

// The plans of the devices, the threads that run them and what they saw. Installs itself as the
// gateway's host factory for its lifetime; joins every script thread when it goes.
class ScriptBoard {
public:
    ScriptBoard()
    {
        SetScriptHostFactory([this] {
            HoldBackLaterHosts();
            return std::make_shared<Host>(*this);
        });
    }
    ~ScriptBoard()
    {
        ReleaseAll();
        SetScriptHostFactory({});
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> guard(mutex);
            threads.swap(this->threads);
        }
        for (auto& thread : threads)
            thread.join();
    }
    ScriptBoard(const ScriptBoard&) = delete;
    ScriptBoard& operator=(const ScriptBoard&) = delete;

    void Plan(const std::string& device, std::vector<Step> steps) { plans[device] = std::move(steps); }
    // Every host after the first is made only once the device has called the barrier, or after a
    // short while when its script has not started by then.
    void MakeLaterHostsAfterTheBarrierOf(const std::string& device)
    {
        std::lock_guard<std::mutex> guard(mutex);
        holdBackFor = device;
    }
    // The device's script file cannot be read: the host does not start.
    void Unreadable(const std::string& device) { unreadable.insert(device); }

    void Release(const std::string& gate)
    {
        std::lock_guard<std::mutex> guard(mutex);
        released.insert(gate);
        changed.notify_all();
    }
    void ReleaseAll()
    {
        std::lock_guard<std::mutex> guard(mutex);
        releaseAll = true;
        changed.notify_all();
    }

    // How many hosts were started, and for which devices, in order.
    std::vector<std::string> Started() const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return started;
    }
    // What each barrier call answered, in order; "waiting" marks a call that has not returned.
    std::vector<std::string> Barrier(const std::string& device) const
    {
        std::lock_guard<std::mutex> guard(mutex);
        const auto found = barrier.find(device);
        return found == barrier.end() ? std::vector<std::string>{} : found->second;
    }
    bool Finished(const std::string& device) const
    {
        std::lock_guard<std::mutex> guard(mutex);
        return finished.count(device) != 0;
    }

private:
    void HoldBackLaterHosts()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (hostsMade++ == 0 || holdBackFor.empty())
            return;
        changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return barrier.count(holdBackFor) != 0; });
    }

    class Host : public IScriptHost {
    public:
        explicit Host(ScriptBoard& board) : board(board) {}
        IScriptHost& OnComplete(CompleteCallback callback) override
        {
            complete = std::move(callback);
            return *this;
        }
        IScriptHost& OnError(ErrorCallback callback) override
        {
            error = std::move(callback);
            return *this;
        }
        IScriptHost& OnUpdate(UpdateCallback callback) override
        {
            update = std::move(callback);
            return *this;
        }
        IScriptHost& OnWaitForAll(WaitForAllCallback callback) override
        {
            waitForAll = std::move(callback);
            return *this;
        }
        bool ExecuteScript(const std::string&, const std::string& deviceId, const PackageManifest&, bool) override
        {
            return board.Run(deviceId, complete, error, update, waitForAll);
        }

    private:
        ScriptBoard& board;
        CompleteCallback complete;
        ErrorCallback error;
        UpdateCallback update;
        WaitForAllCallback waitForAll;
    };

    bool Run(const std::string& device, IScriptHost::CompleteCallback complete, IScriptHost::ErrorCallback error,
             IScriptHost::UpdateCallback update, IScriptHost::WaitForAllCallback waitForAll)
    {
        if (unreadable.count(device))
            return false;
        const std::vector<Step> steps = plans[device];
        std::lock_guard<std::mutex> guard(mutex);
        started.push_back(device);
        threads.emplace_back([this, device, steps, complete, error, update, waitForAll] {
            for (const Step& step : steps) {
                switch (step.kind) {
                case Step::Update:
                    update(step.text, static_cast<unsigned>(step.number));
                    break;
                case Step::Error:
                    error(step.text);
                    break;
                case Step::Wait: {
                    std::size_t slot = 0;
                    {
                        std::lock_guard<std::mutex> guard(mutex);
                        barrier[device].push_back("waiting");
                        slot = barrier[device].size() - 1;
                        changed.notify_all();
                    }
                    const bool passed = waitForAll(step.number);
                    std::lock_guard<std::mutex> guard(mutex);
                    barrier[device][slot] = passed ? "passed" : "failed";
                    break;
                }
                case Step::Hold: {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return releaseAll || released.count(step.text) != 0; });
                    break;
                }
                }
            }
            {
                std::lock_guard<std::mutex> guard(mutex);
                finished.insert(device);
            }
            complete();
        });
        return true;
    }

    std::map<std::string, std::vector<Step>> plans;
    std::set<std::string> unreadable;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> released;
    bool releaseAll = false;
    std::vector<std::string> started;
    std::map<std::string, std::vector<std::string>> barrier;
    std::set<std::string> finished;
    std::string holdBackFor;
    unsigned hostsMade = 0;
    std::vector<std::thread> threads;
};

} // namespace GatewayTest
