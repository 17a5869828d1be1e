#include "device/device_keep_alive.h"

#include "device/device_channel.h"
#include "device/device_links.h"
#include "discovery/discovery_service.h"
#include "discovery/maker_word.h"
#include "driver/quentadriver.h"
#include "messages/param.h"
#include "messages/security_messages.h"
#include "transport/tcpsocket.h"

#include <openssl/rand.h>

namespace Quenta {

DeviceKeepAlive::DeviceKeepAlive(QuentaDriver* driver, IDeviceChannel& channel, const DeviceLinks& links)
    : driver_(driver),
      channel_(channel),
      links_(links)
{
    SetLogModuleName("DEVI");
}

std::string DeviceKeepAlive::BuildToken(const std::string& code, const std::string& maker)
{
    unsigned char nonce[32];
    if (RAND_bytes(nonce, sizeof(nonce)) != 1)
        return std::string();
    return DiscoveryService::BuildAuthenticationToken(code, maker,
                                                      std::string(reinterpret_cast<const char*>(nonce), sizeof(nonce)));
}

std::shared_ptr<DiscoveryService> DeviceKeepAlive::Discovery() const
{
    if (!driver_)
        return nullptr;
    const auto service = driver_->GetDiscovery();
    return service ? service->Service() : nullptr;
}

void DeviceKeepAlive::SendAuthenticate(const std::shared_ptr<TcpSocket>& socket, const std::string& code)
{
    Authenticate request;
    request.SetMessageForwardInfo(channel_.CurrentHeader());
    const std::string token = BuildToken(code, MakerWord());
    request.SetParameter(PARAM_CODE, token.c_str());
    driver_->BuildAndSendMessage(socket.get(), request, true);
}

bool DeviceKeepAlive::KeepAliveOn(const std::shared_ptr<TcpSocket>& socket, const std::string& disco,
                                  const std::string& code, bool primary)
{
    if (!socket || !socket->SocketIsConnected() || socket->Transferring())
        return false;
    const std::string name = channel_.DeviceName();
    if (socket->GetState() == TcpSocket::Tls && !socket->IsAuthenticated()) {
        LogAtLevel(LogLevel::Detail, std::string(primary ? "QN6663I Sending authenticate in primary to "
                                                         : "QN6663I Sending authenticate on secondary to ") +
                                         name);
        SendAuthenticate(socket, code);
        return true;
    }
    LogAtLevel(LogLevel::Detail, std::string(primary ? "QN6664I Sending keep-alive disco on primary to "
                                                     : "QN6664I Sending keep-alive disco on secondary to ") +
                                     name);
    socket->SendData(disco, true);
    return false;
}

void DeviceKeepAlive::Send(const std::string& code, const std::shared_ptr<TcpSocket>& connection)
{
    if (!driver_ || !links_.HasSet())
        return;
    const auto discovery = Discovery();
    if (!discovery)
        return;
    MessageForwardInfo line = channel_.FreshHeader();
    const std::string disco = discovery->BuildDiscoRequest(line);
    if (connection) {
        KeepAliveOn(connection, disco, code, connection == links_.Primary());
        return;
    }
    KeepAliveOn(links_.Primary(), disco, code, true);
    KeepAliveOn(links_.Secondary(), disco, code, false);
}

void DeviceKeepAlive::Send(AuthenticationPass& pass, const std::shared_ptr<TcpSocket>& via)
{
    pass.flag = false;
    pass.counter = 0;
    if (!driver_) {
        LogAtLevel(LogLevel::Warning, "QN6660W Driver is not avaliable");
        return;
    }
    const auto discovery = Discovery();
    if (!discovery) {
        LogAtLevel(LogLevel::Warning, "QN6661W Discovery Service is not available");
        return;
    }
    if (!links_.HasSet()) {
        LogAtLevel(LogLevel::Warning, "QN6662W No socket set");
        return;
    }
    MessageForwardInfo line = channel_.FreshHeader();
    const std::string name = channel_.DeviceName();
    if (!via) {
        const std::string disco = discovery->BuildDiscoRequest(line);
        bool sentAuthenticate = false;
        sentAuthenticate |= KeepAliveOn(links_.Primary(), disco, pass.accessCode, true);
        sentAuthenticate |= KeepAliveOn(links_.Secondary(), disco, pass.accessCode, false);
        if (sentAuthenticate)
            ++pass.counter;
        return;
    }
    const auto socket = channel_.RouterSocket();
    if (!socket || socket->Transferring())
        return;
    if (socket->GetState() != TcpSocket::Tls || socket->IsAuthenticated()) {
        LogAtLevel(LogLevel::Detail, "QN6666I Sending proxied keep-alive disco to " + name);
        discovery->SendDiscoRequestOn(socket, line);
    } else {
        LogAtLevel(LogLevel::Detail, "QN6665I Sending authenticate to " + name);
        SendAuthenticate(socket, pass.accessCode);
        ++pass.counter;
    }
}

} // namespace Quenta
