#include "upgradestatemachine.h"

#include "abslog.h"
#include "download/downloadmanager.h"
#include "gatewayiocontext.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <chrono>

namespace {
std::string NewRequestId()
{
    thread_local boost::uuids::random_generator generator;
    return boost::uuids::to_string(generator());
}
} // namespace

UpgradeStateMachine::UpgradeStateMachine() : _requestId(NewRequestId()) {}

bool UpgradeStateMachine::Start(std::vector<std::string> deviceIds, std::string packageUrl, Progress progress,
                                Completion completion)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _deviceIds = std::move(deviceIds);
    }
    _packageUrl = std::move(packageUrl);
    _progress = std::move(progress);
    _completion = std::move(completion);
    return StartDownload();
}

bool UpgradeStateMachine::IsUpgrading(const std::string& deviceId)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_finished)
        return false;
    if (!_scriptStage.load())
        return std::find(_deviceIds.begin(), _deviceIds.end(), deviceId) != _deviceIds.end();
    return _runningScripts.count(deviceId) != 0;
}

void UpgradeStateMachine::Post(std::function<void()> step)
{
    boost::asio::io_context* context = GatewayIoContext();
    if (!context) {
        ABSLoggable::GetInstance(WARNING) << "FWUPGRADE: gateway stopped, step of reqId " << _requestId << " dropped"
                                          << "endabsl";
        return;
    }
    boost::asio::post(*context, std::move(step));
}

bool UpgradeStateMachine::StartDownload()
{
    ConfigManager& config = *ConfigManager::GetInstance();
    if (!config.GetSignatureInfo(_signatureInfo)) {
        ABSLoggable::GetInstance(ERROR) << "FWUPGRADE: Validation info not available"
                                        << "endabsl";
        ReportFailure(kValidationFailed, UpgradeFailureTexts[kValidationFailed]);
        return false;
    }
    const std::filesystem::path dataPath = config.GetProgramDataLocation();
    // Request folders are made and removed only below the configured data folder, never in
    // whatever folder the program happens to run in.
    std::error_code absoluteError;
    const std::filesystem::path base = dataPath.empty() ? dataPath : std::filesystem::absolute(dataPath, absoluteError);
    if (base.empty() || absoluteError) {
        ABSLoggable::GetInstance(ERROR) << "FWUPGRADE: no data path for reqId: " << _requestId << "endabsl";
        ReportFailure(0, "Data path not available");
        return false;
    }
    _downloadFolder = base / config.GetAppName() / _requestId;
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: FW Download started for reqId: " << _requestId << " to "
                                   << _downloadFolder << "endabsl";
    ABSLoggable::GetInstance(INFO) << "Download URL: " << _packageUrl << "endabsl";
    auto self = shared_from_this();
    auto downloader = std::make_shared<DownloadManager>(kDownloadShare);
    downloader->SetOnComplete([self](const std::string& path) { self->OnDownloadComplete(path); })
        .SetOnError([self](int code, std::string text) { self->ReportFailure(code, text); })
        .SetOnProgress([self](int percent) {
            self->ReportUpdate("Downloading", static_cast<unsigned>(std::max(percent, 0)), std::string());
        });
    return downloader->Download(_downloadFolder.string(), _packageUrl);
}

void UpgradeStateMachine::OnDownloadComplete(const std::string& path)
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Download Succeeded: " << _requestId << "endabsl";
    _packagePath = path;
    StartExtract();
}

// The archive is opened and only its manifest and signature are written: nothing else of a package
// leaves the archive before its signature holds.
void UpgradeStateMachine::StartExtract()
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: FW Extractor started for reqId: " << _requestId
                                   << " with package path: " << _packagePath
                                   << " with download path: " << _downloadFolder.string() << "endabsl";
    _archive = std::make_unique<PackageArchive>();
    if (_archive->Open(_packagePath) && _archive->TakeManifest(_downloadFolder)) {
        StartValidation();
        return;
    }
    _archive.reset();
    Post([self = shared_from_this()] { self->ReportFailure(kExtractFailed, UpgradeFailureTexts[kExtractFailed]); });
}

// The signature first, then the entries the manifest lists, each against its checksum.
void UpgradeStateMachine::StartValidation()
{
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: FW Package Validation started for reqId: " << _requestId
                                   << " with package path: " << _packagePath
                                   << " with download path: " << _downloadFolder.string() << "endabsl";
    PackageManifest manifest;
    PackageArchive::Outcome outcome = PackageArchive::Outcome::NotGenuine;
    if (_archive && _validator.ReadManifest(_downloadFolder, _signatureInfo, manifest))
        outcome = _archive->TakeListed(manifest, _downloadFolder);
    _archive.reset();
    if (outcome == PackageArchive::Outcome::Done) {
        Post([self = shared_from_this(), manifest] { self->StartScripts(manifest); });
        return;
    }
    const int code = outcome == PackageArchive::Outcome::Unreadable ? kExtractFailed : kValidationFailed;
    Post([self = shared_from_this(), code] { self->ReportFailure(code, UpgradeFailureTexts[code]); });
}

bool UpgradeStateMachine::StartScripts(const PackageManifest& manifest)
{
    if (boost::asio::io_context* context = GatewayIoContext())
        _waitTimer = std::make_shared<boost::asio::steady_timer>(*context);
    std::vector<std::string> deviceIds;
    {
        std::lock_guard<std::mutex> guard(_lock);
        _scriptStage = true;
        deviceIds = _deviceIds;
    }
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: FW Script execution started for id: " << _requestId
                                   << " with package path: " << _packagePath
                                   << " with download path: " << _downloadFolder.string() << "endabsl";
    const std::string scriptPath = (_downloadFolder / manifest.script.name).string();
    // Every device is running before any script starts: a script that reaches the barrier (or
    // completes) early still counts the peers whose scripts start after it.
    std::vector<std::pair<std::string, std::shared_ptr<IScriptHost>>> hosts;
    for (const std::string& id : deviceIds) {
        // A device text that could name another folder never reaches a host.
        if (!IsSafeDeviceId(id)) {
            ReportDeviceFailure(kScriptFailed, "Invalid device id", id);
            continue;
        }
        auto host = MakeScriptHost();
        std::lock_guard<std::mutex> guard(_lock);
        if (_runningScripts.emplace(id, host).second)
            hosts.emplace_back(id, host);
    }
    for (const auto& [deviceId, host] : hosts) {
        // A copy the lambdas can capture: structured bindings are not captured by every compiler.
        const auto& id = deviceId;
        auto self = shared_from_this();
        host->OnComplete([self, id] { self->Post([self, id] { self->OnScriptComplete(id); }); })
            .OnError([self, id](const std::string& text) {
                self->Post([self, id, text] { self->OnScriptError(id, text); });
            })
            .OnUpdate([self, id](const std::string& text, unsigned percent) {
                self->Post([self, id, text, percent] { self->OnScriptUpdate(id, text, percent); });
            })
            .OnWaitForAll([self, id](int seconds) { return self->OnScriptWaitForAll(id, seconds); });
        if (!host->ExecuteScript(scriptPath, id, manifest, false)) {
            // No callback follows a host that did not start: the device ends here.
            ReportDeviceFailure(kScriptFailed, "Failed to Read File", id);
            {
                std::lock_guard<std::mutex> guard(_lock);
                _runningScripts.erase(id);
            }
            LeaveBarrier(id);
        }
    }
    std::lock_guard<std::mutex> guard(_lock);
    if (_runningScripts.empty() && !_finished) {
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Execution Completed for: " << _requestId << "endabsl";
        FinishLocked();
    }
    return true;
}

void UpgradeStateMachine::OnScriptComplete(const std::string& deviceId)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Script execution completed for Device: " << deviceId << "endabsl";
        _runningScripts.erase(deviceId);
        if (_runningScripts.empty() && !_finished) {
            ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Execution Completed for: " << _requestId << "endabsl";
            FinishLocked();
        }
    }
    LeaveBarrier(deviceId);
}

void UpgradeStateMachine::OnScriptError(const std::string& deviceId, const std::string& text)
{
    ReportDeviceFailure(kScriptFailed, text, deviceId);
    LeaveBarrier(deviceId);
}

void UpgradeStateMachine::OnScriptUpdate(const std::string& deviceId, const std::string& text, unsigned percent)
{
    ReportUpdate(text, percent, deviceId);
}

bool UpgradeStateMachine::OnScriptWaitForAll(const std::string& deviceId, int seconds)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_waitTimedOut) {
            ABSLoggable::GetInstance(INFO) << "FWUPGRADE: Script execution Failed due to time out"
                                           << "endabsl";
            return false;
        }
        if (_pendingSet.empty())
            ArmWaitForAll(seconds);
    }
    return CheckWaitForAll(deviceId);
}

// With lock held.
void UpgradeStateMachine::ArmWaitForAll(int seconds)
{
    _pendingSet = _runningScripts;
    if (!_waitTimer)
        return;
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    Clock::time_point expiry;
    if (seconds >= 0)
        expiry = Clock::time_point::max() - now < std::chrono::seconds(seconds) ? Clock::time_point::max()
                                                                                : now + std::chrono::seconds(seconds);
    else
        expiry = now - Clock::time_point::min() < std::chrono::seconds(-static_cast<int64_t>(seconds))
                     ? Clock::time_point::min()
                     : now + std::chrono::seconds(seconds);
    _waitTimer->expires_at(expiry); // cancels a wait still pending on it
    _waitTimer->async_wait(
        [self = shared_from_this()](const boost::system::error_code& error) { self->OnWaitForAllTimeout(error); });
}

bool UpgradeStateMachine::CheckWaitForAll(const std::string& deviceId)
{
    std::unique_lock<std::mutex> lock(_lock);
    _pendingSet.erase(deviceId);
    if (_pendingSet.empty()) {
        if (_waitTimer)
            _waitTimer->cancel();
        lock.unlock();
        _barrier.notify_all();
        return true;
    }
    for (;;) {
        if (_waitTimedOut) {
            if (!_pendingSet.empty()) {
                std::string missing;
                for (const auto& entry : _pendingSet)
                    missing += entry.first + ",";
                _pendingSet.clear();
                ABSLoggable::GetInstance(INFO)
                    << "FWUPGRADE: Wait for all Failed: Devices not completed task are: " << missing << "endabsl";
            }
            return false;
        }
        _barrier.wait(lock);
        if (_pendingSet.empty() && !_waitTimedOut)
            return true;
    }
}

void UpgradeStateMachine::LeaveBarrier(const std::string& deviceId)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        if (_pendingSet.erase(deviceId) == 0 || !_pendingSet.empty())
            return;
        if (_waitTimer)
            _waitTimer->cancel();
    }
    _barrier.notify_all();
}

void UpgradeStateMachine::OnWaitForAllTimeout(const boost::system::error_code& error)
{
    if (error)
        return;
    {
        std::lock_guard<std::mutex> guard(_lock);
        ABSLoggable::GetInstance(INFO) << "FWUPGRADE: WaitForAll timed out"
                                       << "endabsl";
        _waitTimedOut = true;
    }
    _barrier.notify_all();
}

void UpgradeStateMachine::Send(const Json::Value& report)
{
    if (_progress)
        _progress(JsonToString(report, 0));
}

void UpgradeStateMachine::ReportUpdate(const std::string& message, unsigned percent, const std::string& deviceId)
{
    ABSLoggable::GetInstance(DEBUG) << "FWUPGRADE: On Update: " << message << " deviceId: " << deviceId
                                    << " and Progress: " << static_cast<unsigned long long>(percent)
                                    << " for reqId: " << _requestId << "endabsl";
    if (!_progress)
        return;
    Json::Value report(Json::objectValue);
    report["message"] = message;
    report["progress"] = percent;
    if (!deviceId.empty()) {
        report["device_id"] = deviceId;
        Send(report);
        return;
    }
    for (const std::string& id : _deviceIds) {
        report["device_id"] = id;
        Send(report);
    }
}

void UpgradeStateMachine::ReportDeviceFailure(int status, const std::string& error, const std::string& deviceId)
{
    ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: Failed with error: " << error << " for reqId: " << _requestId
                                       << " deviceId: " << deviceId << " status: " << status << "endabsl";
    if (_progress) {
        Json::Value report(Json::objectValue);
        report["error"] = error;
        report["device_id"] = deviceId;
        Send(report);
        return;
    }
    std::lock_guard<std::mutex> guard(_lock);
    _runningScripts.erase(deviceId);
}

void UpgradeStateMachine::ReportFailure(int status, const std::string& error)
{
    ABSLoggable::GetInstance(CRITICAL) << "FWUPGRADE: Failed with error: " << error << " for reqId: " << _requestId
                                       << " Status : " << status << "endabsl";
    if (_progress) {
        Json::Value report(Json::objectValue);
        report["error"] = error;
        for (const std::string& id : _deviceIds) {
            report["device_id"] = id;
            Send(report);
        }
    }
    // A failed request ends: its devices are free again and its folder goes.
    std::lock_guard<std::mutex> guard(_lock);
    FinishLocked();
}

void UpgradeStateMachine::FinishLocked()
{
    if (_finished)
        return;
    _finished = true;
    if (_waitTimer)
        _waitTimer->cancel();
    Cleanup();
    // The hosts' callbacks hold this machine: dropping them ends the cycle.
    _runningScripts.clear();
    if (_completion)
        _completion();
}

void UpgradeStateMachine::Cleanup()
{
    if (_downloadFolder.empty())
        return;
    std::error_code statusError;
    if (!std::filesystem::exists(_downloadFolder, statusError)) {
        ABSLoggable::GetInstance(WARNING) << "FWUPGRADE: " << _downloadFolder << " path does not exist"
                                          << "endabsl";
        return;
    }
    std::error_code error;
    const auto removed = std::filesystem::remove_all(_downloadFolder, error);
    ABSLoggable::GetInstance(INFO) << "FWUPGRADE: removing " << _downloadFolder << "endabsl";
    if (error)
        ABSLoggable::GetInstance(WARNING) << "FWUPGRADE: removal of " << _downloadFolder << " failed"
                                          << " message: " << error.message() << " code: " << error.value()
                                          << " result: " << static_cast<unsigned long long>(removed) << "endabsl";
}
