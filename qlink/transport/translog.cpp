#include "transport/translog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace Quenta::Translog {
namespace {

std::atomic<int> g_level{3};
std::mutex g_lock;
std::function<void(const std::string&)> g_writer;

void Emit(std::string line)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_writer)
        g_writer(line);
}

std::string Start(std::string_view tag, std::string_view message)
{
    std::string line;
    line.reserve(tag.size() + message.size() + 32);
    if (!tag.empty()) {
        line.append(tag);
        line.push_back(' ');
    }
    line.append(message);
    return line;
}

} // namespace

bool Enabled(int level) { return level <= g_level.load(std::memory_order_relaxed); }

void Write(std::string_view tag, int level, std::string_view message)
{
    if (!Enabled(level))
        return;
    Emit(Start(tag, message));
}

void Write(std::string_view tag, int level, std::string_view message, std::string_view detail)
{
    if (!Enabled(level))
        return;
    std::string line = Start(tag, message);
    line.append(" (").append(detail).append(")");
    Emit(std::move(line));
}

void Write(std::string_view tag, int level, std::string_view message, int64_t detail)
{
    if (!Enabled(level))
        return;
    Write(tag, level, message, std::to_string(detail));
}

void SetLevel(int level) { g_level.store(level < 0 ? 0 : (level > 7 ? 7 : level)); }

void SetWriter(std::function<void(const std::string&)> writer)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_writer = std::move(writer);
}

} // namespace Quenta::Translog
