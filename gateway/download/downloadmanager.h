#pragma once

#include "configmanager.h"
#include "download/parsedurl.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Quenta {
class TimingTask;
}
namespace boost::asio::ssl {
class context;
}
class HttpSession;

// Fetches one upgrade's package into its folder over http or https, or copies it from a file URL,
// retrying as the download settings say; reports the file, a failure, or progress as its share of
// the whole upgrade. Always shared. Attempts never overlap: a session's callbacks run on the
// gateway's I/O context, a retry on the timing task's thread, file URLs on the caller's thread.
// Each attempt writes "<name>.part" and renames it into place only when whole and answered 200,
// so a failure never leaves a partial package nor replaces an earlier one. An attempt whose
// response stalls (the settings' stall time) fails like one that times out.
class DownloadManager : public std::enable_shared_from_this<DownloadManager> {
public:
    using CompleteCallback = std::function<void(const std::string& path)>;
    using ErrorCallback = std::function<void(int code, std::string text)>;
    using ProgressCallback = std::function<void(int progress)>;
    // Readies a session's TLS context; may throw boost::system::system_error.
    using TlsSetup = std::function<void(boost::asio::ssl::context& context)>;

    static constexpr int kRefusedUrl = 6;
    static constexpr const char* kRefusedUrlText = "Invalid file url or unhandled scheme";
    static constexpr int kSessionTimeoutSeconds = 120;

    explicit DownloadManager(int progressShare = 100);
    ~DownloadManager();
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    DownloadManager& SetOnComplete(CompleteCallback callback);
    DownloadManager& SetOnError(ErrorCallback callback);
    DownloadManager& SetOnProgress(ProgressCallback callback);

    // False only when the folder cannot be made; a refused URL is reported through onError.
    bool Download(const std::string& folder, const std::string& url);
    bool DownloadTo(const std::string& folder, const std::string& url, const std::string& fileName);

    // The seconds each step of a session may take (120 unless changed).
    void SetSessionTimeout(int seconds) { _sessionTimeout = seconds; }
    // How each session's TLS context is readied: by default the peer is verified against the
    // system's trust store. A context that cannot be readied fails the download through onError.
    void SetTlsSetup(TlsSetup setup) { _tlsSetup = std::move(setup); }

private:
    void StartTransfer();
    void StartSession();
    void UseLocalFile();
    void OnSessionData(int status, const std::string& body, bool done, std::optional<uint64_t> length,
                       std::optional<uint64_t> remaining);
    void OnAttemptFailed(int status, const std::string& body);
    void RetryStep();
    void Progress(uint64_t done, uint64_t total);
    bool PlacePackage(int& code, std::string& text);
    bool RemovePartial(int& code, std::string& text);
    void ReportError(int code, const std::string& text);
    std::string PartialPath() const { return _downloadPath + ".part"; }

    CompleteCallback _onComplete;
    ErrorCallback _onError;
    ProgressCallback _onProgress;
    int _lastReported = 0;
    int _lastScaled = 0;
    int _lastPercent = 0;
    int _progressShare;
    std::shared_ptr<HttpSession> _session;
    std::shared_ptr<Quenta::TimingTask> _retryTask;
    std::ofstream _file;
    std::string _downloadPath;
    ParsedUrl _url;
    int _retries = 0;
    FileDownloadConfig _config;
    uint64_t _maxBody;
    uint32_t _maxHeader;
    int _stallSeconds;
    int _sessionTimeout = kSessionTimeoutSeconds;
    TlsSetup _tlsSetup;
};
