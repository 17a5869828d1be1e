#include "device/device_impl.h"

#include "discovery/discovery_service.h"
#include "driver/quentadriver.h"
#include "messages/message.h"
#include "messages/security_messages.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"

#include <set>

namespace Quenta {

DeviceImpl::DeviceImpl(QuentaDriver* owner, const DeviceInfo& description)
    : driver(owner),
      links(owner, description.values.redundant),
      info(description),
      replies(owner)
{
    SetLogModuleName("DEVI");
    header.SetHash(info.values.guid);
}

DeviceImpl::~DeviceImpl() = default;

// ---------------------------------------------------------------- identity and state

std::string DeviceImpl::Name() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return info.values.name;
}

std::string DeviceImpl::Guid() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return info.values.guid;
}

DeviceValues DeviceImpl::GetDeviceValues()
{
    std::lock_guard<std::mutex> lock(dataLock);
    return info.values;
}

DeviceInfo DeviceImpl::GetDeviceInfo() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return info;
}

bool DeviceImpl::ReadDiscoReply(const MessageForwardInfo& reply)
{
    std::lock_guard<std::mutex> lock(dataLock);
    return info.ReadDiscoReply(reply);
}

void DeviceImpl::SetDeviceState(const std::string& state)
{
    std::lock_guard<std::mutex> lock(dataLock);
    info.values.devicestate = state;
}

std::shared_ptr<DeviceImpl> DeviceImpl::Router() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return router.lock();
}

std::shared_ptr<DiscoveryService> DeviceImpl::Discovery() const
{
    if (!driver)
        return nullptr;
    const auto service = driver->GetDiscovery();
    return service ? service->Service() : nullptr;
}

bool DeviceImpl::ExchangeWantsConnections(bool on)
{
    const bool old = wantsConnections.exchange(on);
    if (old != on && ShouldLog(LogLevel::Info)) {
        const DeviceValues values = GetDeviceValues();
        std::string line = std::string("QN6601I wantsConnections set to ") + (on ? "true" : "false") + " for " +
                           (values.mode.empty() ? std::string("end point") : values.mode);
        if (!values.name.empty())
            line += " (" + values.name + ")";
        if (!values.ip.empty()) {
            line += " at " + values.ip;
            if (values.port != 0)
                line += ":" + std::to_string(values.port);
        }
        LogAtLevel(LogLevel::Info, line);
    }
    return old;
}

bool DeviceImpl::SetIsRunningScript(bool on)
{
    const bool old = runningScript.exchange(on);
    if (old != on)
        LogAtLevel(LogLevel::Detail,
                   std::string("QN6602I IsRunningScript set to ") + (on ? "true" : "false") + " for (" + Name() + ")");
    return old;
}

void DeviceImpl::SetLazy(bool on)
{
    lazy.store(on);
    if (const auto discovery = Discovery())
        discovery->SetWantsDescriptor(Guid(), on);
}

std::string DeviceImpl::GetAccessCode()
{
    std::lock_guard<std::mutex> lock(dataLock);
    return accessCode;
}

std::string DeviceImpl::GetAccessCode() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return accessCode;
}

void DeviceImpl::SetAccessCode(const std::string& code)
{
    std::lock_guard<std::mutex> lock(dataLock);
    accessCode = code;
}

std::string DeviceImpl::GetPendingAccessCode() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return pendingAccessCode;
}

// ---------------------------------------------------------------- sockets

bool DeviceImpl::IsRouterConnected()
{
    const auto via = Router();
    return via && via->IsDirectlyConnected();
}

bool DeviceImpl::IsConnected()
{
    return IsDirectlyConnected() || IsRouterConnected();
}

bool DeviceImpl::IsPrimaryConnected() const
{
    const auto primary = GetPrimarySocket();
    return primary && primary->SocketIsConnected();
}

bool DeviceImpl::HasHandle(const TcpSocket* connection) const
{
    return !finalized.load() && links.Holds(connection);
}

bool DeviceImpl::HasHandle(TcpSocket* socket)
{
    if (finalized.load()) {
        LogAtLevel(LogLevel::Warning, "QN66C0 HasHandle called on finalized device");
        return false;
    }
    return links.Holds(socket);
}

TcpSocket* DeviceImpl::GetSocket()
{
    if (finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN66A4I Device is finalized");
        return nullptr;
    }
    if (const auto own = GetConnectedSocket())
        return own.get();
    const auto via = Router();
    return via ? via->GetConnectedSocket().get() : nullptr;
}

std::shared_ptr<TcpSocket> DeviceImpl::GetSendSocket(bool ownOnly)
{
    if (auto own = links.Sendable())
        return own;
    if (!ownOnly) {
        if (const auto via = Router())
            return via->GetSendSocket(true);
    }
    return nullptr;
}

void DeviceImpl::OnSocketClosed(const std::shared_ptr<TcpSocket>& connection)
{
    if (connection && GetPrimarySocket() == connection)
        CloseSockets(false);
}

// ---------------------------------------------------------------- router and header

void DeviceImpl::SetRouter(std::shared_ptr<IDiscoveryDevice> device)
{
    // Only a device that routes may carry this one's lines; anything else takes the route away.
    auto candidate = std::dynamic_pointer_cast<DeviceImpl>(device);
    if (candidate && (candidate.get() == this || candidate->GetDeviceValues().mode != "router"))
        candidate.reset();
    std::lock_guard<std::mutex> lock(dataLock);
    router = candidate;
}

std::string DeviceImpl::GetRouterName()
{
    const auto via = Router();
    return via ? via->GetDeviceValues().name : std::string();
}

std::string DeviceImpl::GetRouterName() const
{
    const auto via = Router();
    return via ? via->GetDeviceValues().name : std::string();
}

std::string DeviceImpl::GetRouterGuid()
{
    const auto via = Router();
    return via ? via->GetDeviceValues().guid : std::string();
}

bool DeviceImpl::HasRouter()
{
    return Router() != nullptr;
}

void DeviceImpl::RefreshForwardInfo()
{
    std::shared_ptr<DriverDiscovery> service = driver ? driver->GetDiscovery() : nullptr;
    const bool viaRouter = service && !IsDirectlyConnected() && IsRouterConnected();
    const std::string routerName = viaRouter ? GetRouterName() : std::string();
    const std::string ownName = service ? service->OwnName() : std::string();
    const std::string ownGuid = service ? service->OwnGuid() : std::string();
    std::lock_guard<std::mutex> lock(dataLock);
    header.SetSourcePaths("");
    header.SetTargetPaths("");
    if (!service)
        return;
    header.SetHash(ownGuid);
    header.IsRedundant(info.values.redundant);
    if (viaRouter) {
        header.SetSourcePaths(ownName);
        header.SetTargetPaths(routerName + "&" + info.values.name);
    }
}

MessageForwardInfo DeviceImpl::GetMessageForwardInfo()
{
    std::lock_guard<std::mutex> lock(dataLock);
    return header;
}

MessageForwardInfo DeviceImpl::GetMessageForwardInfo() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return header;
}

// ---------------------------------------------------------------- connect and disconnect

void DeviceImpl::Connect(bool force)
{
    if (finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN6606I Device is finalized");
        return;
    }
    const auto discovery = Discovery();
    if (!discovery) {
        LogAtLevel(LogLevel::Warning, "QN6607W No discovery service found");
        return;
    }
    const std::vector<Endpoint> known = endpoints.Snapshot();
    if (!known.empty() || force) {
        const auto [primary, secondary] = links.Prepare(GetDeviceValues().redundant);
        if (!primary) {
            LogAtLevel(LogLevel::Warning, "QN6699W Unable to create primary TcpSocket");
            return;
        }
        if (!secondary) {
            LogAtLevel(LogLevel::Warning, "QN6699W Unale to create secondary TcpSOcket");
            return;
        }
        std::set<std::string> networksUsed;
        std::set<std::pair<boost::asio::ip::address, uint16_t>> pairsUsed;
        const std::string name = Name();
        bool stopped = false;
        for (const Endpoint& endpoint : known) {
            std::string network = driver->FindNetworkNameForAddress(endpoint.address);
            if (network.empty())
                network = endpoint.networkName;
            const std::string text = endpoint.address.to_string();
            if (networksUsed.count(network) || pairsUsed.count({endpoint.address, endpoint.port}))
                continue;
            const auto same = [&](const std::shared_ptr<TcpSocket>& socket) {
                return socket->GetRemoteIP() == endpoint.address && socket->GetRemotePort() == endpoint.port;
            };
            if (primary->SocketIsConnected()) {
                if (same(primary)) {
                    LogAtLevelWithText(LogLevel::Detail, "QN6699I Primary socket already connected to", text);
                    continue;
                }
                if (secondary->IsConnecting()) {
                    LogAtLevelWithText(LogLevel::Warning, "QN6699W No socket available for connection to", text);
                    stopped = true;
                    break;
                }
            }
            if (secondary->SocketIsConnected()) {
                if (same(secondary)) {
                    LogAtLevelWithText(LogLevel::Detail, "QN6699I Secondary socket already connected to", text);
                    continue;
                }
                if (primary->IsConnecting()) {
                    LogAtLevelWithText(LogLevel::Warning, "QN6699I No socket available for connection to", text);
                    stopped = true;
                    break;
                }
            }
            std::shared_ptr<TcpSocket> target;
            bool isPrimary = false;
            if (!secondary->IsConnecting()) {
                if (primary->IsConnecting())
                    continue;
                if (!primary->SocketIsConnected()) {
                    target = primary;
                    isPrimary = true;
                }
            }
            if (!target && !primary->IsConnecting() && !secondary->IsConnecting() && !secondary->SocketIsConnected())
                target = secondary;
            if (!target)
                continue;
            SetNetState(NetStateConnecting);
            networksUsed.insert(network);
            pairsUsed.insert({endpoint.address, endpoint.port});
            target->IsConnecting(true);
            LogAtLevel(LogLevel::Info, std::string(isPrimary ? "QN6610I Connecting primary socket to ("
                                                             : "QN6611I Connecting secondary socket to (") +
                                           name + ") at " + text + ":" + std::to_string(endpoint.port));
            auto self = shared_from_this();
            target->Connect(
                endpoint.address, endpoint.port, network,
                [self, isPrimary](std::shared_ptr<TcpSocket> socket, const boost::system::error_code& error) {
                    self->OnConnectResult(socket, static_cast<bool>(error), error.value());
                    if (!error)
                        return;
                    self->links.CloseOne(isPrimary);
                });
        }
        if (!stopped) {
            ExchangeWantsConnections(true);
            discovery->SetWantsConnection(Guid(), true);
        }
    }
    const auto via = Router();
    if (!via)
        return;
    if (via->IsDirectlyConnected()) {
        LogAtLevel(LogLevel::Detail,
                   "QN6607I Device (" + Name() + ") is connected by proxy (" + via->GetDeviceValues().name + ")");
        netStates.Store(NetStateConnected,
                        {NetStateNone, NetStateNew, NetStateDisconnected, NetStateUnresponsive, NetStateConnecting});
    } else {
        LogAtLevel(LogLevel::Info,
                   "QN6608I Reconnecting to proxy (" + via->GetDeviceValues().name + ") for device (" + Name() + ")");
        via->Connect(true);
    }
}

void DeviceImpl::OnConnectResult(const std::shared_ptr<TcpSocket>& socket, bool failed, int errorValue)
{
    if (finalized.load()) {
        LogAtLevel(LogLevel::Debug, "QN6611I Device is finalized");
        return;
    }
    if (socket)
        socket->IsConnecting(false);
    if (failed) {
        LogAtLevel(LogLevel::Warning, "QN6612W Socket error is " + std::to_string(errorValue));
        netStates.Store(NetStateDisconnected, {NetStateConnecting});
        return;
    }
    if (socket)
        socket->EncodeLengths(GetDeviceInfo().legacyProtocol);
    const auto discovery = socket ? Discovery() : nullptr;
    // Open, not yet complete: a device the discovery service holds is connected once it answers
    // on the link (OnLinkAnswered), so a peer that takes the connection and never speaks is never
    // shown connected, and the lock-step time-out ends the link. A handle it does not hold has
    // nobody to hear that answer: connected at once.
    if (discovery && discovery->BindDeviceConnection(Guid(), socket))
        netStates.Store(NetStateConnecting, {NetStateNone, NetStateNew, NetStateDisconnected, NetStateUnresponsive});
    else
        netStates.Store(NetStateConnected,
                        {NetStateNone, NetStateNew, NetStateDisconnected, NetStateUnresponsive, NetStateConnecting});
    if (!discovery)
        return;
    if (driver->GetConnectMode() != 0) {
        if (socket->GetState() != TcpSocket::Tls) {
            RefreshForwardInfo();
            StartTLS request;
            request.SetMessageForwardInfo(GetMessageForwardInfo());
            driver->BuildAndSendMessage(socket.get(), request, true);
        }
        return;
    }
    RefreshForwardInfo();
    MessageForwardInfo line = GetMessageForwardInfo();
    const std::string disco = discovery->BuildDiscoRequest(line);
    socket->SendData(disco, true);
}

void DeviceImpl::OnLinkAnswered(const std::shared_ptr<TcpSocket>& connection)
{
    if (finalized.load() || !connection || !HasHandle(connection.get()))
        return;
    // Where the driver connects over TLS, the answer to "starttls" comes before the handshake.
    if (driver && driver->GetConnectMode() != 0 && connection->GetState() != TcpSocket::Tls)
        return;
    netStates.Store(NetStateConnected, {NetStateConnecting, NetStateUnresponsive});
}

void DeviceImpl::Disconnect(bool toNew)
{
    ExchangeWantsConnections(false);
    if (const auto discovery = Discovery())
        discovery->SetWantsConnection(Guid(), false);
    CloseSockets(toNew);
}

void DeviceImpl::CloseSockets(bool toNew)
{
    replies.DisconnectAll();
    links.Close();
    if (toNew)
        netStates.Store(NetStateNew, {NetStateNone, NetStateConnected, NetStateDisconnected, NetStateConnecting});
    else
        netStates.Store(NetStateDisconnected,
                        {NetStateNew, NetStateConnected, NetStateUnresponsive, NetStateConnecting});
}

void DeviceImpl::Close()
{
    links.SendGoodbye();
    Disconnect(false);
}

void DeviceImpl::Finalize()
{
    if (finalized.exchange(true)) {
        LogAtLevel(LogLevel::Debug, "QN66B8I Device is finalized");
        return;
    }
    replies.DisconnectAll();
    netStates.SetCallback(nullptr);
    links.Drop();
}

// ---------------------------------------------------------------- send paths

// The handle's own link where it has one, else its router's.
void DeviceImpl::SendOn(bool encrypted, const char* finalizedText, const IDeviceChannel::Work& work)
{
    if (finalized.load()) {
        LogAtLevel(LogLevel::Debug, finalizedText);
        return;
    }
    if (!work)
        return;
    const auto via = Router();
    const auto pick = [encrypted](const DeviceLinks& pair) { return encrypted ? pair.Encrypted() : pair.Connected(); };
    auto socket = pick(links);
    if (!socket && via)
        socket = pick(via->links);
    if (!socket)
        return;
    RefreshForwardInfo();
    work(socket, GetMessageForwardInfo());
}

MessageForwardInfo DeviceImpl::FreshHeader()
{
    RefreshForwardInfo();
    return GetMessageForwardInfo();
}

std::shared_ptr<TcpSocket> DeviceImpl::RouterSocket()
{
    if (!IsRouterConnected())
        return nullptr;
    const auto via = Router();
    return via ? via->GetConnectedSocket() : nullptr;
}

DeviceValues DeviceImpl::Values() const
{
    std::lock_guard<std::mutex> lock(dataLock);
    return info.values;
}

void DeviceImpl::SetPendingCode(const std::string& code)
{
    std::lock_guard<std::mutex> lock(dataLock);
    pendingAccessCode = code;
}

} // namespace Quenta
