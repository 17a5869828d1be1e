/*
 * Holds the one installed sink in a function-local static, built on first use, and passes refusals
 * to it if set.
 */
#include "outofrangepush.h"

namespace {
OutOfRangePush::Sink& Installed()
{
    static OutOfRangePush::Sink sink;
    return sink;
}
} // namespace

void OutOfRangePush::Install(Sink sink)
{
    Installed() = std::move(sink);
}

void OutOfRangePush::Publish(bool causedByEnableChange, bool attemptedEnableValue)
{
    if (const Sink& sink = Installed())
        sink(causedByEnableChange, attemptedEnableValue);
}
