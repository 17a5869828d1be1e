#pragma once
// The driver's trace of the lines on the wire: when switched on, each line in or out is logged
// with its direction, protocol and peer, secrets masked. Owned by value by QuentaDriver. Any
// thread: its one switch is atomic and it keeps nothing else.

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <string>

namespace Quenta {

class QLINK_API TrafficTrace : public QuentaLoggable {
public:
    TrafficTrace();

    void SetOn(bool on) { on_.store(on); }
    bool IsOn() const { return on_.load(); }
    // Logs the line when the trace is on; protocol is "UDP", "TCP" or "TLS".
    void Line(bool incoming, const char* protocol, const boost::asio::ip::address& address, uint16_t port,
              const std::string& line) const;
    // The logged text: "QDUMP", direction, protocol and peer in columns, then the masked line.
    static std::string Format(bool incoming, const char* protocol, const boost::asio::ip::address& address,
                              uint16_t port, const std::string& line);

private:
    std::atomic<bool> on_{false};
};

} // namespace Quenta
