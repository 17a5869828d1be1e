#pragma once

#include "executionwait.h"

#include "script/interpreter/tinyjs.h"

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace Quenta {
class IDevice;
}

// The host of a package's upgrade script for one device: owns the interpreter and the deployment
// natives (versions, parameters, the resume copy, texts and time, registered by
// BaseScriptNatives). Owned by its ScriptVM. Threads: the script's own thread, but for the
// replies of its device, which end the host's execution wait from protocol-library threads.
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
    // Every command for the device begins here: the target resolved (a script meant for the
    // gateway acts on its hub), then its device, online; null with the CRITICAL record
    // failure + " Online Device: " + GUID + " Not Found " when there is none.
    std::shared_ptr<Quenta::IDevice> OnlineTarget(const std::string& failure);

    std::function<bool(int)> onWaitForAll;
    bool resuming = false;
    std::string packageVersion;
    std::string deviceGuid;
    std::string lastError;
    std::filesystem::path scriptFolder;
    std::shared_ptr<ExecutionWait> executionWait;
    CTinyJS interpreter;
};
