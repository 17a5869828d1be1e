#include "log/quenta_log.h"

#include "util/secret_mask.h"

#include "logfiles/filesink.h"

#include <json/writer.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

namespace Quenta {

namespace {

std::tm UtcTime(std::time_t seconds)
{
    std::tm out{};
    gmtime_r(&seconds, &out);
    return out;
}

// Log files live under the configured folder; "/" stands in for the Windows separator.
std::string InFolder(const std::string& path, const std::string& name)
{
    return path.empty() ? name : path + "/" + name;
}

} // namespace

QuentaLog::QuentaLog()
    : prelog_(std::make_unique<LogFiles::FileSink>()),
      logFile_(std::make_unique<LogFiles::FileSink>())
{
    LogFiles::Policy appending;
    appending.append = true;
    logFile_->SetPolicy(appending);
}

QuentaLog::~QuentaLog() = default;

QuentaLog& QuentaLog::Instance()
{
    static QuentaLog instance;
    return instance;
}

void QuentaLog::SetLevel(uint64_t level)
{
    level_.store(level > 7 ? 7 : level, std::memory_order_relaxed);
}

// The string settings are read under the lock by Write, so they are changed under it too.
void QuentaLog::SetPath(std::string& path)
{
    if (&path == &path_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    path_ = path;
    // A prelog file opened before the host named its folder moves there with its lines, so that
    // nothing stays in the folder the process was started from.
    if (!prelog_->IsOpen() || prelog_->Path() == FileName(true))
        return;
    const std::string earlier = prelog_->Path();
    const std::string moved = FileName(true);
    prelog_->Close();
    std::error_code error;
    std::filesystem::rename(earlier, moved, error);
    if (error) {
        // Another file system: copied, then removed.
        std::filesystem::copy_file(earlier, moved, std::filesystem::copy_options::overwrite_existing, error);
        if (!error)
            std::filesystem::remove(earlier, error);
    }
    std::string openError;
    prelog_->Open(error ? earlier : moved, openError, true);
}

void QuentaLog::SetPrefix(std::string& prefix)
{
    if (&prefix == &prefix_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    prefix_ = prefix;
}

void QuentaLog::SetSuffix(std::string& suffix)
{
    if (&suffix == &suffix_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    suffix_ = suffix;
}

void QuentaLog::SetBase(std::string& base)
{
    if (&base == &base_)
        return;
    std::lock_guard<std::mutex> guard(lock_);
    base_ = base;
}

std::string QuentaLog::TimeStamp()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    const std::tm tm = UtcTime(static_cast<std::time_t>(ticks / 10000000));
    char text[64];
    std::strftime(text, sizeof text, "%F %T.", &tm);
    char millis[8];
    std::snprintf(millis, sizeof millis, "%03d", static_cast<int>((ticks % 10000000) / 10000));
    return std::string(text) + millis;
}

void QuentaLog::Write(std::string& line)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (externalRegistered_) {
        external_(line);
        return;
    }
    if (syslogSupported_)
        return;
    WriteToLogFile(line);
}

void QuentaLog::RegisterExternalLogger(ExternalLogger logger)
{
    std::lock_guard<std::mutex> guard(lock_);
    external_ = std::move(logger);
    externalRegistered_ = true;
    writeConsole_ = false;
    writeFile_ = false;
    if (prelog_->IsOpen()) {
        const std::string name = prelog_->Path();
        prelog_->Close();
        std::remove(name.c_str());
    }
}

bool QuentaLog::HasExternalLogger()
{
    std::lock_guard<std::mutex> guard(lock_);
    return externalRegistered_;
}

std::string QuentaLog::FileName(bool prelog) const
{
    if (prelog)
        return InFolder(path_, "qlinkdev.log");
    std::string name;
    if (!prefix_.empty())
        name += prefix_ + ".";
    if (base_.empty()) {
        char date[16];
        const std::tm tm = UtcTime(std::time(nullptr));
        std::strftime(date, sizeof date, "%Y%m%d", &tm);
        name += date;
    } else {
        name += base_;
    }
    if (!suffix_.empty())
        name += "." + suffix_;
    return InFolder(path_, name);
}

void QuentaLog::WriteToLogFile(std::string& line)
{
    const std::string stamp = TimeStamp();
    if (writeConsole_)
        std::cout << '\r' << stamp << ' ' << line << '\n' << std::flush;
    if (!writeFile_)
        return;

    const bool prelog = writePrelog_;
    const std::string fileName = FileName(prelog);
    const std::string fileLine = stamp + " " + line;
    std::string error;

    if (prelog) {
        if (!prelog_->IsOpen() && !prelog_->Open(fileName, error))
            return;
        prelog_->WriteLine(fileLine, error);
        return;
    }

    // The named file follows its name, which carries the date when no base is set.
    if (logFile_->IsOpen() && logFile_->Path() != fileName)
        logFile_->Close();
    if (!logFile_->IsOpen() && !logFile_->Open(fileName, error)) {
        std::cout << '\r' << stamp << ' ' << "HLOG QN8001E Log file could not be opened, path : " << fileName << '\n';
        return;
    }
    if (prelog_->IsOpen()) {
        const std::string prelogName = prelog_->Path();
        prelog_->Close();
        // A named file that is the prelog file already holds the prelog lines: copying it into
        // itself and deleting it would lose them all.
        std::error_code notSame;
        if (!std::filesystem::equivalent(prelogName, fileName, notSame)) {
            std::ifstream earlier(prelogName, std::ios::binary);
            std::ostringstream lines;
            lines << earlier.rdbuf();
            if (!lines.str().empty())
                logFile_->Write(lines.str(), error);
            earlier.close();
            std::remove(prelogName.c_str());
        }
    }
    if (!logFile_->WriteLine(fileLine, error))
        std::cout << '\r' << stamp << ' ' << "HLOG QN8001E Log file could not be written (" << error << ")\n";
}

void QuentaLog::WriteToSyslog(uint64_t, std::string&) {}

} // namespace Quenta

void QuentaLoggable::SetLogLevel(uint64_t level)
{
    Quenta::QuentaLog::Instance().SetLevel(level);
}
void QuentaLoggable::Write(std::string& line) const
{
    Quenta::QuentaLog::Instance().Write(line);
}
void QuentaLoggable::RegisterExternalLogger(std::function<void(std::string&)> logger)
{
    Quenta::QuentaLog::Instance().RegisterExternalLogger(std::move(logger));
}
void QuentaLoggable::SetLogPath(std::string& path)
{
    Quenta::QuentaLog::Instance().SetPath(path);
}
void QuentaLoggable::SetLogPrefix(std::string& prefix)
{
    Quenta::QuentaLog::Instance().SetPrefix(prefix);
}
void QuentaLoggable::SetLogBase(std::string& base)
{
    Quenta::QuentaLog::Instance().SetBase(base);
}
void QuentaLoggable::SetLogSuffix(std::string& suffix)
{
    Quenta::QuentaLog::Instance().SetSuffix(suffix);
}
void QuentaLoggable::SetWriteConsole(bool on)
{
    Quenta::QuentaLog::Instance().SetWriteConsole(on);
}
void QuentaLoggable::SetWriteFile(bool on)
{
    Quenta::QuentaLog::Instance().SetWriteFile(on);
}
void QuentaLoggable::SetWritePrelog(bool on)
{
    Quenta::QuentaLog::Instance().SetWritePrelog(on);
}
void QuentaLoggable::SetSyslogSupport(bool on)
{
    Quenta::QuentaLog::Instance().SetSyslogSupported(on);
}
void QuentaLoggable::SetAppError(int32_t e)
{
    Quenta::QuentaLog::Instance().SetAppError(e);
}
int32_t QuentaLoggable::GetAppError() const
{
    return Quenta::QuentaLog::Instance().GetAppError();
}
void QuentaLoggable::SetOSError(int32_t e)
{
    Quenta::QuentaLog::Instance().SetOSError(e);
}
int32_t QuentaLoggable::GetOSError() const
{
    return Quenta::QuentaLog::Instance().GetOSError();
}

void QuentaLoggable::Compose(std::string_view message, std::string_view argument, bool withArgument) const
{
    std::string line;
    line.reserve(tag_.size() + message.size() + argument.size() + 4);
    if (!tag_.empty()) {
        line += tag_;
        line += ' ';
    }
    line += message;
    if (withArgument) {
        line += " (";
        line += argument;
        line += ')';
    }
    Write(line);
}

void QuentaLoggable::LogAtLevel(uint64_t level, std::string_view message) const
{
    if (ShouldLog(level))
        Compose(message, {}, false);
}

void QuentaLoggable::LogAtLevelWithName(uint64_t level, std::string_view message, const char* name) const
{
    if (ShouldLog(level))
        Compose(message, name ? std::string_view(name) : std::string_view(), true);
}

void QuentaLoggable::LogAtLevelWithText(uint64_t level, std::string_view message, std::string_view text) const
{
    if (ShouldLog(level))
        Compose(message, text, true);
}

void QuentaLoggable::LogTextAtLevel(uint64_t level, std::string_view text) const
{
    if (ShouldLog(level))
        Compose(text, {}, false);
}

void QuentaLoggable::LogTextAtLevelWithText(uint64_t level, std::string_view text, std::string_view detail) const
{
    if (ShouldLog(level))
        Compose(text, detail, true);
}

void QuentaLoggable::LogAtLevelWithInt(uint64_t level, std::string_view message, int32_t number) const
{
    if (ShouldLog(level))
        Compose(message, std::to_string(number), true);
}

void QuentaLoggable::LogAtLevelWithUnsigned(uint64_t level, std::string_view message, uint16_t number) const
{
    if (ShouldLog(level))
        Compose(message, std::to_string(number), true);
}

void QuentaLoggable::LogAtLevelWithCount(uint64_t level, std::string_view message, uint64_t number) const
{
    if (ShouldLog(level))
        Compose(message, std::to_string(number), true);
}

void QuentaLoggable::LogAtLevelWithPosition(uint64_t level, std::string_view message, std::streampos pos) const
{
    if (ShouldLog(level))
        Compose(message, std::to_string(static_cast<int64_t>(std::streamoff(pos))), true);
}

void QuentaLoggable::LogAtLevelWithPointer(uint64_t level, std::string_view message, const void* address) const
{
    if (!ShouldLog(level))
        return;
    std::ostringstream out;
    out << address;
    Compose(message, out.str(), true);
}

void QuentaLoggable::LogAtLevelWithJson(uint64_t level, std::string_view message, const Json::Value& value) const
{
    if (!ShouldLog(level))
        return;
    std::ostringstream out;
    out << value;
    // A logged body may hold a code.
    Compose(message, Quenta::MaskSecrets(out.str()), true);
}
