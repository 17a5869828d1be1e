#pragma once
// Log calls of the transport classes. They go through one place so that every line carries
// its module tag and is filtered by the library-wide level; any thread may call them.

#include <cstdint>
#include <string>
#include <string_view>

namespace Quenta::Translog {

// True when a line of this level would be written; lets callers skip building costly texts.
bool Enabled(int level);

// Writes "TAG message" or "TAG message (detail)" when the level passes.
void Write(std::string_view tag, int level, std::string_view message);
void Write(std::string_view tag, int level, std::string_view message, std::string_view detail);
void Write(std::string_view tag, int level, std::string_view message, int64_t detail);

} // namespace Quenta::Translog

#include <functional>
namespace Quenta::Translog {
// Library-wide level (0..7, default 3) and an optional receiver of every finished line.
void SetLevel(int level);
void SetWriter(std::function<void(const std::string&)> writer);
} // namespace Quenta::Translog
