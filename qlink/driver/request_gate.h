#pragma once
// Who may ask what: the admission of a request on a TCP link (loopback, verification code,
// encryption, the two kinds of authenticated client) and of a datagram (its word, and for host
// changes the host's own MAC). Stateless; owned by value by QuentaDriver. Any thread.

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <json/value.h>

#include <functional>
#include <string>

namespace Quenta {

class DriverDiscovery;
class TcpSocket;

class QLINK_API RequestGate : public QuentaLoggable {
public:
    enum class Admission { Allowed, NotAuthenticated, NotPermitted };

    RequestGate();

    // Words an authenticated client that is not Tavrin's own may send.
    static bool AllowedForNonTavrinClient(const std::string& command);
    // Words a UDP datagram may carry to the services; everything else is dropped.
    static bool AllowedOverUdp(const std::string& command);

    // A request on this connection; without a discovery service every word is allowed.
    Admission Admit(const TcpSocket& connection, const std::string& command, DriverDiscovery* service) const;
    // A datagram with this word and body; `isLocalMac` says whether a MAC is one of the host's.
    bool AdmitDatagram(const std::string& command, bool isReply, const Json::Value& body,
                       const std::function<bool(const std::string&)>& isLocalMac) const;
};

} // namespace Quenta
