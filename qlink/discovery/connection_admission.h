#pragma once
// Admission of incoming connections: the bound on their number, the program's filter, the list
// of admitted ones, and the clean-up after a closed one.

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

class DeviceRegistry;
class DiscoveryCallbacks;
class DiscoverySettings;
class IDiscoveryDriver;
class TcpSocket;
struct ConnectionResult;

// Owned by the discovery service. Connection results come on the I/O thread, the queries and
// bulk closes from any thread: the admitted list sits behind one plain mutex, held only while
// the list is read or changed; sockets, the filter, the driver and the registry are called with
// it released.
class QLINK_API ConnectionAdmission : public QuentaLoggable {
public:
    ConnectionAdmission(IDiscoveryDriver* driver, const DiscoverySettings& settings,
                        const DiscoveryCallbacks& callbacks, DeviceRegistry& registry);

    // Admits (or refuses with a "busy" goodbye) a connection a peer opened; cleans up after a
    // closed one.
    void OnConnectionResult(ConnectionResult& result);
    // True for an admitted incoming connection and for a connection of a known device.
    bool IsValidConnection(const TcpSocket* connection) const;

    std::size_t Count() const;
    void Add(std::shared_ptr<TcpSocket> connection);
    void Remove(const std::shared_ptr<TcpSocket>& connection);
    void FromSameAddress(const std::shared_ptr<TcpSocket>& connection,
                         std::vector<std::shared_ptr<TcpSocket>>& out) const;

    // Drops the host interface of the MAC and disconnects the devices and closes the admitted
    // connections on its addresses.
    bool CloseMac(const std::string& mac);
    // Forgets every admitted connection but `keep`; the open ones are told goodbye and closed.
    void CloseAllExcept(const TcpSocket* keep);
    // Forgets every admitted connection; the open ones get a "shutdown" goodbye when `goodbye`.
    void CloseAll(bool goodbye);

private:
    IDiscoveryDriver* const _driver;
    const DiscoverySettings& _settings;
    const DiscoveryCallbacks& _callbacks;
    DeviceRegistry& _registry;
    mutable std::mutex _lock;
    std::list<std::shared_ptr<TcpSocket>> _sockets;
};

} // namespace Quenta
