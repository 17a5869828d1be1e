#include "scripthost/scriptvm.h"

#include "abslog.h"
#include "configmanager.h"
#include "filetransferqueue.h"
#include "scripthost/devicedirectory.h"
#include "scripthost/scriptvmnatives.h"

#include "qlink/device/idevice.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/iquenta_driver.h"
#include "qlink/services/ifile_transfer_service.h"
#include "qlink/util/filechecksum.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

// The host whose script runs on this thread: `require` has no user data of its own.
thread_local ScriptVM* t_runningHost = nullptr;

} // namespace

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
    ScriptVMNatives::Register(*this);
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
    if (IsPackageName(name))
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
    progress.Create(seconds, info);
}

void ScriptVM::CheckProgress()
{
    progress.Check(onUpdate, deviceGuid);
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
        // No slice runs past the wait's own limit.
        const int64_t step = std::min(pending, totalMs - sum);
        const auto deadline = start + step * timeUnit;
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
        sum += step;
        const float next = static_cast<float>(step) * progress.Current().ratePerMs + progress.Current().lastReported;
        if (progress.Current().maxPercent > next) {
            progress.Current().lastReported = next;
            if (onUpdate)
                onUpdate(progress.Current().info, static_cast<unsigned>(next));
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
    if (!OnlineTarget("FWUPGRADE: File Transfer.")) {
        waiting = false;
        return;
    }
    float reported = progress.Current().lastReported;
    while (waiting && !stopping && ticket == waitTicket) {
        const float counter = transferCounter.load();
        if (progress.Current().maxPercent > counter && counter != reported) {
            progress.Current().lastReported = counter;
            reported = counter;
            if (onUpdate)
                onUpdate(progress.Current().info, static_cast<unsigned>(counter));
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
    if (!IsPackageName(src)) {
        ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: Transfer File refused a source outside the package: " << src
                                           << " For Device: " << deviceGuid << "endabsl";
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(waitLock);
        localFile = (scriptFolder / src).string();
    }
    transferOk = false;
    transferCounter = progress.Current().lastReported;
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
    const auto device = OnlineTarget("FWUPGRADE: Execute command failed.");
    if (!device)
        return false;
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

bool ScriptVM::WaitForState(Quenta::DeviceNetState wanted, int maxSeconds)
{
    Quenta::IDeviceList* list = DeviceDirectory::List();
    const uint64_t ticket = ArmWait();
    const std::string filter = deviceGuid;
    if (list)
        list->AddStateListener(filter, Quenta::IDeviceList::StateListener([weak = weak_from_this(), ticket,
                                                                           wanted](Quenta::DiscoveryDeviceHandle device,
                                                                                   Quenta::DeviceNetState state) {
                                   const auto host = weak.lock();
                                   if (!host || !device || state != wanted)
                                       return;
                                   const auto info = device->GetDeviceInfo();
                                   if (host->Matches(info.values.guid, info.values.classname))
                                       host->SignalWaitDone(ticket);
                               }));
    const bool reached = WaitForExecution(maxSeconds);
    if (list)
        list->RemoveStateListeners(filter);
    return reached;
}

bool ScriptVM::WaitForOffline(int maxSeconds)
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOffline started for: " << deviceGuid
                                   << " and max wait time(s): " << maxSeconds << "endabsl";
    const bool ok = WaitForState(Quenta::NetStateDisconnected, maxSeconds);
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE :: WaitForOffline status: " << (ok ? 1 : 0)
                                   << " for device: " << deviceGuid << "endabsl";
    return ok;
}

bool ScriptVM::WaitForOnline(int maxSeconds)
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOnline started for: " << deviceGuid
                                   << " and max wait time(s): " << maxSeconds << "endabsl";
    bool status = false;
    for (const auto& seen : DeviceDirectory::Known()) {
        if (seen.online && Matches(seen.guid, seen.className)) {
            ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOnline status: 1 "
                                           << "for device: " << deviceGuid << "endabsl";
            status = true;
        }
    }
    if (status)
        return true;
    status = WaitForState(Quenta::NetStateConnected, maxSeconds);
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForOnline status: " << (status ? 1 : 0)
                                   << " for device: " << deviceGuid << "endabsl";
    return status;
}
