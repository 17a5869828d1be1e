/*
 * Turns log calls into CSV lines on the caller's thread and hands them to a bounded queue, from
 * which one writer thread feeds the console, the disk file and the debug output. A second thread
 * deletes old files by age and then by total size. Set-up runs Start, base name, folder, then disk
 * output, because opening a file needs both names. outputMutex_ guards the file and the lines kept
 * before it opens, textMutex_ the names; textMutex_ may be taken while outputMutex_ is held, so
 * never the other way round. Messages of the logger itself go through the same queue, which lets
 * code holding outputMutex_ log.
 */
#include "LoggerCore.h"

#include "detail/LogQueue.h"
#include "output_debug_string.h"

#include "logfiles/retention.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;

namespace TavrinShared {

namespace {

// Counted in lines, not bytes. Once this many wait for a file, later lines are no longer kept for
// it, so the file starts with the earliest ones.
constexpr std::size_t kPreFileBufferLimit = 24000;
// Size settings arrive in MiB and are widened to 64 bits before the multiplication: 5000 MiB is
// 5242880000 bytes, more than 32 bits can hold.
constexpr uint64_t kBytesPerMiB = 1048576;
// Upper bound on the successful deletions of one age-based pass.
constexpr uint32_t kPrunerMaxDeletions = 99999;
// The log folder's files together, whatever their age.
constexpr uint64_t kMaxFolderBytes = 512 * kBytesPerMiB;
// One message's bytes in a line; the rest is cut with a marker, so a huge request text costs a
// bounded line (and queue entry).
constexpr std::size_t kMaxMessageBytes = 16 * 1024;
// The columns must stay in the order in which BuildLine writes its fields.
constexpr std::string_view kHeader =
    "DateTime,Severity,ProcessName,THREAD_ID,AREA,MESSAGE,CALLER_NAME,CALLER_LINE_NUMBER,CALLER_FILENAME";
// Takes the place of the line that the writer held when it carried out a clear request.
constexpr std::string_view kClearedLine = "Log file cleared by user command";

// Starts at 1 so that the 0 in a fresh ProcessNameCache matches no core. Ids are not reused, so a
// core built later, even at the same address, cannot pick up a name cached for an earlier one.
std::atomic<uint64_t> g_nextCoreId{1};

// Per-thread caches that keep the hot path free of system calls and shared locks. Plain data,
// so that reaching them costs no initialisation check; the process name, a string, apart.
struct ThreadCache {
    // 0 means not asked for yet.
    pid_t threadId = 0;
    // The second that dateTime was rendered for; calls within the same second reuse the text and
    // add just their own milliseconds.
    std::time_t second = -1;
    char dateTime[32] = {};
    std::size_t dateTimeLength = 0;
    char threadIdText[16] = {};
    std::size_t threadIdLength = 0;
};

// A copy of the default process name, valid while both the core id and the generation match. Start
// raises the generation, which makes each thread copy the name again at its next call that gives
// none.
struct ProcessNameCache {
    uint64_t coreId = 0;
    uint64_t generation = 0;
    std::string processName;
};

thread_local ThreadCache t_cache;
thread_local ProcessNameCache t_name;

pid_t CurrentThreadId()
{
    if (t_cache.threadId == 0)
        t_cache.threadId = ::gettid();
    return t_cache.threadId;
}

// The UTC day as YYYY-MM-DD, used in file names. File numbering therefore begins anew at midnight
// UTC, not at local midnight.
std::string UtcDate(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%F", &utc);
    return std::string(text, length);
}

// Cuts after the last '/', then after the last '\\' of what remains, so "src/a\\b.cpp" gives
// "b.cpp", where LogAreaOf would stop at "a\\b.cpp". Null gives an empty name. The result points
// into the caller's string and lives no longer than it.
std::string_view FileNameOf(const char* path)
{
    if (path == nullptr)
        return {};
    std::string_view name(path);
    // From the end: the name is short, the folders before it may be long.
    if (const void* slash = ::memrchr(name.data(), '/', name.size()))
        name.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(slash) - name.data()) + 1);
    if (const void* backslash = ::memrchr(name.data(), '\\', name.size()))
        name.remove_prefix(static_cast<std::size_t>(static_cast<const char*>(backslash) - name.data()) + 1);
    return name;
}

// Building a string_view from a null pointer is undefined, so null becomes an empty field here.
std::string_view TextOf(const char* text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Both Put forms return the position after what they wrote and check no bounds: the caller must
// have counted the room beforehand.
char* Put(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

char* Put(char* out, char c)
{
    *out = c;
    return out + 1;
}

bool IsSpecial(char c)
{
    return c == '"' || c == '\r' || c == '\n';
}

// Where the first double quote, CR or LF of text is (its size when there is none): eight bytes
// at a time, since nearly every message has none.
std::size_t FirstSpecial(std::string_view text)
{
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    const auto holds = [](uint64_t word, unsigned char c) {
        // XOR turns a byte equal to c into zero. Subtracting one from each byte then sets the top
        // bit of a zero byte, and ~x masks out bytes whose top bit was set already. Bytes above a
        // match may be flagged through the borrow, so the result tells that there is a match, not
        // where.
        const uint64_t x = word ^ (ones * c);
        return (x - ones) & ~x & highs; // non-zero when a byte of word is c
    };
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        uint64_t word;
        // memcpy because the text may start at any address; a direct 64-bit read could be
        // misaligned.
        std::memcpy(&word, text.data() + at, 8);
        if (holds(word, '"') | holds(word, '\r') | holds(word, '\n'))
            break;
    }
    // Finds the exact place inside the word that stopped the loop, or walks the tail of fewer than
    // eight bytes. With a quote at 10 in a 20-byte text, the word at 0 passes, the word at 8 stops
    // the loop, and this runs from 8 to 10.
    while (at < text.size() && !IsSpecial(text[at]))
        ++at;
    return at;
}

// The message as the line carries it: a double quote becomes a single one, each CR and each LF
// "<cr>". `plain` is FirstSpecial(text); the line's room is counted with EscapedSize.
std::size_t EscapedSize(std::string_view text, std::size_t plain)
{
    // A quote keeps its size, while CR or LF grows from one byte to the four of "<cr>", hence 3
    // more. A text of 'a', CR, LF, 'b' counts 4 + 6 = 10. This must agree with PutEscaped byte for
    // byte, or the writer runs past the line's allocation or leaves zero bytes at its end.
    std::size_t size = text.size();
    for (char c : text.substr(plain))
        size += (c == '\r' || c == '\n') ? 3 : 0;
    return size;
}

char* PutEscaped(char* out, std::string_view text, std::size_t plain)
{
    out = Put(out, text.substr(0, plain)); // most messages end here
    for (char c : text.substr(plain)) {
        if (c == '"')
            *out++ = '\'';
        else if (c == '\r' || c == '\n')
            out = Put(out, std::string_view("<cr>"));
        else
            *out++ = c;
    }
    return out;
}

// The calling thread's id as text, made once per thread.
std::string_view ThreadIdText()
{
    if (t_cache.threadIdLength == 0) {
        const auto result =
            std::to_chars(t_cache.threadIdText, t_cache.threadIdText + sizeof t_cache.threadIdText, CurrentThreadId());
        t_cache.threadIdLength = static_cast<std::size_t>(result.ptr - t_cache.threadIdText);
    }
    return std::string_view(t_cache.threadIdText, t_cache.threadIdLength);
}

// One CSV line: DateTime,Severity,ProcessName,THREAD_ID,AREA,"MESSAGE",CALLER_NAME,LINE,FILE. Every
// field is measured first and the line written into one allocation of its exact size: this runs
// on every log caller's thread.
std::string BuildLine(std::chrono::system_clock::time_point time, Severity severity, const std::string& processName,
                      const char* area, const std::string& message, const char* callerName, int callerLine,
                      const char* callerFile)
{
    using namespace std::chrono;
    // floor rounds towards the past, also for times before 1970, so the remainder stays within 0
    // to 999 ms and fits three digits.
    const auto sinceEpoch = time.time_since_epoch();
    const auto wholeSeconds = floor<seconds>(sinceEpoch);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - wholeSeconds).count();
    const std::time_t second = static_cast<std::time_t>(wholeSeconds.count());
    // The date is rendered again just when the second differs from this thread's last one. The
    // buffer is thread_local, so no lock is needed.
    if (t_cache.second != second) {
        std::tm utc{};
        gmtime_r(&second, &utc);
        t_cache.dateTimeLength = std::strftime(t_cache.dateTime, sizeof t_cache.dateTime, "%F %T", &utc);
        t_cache.second = second;
    }
    const std::string_view dateTime(t_cache.dateTime, t_cache.dateTimeLength);

    std::string_view text(message);
    std::string cutMarker;
    // Measured before escaping, so a text full of line breaks can still take up to four times the
    // limit in the line. For 20000 ASCII bytes, end stays at 16384 and the marker reads " [...
    // 3616 bytes cut]".
    if (text.size() > kMaxMessageBytes) {
        std::size_t end = kMaxMessageBytes;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Stepping back to the byte that
        // starts it drops the whole character instead of half of it.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end; // never inside a character
        cutMarker = " [... " + std::to_string(text.size() - end) + " bytes cut]";
        text = text.substr(0, end);
    }

    const std::string_view threadId = ThreadIdText();
    const std::string_view areaText = TextOf(area);
    const std::string_view callerText = TextOf(callerName);
    const std::string_view fileName = FileNameOf(callerFile);
    // Taken after the cut, so the position refers to the shortened text; both EscapedSize and
    // PutEscaped rely on it.
    const std::size_t plain = FirstSpecial(text);
    // Twelve bytes hold any int: the longest, -2147483648, has eleven characters.
    char lineDigits[12];
    const char* lineEnd = std::to_chars(lineDigits, lineDigits + sizeof lineDigits, callerLine).ptr;
    const std::string_view lineText(lineDigits, static_cast<std::size_t>(lineEnd - lineDigits));
    constexpr std::string_view threadPrefix = ",TID:";
    // Besides the fields and ",TID:": ".mmm," "S," "," "," "\"" "\"," "," ","
    const std::size_t size = dateTime.size() + 5 + 2 + processName.size() + threadPrefix.size() + threadId.size() + 1 +
                             areaText.size() + 1 + 1 + EscapedSize(text, plain) + cutMarker.size() + 2 +
                             callerText.size() + 1 + lineText.size() + 1 + fileName.size();

    std::string line(size, '\0');
    char* out = line.data();
    out = Put(out, dateTime);
    out = Put(out, '.');
    // Digits are written one by one to keep leading zeros: 45 ms gives '0', '4', '5'.
    out = Put(out, static_cast<char>('0' + millis / 100));
    out = Put(out, static_cast<char>('0' + millis / 10 % 10));
    out = Put(out, static_cast<char>('0' + millis % 10));
    out = Put(out, ',');
    out = Put(out, SeverityHelper::SeverityToChar(severity));
    out = Put(out, ',');
    out = Put(out, processName);
    out = Put(out, threadPrefix);
    out = Put(out, threadId);
    out = Put(out, ',');
    out = Put(out, areaText);
    out = Put(out, ',');
    out = Put(out, '"');
    out = PutEscaped(out, text, plain);
    out = Put(out, cutMarker);
    out = Put(out, std::string_view("\","));
    out = Put(out, callerText);
    out = Put(out, ',');
    out = Put(out, lineText);
    out = Put(out, ',');
    Put(out, fileName);
    return line;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A name of this logger: the prefix, then at least ".log" after it.
bool IsLogName(std::string_view name, std::string_view prefix)
{
    constexpr std::string_view extension = ".log";
    // The length test comes first so that prefix and extension cannot share characters, and so
    // that the subtraction in the last comparison cannot wrap.
    return name.size() >= prefix.size() + extension.size() && StartsWith(name, prefix) &&
           name.compare(name.size() - extension.size(), extension.size(), extension) == 0;
}

// A limit of 0 in the environment stands for the queue's own default.
std::unique_ptr<detail::LogQueue> MakeQueue(const LoggerEnvironment& environment)
{
    return std::make_unique<detail::LogQueue>(environment.queueMaxBytes != 0 ? environment.queueMaxBytes
                                                                             : detail::LogQueue::DefaultMaxBytes);
}

// Larger values are less severe, so this covers Debug and whatever ranks below it. The queue
// receives the flag with each line.
bool IsDebug(Severity severity)
{
    return static_cast<int>(severity) >= static_cast<int>(Severity::Debug);
}

// A line formatted elsewhere in the logger's own shape carries its severity letter after the
// time; any other text counts as more than debug.
bool IsDebugLine(std::string_view line)
{
    // "YYYY-MM-DD HH:MM:SS" takes 19 characters and ".mmm" four more, which puts a comma at 23,
    // the severity letter at 24 and another comma at 25. WriteLine reads the same position for the
    // console colour, so a change to the time format must be made in all three places.
    constexpr std::size_t letter = 24;
    return line.size() > letter + 1 && line[letter - 1] == ',' && line[letter + 1] == ',' &&
           (line[letter] == SeverityHelper::SeverityToChar(Severity::Debug) ||
            line[letter] == SeverityHelper::SeverityToChar(Severity::Trace));
}

} // namespace

// Members are initialised in the order of their declaration, so env_ has to be declared before
// queue_: MakeQueue reads the environment after it was moved in.
LoggerCore::LoggerCore(LoggerEnvironment environment)
    : env_(std::move(environment)),
      id_(g_nextCoreId.fetch_add(1)),
      queue_(MakeQueue(env_))
{}

// Both threads are detached as they start, which leaves the destructor nothing to join. A core
// made this way must outlive its threads.
LoggerCore::LoggerCore(LoggerEnvironment environment, DetachedThreads)
    : env_(std::move(environment)),
      id_(g_nextCoreId.fetch_add(1)),
      detachThreads_(true),
      queue_(MakeQueue(env_))
{}

// The pruner is joined first because it may still log failures; the writer, stopped after it, can
// then write those lines. The file is closed last, when neither thread can use it any more.
LoggerCore::~LoggerCore()
{
    StopPruner();
    if (pruner_.joinable())
        pruner_.join();
    stopRequest_ = true;
    queue_->Wake();
    if (writer_.joinable())
        writer_.join();
    std::lock_guard lock(outputMutex_);
    CloseFileLocked();
}

std::chrono::system_clock::time_point LoggerCore::Now() const
{
    return env_.now ? env_.now() : std::chrono::system_clock::now();
}

void LoggerCore::WriteStandardOutput(std::string_view text) const
{
    if (env_.standardOutput) {
        env_.standardOutput(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// ---- configuration ----

void LoggerCore::Start(const std::string& processName, bool consoleOutput, bool debugOutput, bool bufferBeforeFile,
                       Severity threshold, uint32_t retentionDays, uint32_t maxFileSizeMiB)
{
    {
        // The names and the generation change under one lock, so a thread that copies the name
        // under textMutex_ gets the generation that belongs to it. Clearing the folder is also
        // what allows SetLogDirectory to succeed again.
        std::lock_guard lock(textMutex_);
        processName_ = processName;
        folder_.clear();
        baseName_.clear();
        processNameGeneration_.fetch_add(1, std::memory_order_release);
    }
    diskOutput_ = false;
    bufferBeforeFile_ = bufferBeforeFile;
    consoleOutput_ = consoleOutput;
    debugOutput_ = debugOutput;
    colorConsole_ = false;
    threshold_ = static_cast<int>(threshold);
    // A retention of 0 or 1 day is ignored and the earlier value stays, as does the earlier file
    // size when 0 is given.
    if (retentionDays >= 2)
        retentionDays_ = retentionDays;
    if (maxFileSizeMiB != 0)
        maxFileSizeMiB_ = maxFileSizeMiB;

    // A repeated Start changes the settings but keeps the writer it finds: writerStarted_ is not
    // reset, so one core starts at most one writer.
    std::lock_guard lock(writerMutex_);
    if (!writerStarted_) {
        stopRequest_ = false;
        writer_ = std::thread(&LoggerCore::WriterThreadMain, this); // throws std::system_error
        if (detachThreads_)
            writer_.detach();
        writerStarted_ = true;
    }
}

void LoggerCore::SetLogBaseFilename(const std::string& baseName)
{
    std::lock_guard lock(textMutex_);
    baseName_ = baseName;
}

// The folder can be set once per Start; a second call returns false and deletes nothing. Set the
// base name before asking for deletion, since the files to delete are recognised by it. The folder
// itself is not checked here; that happens when a file is opened.
bool LoggerCore::SetLogDirectory(const std::string& folder, bool deleteTodaysFiles)
{
    {
        std::lock_guard lock(textMutex_);
        if (!folder_.empty())
            return false;
        folder_ = folder;
    }
    if (deleteTodaysFiles)
        DeleteTodaysFiles(Now());
    return true;
}

// Switching off leaves the file open and merely stops writing to it. Switching on opens a new
// file, even if one is in use.
bool LoggerCore::SetOutputDiskFile(bool on)
{
    if (!on) {
        diskOutput_ = false;
        return true;
    }
    if (LogDirectory().empty()) {
        WriteStandardOutput("Must set log file path before calling SetOutputDiskFile()\n");
        return false;
    }
    if (BaseName().empty()) {
        WriteStandardOutput("Must set base filename before calling SetOutputDiskFile()\n");
        return false;
    }
    {
        std::lock_guard lock(outputMutex_);
        if (!OpenFileLocked()) {
            diskOutput_ = false;
            return false;
        }
    }
    // Called after outputMutex_ is released. The pruner holds prunerMutex_ while it asks for
    // outputMutex_ in CurrentFilePath, so taking the two in the opposite order here could
    // deadlock.
    StartPruner();
    return true;
}

void LoggerCore::SetOutputConsole(bool on)
{
    consoleOutput_ = on;
}

void LoggerCore::SetOutputDebugOutput(bool on)
{
    debugOutput_ = on;
}

void LoggerCore::SetColorConsoleOutput(bool on)
{
    colorConsole_ = on;
    if (!on)
        WriteStandardOutput("\x1b[0m");
}

void LoggerCore::SetLogFileMaxSize(uint32_t maxFileSizeMiB)
{
    if (maxFileSizeMiB != 0)
        maxFileSizeMiB_ = maxFileSizeMiB;
}

void LoggerCore::SetLogSeverityThreshold(Severity threshold)
{
    // Logged before the change, so the old threshold decides whether the notice appears.
    LogInternal(Severity::Notice,
                std::string("Logger severity threshold set to ") + SeverityHelper::SeverityToChar(threshold), "API");
    threshold_ = static_cast<int>(threshold);
}

Severity LoggerCore::GetLogSeverityThreshold() const
{
    return static_cast<Severity>(threshold_.load(std::memory_order_relaxed));
}

// The same comparison as in Log, without a lock. Another thread may move the threshold between
// this test and the call, and Log then decides by the new value.
bool LoggerCore::WillLog(Severity severity) const
{
    return static_cast<int>(severity) <= threshold_.load(std::memory_order_relaxed);
}

std::string LoggerCore::LogDirectory() const
{
    std::lock_guard lock(textMutex_);
    return folder_;
}

std::string LoggerCore::DefaultProcessName() const
{
    std::lock_guard lock(textMutex_);
    return processName_;
}

std::string LoggerCore::BaseName() const
{
    std::lock_guard lock(textMutex_);
    return baseName_;
}

std::string LoggerCore::CurrentFilePath() const
{
    std::lock_guard lock(outputMutex_);
    return file_.Path();
}

std::size_t LoggerCore::QueuedBytes() const
{
    return queue_->Bytes();
}

std::size_t LoggerCore::QueueMaxBytes() const
{
    return queue_->MaxBytes();
}

// ---- log calls ----

void LoggerCore::Log(Severity severity, const std::string& message, const char* area, const std::string& processName,
                     const char* callerName, int callerLine, const char* callerFile) noexcept
{
    // Comes before anything else, so a dropped call costs one atomic load and neither formats nor
    // allocates here.
    if (static_cast<int>(severity) > threshold_.load(std::memory_order_relaxed))
        return;
    try {
        const std::string* name = &processName;
        if (processName.empty()) {
            const uint64_t generation = processNameGeneration_.load(std::memory_order_acquire);
            if (t_name.coreId != id_ || t_name.generation != generation) {
                std::lock_guard lock(textMutex_);
                // The name is copied before the two keys are set. If the copy throws, the keys
                // still mismatch and the next call tries again. The generation is read anew under
                // the lock, because Start may have run since the load above.
                t_name.processName = processName_;
                t_name.generation = processNameGeneration_.load(std::memory_order_relaxed);
                t_name.coreId = id_;
            }
            name = &t_name.processName;
        }
        // The line is built on the calling thread, so its time and thread id are those of the
        // call, however late the writer gets to it.
        Push(BuildLine(Now(), severity, *name, area, message, callerName, callerLine, callerFile), IsDebug(severity));
    } catch (const std::exception& error) {
        // A failure to log must not reach the caller: it is counted and reported on standard
        // output, and a failure of that report is swallowed.
        ++queueErrors_;
        try {
            WriteStandardOutput(std::string("Exception while adding to log queue.  Ex: ") + error.what() + "\n");
        } catch (...) {}
    } catch (...) {
        ++queueErrors_;
    }
}

void LoggerCore::QueueFormattedEvent(const std::string& line) noexcept
{
    try {
        // Formatted text carries no Severity value, so its debug flag is read from the line
        // itself.
        Push(std::string(line), IsDebugLine(line));
    } catch (...) {
        ++queueErrors_;
    }
}

void LoggerCore::Push(std::string&& line, bool debug) noexcept
{
    try {
        queue_->Push(std::move(line), debug);
    } catch (const std::exception& error) {
        ++queueErrors_;
        try {
            WriteStandardOutput(std::string("Exception while adding to log queue.  Ex: ") + error.what() + "\n");
        } catch (...) {}
    }
}

void LoggerCore::LogInternal(Severity severity, const std::string& message, const char* area)
{
    Log(severity, message, area, std::string(), nullptr, 0, nullptr);
}

// Merely leaves a request. The writer clears the file when it takes its next line, so with no
// further logging the file stays as it is.
void LoggerCore::ClearLogFile()
{
    clearRequest_ = true;
}

void LoggerCore::GetStatistics(int& linesWritten, int& queueErrors, int& queueHighWater) const
{
    linesWritten = linesWritten_.load();
    queueErrors = queueErrors_.load();
    queueHighWater = queueHighWater_.load();
}

void LoggerCore::ResetStatistics()
{
    linesWritten_ = 0;
    queueErrors_ = 0;
    queueHighWater_ = 0;
}

// Waits at most stopGrace for the writer to empty the queue. If it is still busy then, the file is
// closed anyway, and lines it takes later skip the disk because WriteLine tests IsOpen.
void LoggerCore::Stop()
{
    StopPruner();
    stopRequest_ = true;
    queue_->Wake();
    {
        std::unique_lock lock(writerMutex_);
        if (writerStarted_)
            writerEndedCondition_.wait_for(lock, env_.timings.stopGrace, [this] { return writerEnded_; });
    }
    std::lock_guard lock(outputMutex_);
    CloseFileLocked();
}

// ---- writer ----

void LoggerCore::WriterThreadMain()
{
    detail::LogQueue::Batch batch;
    for (;;) {
        std::size_t taken = 0;
        try {
            taken = queue_->WaitAndPopAll(batch, env_.timings.queueWait);
        } catch (const std::exception& error) {
            WriteStandardOutput(std::string("Exception caught in queue thread: exc: ") + error.what() + "\n");
            break;
        }
        if (taken > 0 || batch.dropped > 0) {
            const int waiting = static_cast<int>(taken);
            int highWater = queueHighWater_.load();
            // Raises the mark without a lock. A failed exchange reloads highWater and the loop
            // compares again: with 5 stored, a batch of 7 makes it 7 and a batch of 3 leaves it.
            while (waiting > highWater && !queueHighWater_.compare_exchange_weak(highWater, waiting)) {}
            WriteBatch(batch.lines, batch.dropped, batch.droppedDebug);
            continue;
        }
        if (stopRequest_) {
            DrainQueue();
            break;
        }
        std::lock_guard lock(outputMutex_);
        FlushLocked();
    }
    // Set under the mutex that Stop waits with, so the notification cannot fall between its test
    // and its wait. An exception in the loop above ends here too, which spares Stop the full grace
    // time.
    std::lock_guard lock(writerMutex_);
    writerEnded_ = true;
    writerEndedCondition_.notify_all();
}

void LoggerCore::WriteBatch(const std::vector<std::string>& lines, std::size_t dropped, std::size_t droppedDebug)
{
    // The notice precedes the batch it came with and passes the threshold unseen, as it does not
    // go through Log.
    if (dropped > 0) {
        // Written at once rather than queued: a queue that overflowed may overflow again.
        const std::string message = "Log queue full: " + std::to_string(dropped) + " lines dropped (" +
                                    std::to_string(droppedDebug) + " of them debug)";
        WriteLine(BuildLine(Now(), Severity::Warning, DefaultProcessName(), "Logger", message, nullptr, 0, nullptr));
    }
    for (const std::string& line : lines)
        WriteLine(line);
}

// Catches lines that arrived between the last empty wait and the stop. It ends when the queue is
// empty or a wait yields neither lines nor drops.
void LoggerCore::DrainQueue()
{
    detail::LogQueue::Batch batch;
    try {
        while (queue_->Length() > 0) {
            if (queue_->WaitAndPopAll(batch, env_.timings.drainWait) == 0 && batch.dropped == 0)
                return;
            WriteBatch(batch.lines, batch.dropped, batch.droppedDebug);
        }
    } catch (const std::exception& error) {
        WriteStandardOutput(std::string("Exception caught while draining queue: exc: ") + error.what() + "\n");
    }
}

void LoggerCore::WriteLine(std::string_view line)
{
    // Counts lines taken from the queue, whether or not an output is on or the write succeeds.
    ++linesWritten_;
    try {
        if (clearRequest_) {
            std::lock_guard lock(outputMutex_);
            ClearFileLocked();
            line = kClearedLine; // the line taken is replaced, not written
        }

        if (consoleOutput_) {
            // The severity letter stands at index 24; the size test keeps shorter free text from
            // being read past its end.
            if (colorConsole_ && line.size() > 24)
                WriteStandardOutput(SeverityHelper::ConsoleColorSequence(line[24]));
            std::string text;
            text.reserve(line.size() + 1);
            text.append(line);
            text.push_back('\n');
            WriteStandardOutput(text);
        }

        {
            // Held from the test of diskOutput_ to the end of the write or the buffering. A file
            // opened by another thread thus takes over between two lines, and no line is lost or
            // written twice in the change.
            std::lock_guard lock(outputMutex_);
            if (diskOutput_) {
                // Passed on for each line, so a new maximum size applies to the file already open.
                file_.SetMaxBytes(uint64_t{maxFileSizeMiB_.load(std::memory_order_relaxed)} * kBytesPerMiB);
                if (file_.IsOpen() && file_.WantsRotation(line.size())) {
                    CloseFileLocked();
                    // If the new file cannot be opened, disk output goes off and the other outputs
                    // carry on.
                    diskOutput_ = OpenFileLocked();
                }
                // A failed write leaves nothing of the line in the file; each line is tried anew,
                // so logging resumes once the disk has room again.
                std::string error;
                if (file_.IsOpen() && !file_.WriteLine(line, error))
                    WriteStandardOutput("Exception while writing log output.  path: " + LogDirectory() +
                                        ", Ex: " + error + "\n");
                else if (file_.IsOpen())
                    writtenSinceFlush_ = true;
            } else if (bufferBeforeFile_) {
                if (preFileBuffer_.size() < kPreFileBufferLimit)
                    preFileBuffer_.emplace_back(line);
            }
        }

        if (debugOutput_) {
            std::u16string wide;
            wide.reserve(line.size() + 1);
            // Each byte becomes one 16-bit unit. The step through unsigned char keeps bytes from
            // 0x80 up from being sign-extended to 0xFFxx.
            for (const char c : line)
                wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
            wide.push_back(u'\n');
            if (env_.debuggerOutput)
                env_.debuggerOutput(wide);
            else
                OutputDebugString(wide);
        }
    } catch (const std::exception& error) {
        WriteStandardOutput("Exception while writing log output.  path: " + LogDirectory() + ", Ex: " + error.what() +
                            "\n");
    }
}

// ---- files (all *Locked members run under outputMutex_) ----

bool LoggerCore::OpenFileLocked()
{
    const std::string folder = LogDirectory();
    if (folder.empty())
        return false;
    std::error_code error;
    // The folder is never created here; a missing one makes the open fail with a message.
    if (!fs::exists(folder, error) || error) {
        WriteStandardOutput("The Log File path does not exist: " + folder + "\n");
        return false;
    }
    const auto failed = [&](const std::string& reason) {
        WriteStandardOutput("Exception while opening log file.  path: " + folder + ", Ex: " + reason + "\n");
        return false;
    };
    try {
        // Every start and every rotation opens a new file (never appends), with the header on top;
        // it rotates before the line that finds it past the maximum size.
        LogFiles::Policy policy;
        policy.header = std::string(kHeader);
        policy.rotate = true;
        policy.maxBytes = uint64_t{maxFileSizeMiB_.load(std::memory_order_relaxed)} * kBytesPerMiB;
        file_.SetPolicy(std::move(policy));
        // The current path changes only once the new file is open: a failed open leaves the
        // file in use recognisable, so the pruner never deletes it.
        const std::string path = MakeLogFileName(Now(), true);
        std::string reason;
        if (!file_.Open(path, reason))
            return failed(reason);
        // The kept lines go out in one write while outputMutex_ is held, so they stand before
        // anything the writer adds later. After a failed open they are still there for the next
        // attempt.
        std::string buffered;
        for (const std::string& line : preFileBuffer_) {
            buffered.append(line);
            buffered.push_back('\n');
        }
        if (!buffered.empty() && !file_.Write(buffered, reason))
            WriteStandardOutput("Exception while writing log output.  path: " + folder + ", Ex: " + reason + "\n");
        writtenSinceFlush_ = true;
        bufferBeforeFile_ = false;
        // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
        std::vector<std::string>().swap(preFileBuffer_);
        diskOutput_ = true; // in the same locked step in which buffering ends
        // Queued, not written, so it needs no outputMutex_ and appears after the lines already
        // waiting.
        LogInternal(Severity::Notice, "Logfile successfully opened", "FileIO");
        return true;
    } catch (const std::exception& exception) {
        return failed(exception.what());
    }
}

void LoggerCore::CloseFileLocked()
{
    FlushLocked();
    std::string error;
    if (!file_.Close(error))
        WriteStandardOutput("Exception while closing log file.  path: " + LogDirectory() + ", Ex: " + error);
}

// The request is withdrawn even if clearing failed, so one call leads to one attempt.
void LoggerCore::ClearFileLocked()
{
    FlushLocked();
    std::string error;
    if (file_.IsOpen() && !file_.Clear(error))
        WriteStandardOutput("Exception while clearing log file.  path: " + LogDirectory() + ", Ex: " + error);
    clearRequest_ = false;
}

void LoggerCore::FlushLocked()
{
    // Every line reaches the file in its own write: nothing waits in a buffer.
    writtenSinceFlush_ = false;
}

// One more than the highest number of that UTC day, so gaps are not filled: with 1, 2 and 5
// present the next is 6. When the highest is the 64-bit maximum, the lowest free one is taken: 1,
// 2 and the maximum give 3. Throws if the folder cannot be listed.
std::string LoggerCore::MakeLogFileName(std::chrono::system_clock::time_point time, bool withFolder) const
{
    std::vector<uint64_t> numbers = FileNumbers(time);
    uint64_t next = 1;
    if (!numbers.empty()) {
        std::sort(numbers.begin(), numbers.end());
        next = numbers.back() + 1;
        if (numbers.back() == std::numeric_limits<uint64_t>::max()) {
            // No number above the highest: the lowest one not in use, never a file that exists
            // (opening truncates).
            next = 1;
            for (const uint64_t used : numbers) {
                if (used == next)
                    ++next;
                else if (used > next)
                    break;
            }
        }
    }
    std::string name = BaseName() + "_" + UtcDate(time) + "_" + std::to_string(next) + ".log";
    return withFolder ? LogDirectory() + "/" + name : name;
}

// Throws when the folder cannot be read, so callers need a handler. The prefix ends with the date,
// so names without a number are listed as well.
std::vector<std::string> LoggerCore::ListLogFiles(std::chrono::system_clock::time_point time) const
{
    // Files are recognised by their own name, so a folder or a foreign file that merely
    // contains the base name is never counted or deleted.
    const std::string folder = LogDirectory();
    const std::string prefix = BaseName() + "_" + UtcDate(time);
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (IsLogName(name, prefix) && !entry.is_directory())
            paths.push_back(folder + "/" + name);
    }
    return paths;
}

std::vector<uint64_t> LoggerCore::FileNumbers(std::chrono::system_clock::time_point time) const
{
    std::vector<uint64_t> numbers;
    for (const std::string& path : ListLogFiles(time)) {
        const std::string_view name = FileNameOf(path.c_str());
        const auto underscore = name.rfind('_');
        // In "app_2024-05-01_12.log", 21 characters long, the last underscore is at 14, so 21 - 4
        // - 15 = 2 characters from 15 on give "12".
        const std::string_view digits = name.substr(underscore + 1, name.size() - 4 - (underscore + 1));
        uint64_t number = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        // The whole text must be a number that fits 64 bits. "app_2024-05-01.log" yields
        // "2024-05-01", where parsing stops at the first '-', and is skipped.
        if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size())
            continue;
        numbers.push_back(number);
    }
    return numbers;
}

// The highest number in use on that day, or 0 when there is none.
uint64_t LoggerCore::ParseFileNumber(std::chrono::system_clock::time_point time) const
{
    uint64_t highest = 0;
    for (const uint64_t number : FileNumbers(time))
        highest = std::max(highest, number);
    return highest;
}

// A file of exactly the maximum size is not too big, and one whose size cannot be read counts as
// not too big.
bool LoggerCore::IsFileTooBig(const std::string& path) const
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error)
        return false;
    return size > uint64_t{maxFileSizeMiB_.load(std::memory_order_relaxed)} * kBytesPerMiB;
}

void LoggerCore::DeleteTodaysFiles(std::chrono::system_clock::time_point time)
{
    std::error_code error;
    const std::string folder = LogDirectory();
    if (folder.empty() || !fs::exists(folder, error))
        return;
    std::vector<std::string> paths;
    try {
        paths = ListLogFiles(time);
    } catch (const std::exception&) {
        return;
    }
    for (const std::string& path : paths) {
        // Each file has its own handler, so one that cannot be deleted is logged and the rest are
        // still tried.
        try {
            if (fs::exists(path))
                fs::remove(path);
        } catch (const std::exception& exception) {
            LogInternal(Severity::Error, "Exception deleting file: " + path + ", Exception = " + exception.what(),
                        "FileIO");
        }
    }
}

int LoggerCore::PruneOldFiles(uint32_t maxAgeDays, uint32_t maxDeletions)
{
    const std::string folder = LogDirectory();
    std::error_code error;
    if (maxDeletions == 0 || folder.empty() || !fs::exists(folder, error))
        return 0;

    // Names are collected first and deleted afterwards, so the folder does not change under the
    // iterator.
    std::vector<std::string> names;
    try {
        // The start of the year is part of the prefix, which limits the pass to files dated 2000
        // to 2099.
        const std::string prefix = BaseName() + "_20";
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string name = entry.path().filename().string();
            if (IsLogName(name, prefix) && !entry.is_directory())
                names.push_back(std::move(name));
        }
    } catch (const std::exception&) {
        return 0; // the next pass tries again
    }

    const std::string current = CurrentFilePath();
    const auto now = Now();
    int deleted = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (path == current)
            continue;
        std::chrono::system_clock::time_point dated;
        if (!ParseFileDate(name, dated))
            continue;
        const double days = std::chrono::duration<double>(now - dated).count() / 86400.0;
        // Rounded to whole days and compared strictly: with a limit of 30, a file 30.4 days old
        // counts as 30 and stays, while 30.6 days count as 31 and it goes.
        const long long age = std::llround(days);
        // A file dated after today has a negative age; it is kept, not taken for ancient.
        if (age < 0 || age <= static_cast<long long>(maxAgeDays))
            continue;
        fs::remove(path, error);
        if (error) {
            LogInternal(Severity::Error, "Encountered an error while trying to delete a file: " + error.message(),
                        "Pruner");
            continue;
        }
        // Failed deletions do not use up the limit.
        if (static_cast<uint32_t>(++deleted) >= maxDeletions)
            return deleted;
    }
    return deleted;
}

// Applies to this logger's files of all dates together and returns how many were removed. Each
// failed deletion is logged.
int LoggerCore::PruneToTotalSize(uint64_t maxBytes)
{
    const std::string folder = LogDirectory();
    std::error_code error;
    if (folder.empty() || !fs::exists(folder, error))
        return 0;
    const std::string prefix = BaseName() + "_20";
    std::vector<LogFiles::FamilyFile> files;
    std::string listing;
    if (!LogFiles::ListFamily(
            folder, [&](std::string_view name) { return IsLogName(name, prefix); }, LogFiles::Oldest::ByWrite, files,
            listing))
        return 0; // the next pass tries again
    // The file in use counts, and stays.
    const LogFiles::Pruned pruned = LogFiles::PruneOldest(files, std::nullopt, maxBytes, CurrentFilePath());
    for (const std::string& failure : pruned.failures)
        LogInternal(Severity::Error, "Encountered an error while trying to delete a file: " + failure, "Pruner");
    return pruned.removed;
}

bool LoggerCore::ParseFileDate(const std::string& fileName, std::chrono::system_clock::time_point& time)
{
    // The date follows the base name and one underscore: for base "app", start is 4 and
    // "app_2024-05-01_12.log" gives "2024-05-01".
    const std::size_t start = BaseName().size() + 1;
    // Leaves at least nine characters of date, so the day field at offset 8 lies inside it and
    // substr cannot throw.
    if (fileName.size() < start + 9)
        return false; // too short to hold a date: skipped quietly
    const std::string_view date = std::string_view(fileName).substr(start, 10);

    int parts[3] = {};
    const std::pair<std::size_t, std::size_t> fields[3] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        const std::string_view field = date.substr(fields[i].first, fields[i].second);
        const auto result = std::from_chars(field.data(), field.data() + field.size(), parts[i]);
        if (result.ptr == field.data()) {
            LogInternal(Severity::Error,
                        "Encountered an error parsing date from a filename: no number in date \"" + std::string(date) +
                            "\" of " + fileName,
                        "Pruner");
            return false;
        }
    }
    std::tm local{};
    // tm counts years from 1900 and months from 0, so 2024-05-01 becomes 124, 4, 1.
    local.tm_year = parts[0] - 1900;
    local.tm_mon = parts[1] - 1;
    local.tm_mday = parts[2];
    local.tm_isdst = 0;
    time = std::chrono::system_clock::from_time_t(std::mktime(&local));
    return true;
}

// ---- pruner ----

bool LoggerCore::StartPruner()
{
    std::lock_guard lock(prunerMutex_);
    if (prunerStarted_)
        return false;
    prunerStop_ = false;
    pruner_ = std::thread(&LoggerCore::PrunerMain, this);
    if (detachThreads_)
        pruner_.detach();
    prunerStarted_ = true;
    return true;
}

// The pruner holds this mutex during a pass and gives it up while waiting, so this call returns
// after a running pass has ended.
void LoggerCore::StopPruner()
{
    std::lock_guard lock(prunerMutex_);
    prunerStop_ = true;
    prunerCondition_.notify_all();
}

void LoggerCore::PrunerMain()
{
    std::unique_lock lock(prunerMutex_);
    // The first pass is delayed by its own interval. The predicate covers spurious wake-ups and a
    // stop requested before the wait began.
    if (prunerCondition_.wait_for(lock, env_.timings.prunerFirstPass, [this] { return prunerStop_; }))
        return;
    for (;;) {
        // Read anew for each pass, so a folder set or changed in the meantime is picked up.
        const std::string folder = LogDirectory();
        std::error_code error;
        if (!folder.empty() && fs::exists(folder, error)) {
            // Age goes first, so the size limit then works on what is left and removes more only
            // if that is still too much.
            PruneOldFiles(retentionDays_.load(), kPrunerMaxDeletions);
            PruneToTotalSize(kMaxFolderBytes);
        }
        if (prunerCondition_.wait_for(lock, env_.timings.prunerInterval, [this] { return prunerStop_; }))
            return;
    }
}

} // namespace TavrinShared
