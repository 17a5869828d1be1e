#pragma once

#include "Severity.h"

#include "logfiles/filesink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace TavrinShared {

// How long the logger's threads wait. The defaults are the production values; tests shorten them.
struct LoggerTimings {
    std::chrono::milliseconds queueWait{1000};        // writer's idle wait before it flushes
    std::chrono::milliseconds drainWait{50};          // final drain after a stop request
    std::chrono::milliseconds stopGrace{2000};        // how long Stop waits for the writer
    std::chrono::milliseconds prunerFirstPass{30000}; // delay before the first pruning pass
    std::chrono::milliseconds prunerInterval{std::chrono::hours(24)};
};

// What the logger takes from its surroundings. Empty functions mean the real ones: the system
// clock, the process's standard output, and the debugger channel (see output_debug_string.h).
// Every function may be called from any of the logger's threads and from log callers.
struct LoggerEnvironment {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<void(std::string_view)> standardOutput;
    std::function<void(std::u16string_view)> debuggerOutput;
    LoggerTimings timings;
    // Bytes the lines waiting for the writer may take; 0 means the default bound. Past it the
    // oldest debug lines go first, and the writer notes how many went.
    std::size_t queueMaxBytes = 0;
};

// The logger's state and machinery: settings, the queue, the writer and pruner threads, the
// current file. HLogger owns one for the process; tests create their own. Every public member
// may be called from any thread; the writer thread alone writes lines and rotates files.
namespace detail {
class LogQueue;
}

class LoggerCore {
public:
    explicit LoggerCore(LoggerEnvironment environment = {});
    // Stops and joins the writer and the pruner, then closes the file.
    ~LoggerCore();
    LoggerCore(const LoggerCore&) = delete;
    LoggerCore& operator=(const LoggerCore&) = delete;

    // Configuration (see HLogger for the meaning of each call).
    void Start(const std::string& processName, bool consoleOutput, bool debugOutput, bool bufferBeforeFile,
               Severity threshold, uint32_t retentionDays, uint32_t maxFileSizeMiB);
    void SetLogBaseFilename(const std::string& baseName);
    bool SetLogDirectory(const std::string& folder, bool deleteTodaysFiles);
    bool SetOutputDiskFile(bool on);
    void SetOutputConsole(bool on);
    void SetOutputDebugOutput(bool on);
    void SetColorConsoleOutput(bool on);
    void SetLogFileMaxSize(uint32_t maxFileSizeMiB);
    void SetLogSeverityThreshold(Severity threshold);
    Severity GetLogSeverityThreshold() const;
    bool WillLog(Severity severity) const;

    // Builds one line on the calling thread and queues it; an empty processName means the default.
    void Log(Severity severity, const std::string& message, const char* area, const std::string& processName,
             const char* callerName, int callerLine, const char* callerFile) noexcept;
    void QueueFormattedEvent(const std::string& line) noexcept;

    void ClearLogFile();
    void GetStatistics(int& linesWritten, int& queueErrors, int& queueHighWater) const;
    void ResetStatistics();
    void Stop();

    // Settings as they stand (for tests and diagnostics).
    bool OutputConsole() const { return consoleOutput_.load(std::memory_order_relaxed); }
    bool OutputDiskFile() const { return diskOutput_.load(std::memory_order_relaxed); }
    bool BufferBeforeFile() const { return bufferBeforeFile_.load(std::memory_order_relaxed); }
    uint32_t RetentionDays() const { return retentionDays_.load(std::memory_order_relaxed); }
    uint32_t MaxFileSizeMiB() const { return maxFileSizeMiB_.load(std::memory_order_relaxed); }
    std::string LogDirectory() const;
    std::string CurrentFilePath() const;
    // What the lines waiting for the writer are counted at, and the bound they stay within.
    std::size_t QueuedBytes() const;
    std::size_t QueueMaxBytes() const;

    // File handling, public so that it can be checked on its own.
    // Next file name for the UTC date of `time`: base_YYYY-MM-DD_N.log, N one above the highest
    // in use (or, when that is the largest number there is, the lowest one not in use).
    std::string MakeLogFileName(std::chrono::system_clock::time_point time, bool withFolder) const;
    // Full paths of this logger's files of the UTC date of `time`, in directory order.
    std::vector<std::string> ListLogFiles(std::chrono::system_clock::time_point time) const;
    // Highest sequence number among ListLogFiles(time); 0 when there is none.
    uint64_t ParseFileNumber(std::chrono::system_clock::time_point time) const;
    // The sequence numbers of ListLogFiles(time) that read as unsigned 64-bit numbers.
    std::vector<uint64_t> FileNumbers(std::chrono::system_clock::time_point time) const;
    // True when the file exists and is larger than the maximum size (in bytes, exactly).
    bool IsFileTooBig(const std::string& path) const;
    void DeleteTodaysFiles(std::chrono::system_clock::time_point time);
    // Deletes files older than maxAgeDays, at most maxDeletions; returns how many went.
    int PruneOldFiles(uint32_t maxAgeDays, uint32_t maxDeletions);
    // Deletes the oldest files (by modification time; never the one in use) until this logger's
    // files take at most maxBytes together; returns how many went.
    int PruneToTotalSize(uint64_t maxBytes);
    // Local midnight of the date in a log file name; false (and an Error line) when unreadable.
    bool ParseFileDate(const std::string& fileName, std::chrono::system_clock::time_point& time);
    bool StartPruner();
    void StopPruner();

    // Writes to the environment's standard output (failure texts, colour sequences).
    void WriteStandardOutput(std::string_view text) const;

private:
    friend class HLogger;
    // The process-wide core never ends, so its threads run detached.
    struct DetachedThreads {};
    LoggerCore(LoggerEnvironment environment, DetachedThreads);

    std::chrono::system_clock::time_point Now() const;
    std::string DefaultProcessName() const;
    std::string BaseName() const;
    void Push(std::string&& line, bool debug) noexcept;
    void WriterThreadMain();
    // The lines of one take, after the line that says how many were dropped before them.
    void WriteBatch(const std::vector<std::string>& lines, std::size_t dropped, std::size_t droppedDebug);
    void DrainQueue();
    void WriteLine(std::string_view line);
    bool OpenFileLocked();
    void CloseFileLocked();
    void ClearFileLocked();
    void FlushLocked();
    void PrunerMain();
    void LogInternal(Severity severity, const std::string& message, const char* area);

    LoggerEnvironment env_;
    const uint64_t id_;
    const bool detachThreads_ = false;

    // Settings: single values read without a lock by log callers and the writer.
    std::atomic<int> threshold_{static_cast<int>(Severity::Debug)};
    std::atomic<bool> consoleOutput_{true};
    std::atomic<bool> colorConsole_{false};
    std::atomic<bool> debugOutput_{false};
    std::atomic<bool> bufferBeforeFile_{false};
    std::atomic<bool> diskOutput_{false};
    std::atomic<uint32_t> retentionDays_{7};
    std::atomic<uint32_t> maxFileSizeMiB_{100};
    std::atomic<bool> clearRequest_{false};
    std::atomic<bool> stopRequest_{false};

    // Texts set at start-up; the process name is cached per thread by generation.
    mutable std::mutex textMutex_;
    std::string processName_;
    std::string folder_;
    std::string baseName_;
    std::atomic<uint64_t> processNameGeneration_{0};

    std::atomic<int> linesWritten_{0};
    std::atomic<int> queueErrors_{0};
    std::atomic<int> queueHighWater_{0};

    std::unique_ptr<detail::LogQueue> queue_;

    // Output lock: the current file and the pre-file buffer. Held while taking the queue lock
    // (the logger logs about its own files), never the other way round.
    mutable std::mutex outputMutex_;
    LogFiles::FileSink file_;
    bool writtenSinceFlush_ = false;
    std::vector<std::string> preFileBuffer_;

    std::mutex writerMutex_;
    std::condition_variable writerEndedCondition_;
    bool writerStarted_ = false;
    bool writerEnded_ = false;
    std::thread writer_;

    std::mutex prunerMutex_;
    std::condition_variable prunerCondition_;
    bool prunerStarted_ = false;
    bool prunerStop_ = false;
    std::thread pruner_;
};

} // namespace TavrinShared
