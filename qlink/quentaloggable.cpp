#include "quentaloggable.h"

#include <iostream>

namespace {
QuentaLog& Writer()
{
    static QuentaLog writer;
    return writer;
}
}

void QuentaLog::Write(std::string& line)
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_external) {
        _external(line);
        return;
    }
    std::cout << line << '\n';
}

void QuentaLog::RegisterExternalLogger(std::function<void(std::string&)> logger)
{
    std::lock_guard<std::mutex> guard(_lock);
    _external = std::move(logger);
}

uint64_t QuentaLoggable::LogLevel() const { return Writer().GetLevel(); }
void QuentaLoggable::SetLogLevel(uint64_t level) { Writer().SetLevel(level); }
void QuentaLoggable::Write(std::string& line) const { Writer().Write(line); }
void QuentaLoggable::RegisterExternalLogger(std::function<void(std::string&)> logger)
{
    Writer().RegisterExternalLogger(std::move(logger));
}

void QuentaLoggable::LogAtLevel(uint64_t level, const char* message) const
{
    if (Writer().GetLevel() < level)
        return;
    LogTextAtLevel(level, message);
}

void QuentaLoggable::LogAtLevelWithText(uint64_t level, const char* message, const std::string& text) const
{
    if (Writer().GetLevel() < level)
        return;
    LogTextAtLevel(level, std::string(message) + " (" + text + ")");
}

void QuentaLoggable::LogTextAtLevel(uint64_t level, const std::string& text) const
{
    if (Writer().GetLevel() < level)
        return;
    std::string line = _tag.empty() ? text : _tag + " " + text;
    Writer().Write(line);
}
