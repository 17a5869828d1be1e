#pragma once
// The record of redundant links: a request that arrives over both links of a pair is handled
// once, and its reply answers the second copy too. Owned by value by QuentaDriver. Any thread:
// the entries are under one mutex, never held while sending (the callers send what is returned).

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quenta {

class TcpSocket;

class QLINK_API ReplyRecord : public QuentaLoggable {
public:
    // An entry waits for its second copy this long (a link down never sends it), and the record
    // never holds more entries than this.
    static constexpr std::chrono::seconds kMaxAge{60};
    static constexpr std::size_t kMaxEntries = 4096;

    using Waiting = std::vector<std::pair<const TcpSocket*, std::shared_ptr<TcpSocket>>>;

    ReplyRecord();

    // One copy of a redundant line with this id hash arrived on `connection` (tag names it in
    // the log). False: the first copy, to be handled. True: a second copy, done here; `replay`
    // is then the recorded reply to send back, or empty.
    bool SeenBefore(const std::string& key, bool isReply, const std::shared_ptr<TcpSocket>& connection,
                    const std::string& tag, std::string& replay);
    // The reply to the request with this id hash was sent; returns the connections whose copy
    // waits for it.
    Waiting Record(const std::string& key, const std::string& line);
    std::size_t Count() const;

private:
    struct Entry {
        std::string reply;
        std::map<const TcpSocket*, std::weak_ptr<TcpSocket>> waiting;
        std::chrono::steady_clock::time_point created;
    };

    mutable std::mutex lock;
    std::map<std::string, Entry> entries;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> order;
};

} // namespace Quenta
