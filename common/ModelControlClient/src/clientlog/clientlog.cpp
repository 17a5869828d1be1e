#include "clientlog/clientlog.h"

#include "clientlog/logrotation.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace Veyra::ClientLog {

namespace {

constexpr const char* kHeader = "date       time         ( uptime  )  v| message";

struct Sink {
    int verbosity = Verbosity::Info;
    std::unique_ptr<std::ofstream> file; // null for a callback sink
    std::string path;
    int keepCount = 1;
    std::uint64_t written = 0; // bytes in the file, so the size check needs no system call
    Callback callback;
};

struct State {
    std::mutex mutex;
    std::map<std::string, Sink> sinks;
    std::atomic<int> stderrVerbosity{Verbosity::Info};
    // The highest verbosity any sink takes, so Wants needs no lock.
    std::atomic<int> widest{Verbosity::Info};
    std::atomic<std::uint64_t> maxFileBytes{DefaultMaxFileBytes};
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

State& state()
{
    static State instance;
    return instance;
}

// Called with the lock held.
void recomputeWidest(State& s)
{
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

// Opens the sink's file emptied, with the header and an optional first line. Lock held.
void reopenEmptied(Sink& sink, const std::string& firstLine)
{
    sink.file = std::make_unique<std::ofstream>(sink.path, std::ios::trunc);
    sink.written = 0;
    if (!*sink.file)
        return; // a failed stream takes nothing: the file cannot grow
    *sink.file << kHeader << '\n';
    sink.written = std::char_traits<char>::length(kHeader) + 1;
    if (!firstLine.empty()) {
        *sink.file << firstLine << '\n';
        sink.written += firstLine.size() + 1;
    }
}

// The file reached its limit: older files move back and a new one starts. Lock held, so nothing
// here may log; a failure is said in the new file's first line instead.
void rotate(Sink& sink)
{
    sink.file.reset();
    std::string error;
    if (sink.keepCount <= 1 || ShiftLogFiles(sink.path, sink.keepCount, error))
        reopenEmptied(sink, {});
    else
        reopenEmptied(sink, "log rotation failed, the file was emptied: " + error);
}

// The message as it is written: at most MaxMessageBytes of it, cut before a UTF-8 continuation
// byte so that no character is split.
std::string boundedMessage(const std::string& message)
{
    if (message.size() <= MaxMessageBytes)
        return message;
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
    auto file = std::make_unique<std::ofstream>(path, truncate ? std::ios::trunc : std::ios::app);
    if (!*file)
        return false;
    *file << kHeader << std::endl;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Sink& sink = s.sinks[path];
    sink.verbosity = verbosity;
    sink.file = std::move(file);
    sink.path = path;
    sink.keepCount = keepCount;
    sink.written = error ? 0 : size;
    sink.callback = nullptr;
    recomputeWidest(s);
    return true;
}

bool RemoveSink(const std::string& name)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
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
    state().maxFileBytes = std::max<std::uint64_t>(bytes, 4096);
}

std::uint64_t GetMaxFileBytes()
{
    return state().maxFileBytes.load();
}

bool Wants(int verbosity)
{
    return verbosity <= state().widest.load();
}

namespace {
std::atomic<bool>& deviceValueTracing()
{
    static std::atomic<bool> on{[] {
        const char* setting = std::getenv("MALVENT_TRACE_DEVICE_VALUES");
        return setting && std::string(setting) == "1";
    }()};
    return on;
}
} // namespace

void SetDeviceValueTracing(bool on)
{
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
            if (sink.written + text.size() + 1 > limit)
                rotate(sink);
            sink.file->write(text.data(), static_cast<std::streamsize>(text.size()));
            sink.file->put('\n');
            sink.file->flush();
            sink.written += text.size() + 1;
        } else if (sink.callback) {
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
    if (Wants(Verbosity::Scope))
        Write(Verbosity::Scope, file, line, "{ " + this->name);
}

Scope::~Scope()
{
    if (!Wants(Verbosity::Scope))
        return;
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.3f s",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    Write(Verbosity::Scope, file, line, "} " + std::string(elapsed) + ": " + name);
}

} // namespace Veyra::ClientLog
