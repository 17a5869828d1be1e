#pragma once
// The keep-alive of one device handle: a "disco" on each of its links, or "authenticate" where a
// link is encrypted and not yet authenticated, and the same through its router. Owned by the
// handle (DeviceImpl), which it reaches through its channel and its pair of connections.
// Threads: any thread may call (the discovery service's maintenance pass does); it holds nothing
// but what it was given, so it has no lock of its own.

#include "device/idevice.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <memory>
#include <string>

namespace Quenta {

class DeviceLinks;
class DiscoveryService;
class IDeviceChannel;
class QuentaDriver;
class TcpSocket;

class QLINK_API DeviceKeepAlive : public QuentaLoggable {
public:
    // The driver may be null: then nothing is sent.
    DeviceKeepAlive(QuentaDriver* driver, IDeviceChannel& channel, const DeviceLinks& links);
    DeviceKeepAlive(const DeviceKeepAlive&) = delete;
    DeviceKeepAlive& operator=(const DeviceKeepAlive&) = delete;

    // A fresh token for the code and the maker word, with 32 fresh random bytes.
    static std::string BuildToken(const std::string& accessCode, const std::string& makerWord);
    // On the given connection, or on both of the pair.
    void Send(const std::string& code, const std::shared_ptr<TcpSocket>& connection);
    // On both of the pair; with `via`, on the router's link instead. The pass counts the
    // authenticate requests.
    void Send(AuthenticationPass& pass, const std::shared_ptr<TcpSocket>& via);

private:
    std::shared_ptr<DiscoveryService> Discovery() const;
    void SendAuthenticate(const std::shared_ptr<TcpSocket>& socket, const std::string& code);
    // A keep-alive "disco" on the connection, or "authenticate" where it is encrypted and not yet
    // authenticated; true for the latter.
    bool KeepAliveOn(const std::shared_ptr<TcpSocket>& socket, const std::string& disco, const std::string& code,
                     bool primary);

    QuentaDriver* const driver_;
    IDeviceChannel& channel_;
    const DeviceLinks& links_;
};

} // namespace Quenta
