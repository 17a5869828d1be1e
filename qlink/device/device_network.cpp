// The device handle's network requests: locate, identify, reboot, set-IP, the verification code,
// TLS start and the disco request, and the two reply callbacks of locate and set-IP.

#include "device/device_connect.h"
#include "device/device_impl.h"

#include "discovery/idiscovery_service.h"
#include "driver/quentadriver.h"
#include "messages/device_state_messages.h"
#include "messages/message.h"
#include "messages/param.h"
#include "services/idevice_state_service.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"
#include "util/base64.h"

#include <boost/asio/ip/address.hpp>

namespace Quenta {

namespace {

// IPv6 first, then IPv4; false when the text is neither.
bool ParseAddress(const std::string& text, boost::asio::ip::address& out)
{
    // The error_code overloads report bad text without throwing. The second call overwrites the
    // error of the first, so IPv4 text fails once and then passes. Empty text fails both, and out
    // is left as it was.
    boost::system::error_code error;
    const auto v6 = boost::asio::ip::make_address_v6(text, error);
    if (!error) {
        out = v6;
        return true;
    }
    const auto v4 = boost::asio::ip::make_address_v4(text, error);
    if (!error) {
        out = v4;
        return true;
    }
    return false;
}

} // namespace

// The discovery service as the program sees it: the requests below are its operations.
IDiscoveryService* DeviceImpl::DiscoveryInterface() const
{
    return driver ? driver->GetDiscoveryService() : nullptr;
}

void DeviceImpl::Locate(const LocateInfo& request)
{
    if (!driver) {
        LogAtLevel(LogLevel::Warning, "QN6623W Driver is not avaliable");
        return;
    }
    IDiscoveryService* const discovery = DiscoveryInterface();
    if (!discovery) {
        LogAtLevel(LogLevel::Warning, "QN6624W Discovery Service is not avaliable");
        return;
    }
    // The service calls work on this copy, so the caller's request stays as it was given.
    LocateInfo copy = request;
    if (IsDirectlyConnected() || IsRouterConnected()) {
        // The lambda captures by reference, so it may run only while this call is still on the
        // stack. The return after it means that a connected device is never also sought by address
        // or broadcast.
        RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
            MessageForwardInfo line = GetMessageForwardInfo();
            discovery->SendLocate(socket, line, copy);
        });
        return;
    }
    // Not connected: straight to the last address the device gave, else to everyone.
    const DeviceValues values = GetDeviceValues();
    boost::asio::ip::address address;
    if (ParseAddress(values.ip, address))
        discovery->SendLocateTo(address, values.port, copy);
    else
        discovery->BroadcastLocate(copy);
}

// Fills a request from the device's own values and passes it to the overload above, which chooses
// the route. The checks are made here first so that a missing driver or service is logged under
// this method's own codes.
void DeviceImpl::Locate(const std::string& timeout)
{
    if (!driver) {
        LogAtLevel(LogLevel::Warning, "QN6621W Driver is not avaliable");
        return;
    }
    if (!DiscoveryInterface()) {
        LogAtLevel(LogLevel::Warning, "QN6622W Discovery Service is not avaliable");
        return;
    }
    const DeviceValues values = GetDeviceValues();
    LocateInfo request;
    request.guid = values.guid;
    request.mac = values.mac;
    request.name = values.name;
    request.timeout = timeout;
    Locate(request);
}

// The number goes on as decimal text, so 5000 becomes "5000"; no unit is applied or checked here.
void DeviceImpl::Locate(int64_t timeout)
{
    Locate(std::to_string(timeout));
}

void DeviceImpl::Identify(const DeviceIdentity& identity)
{
    if (!driver) {
        LogAtLevel(LogLevel::Warning, "QN6625W Driver is not avaliable");
        return;
    }
    IDiscoveryService* const discovery = DiscoveryInterface();
    if (!discovery) {
        LogAtLevel(LogLevel::Warning, "QN6626W Discovery Service is not avaliable");
        return;
    }
    DeviceIdentity copy = identity;
    // An identity that was itself received as a reply can be passed in; clearing the flag makes it
    // go out as a request.
    copy.isReply = false;
    if (IsDirectlyConnected() || IsRouterConnected()) {
        RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
            MessageForwardInfo line = GetMessageForwardInfo();
            discovery->SendIdentify(socket, line, copy);
        });
        return;
    }
    const DeviceValues values = GetDeviceValues();
    boost::asio::ip::address address;
    if (ParseAddress(values.ip, address))
        discovery->SendIdentifyTo(address, values.port, copy);
    else
        discovery->BroadcastIdentify(copy);
}

void DeviceImpl::RequestDiscoReply()
{
    IDiscoveryService* const discovery = DiscoveryInterface();
    if (!discovery)
        return;
    // The refresh must come first: the header read on the next line is what the request text is
    // built from.
    RefreshForwardInfo();
    MessageForwardInfo line = GetMessageForwardInfo();
    const std::string request = discovery->BuildDiscoRequest(line);
    std::shared_ptr<TcpSocketSet> set;
    {
        // The lock covers only the copy of the pointer; the send runs without it, and the copy
        // keeps the set alive until the send returns.
        std::lock_guard<std::mutex> lock(socketLock);
        set = socketSet;
    }
    if (set)
        set->SendData(request, true);
}

// The device is named by its MAC: the request carries no line header.
void DeviceImpl::Reboot(const std::string& mac)
{
    IDiscoveryService* const discovery = DiscoveryInterface();
    if (!discovery)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) { discovery->SendReboot(socket, mac); });
}

void DeviceImpl::SetIp(NetworkSettings settings)
{
    IDiscoveryService* const discovery = DiscoveryInterface();
    if (!discovery)
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) { discovery->SendSetIpOn(socket, settings); });
}

void DeviceImpl::SetVerificationCode(VerificationCodeChange& change)
{
    IDiscoveryService* const discovery = DiscoveryInterface();
    if (!discovery || !(IsDirectlyConnected() || IsRouterConnected()))
        return;
    // Tells the caller that the service and connection checks passed. It is set before an
    // encrypted socket is looked for, so it does not say that the request went out; after an early
    // return it keeps its old value.
    change.sent = true;
    std::string current, replacement;
    // An empty code is sent as empty text and is not encoded. For a code of 1234, standard Base64
    // gives MTIzNA==.
    if (!change.current.empty())
        Base64::Encode(change.current, current);
    if (!change.replacement.empty())
        Base64::Encode(change.replacement, replacement);
    const std::string pending = change.replacement;
    RunWithEncryptedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        {
            // The new code is kept in plain form, not Base64, and before the request is sent, so a
            // quick reply handled on another thread already finds it. Because this sits in the
            // callback, nothing becomes pending unless a socket was supplied.
            std::lock_guard<std::mutex> lock(dataLock);
            pendingAccessCode = pending;
        }
        MessageForwardInfo line = GetMessageForwardInfo();
        discovery->SendSetVerificationCodeRequest(socket, line, current, replacement);
    });
}

void DeviceImpl::StartTls()
{
    IDiscoveryService* const discovery = DiscoveryInterface();
    if (!discovery || !(IsDirectlyConnected() || IsRouterConnected()))
        return;
    RunWithConnectedSocket([&](const std::shared_ptr<TcpSocket>& socket) {
        // This leaves only the lambda: on a link that already runs TLS, a repeated call sends
        // nothing.
        if (socket->GetState() == TcpSocket::Tls)
            return;
        MessageForwardInfo line = GetMessageForwardInfo();
        discovery->SendStartTLSRequest(socket, line);
    });
}

} // namespace Quenta
