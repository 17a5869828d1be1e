#pragma once

#include <cstdint>
#include <string>

namespace Quenta {

// One event-log row as it travels between a device's log and the storage's event log.
// A plain value; copied freely between threads.
struct LOGROW {
    uint64_t seqno = 0;
    int64_t time = 0;
    uint32_t priority = 0;
    std::string category;
    std::string event;
};

} // namespace Quenta
