#pragma once

#include "qlink_export.h"
#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

namespace LogFiles {
class FileSink;
}

namespace Quenta {

// The library's log levels: a line is written when its level is at or below the current one.
namespace LogLevel {
constexpr uint64_t Off = 0;
constexpr uint64_t Error = 1;
constexpr uint64_t Warning = 2;
constexpr uint64_t Info = 3;
constexpr uint64_t Notice = 4;
constexpr uint64_t Detail = 5;
constexpr uint64_t Trace = 6;
constexpr uint64_t Debug = 7;
} // namespace LogLevel

// The library's one log writer: time-stamps finished lines and sends them to the console and
// a log file, or only to the host's logger once one is registered. Any thread may log; Write and
// RegisterExternalLogger serialise on one mutex, the level test takes no lock.
class QuentaLog {
public:
    using ExternalLogger = std::function<void(std::string&)>;

    QuentaLog();
    ~QuentaLog();
    QuentaLog(const QuentaLog&) = delete;
    QuentaLog& operator=(const QuentaLog&) = delete;

    // The process-wide writer.
    static QuentaLog& Instance();

    void Write(std::string& line);
    void RegisterExternalLogger(ExternalLogger logger);
    bool HasExternalLogger();

    void SetLevel(uint64_t level);
    uint64_t GetLevel() const { return level_.load(std::memory_order_relaxed); }

    void SetPath(std::string& path);
    const std::string& Path() const { return path_; }
    void SetPrefix(std::string& prefix);
    const std::string& Prefix() const { return prefix_; }
    void SetSuffix(std::string& suffix);
    const std::string& Suffix() const { return suffix_; }
    void SetBase(std::string& base);

    void SetWriteConsole(bool on) { writeConsole_ = on; }
    bool WriteConsole() const { return writeConsole_; }
    void SetWriteFile(bool on) { writeFile_ = on; }
    bool WriteFile() const { return writeFile_; }
    void SetWritePrelog(bool on) { writePrelog_ = on; }
    bool WritePrelog() const { return writePrelog_; }
    void SetSyslogSupported(bool on) { syslogSupported_ = on; }
    bool SyslogSupported() const { return syslogSupported_; }

    void SetAppError(int32_t e) { appError_ = e; }
    int32_t GetAppError() const { return appError_; }
    void SetOSError(int32_t e) { osError_ = e; }
    int32_t GetOSError() const { return osError_; }

    // The time stamp every written line starts with: UTC, "YYYY-MM-DD hh:mm:ss.mmm".
    static std::string TimeStamp();

private:
    void WriteToLogFile(std::string& line);
    void WriteToSyslog(uint64_t level, std::string& line);
    std::string FileName(bool prelog) const;

    std::atomic<int32_t> appError_{0};
    std::atomic<int32_t> osError_{0};
    std::atomic<uint64_t> level_{3};
    std::atomic<bool> writeConsole_{true};
    std::atomic<bool> writeFile_{true};
    std::atomic<bool> writePrelog_{true};
    std::atomic<bool> syslogSupported_{false};
    bool externalRegistered_ = false;
    std::string path_;
    std::string prefix_;
    std::string suffix_;
    std::string base_;
    // The prelog file, then the named one; kept open between lines.
    std::unique_ptr<LogFiles::FileSink> prelog_;
    std::unique_ptr<LogFiles::FileSink> logFile_;
    std::mutex lock_;
    ExternalLogger external_;
};

} // namespace Quenta

// The logging base of every library class: holds the class's module tag and forwards to the
// one QuentaLog. Messages take it as a virtual base. The tag is set once in the constructor.
class QLINK_API QuentaLoggable {
public:
    QuentaLoggable() = default;
    QuentaLoggable(const QuentaLoggable&) = default;
    QuentaLoggable(QuentaLoggable&&) noexcept = default;
    QuentaLoggable& operator=(const QuentaLoggable&) = default;
    QuentaLoggable& operator=(QuentaLoggable&&) noexcept = default;
    ~QuentaLoggable() = default;

    const std::string& LogModuleName() const { return tag_; }
    void SetLogModuleName(std::string tag) { tag_ = std::move(tag); }

    uint64_t LogLevel() const { return Quenta::QuentaLog::Instance().GetLevel(); }
    void SetLogLevel(uint64_t level);
    void Write(std::string& line) const;
    void RegisterExternalLogger(std::function<void(std::string&)> logger);

    void SetLogPath(std::string& path);
    void SetLogPrefix(std::string& prefix);
    void SetLogBase(std::string& base);
    void SetLogSuffix(std::string& suffix);
    void SetWriteConsole(bool on);
    void SetWriteFile(bool on);
    void SetWritePrelog(bool on);
    void SetSyslogSupport(bool on);
    void SetAppError(int32_t e);
    int32_t GetAppError() const;
    void SetOSError(int32_t e);
    int32_t GetOSError() const;

    // Log helpers: each tests the level first and composes nothing when the line is filtered.
    // Line form: tag, blank (only with a tag), message, and " (argument)" where there is one.
    bool ShouldLog(uint64_t level) const { return LogLevel() >= level; }
    void LogAtLevel(uint64_t level, std::string_view message) const;
    void LogAtLevelWithName(uint64_t level, std::string_view message, const char* name) const;
    void LogAtLevelWithText(uint64_t level, std::string_view message, std::string_view text) const;
    void LogTextAtLevel(uint64_t level, std::string_view text) const;
    void LogTextAtLevelWithText(uint64_t level, std::string_view text, std::string_view detail) const;
    void LogAtLevelWithInt(uint64_t level, std::string_view message, int32_t number) const;
    void LogAtLevelWithUnsigned(uint64_t level, std::string_view message, uint16_t number) const;
    void LogAtLevelWithCount(uint64_t level, std::string_view message, uint64_t number) const;
    void LogAtLevelWithPosition(uint64_t level, std::string_view message, std::streampos pos) const;
    void LogAtLevelWithPointer(uint64_t level, std::string_view message, const void* address) const;
    void LogAtLevelWithJson(uint64_t level, std::string_view message, const Json::Value& value) const;
    // Address and endpoint types come from the socket layer; templates keep Asio out of here.
    template <class Address>
    void LogAtLevelWithAddress(uint64_t level, std::string_view message, const Address& address) const
    {
        if (ShouldLog(level))
            Compose(message, address.to_string(), true);
    }
    template <class Endpoint>
    void LogAtLevelWithEndpoint(uint64_t level, std::string_view message, const Endpoint& endpoint) const
    {
        if (!ShouldLog(level))
            return;
        const auto address = endpoint.address();
        std::string text = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
        text += ":" + std::to_string(endpoint.port());
        Compose(message, text, true);
    }

    void LogError(std::string_view message) const { LogAtLevel(Quenta::LogLevel::Error, message); }
    void LogErrorWithText(std::string_view message, std::string_view text) const
    {
        LogAtLevelWithText(Quenta::LogLevel::Error, message, text);
    }
    void LogErrorText(std::string_view text) const { LogTextAtLevel(Quenta::LogLevel::Error, text); }
    void LogErrorWithName(std::string_view message, const char* name) const
    {
        LogAtLevelWithName(Quenta::LogLevel::Error, message, name);
    }
    void LogWarning(std::string_view message) const { LogAtLevel(Quenta::LogLevel::Warning, message); }
    void LogWarningWithText(std::string_view message, std::string_view text) const
    {
        LogAtLevelWithText(Quenta::LogLevel::Warning, message, text);
    }
    void LogWarningText(std::string_view text) const { LogTextAtLevel(Quenta::LogLevel::Warning, text); }
    void LogWarningWithName(std::string_view message, const char* name) const
    {
        LogAtLevelWithName(Quenta::LogLevel::Warning, message, name);
    }
    void LogInfoWithText(std::string_view message, std::string_view text) const
    {
        LogAtLevelWithText(Quenta::LogLevel::Info, message, text);
    }
    void LogInfoText(std::string_view text) const { LogTextAtLevel(Quenta::LogLevel::Info, text); }
    void LogInfoTextWithText(std::string_view text, std::string_view detail) const
    {
        LogTextAtLevelWithText(Quenta::LogLevel::Info, text, detail);
    }
    void LogNoticeWithText(std::string_view message, std::string_view text) const
    {
        LogAtLevelWithText(Quenta::LogLevel::Notice, message, text);
    }
    void LogNoticeText(std::string_view text) const { LogTextAtLevel(Quenta::LogLevel::Notice, text); }
    void LogDetail(std::string_view message) const { LogAtLevel(Quenta::LogLevel::Detail, message); }
    void LogDetailWithText(std::string_view message, std::string_view text) const
    {
        LogAtLevelWithText(Quenta::LogLevel::Detail, message, text);
    }
    void LogDetailText(std::string_view text) const { LogTextAtLevel(Quenta::LogLevel::Detail, text); }
    void LogDetailWithName(std::string_view message, const char* name) const
    {
        LogAtLevelWithName(Quenta::LogLevel::Detail, message, name);
    }
    void LogDetailWithCount(std::string_view message, uint64_t n) const
    {
        LogAtLevelWithCount(Quenta::LogLevel::Detail, message, n);
    }
    template <class Address>
    void LogWithEndpoint(std::string_view message, const Address& a) const
    {
        LogAtLevelWithAddress(Quenta::LogLevel::Detail, message, a);
    }
    void LogTrace(std::string_view message) const { LogAtLevel(Quenta::LogLevel::Trace, message); }
    void LogTraceWithText(std::string_view message, std::string_view text) const
    {
        LogAtLevelWithText(Quenta::LogLevel::Trace, message, text);
    }
    void LogTraceText(std::string_view text) const { LogTextAtLevel(Quenta::LogLevel::Trace, text); }
    void LogTraceTextWithName(std::string_view text, std::string_view detail) const
    {
        LogTextAtLevelWithText(Quenta::LogLevel::Trace, text, detail);
    }
    void LogDebugWithText(std::string_view message, std::string_view text) const
    {
        LogAtLevelWithText(Quenta::LogLevel::Debug, message, text);
    }
    void LogDebugText(std::string_view text) const { LogTextAtLevel(Quenta::LogLevel::Debug, text); }

private:
    void Compose(std::string_view message, std::string_view argument, bool withArgument) const;

    std::string tag_;
};
