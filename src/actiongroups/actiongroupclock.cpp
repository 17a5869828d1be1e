/*
 * Gives the time from one process-wide replaceable source, or the system clock while that source
 * is empty.
 */
#include "actiongroupclock.h"

#include <QDateTime>

namespace {
ActionGroupClock::Source& Installed()
{
    static ActionGroupClock::Source source;
    return source;
}
} // namespace

int64_t ActionGroupClock::Now()
{
    const Source& source = Installed();
    return source ? source() : QDateTime::currentMSecsSinceEpoch();
}

void ActionGroupClock::Set(Source source)
{
    Installed() = std::move(source);
}
