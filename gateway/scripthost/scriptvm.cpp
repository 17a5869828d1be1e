#include "scriptvm.h"

#include "abslog.h"
#include "configmanager.h"
#include "filetransferqueue.h"
#include "semanticversion.h"
#include "upgradestatemachine.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/iquenta_driver.h"
#include "qlink/messages/object_param_container.h"
#include "qlink/services/ifile_transfer_service.h"
#include "qlink/util/filechecksum.h"

#include <json/writer.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHubClass = "tavrin.nimbrel.hub";

// The host whose script runs on this thread: `require` has no user data of its own.
thread_local ScriptVM* t_runningHost = nullptr;

std::string Text(CScriptVarScopeFnc& scope, const char* name)
{
    return scope.findChildValue(name)->valueAsString(0);
}

// Whole numbers as they are; doubles cut toward zero; NaN, infinities and -0 read as 0.
int Number(CScriptVarScopeFnc& scope, const char* name)
{
    const CScriptNumber number = scope.findChildValue(name)->valueAsNumber();
    if (number.isInt())
        return number.intPart();
    if (number.isDouble())
        return number.toInt32();
    return 0;
}

bool Boolean(CScriptVarScopeFnc& scope, const char* name)
{
    return scope.findChildValue(name)->toBoolean();
}

void ReturnBool(CScriptVarScopeFnc& scope, bool value)
{
    scope.returnVariable(value ? scope.getContext()->constTrue : scope.getContext()->constFalse);
}

Quenta::IDeviceList* DeviceList()
{
    Quenta::IQuentaDriver* driver = Quenta::CreateDriver();
    const auto service = driver ? Quenta::DiscoveryServiceOf(*driver) : nullptr;
    return service ? service->GetDeviceList() : nullptr;
}

struct SeenDevice {
    std::string guid;
    std::string className;
    std::string version;
    bool online = false;
    std::shared_ptr<Quenta::IDevice> device;
};

// The devices the driver knows, read outside the list's lock.
std::vector<SeenDevice> KnownDevices()
{
    std::vector<Quenta::DiscoveryDeviceHandle> handles;
    if (Quenta::IDeviceList* list = DeviceList())
        list->ForEachDevice([&](Quenta::DiscoveryDeviceHandle handle) { handles.push_back(std::move(handle)); });
    std::vector<SeenDevice> seen;
    for (const auto& handle : handles) {
        if (!handle)
            continue;
        const auto info = handle->GetDeviceInfo();
        SeenDevice entry{info.values.guid, info.values.classname, info.values.version, false, Quenta::DeviceOf(handle)};
        entry.online = entry.device && entry.device->IsConnected();
        seen.push_back(std::move(entry));
    }
    return seen;
}

// A relative name inside the package: no root, no "..".
bool InsidePackage(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos || fs::path(name).has_root_path())
        return false;
    for (const auto& element : fs::path(name))
        if (element == "..")
            return false;
    return true;
}

std::string JsonText(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// BaseScript

BaseScript::BaseScript() : executionWait(std::make_shared<ExecutionWait>(""))
{
    RegisterNatives();
}

BaseScript::~BaseScript() = default;

namespace {

BaseScript* HostOf(void* data)
{
    return static_cast<BaseScript*>(data);
}

void jsVersionCheck(CScriptVarScopeFnc& scope, void* data)
{
    if (data)
        ReturnBool(scope, HostOf(data)->VersionCheck());
}

void jsSetValue(CScriptVarScopeFnc& scope, void* data)
{
    const std::string path = Text(scope, "path");
    const std::string value = Text(scope, "value");
    if (!data)
        return;
    int seconds = 0;
    const bool accepted = HostOf(data)->ReadTimeoutArgument(scope, "timeout", seconds);
    ReturnBool(scope, accepted && HostOf(data)->SetValue(path, value, seconds));
}

void jsGetValue(CScriptVarScopeFnc& scope, void* data)
{
    const int count = scope.getArgumentsLength();
    const std::string path = Text(scope, "path");
    const std::string format = Text(scope, "format");
    if (!data)
        return;
    // The format text's leading number is the fallback wait.
    int seconds = static_cast<int>(std::strtol(format.c_str(), nullptr, 10));
    if (count > 2) {
        int given = 0;
        if (HostOf(data)->ReadTimeoutArgument(scope, "timeout", given))
            seconds = given;
    }
    if (seconds <= 0)
        seconds = 5;
    scope.returnVariable(scope.getContext()->makeString(HostOf(data)->GetValue(path, seconds)));
}

void jsCompareVersions(CScriptVarScopeFnc& scope, void* data)
{
    const SemanticVersion first(Text(scope, "version1"));
    const SemanticVersion second(Text(scope, "version2"));
    if (!data)
        return;
    const int result = first == second ? 0 : (first < second ? -1 : 1);
    scope.returnVariable(scope.getContext()->makeInt(result));
}

void jsMarkForResume(CScriptVarScopeFnc&, void* data)
{
    if (data)
        HostOf(data)->MarkForResume();
}

} // namespace

// The natives that reach members the entries cannot see.
struct BaseScriptNatives {
    static void Resuming(CScriptVarScopeFnc& scope, void* data)
    {
        if (data)
            ReturnBool(scope, HostOf(data)->resuming);
    }
    static void GetLastError(CScriptVarScopeFnc& scope, void* data)
    {
        if (data)
            scope.returnVariable(scope.getContext()->makeString(HostOf(data)->lastError));
    }
    static void GetDateTime(CScriptVarScopeFnc& scope, void* data)
    {
        if (!data)
            return;
        const std::time_t now = HostOf(data)->clock();
        std::tm parts{};
        gmtime_r(&now, &parts);
        char text[32] = {};
        std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
        scope.returnVariable(scope.getContext()->makeString(text));
    }
    static void Begins(CScriptVarScopeFnc& scope, void* data) { Find(scope, data, true); }
    static void Contains(CScriptVarScopeFnc& scope, void* data) { Find(scope, data, false); }
    static void Find(CScriptVarScopeFnc& scope, void* data, bool atStart)
    {
        const CScriptVarPtr variable = scope.findChildValue("variable");
        const std::string value = Text(scope, "value");
        if (!data)
            return;
        bool found = false;
        if (variable->isString()) {
            const std::string text = variable->valueAsString(0);
            found = atStart ? text.compare(0, value.size(), value) == 0 && text.size() >= value.size()
                            : text.find(value) != std::string::npos;
        }
        ReturnBool(scope, found);
    }
};

void BaseScript::RegisterNatives()
{
    struct Native {
        const char* declaration;
        JSCallback entry;
    };
    static const Native natives[] = {
        {"function VersionCheck()", &jsVersionCheck},
        {"function SetValue(path,value,timeout)", &jsSetValue},
        {"function GetValue(path,format,timeout)", &jsGetValue},
        {"function CompareVersions(version1,version2)", &jsCompareVersions},
        {"function MarkForResume()", &jsMarkForResume},
        {"function Resuming()", &BaseScriptNatives::Resuming},
        {"function GetDateTime()", &BaseScriptNatives::GetDateTime},
        {"function Begins(variable,value)", &BaseScriptNatives::Begins},
        {"function Contains(variable,value)", &BaseScriptNatives::Contains},
        {"function GetLastError()", &BaseScriptNatives::GetLastError},
    };
    try {
        for (const auto& native : natives)
            interpreter.registerNative(native.declaration, native.entry, this, 3);
    } catch (CScriptException* e) {
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY :: Exception executing script : " << e->fullText() << "endabsl";
        delete e;
    } catch (...) {
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY :: Exception executing script"
                                           << "endabsl";
    }
}

bool BaseScript::ReadTimeoutArgument(CScriptVarScopeFnc& scope, const std::string& name, int& seconds)
{
    const int value = Number(scope, name.c_str());
    if (value >= 1 && value <= 3600) {
        seconds = value;
        return true;
    }
    lastError = "Timeout value discrepancy";
    return false;
}

std::shared_ptr<Quenta::IDevice> BaseScript::FindDevice(const std::string& guid)
{
    Quenta::IDeviceList* list = DeviceList();
    return list ? Quenta::DeviceOf(list->GetDeviceByGuid(guid)) : nullptr;
}

bool BaseScript::Matches(const std::string& guid, const std::string& className)
{
    const std::string gateway = ConfigManager::GetInstance()->GetGatewayGuid();
    if (deviceGuid == gateway)
        return className == kHubClass;
    return guid == deviceGuid;
}

void BaseScript::ResolveHubTarget()
{
    if (deviceGuid != ConfigManager::GetInstance()->GetGatewayGuid())
        return;
    for (const auto& seen : KnownDevices()) {
        if (seen.className != kHubClass)
            continue;
        deviceGuid = seen.guid;
        ABSLoggable::GetInstance(INFO) << "DEPLOY: Updating Zorva device id to: " << deviceGuid << "endabsl";
        // The waits name the device they wait for; no wait runs while the target changes.
        executionWait = std::make_shared<ExecutionWait>(deviceGuid);
    }
}

bool BaseScript::WaitForAll(int timeout)
{
    ABSLoggable::GetInstance(INFO) << "DEPLOY: WaitForAll started for device: " << deviceGuid << "endabsl";
    const bool result = onWaitForAll ? onWaitForAll(timeout) : false;
    ABSLoggable::GetInstance(INFO) << "DEPLOY: WaitForAll for device: " << deviceGuid
                                   << " and status: " << (result ? 1 : 0) << "endabsl";
    return result;
}

bool BaseScript::VersionCheck()
{
    bool status = false;
    ABSLoggable::GetInstance(INFO) << "DEPLOY: VersionCheck for :" << deviceGuid << "endabsl";
    const std::string gateway = ConfigManager::GetInstance()->GetGatewayGuid();
    for (const auto& seen : KnownDevices()) {
        if (!seen.online)
            continue;
        if (!((deviceGuid == gateway && seen.className == kHubClass) || seen.guid == deviceGuid))
            continue;
        ABSLoggable::GetInstance(DEBUG) << "DEPLOY: VersionCheck device reports: " << seen.version << "endabsl";
        if (SemanticVersion(seen.version) == SemanticVersion(packageVersion)) {
            ABSLoggable::GetInstance(INFO) << "DEPLOY: Version check successful"
                                           << "endabsl";
            status = true;
        } else {
            ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Version check failed, failed to upgrade fw"
                                               << "endabsl";
        }
    }
    ABSLoggable::GetInstance(INFO) << "DEPLOY: VersionCheck status: " << (status ? 1 : 0) << "endabsl";
    return status;
}

bool BaseScript::SetValue(const std::string& path, const std::string& value, int seconds)
{
    ResolveHubTarget();
    ABSLoggable::GetInstance(INFO) << "DEPLOY: SetValue path: " << path << " and value: " << value
                                   << " For Device: " << deviceGuid << " And max wait duration(s): " << seconds
                                   << "endabsl";
    const auto device = FindDevice(deviceGuid);
    if (!device || !device->IsConnected()) {
        ABSLoggable::GetInstance(CRITICAL)
            << "DEPLOY: Set command failed. Online Device: " << deviceGuid << " Not Found "
            << "endabsl";
        return false;
    }
    Json::Value request(Json::arrayValue);
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    entry["value"] = value;
    entry["format"] = "string";
    request.append(entry);
    Quenta::ObjectParamContainer tree;
    if (!tree.FromJson(request)) {
        ABSLoggable::GetInstance(WARNING)
            << "DEPLOY: Set command failed: Invalid parameters in request for device: " << deviceGuid << "endabsl";
        return false;
    }
    // Armed before sending, so a fast reply is kept; the unlocker holds the wait only weakly.
    // The reply comes to this request's own handler, not to the library's one default handler
    // that every host would replace in turn.
    auto unlock = executionWait->Arm();
    device->SetParameter(
        tree,
        [unlock, value](Quenta::ObjectParamContainer& reply) {
            for (const auto& item : reply.ToJson()) {
                if (item.isObject() && item["value"].isString() && item["value"].asString() == value) {
                    unlock();
                    return;
                }
            }
        },
        false, "SetValue");
    const bool ok = executionWait->WaitForExecution(seconds);
    ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Set command status: " << (ok ? 1 : 0) << "endabsl";
    return ok;
}

std::string BaseScript::GetValue(const std::string& path, int seconds)
{
    // Re-targeted before the lookup: the gateway's own GUID is never among its devices, so a
    // script meant for the gateway would otherwise never reach its hub.
    ResolveHubTarget();
    const auto device = FindDevice(deviceGuid);
    if (!device) {
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Get command failed. Device " << deviceGuid << " not found"
                                           << "endabsl";
        return {};
    }
    device->SetIsRunningScript(true);
    if (!device->IsConnected()) {
        device->SetIsRunningScript(false);
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Get command failed. Device " << deviceGuid << " not connected"
                                           << "endabsl";
        return {};
    }
    Json::Value request(Json::arrayValue);
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    entry["format"] = "string";
    request.append(entry);
    Quenta::ObjectParamContainer tree;
    if (!tree.FromJson(request)) {
        device->SetIsRunningScript(false);
        ABSLoggable::GetInstance(WARNING)
            << "DEPLOY: Get command failed: Invalid parameters in request for device: " << deviceGuid << "endabsl";
        return {};
    }
    ABSLoggable::GetInstance(INFO) << "DEPLOY: GetValue path: " << path << " For Device: " << deviceGuid
                                   << " And max wait duration(s): " << seconds << "endabsl";
    const std::string name = device->GetDeviceValues().name;
    ABSLoggable::GetInstance(INFO) << "Sending to " << name << ": " << JsonText(request) << "endabsl";
    // The reply text belongs to this call: a reply after its time-out fills only that.
    struct Reply {
        std::mutex lock;
        std::string text;
    };
    auto reply = std::make_shared<Reply>();
    auto unlock = executionWait->Arm();
    std::weak_ptr<Quenta::IDevice> weakDevice = device;
    device->GetParameter(
        tree,
        [reply, unlock, name, weakDevice](Quenta::ObjectParamContainer& answer) {
            if (const auto held = weakDevice.lock())
                held->SetIsRunningScript(false);
            const Json::Value entries = answer.ToJson();
            ABSLoggable::GetInstance(INFO) << "Received from " << name << ": " << JsonText(entries) << "endabsl";
            for (const auto& item : entries) {
                if (item.isObject() && item["value"].isString()) {
                    {
                        std::lock_guard<std::mutex> guard(reply->lock);
                        reply->text = item["value"].asString();
                    }
                    unlock();
                    return;
                }
            }
            ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Get command returned error or no value"
                                               << "endabsl";
            unlock();
        },
        false, "GetValue");
    if (!executionWait->WaitForExecution(seconds))
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Get command timed out"
                                           << "endabsl";
    device->SetIsRunningScript(false);
    std::string text;
    {
        std::lock_guard<std::mutex> guard(reply->lock);
        text = reply->text;
    }
    ABSLoggable::GetInstance(INFO) << "DEPLOY: Get command response: " << text << "endabsl";
    return text;
}

void BaseScript::MarkForResume()
{
    ConfigManager& config = *ConfigManager::GetInstance();
    const std::string gateway = config.GetGatewayGuid();
    // Both GUIDs name folders: a text that could leave the data folder is refused.
    if (!IsSafeDeviceId(gateway) || !IsSafeDeviceId(deviceGuid)) {
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: MarkForResume refused: invalid device id"
                                           << "endabsl";
        return;
    }
    const fs::path base = config.GetProgramDataLocation() / config.GetAppName() / gateway;
    ABSLoggable::GetInstance(INFO) << "DEPLOY: MarkForResponse, Copying FW Upgrade data from: " << scriptFolder.string()
                                   << " to: " << base.string() << "endabsl";
    std::error_code error;
    if (!fs::exists(base, error) && !fs::create_directories(base, error)) {
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Unable to create directory: " << base.string()
                                           << " Error Message: " << error.message() << "endabsl";
        return;
    }
    const fs::path target = base / deviceGuid;
    if (fs::exists(target, error)) {
        const auto removed = fs::remove_all(target, error);
        ABSLoggable::GetInstance(DEBUG) << "DEPLOY: MarkForResponse Cleaning existing directory: " << target.string()
                                        << "endabsl";
        if (error || removed == 0 || removed == static_cast<std::uintmax_t>(-1)) {
            ABSLoggable::GetInstance(WARNING)
                << "DEPLOY: MarkForResponse Cleaning existing directory Failed , Error Message: " << error.message()
                << " Code: " << error.value() << "endabsl";
            return;
        }
    }
    CopyFolder(scriptFolder, target);
}

bool BaseScript::CopyFolder(const fs::path& source, const fs::path& destination)
{
    std::error_code error;
    if (!fs::exists(destination, error) && !fs::create_directory(destination, error)) {
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Unable to create directory: " << destination.string()
                                           << " Error Message: " << error.message() << "endabsl";
        return false;
    }
    for (const auto& entry : fs::directory_iterator(source, error)) {
        const fs::path to = destination / entry.path().filename();
        // Links are not followed: a package copies only what it holds.
        if (entry.is_symlink(error))
            continue;
        if (entry.is_directory(error)) {
            if (!CopyFolder(entry.path(), to))
                return false;
            continue;
        }
        std::error_code copyError;
        fs::copy_file(entry.path(), to, fs::copy_options::skip_existing, copyError);
        if (copyError) {
            ABSLoggable::GetInstance(CRITICAL)
                << "DEPLOY: Mark for Resume Failed to copy files to temp path: " << to.string()
                << " Error Message: " << copyError.message() << "endabsl";
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// ScriptVM

struct ScriptVMNatives {
    static ScriptVM* Host(void* data) { return static_cast<ScriptVM*>(data); }
    static void TransferFile(CScriptVarScopeFnc& scope, void* data)
    {
        const std::string src = Text(scope, "src");
        const std::string dst = Text(scope, "dst");
        const int seconds = Number(scope, "progress");
        if (data)
            ReturnBool(scope, Host(data)->TransferFile(src, dst, seconds));
    }
    static void ExecuteCommand(CScriptVarScopeFnc& scope, void* data)
    {
        const std::string cmd = Text(scope, "cmd");
        const std::string param = Text(scope, "param");
        const int seconds = Number(scope, "maxDuration");
        if (data)
            ReturnBool(scope, Host(data)->ExecuteCommand(cmd, param, seconds));
    }
    static void WaitForOffline(CScriptVarScopeFnc& scope, void* data)
    {
        const int seconds = Number(scope, "progress");
        if (data)
            ReturnBool(scope, Host(data)->WaitForOffline(seconds));
    }
    static void WaitForOnline(CScriptVarScopeFnc& scope, void* data)
    {
        const int seconds = Number(scope, "progress");
        if (data)
            ReturnBool(scope, Host(data)->WaitForOnline(seconds));
    }
    static void SendProgressToClient(CScriptVarScopeFnc& scope, void* data)
    {
        const int progress = Number(scope, "progress");
        const std::string state = Text(scope, "state");
        if (data)
            Host(data)->SendProgressToClient(progress, state);
    }
    static void WriteToLog(CScriptVarScopeFnc& scope, void* data)
    {
        const std::string message = Text(scope, "message");
        if (data)
            ABSLoggable::GetInstance(INFO) << message << "endabsl";
    }
    static void CreateProgressStep(CScriptVarScopeFnc& scope, void* data)
    {
        const int seconds = Number(scope, "timeinseconds");
        const std::string info = Text(scope, "info");
        if (data)
            Host(data)->CreateProgressStep(seconds, info);
    }
    static void ProgressEnd(CScriptVarScopeFnc& scope, void* data)
    {
        const bool success = Boolean(scope, "success");
        const std::string info = Text(scope, "info");
        if (data)
            Host(data)->ProgressEnd(success, info);
    }
    static void CheckProgress(CScriptVarScopeFnc&, void* data)
    {
        if (data)
            Host(data)->CheckProgress();
    }
    static void WaitForAll(CScriptVarScopeFnc& scope, void* data)
    {
        const int timeout = Number(scope, "timeout");
        if (data)
            ReturnBool(scope, Host(data)->BaseScript::WaitForAll(timeout));
    }
};

ScriptVM::ScriptVM()
{
    RegisterNatives();
}

ScriptVM::~ScriptVM()
{
    {
        std::lock_guard<std::mutex> guard(waitLock);
        stopping = true;
        waiting = false;
        waitCondition.notify_all();
    }
    if (task.joinable()) {
        // The last share may go on the script's own thread (a transfer result it was waiting for).
        if (task.get_id() == std::this_thread::get_id())
            task.detach();
        else
            task.join();
    }
}

void ScriptVM::RegisterNatives()
{
    struct Native {
        const char* declaration;
        JSCallback entry;
    };
    static const Native natives[] = {
        {"function TransferFile(src,dst,progress)", &ScriptVMNatives::TransferFile},
        {"function ExecuteCommand(cmd,param,maxDuration)", &ScriptVMNatives::ExecuteCommand},
        {"function WaitForOffline(progress)", &ScriptVMNatives::WaitForOffline},
        {"function WaitForOnline(progress)", &ScriptVMNatives::WaitForOnline},
        {"function SendProgressToClient(progress, state)", &ScriptVMNatives::SendProgressToClient},
        {"function WriteToLog(message)", &ScriptVMNatives::WriteToLog},
        {"function CreateProgressStep(timeinseconds, info)", &ScriptVMNatives::CreateProgressStep},
        {"function ProgressEnd(success, info)", &ScriptVMNatives::ProgressEnd},
        {"function CheckProgress()", &ScriptVMNatives::CheckProgress},
        {"function WaitForAll(timeout)", &ScriptVMNatives::WaitForAll},
    };
    try {
        for (const auto& native : natives)
            interpreter.registerNative(native.declaration, native.entry, this, 3);
    } catch (CScriptException* e) {
        ABSLoggable::GetInstance(CRITICAL)
            << "FWUPGRADE :: Exception executing script : " << e->fullText() << "endabsl";
        delete e;
    } catch (...) {
        ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE :: Exception executing script"
                                           << "endabsl";
    }
}

void ScriptVM::LogCallback(bool set, const char* setter, const char* what) const
{
    if (set)
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: " << setter << ": " << what
                                       << " callback is set. For Device: " << deviceGuid << "endabsl";
    else
        ABSLoggable::GetInstance(WARNING)
            << "FWUPGRADE: " << setter << ": " << what << " callback is empty! For Device: " << deviceGuid << "endabsl";
}

IScriptHost& ScriptVM::OnComplete(CompleteCallback callback)
{
    LogCallback(static_cast<bool>(callback), "OnComplete", "UpgradeComplete");
    onComplete = std::move(callback);
    return *this;
}

IScriptHost& ScriptVM::OnError(ErrorCallback callback)
{
    LogCallback(static_cast<bool>(callback), "OnError", "OnError");
    onError = std::move(callback);
    return *this;
}

IScriptHost& ScriptVM::OnUpdate(UpdateCallback callback)
{
    LogCallback(static_cast<bool>(callback), "OnUpdate", "Update");
    onUpdate = std::move(callback);
    return *this;
}

IScriptHost& ScriptVM::OnWaitForAll(WaitForAllCallback callback)
{
    LogCallback(static_cast<bool>(callback), "OnWaitForAll", "Wait for all");
    onWaitForAll = std::move(callback);
    return *this;
}

bool ScriptVM::ExecuteScript(const std::string& scriptPath, const std::string& deviceId,
                             const PackageManifest& manifest, bool resumingFlag)
{
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: executing script " << scriptPath << "endabsl";
    deviceGuid = deviceId;
    packageVersion = manifest.version;
    resuming = resumingFlag;
    scriptFolder = fs::path(scriptPath).parent_path();
    listedFiles = manifest.files;
    // The limits of outside code come from the settings.
    ConfigManager& config = *ConfigManager::GetInstance();
    interpreter.limits.instructionBudget = config.GetScriptInstructionBudget();
    interpreter.limits.memoryCap = config.GetScriptMemoryCap();
    interpreter.limits.requireRoot = scriptFolder.string();
    interpreter.fileLoader = &ScriptVM::LoadListedFile;
    std::string text;
    // The caller reports a script that cannot be read: no callback follows a false.
    if (!ReadFileToString(scriptPath, text, interpreter.limits.memoryCap))
        return false;
    if (task.joinable()) {
        {
            std::lock_guard<std::mutex> guard(waitLock);
            stopping = true;
            waiting = false;
            waitCondition.notify_all();
        }
        task.join();
        stopping = false;
    }
    // The device waits' log lines name the script's target.
    executionWait = std::make_shared<ExecutionWait>(deviceGuid);
    finished = false;
    task = std::thread([this, text] { RunScript(text); });
    return true;
}

void ScriptVM::RunScript(const std::string& text)
{
    t_runningHost = this;
    try {
        interpreter.runScript(text, "", 0, 0);
    } catch (CScriptException* e) {
        const std::string full = e->fullText();
        delete e;
        if (onError)
            onError(full);
    } catch (...) {
        if (onError)
            onError("Exception executing script");
    }
    t_runningHost = nullptr;
    finished = true;
    if (onComplete)
        onComplete();
}

int ScriptVM::LoadListedFile(const std::string& name, std::string& content)
{
    ScriptVM* host = t_runningHost;
    if (!host)
        return EACCES;
    const ManifestFile* listed = nullptr;
    if (InsidePackage(name))
        for (const auto& file : host->listedFiles)
            if (fs::path(file.name).lexically_normal() == fs::path(name).lexically_normal())
                listed = &file;
    if (!listed) {
        ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: require of a file the manifest does not list: " << name
                                           << " For Device: " << host->deviceGuid << "endabsl";
        return EACCES;
    }
    std::string bytes;
    if (!ReadFileToString((host->scriptFolder / name).string(), bytes, host->interpreter.limits.memoryCap))
        return ENOENT;
    // Checked again on the bytes that run: the file may have changed since the package was validated.
    MD5Digest digest;
    digest.Update(bytes);
    if (!EqualsIgnoreCase(digest.GetDigest(), listed->checksum)) {
        ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: require of a file whose checksum does not match: " << name
                                           << " For Device: " << host->deviceGuid << "endabsl";
        return EACCES;
    }
    content = std::move(bytes);
    return 0;
}

void ScriptVM::CreateProgressStep(int seconds, const std::string& info)
{
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Creating progress step, Info: " << info
                                    << " And Time in seconds: " << seconds << "endabsl";
    // Wraps like the 32-bit arithmetic it stands for, without overflow.
    const int32_t durationMs = static_cast<int32_t>(static_cast<uint32_t>(seconds) * 1000u);
    totalDurationMs = static_cast<int32_t>(static_cast<uint32_t>(totalDurationMs) + static_cast<uint32_t>(durationMs));
    // Bounded: a script cannot grow the list without end.
    if (steps.size() >= 10000)
        return;
    steps.push_back({0, durationMs, info, 0, 0});
}

void ScriptVM::CheckProgress()
{
    float start = 20;
    if (progressStarted) {
        start = currentStep.maxPercent;
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Reporting Progress on CheckProgress. Info: " << currentStep.info
                                        << "Percentage: " << currentStep.maxPercent << "device ID: " << deviceGuid
                                        << "endabsl";
        if (onUpdate)
            onUpdate(currentStep.info, static_cast<unsigned>(currentStep.maxPercent));
    } else {
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: First call for CheckProgress for current FW Upgrade"
                                        << "endabsl";
        progressStarted = true;
    }
    if (totalDurationMs == 0) {
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE:_TotalDuration is 0 . Failed to report progress"
                                        << "endabsl";
        return;
    }
    if (steps.empty()) {
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: 0 progress steps exists for Upgrade: " << deviceGuid
                                        << "endabsl";
        return;
    }
    currentStep = steps.front();
    steps.pop_front();
    currentStep.lastReported = start;
    currentStep.maxPercent =
        static_cast<float>(currentStep.durationMs) * 80.0f / static_cast<float>(totalDurationMs) + start;
    currentStep.ratePerMs =
        currentStep.durationMs != 0 ? (currentStep.maxPercent - start) / static_cast<float>(currentStep.durationMs) : 0;
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: CheckProgress Next Progress Info : " << currentStep.info
                                    << " Max Percentage: " << currentStep.maxPercent
                                    << " Max time in seconds: " << currentStep.durationMs / 1000
                                    << " Last Report progress: " << currentStep.lastReported
                                    << " Progress for seconds: " << currentStep.ratePerMs << "endabsl";
}

void ScriptVM::ProgressEnd(bool success, const std::string& info)
{
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Reporting Progress End to client. Status: " << (success ? 1 : 0)
                                    << " and Info: " << info << "endabsl";
    if (success) {
        if (onUpdate)
            onUpdate(info, 100);
    } else if (onError) {
        onError(info);
    }
}

void ScriptVM::SendProgressToClient(int progress, const std::string& state)
{
    if (onUpdate)
        onUpdate(state, static_cast<unsigned>(progress));
}

uint64_t ScriptVM::ArmWait()
{
    std::lock_guard<std::mutex> guard(waitLock);
    waiting = true;
    armed = true;
    return ++waitTicket;
}

void ScriptVM::SignalWaitDone(uint64_t ticket)
{
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Wait condition satisfied. unlocking execution"
                                    << "endabsl";
    std::lock_guard<std::mutex> guard(waitLock);
    // A late end of an earlier wait leaves the current one alone.
    if (ticket != waitTicket)
        return;
    waiting = false;
    waitCondition.notify_one();
}

bool ScriptVM::WaitForExecution(int maxSeconds)
{
    std::unique_lock<std::mutex> lock(waitLock);
    if (!armed) {
        waiting = true;
        ++waitTicket;
    }
    armed = false;
    const uint64_t ticket = waitTicket;
    if (maxSeconds == 0) {
        lock.unlock();
        WaitForTransferProgress(ticket);
        lock.lock();
        const bool ended = !waiting && !stopping;
        ++waitTicket; // later ends of this wait touch nothing
        return ended;
    }
    const int64_t totalMs = static_cast<int64_t>(maxSeconds) * 1000;
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Wait for execution started. Max duration(ms): "
                                    << std::to_string(totalMs) << " For device: " << deviceGuid << "endabsl";
    bool result = false;
    int64_t slice = 3000;
    int64_t pending = 3000;
    int64_t sum = 0;
    auto start = std::chrono::steady_clock::now();
    while (sum < totalMs && !stopping) {
        if (!waiting) {
            result = true;
            break;
        }
        const auto deadline = start + pending * timeUnit;
        if (waitCondition.wait_until(lock, deadline) == std::cv_status::no_timeout) {
            if (waiting)
                continue;
            result = !stopping;
            break;
        }
        if (!waiting) {
            result = !stopping;
            break;
        }
        sum += slice;
        const float next = static_cast<float>(slice) * currentStep.ratePerMs + currentStep.lastReported;
        if (currentStep.maxPercent > next) {
            currentStep.lastReported = next;
            if (onUpdate)
                onUpdate(currentStep.info, static_cast<unsigned>(next));
        } else {
            slice = totalMs - sum;
        }
        pending = slice;
        start = std::chrono::steady_clock::now();
    }
    if (!result)
        ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: Wait For Execution Timed out : Condition failed " << deviceGuid
                                        << "endabsl";
    waiting = false;
    ++waitTicket; // later ends of this wait touch nothing
    return result;
}

void ScriptVM::WaitForTransferProgress(uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(waitLock);
    const auto device = FindDevice(deviceGuid);
    if (!device || !device->IsConnected()) {
        ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: File Transfer. Online Device: " << deviceGuid << " Not Found "
                                           << "endabsl";
        waiting = false;
        return;
    }
    float reported = currentStep.lastReported;
    while (waiting && !stopping && ticket == waitTicket) {
        const float counter = transferCounter.load();
        if (currentStep.maxPercent > counter && counter != reported) {
            currentStep.lastReported = counter;
            reported = counter;
            if (onUpdate)
                onUpdate(currentStep.info, static_cast<unsigned>(counter));
        }
        waitCondition.wait_for(lock, 3000 * timeUnit);
    }
}

bool ScriptVM::TransferFile(const std::string& src, const std::string& dst, int maxSeconds)
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Transfer file Initiated from: " << src << " To: " << dst
                                   << " For Device: " << deviceGuid << " and Max Wait time(s): " << maxSeconds
                                   << "endabsl";
    ResolveHubTarget();
    // Only files inside the package leave for the device.
    if (!InsidePackage(src)) {
        ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: Transfer File refused a source outside the package: " << src
                                           << " For Device: " << deviceGuid << "endabsl";
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(waitLock);
        localFile = (scriptFolder / src).string();
    }
    transferOk = false;
    transferCounter = currentStep.lastReported;
    std::shared_ptr<ScriptVM> self = shared_from_this();
    const uint64_t ticket = ArmWait();
    const std::string file = localFile;
    std::string error;
    const bool started = FileTransferQueue::GetInstance().Transfer(
        deviceGuid, localFile, dst, error,
        [self, ticket](const std::string& guid, const std::string& reported, bool ok, const std::string& message) {
            return self->OnTransferComplete(guid, reported, ok, message, ticket);
        },
        [weak = std::weak_ptr<ScriptVM>(self), file](const std::string&, const std::string& percentText) {
            const auto host = weak.lock();
            if (!host)
                return;
            const double percent = std::strtod(percentText.c_str(), nullptr);
            ABSLoggable::GetInstance(INFO)
                << "FWUPGRADE: File Name : " << file << " File transfer percentage : " << percent << " % "
                << "endabsl";
            if (static_cast<uint16_t>(percent * 10) % 26 == 0 && std::floor(percent) != 0) {
                host->transferCounter = host->transferCounter.load() + 1.0f;
                host->waitCondition.notify_all();
            }
        });
    if (!started) {
        {
            std::lock_guard<std::mutex> guard(waitLock);
            waiting = false;
            armed = false;
            ++waitTicket;
        }
        ABSLoggable::GetInstance(CRITICAL)
            << "FWUPGRADE: Transfer File failed for device: " << deviceGuid << " And Error: " << error << "endabsl";
        return false;
    }
    self.reset();
    const bool ended = WaitForExecution(maxSeconds);
    if (!ended) {
        ABSLoggable::GetInstance(CRITICAL)
            << "FWUPGRADE: Transfer file Timed out for device: " << deviceGuid << "endabsl";
        if (Quenta::IQuentaDriver* driver = Quenta::CreateDriver())
            if (auto service = driver->GetFileTransferService())
                service->CancelTransfer(deviceGuid, dst);
        return false;
    }
    const bool ok = transferOk;
    if (ok)
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Transfer file success For device: " << deviceGuid << "endabsl";
    return ok;
}

bool ScriptVM::OnTransferComplete(const std::string& guid, const std::string& reportedFile, bool success,
                                  const std::string& message, uint64_t ticket)
{
    {
        std::lock_guard<std::mutex> guard(waitLock);
        if (reportedFile != localFile)
            return false;
        // A result after its wait has ended belongs to no call any more.
        if (ticket != waitTicket)
            return true;
        transferOk = success;
    }
    if (!success)
        ABSLoggable::GetInstance(CRITICAL)
            << "FWUPGRADE: Transfer File failed: " << message << " For Device: " << guid << "endabsl";
    SignalWaitDone(ticket);
    return true;
}

bool ScriptVM::ExecuteCommand(const std::string& cmd, const std::string& param, int maxSeconds)
{
    ResolveHubTarget();
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: ExecuteCommand: Preparing for run " << cmd << " and Param: " << param
                                   << " For Device: " << deviceGuid << " And max wait duration(s): " << maxSeconds
                                   << "endabsl";
    const auto device = FindDevice(deviceGuid);
    if (!device || !device->IsConnected()) {
        ABSLoggable::GetInstance(CRITICAL)
            << "FWUPGRADE: Execute command failed. Online Device: " << deviceGuid << " Not Found "
            << "endabsl";
        return false;
    }
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: ExecuteCommand: Start executing " << cmd << " and Param: " << param
                                   << " For Device: " << deviceGuid << " And max wait duration(s): " << maxSeconds
                                   << "endabsl";
    if (cmd == "fwupdate") {
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Execute command: fwupdate send to device: " << deviceGuid
                                       << "endabsl";
        device->SendFirmwareUpdate(param.c_str());
        return true;
    }
    device->SetIsRunningScript(true);
    const uint64_t ticket = ArmWait();
    const std::string guid = deviceGuid;
    device->Execute(cmd.c_str(), [weak = weak_from_this(), ticket, param, guid](const std::string& reply) {
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: ExecuteCommand Reponse: " << reply << " For Device: " << guid
                                       << "endabsl";
        if (reply.find(param) == std::string::npos)
            return;
        if (const auto host = weak.lock())
            host->SignalWaitDone(ticket);
    });
    const bool ok = WaitForExecution(maxSeconds);
    device->SetIsRunningScript(false);
    ABSLoggable::GetInstance(ok ? INFO : CRITICAL) << "FWUPGRADE: Exec command status: " << (ok ? 1 : 0) << "endabsl";
    return ok;
}

bool ScriptVM::WaitForOffline(int maxSeconds)
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOffline started for: " << deviceGuid
                                   << " and max wait time(s): " << maxSeconds << "endabsl";
    Quenta::IDeviceList* list = DeviceList();
    const uint64_t ticket = ArmWait();
    const std::string filter = deviceGuid;
    if (list)
        list->AddStateListener(filter, Quenta::IDeviceList::StateListener(
                                           [weak = weak_from_this(), ticket](Quenta::DiscoveryDeviceHandle device,
                                                                             Quenta::DeviceNetState state) {
                                               const auto host = weak.lock();
                                               if (!host || !device || state != Quenta::NetStateDisconnected)
                                                   return;
                                               const auto info = device->GetDeviceInfo();
                                               if (host->Matches(info.values.guid, info.values.classname))
                                                   host->SignalWaitDone(ticket);
                                           }));
    const bool ok = WaitForExecution(maxSeconds);
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE :: WaitForOffline status: " << (ok ? 1 : 0)
                                   << " for device: " << deviceGuid << "endabsl";
    if (list)
        list->RemoveStateListeners(filter);
    return ok;
}

bool ScriptVM::WaitForOnline(int maxSeconds)
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOnline started for: " << deviceGuid
                                   << " and max wait time(s): " << maxSeconds << "endabsl";
    const std::string gateway = ConfigManager::GetInstance()->GetGatewayGuid();
    bool status = false;
    for (const auto& seen : KnownDevices()) {
        if (seen.online && ((deviceGuid == gateway && seen.className == kHubClass) || seen.guid == deviceGuid)) {
            ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOnline status: 1 "
                                           << "for device: " << deviceGuid << "endabsl";
            status = true;
        }
    }
    if (status)
        return true;
    Quenta::IDeviceList* list = DeviceList();
    const uint64_t ticket = ArmWait();
    const std::string filter = deviceGuid;
    if (list)
        list->AddStateListener(filter, Quenta::IDeviceList::StateListener(
                                           [weak = weak_from_this(), ticket](Quenta::DiscoveryDeviceHandle device,
                                                                             Quenta::DeviceNetState state) {
                                               const auto host = weak.lock();
                                               if (!host || !device || state != Quenta::NetStateConnected)
                                                   return;
                                               const auto info = device->GetDeviceInfo();
                                               if (host->Matches(info.values.guid, info.values.classname))
                                                   host->SignalWaitDone(ticket);
                                           }));
    status = WaitForExecution(maxSeconds);
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOnline status: " << (status ? 1 : 0)
                                   << " for device: " << deviceGuid << "endabsl";
    if (list)
        list->RemoveStateListeners(filter);
    return status;
}
