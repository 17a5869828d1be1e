#pragma once
// The lock-step and write/read flags of one connection: a request waits for its reply, the peer
// waits for ours, a write or a read of a line is under way. A change that repeats the state it
// changes is logged as an error; every change is traced. Owned by its TcpSocket; the connection's
// work sets them, any thread reads them (atomic).

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <atomic>
#include <string>

namespace Quenta {

class QLINK_API LockStepFlags : public QuentaLoggable {
public:
    LockStepFlags();
    // The connection's tag in the trace lines; set once, before any change.
    void SetTag(std::string tag) { _tag = std::move(tag); }

    bool SendingLockStep() const { return _sendingLockStep.load(); }
    bool ReceivingLockStep() const { return _receivingLockStep.load(); }
    bool SendingMsg() const { return _sendingMsg.load(); }
    bool ReceivingMsg() const { return _receivingMsg.load(); }

    void SetSendingLockStep(bool on);
    void SetReceivingLockStep(bool on);
    void SetSendingMsg(bool on);
    void SetReceivingMsg(bool on);

private:
    void Traced(const char* text, bool on) const;

    std::string _tag;
    std::atomic<bool> _sendingLockStep{false};
    std::atomic<bool> _receivingLockStep{false};
    std::atomic<bool> _sendingMsg{false};
    std::atomic<bool> _receivingMsg{false};
};

} // namespace Quenta
