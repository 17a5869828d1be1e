#pragma once
// What the request collaborators of a device handle need of it: a way onto its link and a few
// facts about it. The handle (DeviceImpl) implements it for the collaborators it owns. Threads:
// any thread may call; the calls take the handle's own locks briefly and never call back.

#include "messages/message_forward_info.h"
#include "transport/deviceinfo.h"

#include <functional>
#include <memory>
#include <string>

namespace Quenta {

class TcpSocket;

class IDeviceChannel {
public:
    using Work = std::function<void(const std::shared_ptr<TcpSocket>& socket, const MessageForwardInfo& header)>;

    // Runs the work on the handle's connected link (its own, else its router's) with the line
    // header made fresh for it; nothing when there is none or the handle is finalized.
    virtual void SendOnConnected(const Work& work) = 0;
    // The same on a link that is encrypted.
    virtual void SendOnEncrypted(const Work& work) = 0;
    // The line header as it stands, not made fresh.
    virtual MessageForwardInfo CurrentHeader() const = 0;
    // The line header made fresh.
    virtual MessageForwardInfo FreshHeader() = 0;
    // The router's connected link, where the handle has a router and it is connected.
    virtual std::shared_ptr<TcpSocket> RouterSocket() = 0;
    // Connected, directly or through its router.
    virtual bool Reachable() = 0;
    virtual DeviceValues Values() const = 0;
    // The code a verification-code change sets once the device confirms it.
    virtual void SetPendingCode(const std::string& code) = 0;
    virtual bool Finalized() const = 0;
    virtual bool RunningScript() const = 0;
    virtual std::string DeviceName() const = 0;
    virtual std::string DeviceGuid() const = 0;

protected:
    virtual ~IDeviceChannel() = default;
};

} // namespace Quenta
