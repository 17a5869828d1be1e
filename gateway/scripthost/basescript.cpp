/*
 * Carries out what a package's upgrade script asks for one target device: check its version, set
 * or read a parameter, and copy the package aside for a resume. A parameter command first swaps
 * the gateway's own GUID for its hub's, looks the device up, arms the shared execution wait,
 * sends, and blocks the script's thread until the reply handler unlocks the wait or the time runs
 * out. The target GUID, the wait and the last error text are shared state, so the order resolve,
 * arm, send, wait matters. A set or get that fails answers false or empty text and leaves a log
 * record.
 */
#include "scripthost/basescript.h"

#include "abslog.h"
#include "configmanager.h"
#include "gatewaytexts.h"
#include "scripthost/basescriptnatives.h"
#include "scripthost/devicedirectory.h"
#include "scripthost/scriptarguments.h"
#include "semanticversion.h"

#include "qlink/device/idevice.h"
#include "qlink/messages/object_param_container.h"

#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

BaseScript::BaseScript() : executionWait(std::make_shared<ExecutionWait>(""))
{
    // Done in the body, when the interpreter member is already built: the natives are registered
    // into it with this host's address as their data.
    RegisterNatives();
}

BaseScript::~BaseScript() = default;

void BaseScript::RegisterNatives()
{
    BaseScriptNatives::Register(*this);
}

// Accepts 1 to 3600 seconds. Anything else, such as 0 or 3601, leaves seconds untouched and sets
// lastError, which the script reads back with GetLastError. An argument that is no number arrives
// as 0 and is refused the same way.
bool BaseScript::ReadTimeoutArgument(CScriptVarScopeFnc& scope, const std::string& name, int& seconds)
{
    const int value = ScriptArguments::Number(scope, name.c_str());
    if (value >= 1 && value <= 3600) {
        seconds = value;
        return true;
    }
    lastError = "Timeout value discrepancy";
    return false;
}

std::shared_ptr<Quenta::IDevice> BaseScript::FindDevice(const std::string& guid)
{
    return DeviceDirectory::Find(guid);
}

std::shared_ptr<Quenta::IDevice> BaseScript::OnlineTarget(const std::string& failure)
{
    ResolveHubTarget();
    auto device = FindDevice(deviceGuid);
    // A device that is known but offline is treated like an unknown one: both give the CRITICAL
    // record and null.
    if (device && device->IsConnected())
        return device;
    ABSLoggable::GetInstance(CRITICAL) << failure << " Online Device: " << deviceGuid << " Not Found "
                                       << "endabsl";
    return nullptr;
}

// While the target is still the gateway's GUID, a device matches by the hub class alone and its
// GUID is ignored. Once ResolveHubTarget has put the hub's GUID in place, or for an ordinary
// device, only the GUID counts.
bool BaseScript::Matches(const std::string& guid, const std::string& className)
{
    const std::string gateway = ConfigManager::GetInstance()->GetGatewayGuid();
    if (deviceGuid == gateway)
        return className == DeviceDirectory::HubClass;
    return guid == deviceGuid;
}

// Swaps the gateway's GUID for that of a known hub. Calling it again is harmless: after a swap the
// target no longer equals the gateway's GUID and the first test returns. With no hub known the
// target stays as it is, and the next command tries again.
void BaseScript::ResolveHubTarget()
{
    if (deviceGuid != ConfigManager::GetInstance()->GetGatewayGuid())
        return;
    for (const auto& seen : DeviceDirectory::Known()) {
        if (seen.className != DeviceDirectory::HubClass)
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
    // The waiting itself is supplied by the callback; with none set the answer is false at once,
    // without waiting.
    const bool result = onWaitForAll ? onWaitForAll(timeout) : false;
    ABSLoggable::GetInstance(INFO) << "DEPLOY: WaitForAll for device: " << deviceGuid
                                   << " and status: " << (result ? 1 : 0) << "endabsl";
    return result;
}

// Compares the version in the device snapshot with packageVersion; nothing is sent to the device.
// It does not resolve the hub itself but relies on Matches for a gateway target. When no online
// device matches, the result is false without a failure record.
bool BaseScript::VersionCheck()
{
    bool status = false;
    ABSLoggable::GetInstance(INFO) << "DEPLOY: VersionCheck for :" << deviceGuid << "endabsl";
    for (const auto& seen : DeviceDirectory::Known()) {
        if (!seen.online)
            continue;
        if (!Matches(seen.guid, seen.className))
            continue;
        ABSLoggable::GetInstance(DEBUG) << "DEPLOY: VersionCheck device reports: " << seen.version << "endabsl";
        // Compared as parsed versions, not as text.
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

// Sends one parameter and succeeds only when a reply echoes the same text within the given
// seconds. False covers a missing or offline device, a refused request and a time-out alike.
bool BaseScript::SetValue(const std::string& path, const std::string& value, int seconds)
{
    // Resolved before the log record so that it names the real target. OnlineTarget resolves
    // again, which changes nothing after a swap.
    ResolveHubTarget();
    ABSLoggable::GetInstance(INFO) << "DEPLOY: SetValue path: " << path << " and value: " << value
                                   << " For Device: " << deviceGuid << " And max wait duration(s): " << seconds
                                   << "endabsl";
    const auto device = OnlineTarget("DEPLOY: Set command failed.");
    if (!device)
        return false;
    // The request is an array with one object, for example [{"path": "a/b", "value": "5",
    // "format": "string"}].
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
                // Only a string equal to the value sent ends the wait. For "5", a reply holding
                // "6" or the number 5 is passed over, and the wait runs on until its time is up.
                if (item.isObject() && item["value"].isString() && item["value"].asString() == value) {
                    unlock();
                    return;
                }
            }
        },
        false, "SetValue");
    // Must be the same wait object that was armed above, so the target may not be resolved again
    // between the two.
    const bool ok = executionWait->WaitForExecution(seconds);
    ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Set command status: " << (ok ? 1 : 0) << "endabsl";
    return ok;
}

// Asks for one parameter and returns the first string value of the reply. Empty text stands for
// each failure, and also for a value that is itself empty, so a caller cannot tell them apart.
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
    // Raised before the connection test and lowered on each way out below, by the early returns,
    // by the reply handler and after the wait. A new return added in between has to lower it too.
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
    // Copied now, so the reply handler can log the name without needing the device.
    const std::string name = device->GetDeviceValues().name;
    ABSLoggable::GetInstance(INFO) << "Sending to " << name << ": " << JsonToString(request, 0) << "endabsl";
    // The reply text belongs to this call: a reply after its time-out fills only that.
    struct Reply {
        std::mutex lock;
        std::string text;
    };
    auto reply = std::make_shared<Reply>();
    auto unlock = executionWait->Arm();
    // The handler holds the device weakly, so a pending request does not keep the device alive.
    std::weak_ptr<Quenta::IDevice> weakDevice = device;
    device->GetParameter(
        tree,
        [reply, unlock, name, weakDevice](Quenta::ObjectParamContainer& answer) {
            if (const auto held = weakDevice.lock())
                held->SetIsRunningScript(false);
            const Json::Value entries = answer.ToJson();
            ABSLoggable::GetInstance(INFO) << "Received from " << name << ": " << JsonToString(entries, 0) << "endabsl";
            for (const auto& item : entries) {
                if (item.isObject() && item["value"].isString()) {
                    {
                        std::lock_guard<std::mutex> guard(reply->lock);
                        // Stored before the unlock, so the script's thread finds the text when it
                        // wakes. The lock is needed because the reply comes on another thread.
                        reply->text = item["value"].asString();
                    }
                    unlock();
                    return;
                }
            }
            ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Get command returned error or no value"
                                               << "endabsl";
            // A reply without a string value also ends the wait, so the script gets its empty text
            // now rather than after the full time.
            unlock();
        },
        false, "GetValue");
    if (!executionWait->WaitForExecution(seconds))
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Get command timed out"
                                           << "endabsl";
    // Covers the time-out, where the handler may not have run; after a reply it merely repeats the
    // handler's call.
    device->SetIsRunningScript(false);
    std::string text;
    {
        std::lock_guard<std::mutex> guard(reply->lock);
        text = reply->text;
    }
    ABSLoggable::GetInstance(INFO) << "DEPLOY: Get command response: " << text << "endabsl";
    return text;
}

// Replaces the device's saved package with a fresh copy of scriptFolder, under data folder /
// application name / gateway GUID / device GUID. Failures are logged and end the method; the
// script gets no result.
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
    // The existence test comes first because create_directories also returns false for a folder
    // that is already there.
    if (!fs::exists(base, error) && !fs::create_directories(base, error)) {
        ABSLoggable::GetInstance(CRITICAL) << "DEPLOY: Unable to create directory: " << base.string()
                                           << " Error Message: " << error.message() << "endabsl";
        return;
    }
    const fs::path target = base / deviceGuid;
    if (fs::exists(target, error)) {
        // The old copy has to go first: CopyFolder skips files that exist, so leftovers would
        // survive and mix two packages.
        const auto removed = fs::remove_all(target, error);
        ABSLoggable::GetInstance(DEBUG) << "DEPLOY: MarkForResponse Cleaning existing directory: " << target.string()
                                        << "endabsl";
        // remove_all returns the number of entries deleted, or the largest uintmax_t on error.
        // Zero for a folder that was just seen counts as a failure too, and nothing is copied
        // then.
        if (error || removed == 0 || removed == static_cast<std::uintmax_t>(-1)) {
            ABSLoggable::GetInstance(WARNING)
                << "DEPLOY: MarkForResponse Cleaning existing directory Failed , Error Message: " << error.message()
                << " Code: " << error.value() << "endabsl";
            return;
        }
    }
    CopyFolder(scriptFolder, target);
}

// Copies a folder tree by calling itself for each subfolder. The parent of destination must exist,
// since create_directory makes one level only. The first failure stops the copy, and what was
// copied until then stays.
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
