/*
 * Formats log lines and hands them to standard error and to named file or callback sinks, all kept
 * in one process-wide state. Callers ask Wants first, which reads a single atomic maximum, so an
 * unwanted line costs neither a lock nor its text. Write then builds the line outside the lock and
 * delivers it under the lock to each sink whose verbosity admits it. Whatever changes a verbosity
 * or the set of sinks must recompute that maximum before it releases the lock, or Wants would drop
 * lines a sink takes or let through lines none does.
 */
#include "clientlog/clientlog.h"

#include "clientlog/logrotation.h"

#include "logfiles/filesink.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Veyra::ClientLog {

namespace {

// The column widths match what preamble prints: 11 characters for the date, 13 for the time with
// milliseconds, 11 for the uptime in brackets. Change the two together.
constexpr const char* kHeader = "date       time         ( uptime  )  v| message";

// Holds either a file or a callback. AddFile and AddCallback clear the other one, as a name may be
// registered again with the other kind.
struct Sink {
    int verbosity = Verbosity::Info;
    std::unique_ptr<LogFiles::FileSink> file; // null for a callback sink
    Callback callback;
};

// The mutex guards the sinks and their output. The atomics can be read without it, but the two
// verbosities are written under it so that they stay in step.
struct State {
    std::mutex mutex;
    std::map<std::string, Sink> sinks;
    std::atomic<int> stderrVerbosity{Verbosity::Info};
    // The highest verbosity any sink takes, so Wants needs no lock.
    std::atomic<int> widest{Verbosity::Info};
    std::atomic<std::uint64_t> maxFileBytes{DefaultMaxFileBytes};
    // Set when the state is first used, so uptime counts from the first call into the log.
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Built on first use, which the language makes thread-safe, so code that runs during static
// initialisation can log too.
State& state()
{
    static State instance;
    return instance;
}

// Called with the lock held.
void recomputeWidest(State& s)
{
    // Starts again from standard error each time, so the maximum can also fall: with standard
    // error at 0 and sinks at 2 and -1 it is 2, and 0 once the first sink is removed.
    int widest = s.stderrVerbosity.load();
    for (const auto& entry : s.sinks)
        widest = std::max(widest, entry.second.verbosity);
    s.widest = widest;
}

const char* levelName(int verbosity)
{
    switch (verbosity) {
    case Verbosity::Error:
        return "ERR";
    case Verbosity::Warning:
        return "WARN";
    case Verbosity::Info:
        return "INFO";
    default:
        // Null makes preamble print the number instead, such as "1" for a trace.
        return nullptr;
    }
}

const char* baseName(const char* file)
{
    const char* name = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// "YYYY-MM-DD HH:MM:SS" of a second, made once per second per thread (localtime is slow).
const std::string& secondText(std::time_t seconds)
{
    // One cache per thread needs no lock. The returned reference holds until the same thread asks
    // for another second.
    thread_local std::time_t cachedSecond = -1;
    thread_local std::string cachedText;
    if (seconds != cachedSecond) {
        std::tm local{};
        localtime_r(&seconds, &local);
        char text[64];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        cachedText = text;
        cachedSecond = seconds;
    }
    return cachedText;
}

const std::string& threadText()
{
    thread_local const std::string text = [] {
        char buffer[16];
        // The remainder keeps the thread's hash to at most six hex digits. Two threads may share a
        // text.
        std::snprintf(buffer, sizeof buffer, "%zx",
                      std::hash<std::thread::id>{}(std::this_thread::get_id()) % 0xFFFFFF);
        return std::string(buffer);
    }();
    return text;
}

std::string preamble(State& s, int verbosity, const char* file, int line)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // The steady clock keeps uptime running evenly when the system time is set.
    const double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.started).count();
    char rest[48];
    std::snprintf(rest, sizeof rest, ".%03d (%8.3fs) [", static_cast<int>(millis), uptime);
    std::string out;
    out.reserve(96);
    out += secondText(seconds);
    out += rest;
    out += threadText();
    out += "] ";
    out += baseName(file);
    out += ':';
    out += std::to_string(line);
    out += ' ';
    if (const char* name = levelName(verbosity))
        out += name;
    else
        out += std::to_string(verbosity);
    out += "| ";
    return out;
}

// The sink's file: the header on top of every file it opens; past the size limit the older files
// move back (keepCount of them kept) and the file starts again emptied. Lock held, so nothing the
// rotation does may log; a failure is said in the new file's first line instead.
std::unique_ptr<LogFiles::FileSink> fileSink(const std::string& path, int keepCount, std::uint64_t limit)
{
    auto file = std::make_unique<LogFiles::FileSink>();
    LogFiles::Policy policy;
    policy.header = kHeader;
    policy.rotate = true;
    policy.beforeOverflow = true;
    policy.maxBytes = limit;
    policy.retire = LogFiles::Policy::Retire::Shift;
    policy.shiftCount = keepCount;
    // The next file has the same path as the current one, so the log keeps its name and only the
    // older files are renamed.
    policy.nextPath = [path] { return path; };
    // The bare pointer is valid because the policy holding this function belongs to the sink
    // itself, and moving the unique_ptr does not move the sink.
    policy.rotated = [sink = file.get()](const std::string& error) {
        std::string ignored;
        if (!error.empty())
            sink->Write("log rotation failed, the file was emptied: " + error + "\n", ignored);
    };
    file->SetPolicy(std::move(policy));
    return file;
}

// The message as it is written: at most MaxMessageBytes of it, cut before a UTF-8 continuation
// byte so that no character is split.
std::string boundedMessage(const std::string& message)
{
    if (message.size() <= MaxMessageBytes)
        return message;
    // The message is longer than the limit, so the byte at the cut exists. If a three-byte
    // character starts at byte 8191, byte 8192 is a continuation and the cut steps back to 8191; a
    // message of 10000 bytes then ends with "[1809 bytes cut]".
    std::size_t cut = MaxMessageBytes;
    while (cut > 0 && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80)
        --cut;
    return message.substr(0, cut) + " [" + std::to_string(message.size() - cut) + " bytes cut]";
}

} // namespace

int VerbosityFromName(const std::string& name)
{
    std::string upper;
    for (char c : name)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::pair<const char*, int> names[] = {{"OFF", -9},
                                                 {"FATAL", -3},
                                                 {"ERROR", Verbosity::Error},
                                                 {"WARNING", Verbosity::Warning},
                                                 {"INFO", Verbosity::Info}};
    for (const auto& [text, verbosity] : names)
        if (upper == text)
            return verbosity;
    // At most three characters are tried as a number, and the whole text must be one: "-3" gives
    // -3, while "2x" and "12" fall through to Info.
    if (!name.empty() && name.size() <= 3) {
        char* end = nullptr;
        const long number = std::strtol(name.c_str(), &end, 10);
        if (*end == '\0' && number >= -9 && number <= Verbosity::Max)
            return static_cast<int>(number);
    }
    return Verbosity::Info;
}

void SetStderrVerbosity(int verbosity)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stderrVerbosity = verbosity;
    recomputeWidest(s);
}

int GetStderrVerbosity()
{
    return state().stderrVerbosity.load();
}

bool AddFile(const std::string& path, bool truncate, int verbosity, int keepCount)
{
    State& s = state();
    auto file = fileSink(path, keepCount, s.maxFileBytes.load());
    std::string error;
    // Opened before the lock and before the map is touched, so a failure leaves an existing sink
    // of that path registered.
    if (!file->Open(path, error, !truncate))
        return false;
    std::lock_guard<std::mutex> lock(s.mutex);
    Sink& sink = s.sinks[path];
    sink.verbosity = verbosity;
    sink.file = std::move(file);
    sink.callback = nullptr;
    recomputeWidest(s);
    return true;
}

bool RemoveSink(const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Erasing under the lock means no Write is using the sink while its file or callback is
    // destroyed.
    const bool removed = s.sinks.erase(name) != 0;
    recomputeWidest(s);
    return removed;
}

void AddCallback(const std::string& name, Callback callback, int verbosity)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sink& sink = s.sinks[name];
    sink.verbosity = verbosity;
    sink.file.reset();
    sink.callback = std::move(callback);
    recomputeWidest(s);
}

void SetMaxFileBytes(std::uint64_t bytes)
{
    // A smaller value is raised, so 100 becomes 4096. Files already open get the new limit with
    // their next line, since Write passes it on.
    state().maxFileBytes = std::max<std::uint64_t>(bytes, 4096);
}

std::uint64_t GetMaxFileBytes()
{
    return state().maxFileBytes.load();
}

bool Wants(int verbosity)
{
    // Lower numbers are more urgent. With standard error at -9 and no sinks, even an error at -2
    // is refused.
    return verbosity <= state().widest.load();
}

namespace {
std::atomic<bool>& deviceValueTracing()
{
    // The environment is read once, on the first call; after that only SetDeviceValueTracing
    // changes the flag.
    static std::atomic<bool> on{[] {
        const char* setting = std::getenv("MALVENT_TRACE_DEVICE_VALUES");
        return setting && std::string(setting) == "1";
    }()};
    return on;
}
} // namespace

void SetDeviceValueTracing(bool on)
{
    // Relaxed order is enough, as the flag stands alone and announces no other data.
    deviceValueTracing().store(on, std::memory_order_relaxed);
}

bool TracesDeviceValues()
{
    return deviceValueTracing().load(std::memory_order_relaxed);
}

void Write(int verbosity, const char* file, int line, const std::string& message)
{
    State& s = state();
    // The line is made before the lock; only the sinks' writes are serialised.
    const std::string bounded = boundedMessage(message);
    const std::string text = preamble(s, verbosity, file, line) + bounded;
    const std::uint64_t limit = s.maxFileBytes.load();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (verbosity <= s.stderrVerbosity.load())
        std::cerr << text << '\n';
    for (auto& entry : s.sinks) {
        Sink& sink = entry.second;
        if (verbosity > sink.verbosity)
            continue;
        if (sink.file) {
            // A full disk loses the line, not the log: the next one is tried again.
            std::string ignored;
            sink.file->SetMaxBytes(limit);
            sink.file->WriteLine(text, ignored);
        } else if (sink.callback) {
            // Callbacks get the shortened message without the preamble, and run with the lock
            // held, so calling back into Write, AddFile or RemoveSink would block.
            sink.callback(verbosity, bounded);
        }
    }
}

Scope::Scope(const char* file, int line, std::string name)
    : file(file),
      line(line),
      name(std::move(name)),
      start(std::chrono::steady_clock::now())
{
    // The parameter of the same name was moved from above, so the member has to be named through
    // this.
    if (Wants(Verbosity::Scope))
        Write(Verbosity::Scope, file, line, "{ " + this->name);
}

Scope::~Scope()
{
    // Asked again at the end, so a verbosity changed in between can leave an opening line without
    // its closing one, or the reverse.
    if (!Wants(Verbosity::Scope))
        return;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.3f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Write(Verbosity::Scope, file, line, "} " + std::string(elapsed) + ": " + name);
}

} // namespace Veyra::ClientLog
