#pragma once

#include "qlink_export.h"

#include <cstdint>
#include <string>

namespace Quenta {

// One event-log row as it travels between a device's log, the storage's event log and the
// program's log callback. A plain value; copied freely between threads.
struct QLINK_API LOGROW {
    LOGROW();
    LOGROW(const LOGROW& other);
    // The source's texts are left empty.
    LOGROW(LOGROW&& other) noexcept;
    ~LOGROW();
    LOGROW& operator=(const LOGROW& other);
    LOGROW& operator=(LOGROW&& other) noexcept;

    // One line, members in key order: {"category":…,"event":…,"priority":…,"seqno":…,"time":…};
    // the numbers unsigned (a negative time as the unsigned reading of its bits).
    std::string to_json() const;
    // Reads the object that starts at the first "{" of the text; a missing member reads as 0 or
    // "". False, and the row unchanged, for text without an object, bad JSON or a member of the
    // wrong kind (a negative or fractional number, text where a number belongs, or the reverse).
    bool from_json(const std::string& text);

    uint64_t seqno = 0;
    int64_t time = 0;
    uint32_t priority = 0;
    std::string category;
    std::string event;
};

} // namespace Quenta
