#pragma once

#include "package/packagevalidator.h"
#include "scripthost/basescript.h"
#include "scripthost/progresssteps.h"
#include "scripthost/scripthost.h"

#include "qlink/transport/devicenetstate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// The upgrade script host: a BaseScript with the firmware natives (transfers, commands, waits for
// the device going offline and online, progress; registered by ScriptVMNatives), running its
// script on a thread of its own. Always shared: transfer results hold the host until they are
// delivered. Made by the upgrade state machine, one per device.
// Threads: the script's own thread runs the script and its waits; transfer results and device
// state changes end the waits from other threads, under waitLock.
class ScriptVM : public BaseScript, public IScriptHost, public std::enable_shared_from_this<ScriptVM> {
public:
    using ProgressStep = ProgressSteps::Step;

    ScriptVM();
    ~ScriptVM() override;

    IScriptHost& OnComplete(CompleteCallback callback) override;
    IScriptHost& OnError(ErrorCallback callback) override;
    IScriptHost& OnUpdate(UpdateCallback callback) override;
    IScriptHost& OnWaitForAll(WaitForAllCallback callback) override;
    bool ExecuteScript(const std::string& scriptPath, const std::string& deviceId, const PackageManifest& manifest,
                       bool resuming) override;

    bool TransferFile(const std::string& src, const std::string& dst, int maxSeconds);
    // A transfer's result: false when it names another file; ends only the wait of its ticket.
    bool OnTransferComplete(const std::string& guid, const std::string& reportedFile, bool success,
                            const std::string& message, uint64_t ticket);
    bool ExecuteCommand(const std::string& cmd, const std::string& param, int maxSeconds);
    bool WaitForOffline(int maxSeconds);
    bool WaitForOnline(int maxSeconds);
    void CreateProgressStep(int seconds, const std::string& info);
    void CheckProgress();
    void ProgressEnd(bool success, const std::string& info);
    void SendProgressToClient(int progress, const std::string& state);

    // Raises the waiting flag before the operation starts, so that an early end is kept; answers
    // the ticket its end must show.
    uint64_t ArmWait();
    bool WaitForExecution(int maxSeconds);
    // Ends the wait of that ticket, if it is still the current one.
    void SignalWaitDone(uint64_t ticket);

    // The real length of one counted millisecond of the waits (tests shorten it).
    void SetTimeUnit(std::chrono::nanoseconds unit) { timeUnit = unit; }
    const ProgressStep& CurrentStep() const { return progress.Current(); }
    // Whether the host's thread has finished its run.
    bool Finished() const { return finished.load(); }

private:
    // The line each callback setter writes: set, or empty (a warning).
    void LogCallback(bool set, const char* setter, const char* what) const;
    friend struct ScriptVMNatives;
    void RegisterNatives();
    void RunScript(const std::string& text);
    // Waits until the driver reports this host's device in that state (or the wait ends).
    bool WaitForState(Quenta::DeviceNetState wanted, int maxSeconds);
    void WaitForTransferProgress(uint64_t ticket);
    // Serves the script's `require`: only files the manifest lists, their MD5 checked again.
    static int LoadListedFile(const std::string& name, std::string& content);

    std::mutex waitLock;
    std::condition_variable waitCondition;
    std::thread task;
    ProgressSteps progress;
    ErrorCallback onError;
    CompleteCallback onComplete;
    UpdateCallback onUpdate;
    bool waiting = false;
    bool armed = false; // raised by ArmWait: the next wait keeps an end that came before it
    uint64_t waitTicket = 0;
    std::atomic<float> transferCounter{0};
    std::atomic<bool> transferOk{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> stopping{false};
    std::list<ManifestFile> listedFiles;
    std::string localFile;
    std::chrono::nanoseconds timeUnit = std::chrono::milliseconds(1);
};
