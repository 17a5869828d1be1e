#pragma once
// Interim logging base: the library's logger proper replaces this file; only the members the
// runtime classes call are here, with the same names and meaning.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Process-wide log writer: level filter and the host's logger function.
// Any thread may write; the mutex serialises lines and the logger's registration.
class QuentaLog
{
public:
    void Write(std::string& line);
    void RegisterExternalLogger(std::function<void(std::string&)> logger);
    void SetLevel(uint64_t level) { _level = level > 7 ? 7 : level; }
    uint64_t GetLevel() const { return _level; }

private:
    uint64_t _level = 3;
    std::mutex _lock;
    std::function<void(std::string&)> _external;
};

// Logging base of the library's classes: holds the module tag and forwards to the one writer.
// Safe to use from any thread; the tag is set once in the owner's constructor.
class QuentaLoggable
{
public:
    const std::string& LogModuleName() const { return _tag; }
    void SetLogModuleName(std::string tag) { _tag = std::move(tag); }
    uint64_t LogLevel() const;
    void SetLogLevel(uint64_t level);
    void Write(std::string& line) const;
    void RegisterExternalLogger(std::function<void(std::string&)> logger);

protected:
    void LogAtLevel(uint64_t level, const char* message) const;
    void LogAtLevelWithText(uint64_t level, const char* message, const std::string& text) const;
    void LogTextAtLevel(uint64_t level, const std::string& text) const;

private:
    std::string _tag;
};
