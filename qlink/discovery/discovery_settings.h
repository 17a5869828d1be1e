#pragma once
// The discovery service's settings: the discovery port, the periods, the mode flags, the unicast
// target of "senddisco" and the clock of the registry.

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace Quenta {

// Owned by the discovery service, read by all of its parts. Any thread: the words are atomics
// written by the setters and read by the I/O threads; the target and the clock sit behind one
// plain mutex, held only to copy them (the clock is called outside it).
class QLINK_API DiscoverySettings : public QuentaLoggable {
public:
    using Address = boost::asio::ip::address;
    static constexpr uint16_t kDiscoveryPort = 4197;

    DiscoverySettings() { SetLogModuleName("DISC"); }

    // Text to unsigned (decimal, "0x" hexadecimal, leading-0 octal); the port is its low 16
    // bits, 4197 when those are 0. Returns the converted number.
    unsigned long SetPort(const std::string& text);
    // Each stores its period with its limits and returns the previous milliseconds.
    int64_t SetDiscoInterval(int64_t milliseconds);
    int64_t SetKeepAliveDiscoInterval(int64_t milliseconds);
    int64_t SetReplyTimeout(int64_t milliseconds);
    int64_t SetLockStepTimeout(int64_t milliseconds);
    // "device", "controller" or "router"; false for any other text. True in `becameController`
    // when the node turned controller from not.
    bool SetMode(const std::string& mode, bool& becameController);

    // "address", "address:port" or "[v6]:port"; empty resets. False, logged, for a bad text.
    bool SetSendDiscoTarget(const std::string& text);
    void SetSendDiscoTargetAddress(const Address& address, uint16_t port);
    std::pair<Address, uint16_t> GetSendDiscoTarget() const;
    // Whole seconds since 1970; the wall clock unless a clock is set.
    void SetClock(std::function<int64_t()> clock);
    int64_t Now() const;

    // A controller, or a node answering disco on another port, runs the disco exchange itself.
    bool ServesDisco() const { return controller.load() || (answerUdpDisco.load() && port.load() != kDiscoveryPort); }

    std::atomic<int> maxIncoming{0};
    std::atomic<uint16_t> port{kDiscoveryPort};
    std::atomic<int64_t> discoIntervalMs{23000}, discoIntervalS{23};
    std::atomic<int64_t> keepAliveMs{10000}, keepAliveS{10};
    std::atomic<int64_t> replyTimeoutMs{0}, replyTimeoutS{0};
    std::atomic<int64_t> lockStepMs{0}, lockStepS{0};
    std::atomic<bool> answerUdpDisco{true};
    std::atomic<bool> controller{false};
    std::atomic<bool> router{false};
    std::atomic<bool> redundant{false};
    std::atomic<std::uintptr_t> userContext{0};
    // Set once by Stop; every part checks it before it starts new work.
    std::atomic<bool> stopped{false};

private:
    mutable std::mutex _lock; // guards the send-disco target and the clock
    Address _sendDiscoTarget;
    uint16_t _sendDiscoTargetPort = kDiscoveryPort;
    std::function<int64_t()> _clock;
};

} // namespace Quenta
