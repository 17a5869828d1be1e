/*
 * Keeps one process-wide sink behind one mutex; the sink runs while that lock is held, so
 * replacing it waits until a running call has returned.
 */
#include "output_debug_string.h"

#include <mutex>
#include <utility>

namespace TavrinShared {

namespace {

std::mutex& SinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

DebugOutputSink& Sink()
{
    static DebugOutputSink sink;
    return sink;
}

} // namespace

void OutputDebugString(std::u16string_view text)
{
    std::lock_guard lock(SinkMutex());
    if (Sink())
        Sink()(text);
}

void SetOutputDebugStringSink(DebugOutputSink sink)
{
    std::lock_guard lock(SinkMutex());
    Sink() = std::move(sink);
}

} // namespace TavrinShared
