#include "discovery/connection_admission.h"

#include "discovery/device_registry.h"
#include "discovery/disco_messages.h"
#include "discovery/discovery_callbacks.h"
#include "discovery/discovery_driver.h"
#include "discovery/discovery_settings.h"
#include "discovery/message_source.h"
#include "services/service_base.h"
#include "transport/completion.h"
#include "transport/connection_result.h"
#include "transport/interfaceaddress.h"
#include "transport/tcpsocket.h"

#include <chrono>
#include <set>

namespace Quenta {

namespace {
std::string PeerText(const TcpSocket& connection)
{
    return connection.GetRemoteIP().to_string() + ":" + std::to_string(connection.GetRemotePort());
}

int64_t TicksSince1970()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}
} // namespace

ConnectionAdmission::ConnectionAdmission(IDiscoveryDriver* driver, const DiscoverySettings& settings,
                                         const DiscoveryCallbacks& callbacks, DeviceRegistry& registry)
    : _driver(driver),
      _settings(settings),
      _callbacks(callbacks),
      _registry(registry)
{
    SetLogModuleName("DISC");
}

void ConnectionAdmission::OnConnectionResult(ConnectionResult& result)
{
    const std::shared_ptr<TcpSocket> connection =
        result.handle ? result.handle : (result.connection ? result.connection->weak_from_this().lock() : nullptr);
    if (!connection)
        return;

    if (result.connected) {
        // Connections this side opened are never admitted or counted.
        if (result.client)
            return;
        const int maximum = _settings.maxIncoming.load();
        bool refuse = maximum > 0 && Count() >= static_cast<std::size_t>(maximum);
        if (!refuse) {
            const auto filter = _callbacks.Get(&DiscoveryCallbacks::Slots::connectionFilter);
            if (filter) {
                uint16_t port = connection->GetRemotePort();
                refuse = !filter(connection->GetRemoteIP().to_string(), port);
            }
        }
        if (!refuse) {
            std::lock_guard<std::mutex> lock(_lock);
            for (const auto& known : _sockets)
                if (known == connection)
                    return;
            _sockets.push_back(connection);
            return;
        }
        LogTextAtLevel(LogLevel::Info,
                       "QN2007I Max incoming connections reached. Disconnecting from " + PeerText(*connection));
        connection->CloseAfterSend(true);
        if (_driver) {
            Goodbye goodbye;
            goodbye.SetParameter(PARAM_REASON, "busy");
            MessageForwardInfo header;
            _driver->SendIfConnected(connection, goodbye.Build(header, true), true);
        }
        return;
    }

    LogTextAtLevel(LogLevel::Notice,
                   "QN2008I Disconnected from " + PeerText(*connection) + " on " + ConnectionTag(connection.get()));
    connection->ReportCompletion(Completion::Started, "disconnect");
    if (_driver)
        _driver->ForgetClosedConnection(connection);
    if (const auto device = _registry.ForConnection(connection)) {
        device->SetDisconnectTime(TicksSince1970());
        device->OnSocketClosed(connection);
    }
    Remove(connection);
}

bool ConnectionAdmission::IsValidConnection(const TcpSocket* connection) const
{
    const std::string tag = ConnectionTag(connection);
    if (ShouldLog(LogLevel::Trace))
        LogAtLevelWithText(LogLevel::Trace, "QN2003I DiscoveryService::IsValidConnection begin", tag);
    {
        std::lock_guard<std::mutex> lock(_lock);
        if (ShouldLog(LogLevel::Trace))
            LogAtLevelWithCount(LogLevel::Trace, "QN20A3I DiscoveryService::IsValidConnection _sockets size",
                                _sockets.size());
        uint64_t count = 0;
        for (const auto& known : _sockets) {
            ++count;
            if (ShouldLog(LogLevel::Trace))
                LogAtLevelWithCount(LogLevel::Trace, "QN20A4I DiscoveryService::IsValidConnection _sockets iteration",
                                    count);
            if (known.get() == connection) {
                LogAtLevelWithText(LogLevel::Detail, "QN2089I Incoming connection matched", tag);
                return true;
            }
        }
    }
    if (connection && _registry.KnowsConnection(ConnectionId::Of(const_cast<TcpSocket*>(connection)))) {
        LogAtLevelWithText(LogLevel::Detail, "QN2005I Incoming connection matched", tag);
        return true;
    }
    if (ShouldLog(LogLevel::Trace))
        LogAtLevelWithText(LogLevel::Trace, "QN2006I DiscoveryService::IsValidConnection end", tag);
    return false;
}

std::size_t ConnectionAdmission::Count() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _sockets.size();
}

void ConnectionAdmission::Add(std::shared_ptr<TcpSocket> connection)
{
    if (!connection)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    _sockets.push_back(std::move(connection));
}

void ConnectionAdmission::Remove(const std::shared_ptr<TcpSocket>& connection)
{
    std::lock_guard<std::mutex> lock(_lock);
    _sockets.remove(connection);
}

void ConnectionAdmission::FromSameAddress(const std::shared_ptr<TcpSocket>& connection,
                                          std::vector<std::shared_ptr<TcpSocket>>& out) const
{
    if (!connection)
        return;
    const auto remote = connection->GetRemoteIP();
    std::lock_guard<std::mutex> lock(_lock);
    for (const auto& socket : _sockets)
        if (socket && socket->GetRemoteIP() == remote)
            out.push_back(socket);
}

bool ConnectionAdmission::CloseMac(const std::string& mac)
{
    if (!_driver) {
        LogAtLevel(LogLevel::Warning, "QN2030W CloseMAC called with no driver");
        return false;
    }
    _driver->RemoveInterface(mac);
    std::vector<InterfaceAddress> interfaces;
    std::string hostName;
    _driver->GetInterfaces(interfaces, hostName);
    std::set<boost::asio::ip::address> addresses;
    for (const auto& row : interfaces) {
        if (row.mac != mac)
            continue;
        boost::asio::ip::address address;
        if (!row.ipv4.empty()) {
            if (ParseAddressText(row.ipv4, true, false, address))
                addresses.insert(address);
        } else if (!row.ipv6.empty()) {
            if (ParseAddressText(row.ipv6, false, true, address))
                addresses.insert(address);
        }
    }
    if (addresses.empty()) {
        LogAtLevelWithText(LogLevel::Detail, "QN2031I No addresses found on MAC", mac);
        return true;
    }
    auto onClosedAddress = [&](const std::shared_ptr<TcpSocket>& socket) {
        return socket && addresses.count(socket->GetLocalIP()) > 0;
    };
    // Disconnecting calls back into the registry: devices are chosen first, disconnected after.
    for (const auto& device : _registry.Snapshot()) {
        if (!device->HasSocketSet())
            continue;
        if (onClosedAddress(device->GetPrimarySocket()))
            device->Disconnect(true);
        if (onClosedAddress(device->GetSecondarySocket()))
            device->Disconnect(true);
    }
    std::vector<std::shared_ptr<TcpSocket>> closing;
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (const auto& socket : _sockets)
            if (onClosedAddress(socket))
                closing.push_back(socket);
    }
    for (const auto& socket : closing)
        socket->Close();
    return true;
}

void ConnectionAdmission::CloseAllExcept(const TcpSocket* keep)
{
    std::list<std::shared_ptr<TcpSocket>> closing;
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (auto it = _sockets.begin(); it != _sockets.end();) {
            if (it->get() == keep) {
                ++it;
                continue;
            }
            closing.push_back(*it);
            it = _sockets.erase(it);
        }
    }
    for (const auto& connection : closing) {
        if (!connection->SocketIsOpen())
            continue;
        if (_driver)
            _driver->DropSubscriptions(connection);
        connection->SendGoodbye();
        connection->Close();
    }
}

void ConnectionAdmission::CloseAll(bool goodbye)
{
    std::list<std::shared_ptr<TcpSocket>> closing;
    {
        std::lock_guard<std::mutex> lock(_lock);
        closing.swap(_sockets);
    }
    for (const auto& connection : closing) {
        if (!goodbye) {
            connection->Close();
            continue;
        }
        if (!connection->SocketIsOpen())
            continue;
        if (_driver) {
            Goodbye message;
            message.SetParameter(PARAM_REASON, "shutdown");
            MessageForwardInfo header;
            _driver->SendIfConnected(connection, message.Build(header, true), true);
        }
        connection->Close();
    }
}

} // namespace Quenta
