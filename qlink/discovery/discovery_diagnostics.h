#pragma once
// Diagnostics on plain addresses: a traceroute over ICMP echo.

#include "discovery/icmp_echo.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

// Owned by the discovery service. Any thread: one plain mutex guards the echo, held only to
// store or copy it; a traceroute runs on the calling thread with no lock held.
class QLINK_API DiscoveryDiagnostics : public QuentaLoggable {
public:
    DiscoveryDiagnostics();

    // Hops toward the dotted IPv4 destination, at most maxHops; false when it was not reached.
    bool Traceroute(const std::string& destination, std::vector<std::string>& hops, int maxHops);
    // The ICMP echo the traceroute sends through (the system's by default).
    void SetIcmpEcho(std::shared_ptr<IIcmpEcho> echo);

private:
    std::mutex _lock;
    std::shared_ptr<IIcmpEcho> _icmpEcho;
};

} // namespace Quenta
