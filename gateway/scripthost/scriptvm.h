#pragma once

#include "executionwait.h"
#include "packagevalidator.h"
#include "scripthost.h"

#include "script/interpreter/tinyjs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Quenta {
class IDevice;
}

// The host of a package's upgrade script for one device: owns the interpreter and the deployment
// natives (versions, parameters, resume copy, texts and time).
class BaseScript {
public:
    BaseScript();
    ~BaseScript();
    BaseScript(const BaseScript&) = delete;
    BaseScript& operator=(const BaseScript&) = delete;

    bool VersionCheck();
    bool SetValue(const std::string& path, const std::string& value, int seconds);
    std::string GetValue(const std::string& path, int seconds);
    void MarkForResume();
    bool CopyFolder(const std::filesystem::path& source, const std::filesystem::path& destination);
    void ResolveHubTarget();
    bool WaitForAll(int timeout);
    bool ReadTimeoutArgument(CScriptVarScopeFnc& scope, const std::string& name, int& seconds);

    // What GetDateTime reads; tests fix it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

    // The device of the GUID in the driver's list; null when none.
    static std::shared_ptr<Quenta::IDevice> FindDevice(const std::string& guid);
    // Whether a reported device (its GUID and class name) is this host's target.
    bool Matches(const std::string& guid, const std::string& className);

protected:
    friend struct BaseScriptNatives;
    void RegisterNatives();

    std::function<bool(int)> onWaitForAll;
    bool resuming = false;
    std::string packageVersion;
    std::string deviceGuid;
    std::string lastError;
    std::filesystem::path scriptFolder;
    std::shared_ptr<ExecutionWait> executionWait;
    CTinyJS interpreter;
};

// The upgrade script host: a BaseScript with the firmware natives (transfers, commands, waits for
// the device going offline and online, progress), running its script on a thread of its own.
// Always shared: transfer results hold the host until they are delivered.
class ScriptVM : public BaseScript, public IScriptHost, public std::enable_shared_from_this<ScriptVM> {
public:
    struct ProgressStep {
        float maxPercent = 0;
        int32_t durationMs = 0;
        std::string info;
        float lastReported = 0;
        float ratePerMs = 0;
    };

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
    const ProgressStep& CurrentStep() const { return currentStep; }
    // Whether the host's thread has finished its run.
    bool Finished() const { return finished.load(); }

private:
    // The line each callback setter writes: set, or empty (a warning).
    void LogCallback(bool set, const char* setter, const char* what) const;
    friend struct ScriptVMNatives;
    void RegisterNatives();
    void RunScript(const std::string& text);
    void WaitForTransferProgress(uint64_t ticket);
    // Serves the script's `require`: only files the manifest lists, their MD5 checked again.
    static int LoadListedFile(const std::string& name, std::string& content);

    std::mutex waitLock;
    std::condition_variable waitCondition;
    std::thread task;
    ProgressStep currentStep;
    std::deque<ProgressStep> steps;
    ErrorCallback onError;
    CompleteCallback onComplete;
    UpdateCallback onUpdate;
    bool progressStarted = false;
    bool waiting = false;
    bool armed = false; // raised by ArmWait: the next wait keeps an end that came before it
    uint64_t waitTicket = 0;
    std::atomic<float> transferCounter{0};
    std::atomic<bool> transferOk{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> stopping{false};
    int32_t totalDurationMs = 0;
    std::list<ManifestFile> listedFiles;
    std::string localFile;
    std::chrono::nanoseconds timeUnit = std::chrono::milliseconds(1);
};
