#include "download/downloadmanager.h"

#include "abslog.h"
#include "download/httpsession.h"
#include "gatewayiocontext.h"

#include "qlink/runtime/timingtask.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// "file:///C:/x" names a drive: the third slash goes, so the drive starts the path. Any other
// file URL keeps its root ("file:///srv/pkg.zip" is /srv/pkg.zip).
std::string FoldDriveUrl(std::string url)
{
    if (url.size() >= 10 && (url.compare(0, 8, "file:///") == 0 || url.compare(0, 8, "FILE:///") == 0) &&
        std::isalpha(static_cast<unsigned char>(url[8])) && url[9] == ':')
        url.erase(7, 1);
    return url;
}

bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string::npos;
}

} // namespace

DownloadManager::DownloadManager(int progressShare)
    : _progressShare(progressShare),
      _retryTask(std::make_shared<Quenta::TimingTask>([this] { RetryStep(); }, [] {})),
      _maxBody(ConfigManager::GetInstance()->GetMaxPackageSize()),
      _maxHeader(ConfigManager::GetInstance()->GetMaxHeaderSize()),
      _stallSeconds(static_cast<int>(ConfigManager::GetInstance()->GetStallTimeout()))
{
    if (!ConfigManager::GetInstance()->GetFileDownloadConfig(_config))
        ABSLoggable::GetInstance(CRITICAL) << "DownloadManager: Unable to initialize config"
                                           << "endabsl";
}

DownloadManager::~DownloadManager()
{
    // A pending pause ends without its retry; a running retry step is waited for.
    _retryTask.reset();
}

DownloadManager& DownloadManager::SetOnComplete(CompleteCallback callback)
{
    _onComplete = std::move(callback);
    return *this;
}

DownloadManager& DownloadManager::SetOnError(ErrorCallback callback)
{
    _onError = std::move(callback);
    return *this;
}

DownloadManager& DownloadManager::SetOnProgress(ProgressCallback callback)
{
    _onProgress = std::move(callback);
    return *this;
}

bool DownloadManager::Download(const std::string& folder, const std::string& url)
{
    const std::string given = FoldDriveUrl(url);
    ParsedUrl parsed;
    parsed.Parse(given.c_str());
    const std::string local = parsed.LocalPath();
    const auto slash = local.rfind('/');
    return DownloadTo(folder, given, slash == std::string::npos ? local : local.substr(slash + 1));
}

bool DownloadManager::DownloadTo(const std::string& folder, const std::string& url, const std::string& fileName)
{
    ABSLoggable::GetInstance(DEBUG) << "DownloadManager: Downloading " << url << "endabsl";
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        ABSLoggable::GetInstance(ERROR) << "DownloadManager: failed to create path " << folder
                                        << " error: " << error.message() << "endabsl";
        ReportError(error.value(), error.message());
        return false;
    }
    _url.Parse(url.c_str());
    if (_url.valid && !IsPlainFileName(fileName)) {
        // The name comes from the URL: it must name a file inside the folder.
        ABSLoggable::GetInstance(INFO) << "DownloadManager: Invalid file name in url"
                                       << "endabsl";
        ReportError(kRefusedUrl, kRefusedUrlText);
        return true;
    }
    _downloadPath = (fs::path(folder) / fileName).string();
    ABSLoggable::GetInstance(DEBUG) << "DownloadManager: Download File Path: " << _downloadPath << "endabsl";
    StartTransfer();
    return true;
}

void DownloadManager::StartTransfer()
{
    if (_url.scheme == "file") {
        UseLocalFile();
        return;
    }
    if (_url.scheme == "https" || _url.scheme == "http") {
        StartSession();
        return;
    }
    ReportError(kRefusedUrl, kRefusedUrlText);
    ABSLoggable::GetInstance(INFO) << "DownloadManager: Invalid scheme"
                                   << "endabsl";
}

void DownloadManager::StartSession()
{
    boost::asio::io_context* io = GatewayIoContext();
    if (!io) {
        ABSLoggable::GetInstance(ERROR) << "DownloadManager: no I/O context"
                                        << "endabsl";
        ReportError(ENOTCONN, "no I/O context");
        return;
    }
    std::shared_ptr<boost::asio::ssl::context> tls;
    try {
        // Made for http too, where the session leaves it unused.
        tls = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
        tls->set_options(boost::asio::ssl::context::no_compression);
        tls->set_verify_mode(boost::asio::ssl::verify_peer);
        if (_tlsSetup)
            _tlsSetup(*tls);
        else
            tls->set_default_verify_paths();
    } catch (const boost::system::system_error& e) {
        ABSLoggable::GetInstance(ERROR) << "DownloadManager: TLS context failed: " << e.code().message() << "endabsl";
        ReportError(e.code().value(), e.code().message());
        return;
    }
    _lastScaled = 0;
    _lastPercent = 0;
    _file.close();
    _file.clear();
    _file.open(PartialPath(), std::ios::binary | std::ios::trunc);
    if (!_file.is_open()) {
        const std::error_code error(errno ? errno : EIO, std::generic_category());
        ABSLoggable::GetInstance(ERROR) << "DownloadManager: cannot open " << PartialPath() << ": " << error.message()
                                        << "endabsl";
        ReportError(error.value(), error.message());
        return;
    }
    _session = std::make_shared<HttpSession>(*io, std::move(tls),
                                             [self = shared_from_this()](int status, const std::string& body, bool done,
                                                                         std::optional<uint64_t> length,
                                                                         std::optional<uint64_t> remaining) {
                                                 self->OnSessionData(status, body, done, length, remaining);
                                             });
    _session->SetTimeout(_sessionTimeout);
    _session->SetStallTimeout(_stallSeconds);
    _session->SetLimits(_maxHeader, _maxBody);
    _session->Get(_url);
}

void DownloadManager::OnSessionData(int status, const std::string& body, bool done, std::optional<uint64_t> length,
                                    std::optional<uint64_t> remaining)
{
    if (status != 200) {
        if (done)
            OnAttemptFailed(status, body);
        return;
    }
    _file.write(body.data(), static_cast<std::streamsize>(body.size()));
    if (length && remaining && *length != 0)
        Progress(*length - *remaining, *length);
    if (!done)
        return;
    _file.close();
    int code = 0;
    std::string text;
    if (!PlacePackage(code, text)) {
        std::string ignoredText;
        RemovePartial(code, ignoredText);
        _session.reset();
        ReportError(code, text);
        return;
    }
    _session.reset();
    if (_onComplete)
        _onComplete(_downloadPath);
}

void DownloadManager::Progress(uint64_t done, uint64_t total)
{
    const int percent = static_cast<int>(done * 100 / total);
    if (percent != _lastPercent) {
        ABSLoggable::GetInstance(DEBUG) << "DownloadManager: Download Progress: " << percent << "endabsl";
        _lastPercent = percent;
    }
    const int scaled = percent * _progressShare / 100;
    if (scaled != _lastScaled) {
        ABSLoggable::GetInstance(DEBUG) << "FW Upgrade Progress : " << scaled << "endabsl";
        _lastScaled = scaled;
    }
    // Never backwards, also across retries.
    if (scaled > _lastReported) {
        _lastReported = scaled;
        if (_onProgress)
            _onProgress(scaled);
    }
}

void DownloadManager::OnAttemptFailed(int status, const std::string& body)
{
    _file.close();
    ABSLoggable::GetInstance(ERROR) << "DownloadManager: failed with http_code:" << status << " response: " << body
                                    << "endabsl";
    int code = 0;
    std::string text;
    if (!RemovePartial(code, text)) {
        _session.reset();
        ReportError(code, text);
        return;
    }
    if (_config.retryEnable && _retries < _config.maxRetry) {
        ABSLoggable::GetInstance(WARNING)
            << "DownloadManager: retry time out set to: " << _config.retryTimeout << "endabsl";
        ++_retries;
        _retryTask->RunOnce(std::chrono::milliseconds(_config.retryTimeout));
        return;
    }
    ABSLoggable::GetInstance(ERROR) << "DownloadManager: Sending error response to client "
                                    << "endabsl";
    _session.reset();
    ReportError(status, body);
}

void DownloadManager::RetryStep()
{
    ABSLoggable::GetInstance(INFO) << "DownloadManager: Retrying attempt: " << _retries << "endabsl";
    StartTransfer();
}

void DownloadManager::UseLocalFile()
{
    std::error_code error;
    const fs::file_status status = fs::status(_url.path, error);
    if (!fs::exists(status)) {
        ABSLoggable::GetInstance(INFO) << "DownloadManager: File path is invalid: " << _url.LocalPath() << "endabsl";
        const bool lookupFailed = error && error != std::errc::no_such_file_or_directory;
        ReportError(kRefusedUrl, lookupFailed ? error.message() : std::string(kRefusedUrlText));
        return;
    }
    // A local package is used where it lies: the request's folder, which the upgrade removes at
    // its end, never holds the user's own file.
    ABSLoggable::GetInstance(INFO) << "DownloadManager: Found downloaded package for file url path as: " << _url.path
                                   << "endabsl";
    if (_onComplete)
        _onComplete(_url.path);
}

bool DownloadManager::PlacePackage(int& code, std::string& text)
{
    if (_file.fail()) {
        code = EIO;
        text = "cannot write " + PartialPath();
        return false;
    }
    std::error_code error;
    fs::rename(PartialPath(), _downloadPath, error);
    if (error) {
        code = error.value();
        text = error.message();
        return false;
    }
    return true;
}

bool DownloadManager::RemovePartial(int& code, std::string& text)
{
    std::error_code error;
    fs::remove(PartialPath(), error);
    if (!error)
        return true;
    ABSLoggable::GetInstance(ERROR) << "DownloadManager: cannot remove " << PartialPath() << ": " << error.message()
                                    << "endabsl";
    code = error.value();
    text = error.message();
    return false;
}

void DownloadManager::ReportError(int code, const std::string& text)
{
    if (_onError)
        _onError(code, text);
}
