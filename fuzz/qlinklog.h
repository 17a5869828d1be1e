#pragma once
// The protocol library logs every line it refuses: in a fuzz target each log line is built as the
// library builds it, then dropped (no console, no file beside the process).

#include "qlink/log/quenta_log.h"

#include <string>

namespace Fuzz {

inline void DropQlinkLog()
{
    Quenta::QuentaLog::Instance().RegisterExternalLogger([](std::string&) {});
    Quenta::QuentaLog::Instance().SetLevel(Quenta::LogLevel::Debug);
}

} // namespace Fuzz
