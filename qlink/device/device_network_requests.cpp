/*
 * Turns a handle's network requests into calls on the discovery service, with the channel
 * supplying the sockets, line header and device values. Each request first gets the service
 * through Discovery and gives up when it is null. Locate and Identify then choose a route in
 * Reach, while the others go only over a socket that the channel picks. The class changes no state
 * of its own; the pending verification code is handed to the channel.
 */
#include "device/device_network_requests.h"

#include "device/device_address.h"
#include "device/device_channel.h"
#include "discovery/idiscovery_service.h"
#include "driver/quentadriver.h"
#include "transport/tcpsocket.h"
#include "util/base64.h"

namespace Quenta {

namespace {

using LinkSocket = std::shared_ptr<TcpSocket>;

} // namespace

DeviceNetworkRequests::DeviceNetworkRequests(QuentaDriver* driver, IDeviceChannel& channel)
    : driver_(driver),
      channel_(channel)
{
    SetLogModuleName("DEVI");
}

// A null text keeps the matching case silent, which is how the requests without a fallback route
// use it. A missing driver and a missing service both come back as null, so callers need one
// check.
IDiscoveryService* DeviceNetworkRequests::Discovery(const char* noDriver, const char* noService) const
{
    if (!driver_) {
        if (noDriver)
            LogAtLevel(LogLevel::Warning, noDriver);
        return nullptr;
    }
    IDiscoveryService* const discovery = driver_->GetDiscoveryService();
    if (!discovery && noService)
        LogAtLevel(LogLevel::Warning, noService);
    return discovery;
}

// On the link where the device is connected; else straight to the last address it gave, else to
// everyone.
template <class OnLink, class ToAddress, class ToAll>
void DeviceNetworkRequests::Reach(const OnLink& onLink, const ToAddress& toAddress, const ToAll& toAll)
{
    // The route is chosen once: a reachable device is not tried by address or broadcast
    // afterwards, whatever comes of the send. The callbacks capture locals of the caller by
    // reference, so they may not be kept beyond this call.
    if (channel_.Reachable()) {
        channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
            // The channel lends the header as const, while onLink takes a line it may change, so
            // each send gets its own copy.
            MessageForwardInfo line = header;
            onLink(socket, line);
        });
        return;
    }
    const DeviceValues values = channel_.Values();
    boost::asio::ip::address address;
    // An address that is empty or cannot be parsed leads to the broadcast.
    if (ParseDeviceAddress(values.ip, address))
        toAddress(address, values.port);
    else
        toAll();
}

void DeviceNetworkRequests::Locate(const LocateInfo& request)
{
    IDiscoveryService* const discovery =
        Discovery("QN6623W Driver is not avaliable", "QN6624W Discovery Service is not avaliable");
    if (!discovery)
        return;
    LocateInfo copy = request;
    Reach([&](const LinkSocket& socket, MessageForwardInfo& line) { discovery->SendLocate(socket, line, copy); },
          [&](const boost::asio::ip::address& address, uint16_t port) { discovery->SendLocateTo(address, port, copy); },
          [&] { discovery->BroadcastLocate(copy); });
}

void DeviceNetworkRequests::Locate(const std::string& timeout)
{
    // The result is used only as a check, so that a failure is logged under this overload's codes;
    // the overload called at the end looks the service up again.
    if (!Discovery("QN6621W Driver is not avaliable", "QN6622W Discovery Service is not avaliable"))
        return;
    const DeviceValues values = channel_.Values();
    LocateInfo request;
    request.guid = values.guid;
    request.mac = values.mac;
    request.name = values.name;
    request.timeout = timeout;
    Locate(request);
}

void DeviceNetworkRequests::Identify(const DeviceIdentity& identity)
{
    IDiscoveryService* const discovery =
        Discovery("QN6625W Driver is not avaliable", "QN6626W Discovery Service is not avaliable");
    if (!discovery)
        return;
    DeviceIdentity copy = identity;
    // The copy is always sent as a request, even when the given identity had been a reply.
    copy.isReply = false;
    Reach(
        [&](const LinkSocket& socket, MessageForwardInfo& line) { discovery->SendIdentify(socket, line, copy); },
        [&](const boost::asio::ip::address& address, uint16_t port) { discovery->SendIdentifyTo(address, port, copy); },
        [&] { discovery->BroadcastIdentify(copy); });
}

void DeviceNetworkRequests::Reboot(const std::string& mac)
{
    if (IDiscoveryService* const discovery = Discovery(nullptr, nullptr))
        channel_.SendOnConnected(
            [&](const LinkSocket& socket, const MessageForwardInfo&) { discovery->SendReboot(socket, mac); });
}

void DeviceNetworkRequests::SetIp(const NetworkSettings& settings)
{
    if (IDiscoveryService* const discovery = Discovery(nullptr, nullptr)) {
        NetworkSettings copy = settings;
        channel_.SendOnConnected(
            [&](const LinkSocket& socket, const MessageForwardInfo&) { discovery->SendSetIpOn(socket, copy); });
    }
}

void DeviceNetworkRequests::SetVerificationCode(VerificationCodeChange& change)
{
    IDiscoveryService* const discovery = Discovery(nullptr, nullptr);
    if (!discovery || !channel_.Reachable())
        return;
    // Marks that the request passed the checks above, before any encrypted socket is sought; it is
    // no proof of sending.
    change.sent = true;
    std::string current, replacement;
    if (!change.current.empty())
        Base64::Encode(change.current, current);
    if (!change.replacement.empty())
        Base64::Encode(change.replacement, replacement);
    const std::string pending = change.replacement;
    channel_.SendOnEncrypted([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        // Stored ahead of the send so that the reply cannot overtake it, and in plain form, while
        // the request carries the Base64 text.
        channel_.SetPendingCode(pending);
        MessageForwardInfo line = header;
        discovery->SendSetVerificationCodeRequest(socket, line, current, replacement);
    });
}

void DeviceNetworkRequests::StartTls()
{
    IDiscoveryService* const discovery = Discovery(nullptr, nullptr);
    if (!discovery || !channel_.Reachable())
        return;
    channel_.SendOnConnected([&](const LinkSocket& socket, const MessageForwardInfo& header) {
        // A link already on TLS gets no second start request.
        if (socket->GetState() == TcpSocket::Tls)
            return;
        MessageForwardInfo line = header;
        discovery->SendStartTLSRequest(socket, line);
    });
}

} // namespace Quenta
