#pragma once

#include "configmanager.h"

#include "logfiles/filesink.h"

#include <json/value.h>
#include <json/writer.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

// Levels of the gateway's log records and of its writer's threshold; larger is more detailed.
enum AbsLogLevel : int32_t {
    SILENT = 0,
    ERROR = 1,
    WARNING = 2,
    CRITICAL = 3,
    INFO = 4,
    DEBUG = 5,
};

// One record of the gateway log, built from pieces streamed into it and ended by the piece
// "endabsl". It holds the log's record lock from its creation to its end, so records of different
// threads never mix; a record left without its terminator (an exception part-way) is dropped and
// its lock given back when the object goes away. Made only by `ABSLoggable::GetInstance`, used as
// a temporary within one expression.
class AbsLogRecord {
public:
    AbsLogRecord(AbsLogRecord&& other) noexcept;
    AbsLogRecord(const AbsLogRecord&) = delete;
    AbsLogRecord& operator=(const AbsLogRecord&) = delete;
    AbsLogRecord& operator=(AbsLogRecord&&) = delete;
    ~AbsLogRecord();

    AbsLogRecord& operator<<(const char* piece);
    AbsLogRecord& operator<<(const std::string& piece);
    AbsLogRecord& operator<<(int piece);
    AbsLogRecord& operator<<(unsigned short piece);
    AbsLogRecord& operator<<(unsigned long long piece);
    AbsLogRecord& operator<<(float piece);
    AbsLogRecord& operator<<(double piece);
    AbsLogRecord& operator<<(bool piece);
    AbsLogRecord& operator<<(const std::filesystem::path& piece);
    AbsLogRecord& operator<<(const Json::Value& piece);

private:
    friend class ABSLoggable;
    AbsLogRecord(std::unique_lock<std::mutex> lock, AbsLogLevel level);
    AbsLogRecord& Add(const std::string& text);

    std::unique_lock<std::mutex> _lock;
    AbsLogLevel _level;
    std::string _text;
};

// The gateway's record maker: `ABSLoggable::GetInstance(level) << pieces... << "endabsl"`.
// Any thread may write records; they are serialised by one process-wide lock.
class ABSLoggable {
public:
    // The longest record text written; what a record adds past it is dropped.
    static constexpr std::size_t kMaxRecordBytes = 16 * 1024;
    static constexpr const char* kTerminator = "endabsl";

    // Takes the record lock and starts a record at this level.
    static AbsLogRecord GetInstance(const AbsLogLevel& level);

    ABSLoggable() = delete;

private:
    friend class AbsLogRecord;
    static std::mutex& RecordLock();
};

// Turns finished records into time-stamped lines on standard output and in a bounded set of files
// "Gateway.<UTC time>.log". One per process (`GetInstance`); every call but `Init`, the setters,
// `Release` and `Reset` comes from a thread holding the record lock, so it keeps no lock of its own.
class WriteToAbsLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    static WriteToAbsLog* GetInstance();

    // Reads the log settings and opens the first file; false when they are missing.
    bool Init();
    void Write(std::string& text, AbsLogLevel level);
    void CreateAndCheckFileSize();
    void CheckNoOfFiles(std::string& name);
    std::string ReadFilenameWithDatetime();
    void MapLogLevel(std::string& word);
    uint64_t MapQlinkLogLevel(const AbsLogLevel& level);
    void Release();

    AbsLogLevel GetLevel() const { return _level; }
    void SetLevel(AbsLogLevel level);
    std::filesystem::path& GetPath() { return _path; }
    void SetPath(std::string& path);
    bool WriteConsole() const { return _console; }
    bool WriteFile() const { return _fileSwitch; }

    // Where console lines go (standard output unless replaced); the stream must outlive its use.
    void SetConsoleStream(std::ostream* stream);
    // The clock of time stamps and file names (the system clock unless replaced).
    void SetClock(Clock clock);
    // Back to the state before `Init`: file closed, list empty, settings and hooks at their start
    // values. For shut-down and tests; takes no lock.
    void Reset();
    const std::vector<std::string>& Files() const { return _files; }
    const LogConfig& Config() const { return _config; }

private:
    WriteToAbsLog();
    ~WriteToAbsLog() = default;
    std::ostream& Console() { return _consoleStream ? *_consoleStream : std::cout; }
    // Lists a file of the set (the oldest one removed when the set is full) and names it current.
    void Enlist(const std::string& name);
    // The set's next file, listed and current.
    std::string NextFile();
    // Opens the current file, appending, rotated by the settings' size into NextFile().
    void OpenCurrent();

    AbsLogLevel _level = INFO;
    std::map<AbsLogLevel, std::string> _levelWords;
    std::filesystem::path _path;
    LogConfig _config;
    LogFiles::FileSink _file;
    bool _console = true;
    bool _fileSwitch = true;
    std::string _currentName;
    std::vector<std::string> _files;
    std::map<std::string, AbsLogLevel> _levelByWord;
    std::ostream* _consoleStream = nullptr;
    Clock _clock;
};
