// Admission of incoming connections, the clean-up after a closed one, the test by which the
// driver refuses to write on a connection nobody owns, and the bulk drops of connections and
// devices.

#include "discovery/disco_messages.h"
#include "discovery/discovery_service.h"
#include "transport/completion.h"
#include "transport/tcpsocket.h"
#include "util/uuid_text.h"

#include <chrono>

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

void DiscoveryService::OnConnectionResult(ConnectionResult& result)
{
    const std::shared_ptr<TcpSocket> connection =
        result.handle ? result.handle : (result.connection ? result.connection->weak_from_this().lock() : nullptr);
    if (!connection)
        return;

    if (result.connected) {
        // Connections this side opened are never admitted or counted.
        if (result.client)
            return;
        std::size_t admitted = 0;
        {
            std::lock_guard<std::mutex> lock(_socketsLock);
            admitted = _sockets.size();
        }
        const int maximum = _maxIncoming.load();
        bool refuse = maximum > 0 && admitted >= static_cast<std::size_t>(maximum);
        if (!refuse) {
            ConnectionFilter filter;
            {
                std::lock_guard<std::mutex> lock(_callbackLock);
                filter = _connectionFilter;
            }
            if (filter) {
                uint16_t port = connection->GetRemotePort();
                refuse = !filter(connection->GetRemoteIP().to_string(), port);
            }
        }
        if (!refuse) {
            std::lock_guard<std::mutex> lock(_socketsLock);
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
    if (const auto device = GetDeviceForConnection(connection)) {
        device->SetDisconnectTime(TicksSince1970());
        device->OnSocketClosed(connection);
    }
    RemoveIncomingConnection(connection);
}

bool DiscoveryService::IsValidConnection(const TcpSocket* connection) const
{
    const std::string tag = ConnectionTag(connection);
    if (ShouldLog(LogLevel::Trace))
        LogAtLevelWithText(LogLevel::Trace, "QN2003I DiscoveryService::IsValidConnection begin", tag);
    {
        std::lock_guard<std::mutex> lock(_socketsLock);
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
    if (connection) {
        const ConnectionId id = ConnectionId::Of(const_cast<TcpSocket*>(connection));
        std::lock_guard<std::mutex> lock(_tablesLock);
        if (guidByConnection.count(id) > 0) {
            LogAtLevelWithText(LogLevel::Detail, "QN2005I Incoming connection matched", tag);
            return true;
        }
    }
    if (ShouldLog(LogLevel::Trace))
        LogAtLevelWithText(LogLevel::Trace, "QN2006I DiscoveryService::IsValidConnection end", tag);
    return false;
}

void DiscoveryService::DisconnectAllExcept(TcpSocket* keep)
{
    StopMaintenance();
    DisconnectSignals();

    // Collected under the locks, closed after: a device's Close may call back into the registry.
    std::vector<DiscoveryDeviceHandle> kept;
    std::vector<DiscoveryDeviceHandle> dropped;
    {
        std::lock_guard<std::mutex> tables(_tablesLock);
        {
            std::lock_guard<std::mutex> lock(_devicesLock);
            for (const auto& device : devices)
                (keep && device->HasHandle(keep) ? kept : dropped).push_back(device);
            devices.clear();
        }
        devicesByGuid.clear();
        devicesByEndpoint.clear();
        guidByConnection.clear();
        guidsByName.clear();
        guidsByClassName.clear();
        proxiedDevices.clear();
        _requestTimes = GuidTimes();
        _udpDiscoReplyTimes = GuidTimes();
        for (const auto& device : kept) {
            const DeviceInfo info = device->GetDeviceInfo();
            const std::string guid = UuidText(info.guid);
            {
                std::lock_guard<std::mutex> lock(_devicesLock);
                devices.insert(device);
            }
            devicesByGuid[guid] = device;
            devicesByEndpoint[{info.ip, info.values.port}] = device;
            guidsByName[info.values.name].insert(guid);
            guidsByClassName[info.values.classname].insert(guid);
            if (const auto primary = device->GetPrimarySocket())
                guidByConnection[ConnectionId(primary)] = guid;
            if (const auto secondary = device->GetSecondarySocket())
                guidByConnection[ConnectionId(secondary)] = guid;
        }
    }
    for (const auto& device : dropped) {
        // The subscriptions of the connections being dropped go with them.
        if (_driver) {
            for (const auto& connection : {device->GetPrimarySocket(), device->GetSecondarySocket()})
                if (connection)
                    _driver->DropSubscriptions(connection);
        }
        device->Close();
        device->SetNetState(NetStateLost);
    }

    std::list<std::shared_ptr<TcpSocket>> closing;
    {
        std::lock_guard<std::mutex> lock(_socketsLock);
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

    ConnectSignals();
    StartMaintenance();
}

void DiscoveryService::CloseAllDevices()
{
    std::vector<DiscoveryDeviceHandle> closing;
    {
        std::lock_guard<std::mutex> tables(_tablesLock);
        {
            std::lock_guard<std::mutex> lock(_devicesLock);
            closing.assign(devices.begin(), devices.end());
            devices.clear();
        }
        guidByConnection.clear();
        devicesByGuid.clear();
        _requestTimes = GuidTimes();
    }
    for (const auto& device : closing) {
        device->Close();
        device->SetNetState(NetStateLost);
    }
}

void DiscoveryService::CloseIncomingConnections()
{
    std::list<std::shared_ptr<TcpSocket>> closing;
    {
        std::lock_guard<std::mutex> lock(_socketsLock);
        closing.swap(_sockets);
    }
    for (const auto& connection : closing) {
        if (!connection->SocketIsOpen())
            continue;
        if (_driver) {
            Goodbye goodbye;
            goodbye.SetParameter(PARAM_REASON, "shutdown");
            MessageForwardInfo header;
            _driver->SendIfConnected(connection, goodbye.Build(header, true), true);
        }
        connection->Close();
    }
}

void DiscoveryService::RestartDiscovery()
{
    if (!_driver)
        return;
    std::weak_ptr<DiscoveryService> weak = weak_from_this();
    _driver->Post([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->StopMaintenance();
        self->DisconnectSignals();
        self->CloseAllDevices();
        self->CloseIncomingConnections();
        self->ConnectSignals();
        self->StartMaintenance();
    });
}

} // namespace Quenta
