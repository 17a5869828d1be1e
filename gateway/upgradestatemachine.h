#pragma once

#include "configmanager.h"
#include "gatewaytexts.h"
#include "package/packagearchive.h"
#include "package/packagevalidator.h"
#include "scripthost/scripthost.h"

#include <json/value.h>

#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One firmware request from start to end: downloads the package into a folder of its own, checks
// its manifest's signature before unpacking anything else, unpacks only the files the manifest
// lists (each against its checksum), runs its script once per device, lets the scripts meet at a wait-for-all
// barrier, reports progress and failures as JSON texts, and at the end removes the folder and
// calls its completion. Every way it ends (the last device done, or a failure of the request)
// reports, removes the folder and completes, once. Always shared; each pending step holds a share.
class UpgradeStateMachine : public std::enable_shared_from_this<UpgradeStateMachine> {
public:
    using Progress = std::function<void(std::string)>;
    using Completion = std::function<void()>;

    static constexpr int kDownloadShare = 20;
    static constexpr int kExtractFailed = 1;
    static constexpr int kValidationFailed = 2;
    static constexpr int kScriptFailed = 4;

    UpgradeStateMachine();

    const std::string& RequestId() const { return _requestId; }

    bool Start(std::vector<std::string> deviceIds, std::string packageUrl, Progress progress, Completion completion);
    bool IsUpgrading(const std::string& deviceId);

    bool StartDownload();
    void OnDownloadComplete(const std::string& path);
    void StartExtract();
    void StartValidation();
    bool StartScripts(const PackageManifest& manifest);

    void ReportUpdate(const std::string& message, unsigned percent, const std::string& deviceId);
    void ReportDeviceFailure(int status, const std::string& error, const std::string& deviceId);
    void ReportFailure(int status, const std::string& error);
    void Cleanup();

    void ArmWaitForAll(int seconds);
    bool CheckWaitForAll(const std::string& deviceId);
    void OnWaitForAllTimeout(const boost::system::error_code& error);

    void OnScriptComplete(const std::string& deviceId);
    void OnScriptError(const std::string& deviceId, const std::string& text);
    void OnScriptUpdate(const std::string& deviceId, const std::string& text, unsigned percent);
    bool OnScriptWaitForAll(const std::string& deviceId, int seconds);

    const std::filesystem::path& DownloadFolder() const { return _downloadFolder; }

private:
    void Send(const Json::Value& report);
    void Post(std::function<void()> step);
    void LeaveBarrier(const std::string& deviceId);
    // The end of the request, with lock held: folder removed, then the completion, once.
    void FinishLocked();

    std::vector<std::string> _deviceIds;
    std::string _packageUrl;
    const std::string _requestId;
    Progress _progress;
    Completion _completion;
    SignatureInfo _signatureInfo;
    std::filesystem::path _downloadFolder;
    std::string _packagePath;
    PackageValidator _validator;
    std::unique_ptr<PackageArchive> _archive; // from extraction to the end of validation
    std::atomic<bool> _scriptStage{false};
    std::map<std::string, std::shared_ptr<IScriptHost>> _runningScripts;
    std::map<std::string, std::shared_ptr<IScriptHost>> _pendingSet;
    bool _waitTimedOut = false;
    bool _finished = false;
    std::shared_ptr<boost::asio::steady_timer> _waitTimer;
    std::mutex _lock;
    std::condition_variable _barrier;
};
