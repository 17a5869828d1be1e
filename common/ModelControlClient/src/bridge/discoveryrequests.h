#pragma once

#include "bridge/queuemessages.h"

#include "qlink/messages/network_settings.h"

#include <functional>
#include <memory>
#include <string>

namespace Quenta {
class IQuentaDriver;
}

namespace Veyra {

class IDiscoveryControl;

// The requests the bridge broadcasts through the driver's discovery service: a discovery request,
// locate, set-IP (whose reply is bound to the MAC asked for), and the locate reports routed into
// the response queue. Owned by the bridge; it keeps no state of its own beyond the functions its
// owner gives it.
// Threads: any thread; the requests are posted and run on the driver thread, where the discovery
// service is asked for and its replies arrive.
class DiscoveryRequests {
public:
    // Runs the work on the driver thread while the driver runs; false (nothing posted) otherwise.
    using Post = std::function<bool(std::function<void(Quenta::IQuentaDriver&)>)>;
    // The running driver's discovery service (driver thread); null when none.
    using Discovery = std::function<IDiscoveryControl*()>;
    using Running = std::function<bool()>;
    using Push = std::function<void(const std::shared_ptr<QueueMessage>&)>;
    // A set-IP reply for the device asked about (driver thread).
    using SetIpReply = std::function<void(const std::string& guid, const Quenta::NetworkSettings&)>;

    DiscoveryRequests(Post post, Discovery discovery, Running running, Push push, SetIpReply setIpReply);

    bool SendDisco(int port);
    bool Locate(const std::string& guid, const std::string& timeout);
    // A set-IP request to the device of that MAC; only a reply for that MAC reaches SetIpReply.
    bool SetIp(const std::string& mac, bool dhcp, const std::string& ip, const std::string& subnetMask,
               const std::string& gateway, const std::string& guid);
    // Routes the service's locate reports into the response queue while the driver runs.
    void HookLocateReplies(IDiscoveryControl& control);

private:
    const Post post;
    const Discovery discovery;
    const Running running;
    const Push push;
    const SetIpReply setIpReply;
};

} // namespace Veyra
