#pragma once

#include "messages/network_settings.h"
#include "services/service_base.h"

namespace Quenta {

class Socket;
class TcpSocket;

// The service of "getdevicestate", "getpresetinfo" and "setip": it answers them from the host's
// IDeviceState and sends them to peers. Every operation builds one line and sends it without
// waiting for an answer; a null connection means a UDP broadcast to port 4197. Any thread.
class IDeviceStateService : public IServiceBase {
public:
    virtual void RequestDeviceState(TcpSocket* connection) = 0;
    virtual void SendDeviceState(Socket* connection) = 0;
    virtual void RequestPresetInfo(TcpSocket* connection) = 0;
    virtual void SendPresetInfo(Socket* connection, bool isDirty) = 0;
    virtual void RequestPresetList(TcpSocket* connection) = 0;
    virtual void SendPresetList(Socket* connection) = 0;
    virtual void BroadcastSetIp(const NetworkSettings& settings) = 0;
    virtual void SendSetIp(TcpSocket* connection, const NetworkSettings& settings) = 0;
    // Back to the sender: on its TCP connection, or by UDP to the datagram's address and port.
    virtual void SendSetIpReply(Socket* connection, const NetworkSettings& settings) = 0;
};

} // namespace Quenta
