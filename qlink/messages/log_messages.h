#pragma once

#include "messages/message.h"

#include <string>

namespace Quenta {

// "log": one row of a device's event log (sequence number, time, priority, category, event).
// Owned by one thread at a time.
class LogRow : public MessageOf<LogRow> {
public:
    LogRow();
    const char* CommandName() const override { return "log"; }
    // A request without all five row members yields "" (no line at all).
    std::string ToNetworkFormat(bool request) const override;
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

// "sublog": follow the event log from a mark (a negative mark means the last n rows) at a
// minimum priority. Read by the base reader.
class SubLog : public MessageOf<SubLog> {
public:
    SubLog();
    const char* CommandName() const override { return "sublog"; }
    std::string ToNetworkFormat(bool request) const override;
};

// "unsublog": stop following the event log; written and read by the base. Owned by one
// thread at a time.
class UnsubLog : public MessageOf<UnsubLog> {
public:
    UnsubLog();
    const char* CommandName() const override { return "unsublog"; }
};

} // namespace Quenta
