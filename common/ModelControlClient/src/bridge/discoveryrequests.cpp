#include "bridge/discoveryrequests.h"

#include "bridge/driverlibrary.h"
#include "clientlog/clientlog.h"

#include "qlink/transport/networkinfo.h"

namespace Veyra {

DiscoveryRequests::DiscoveryRequests(Post post, Discovery discovery, Running running, Push push, SetIpReply setIpReply)
    : post(std::move(post)),
      discovery(std::move(discovery)),
      running(std::move(running)),
      push(std::move(push)),
      setIpReply(std::move(setIpReply))
{}

bool DiscoveryRequests::SendDisco(int port)
{
    return post([this, port](Quenta::IQuentaDriver&) {
        if (IDiscoveryControl* control = discovery())
            control->SendDiscoRequest(static_cast<std::uint16_t>(port));
    });
}

bool DiscoveryRequests::Locate(const std::string& guid, const std::string& timeout)
{
    return post([this, guid, timeout](Quenta::IQuentaDriver&) {
        IDiscoveryControl* control = discovery();
        if (!control)
            return;
        Quenta::LocateInfo info;
        info.isReply = false;
        info.guid = guid;
        info.timeout = timeout;
        control->SendLocate(info);
    });
}

void DiscoveryRequests::HookLocateReplies(IDiscoveryControl& control)
{
    control.SetLocateInfoCallback([this](Quenta::LocateInfo& report) {
        if (!running())
            return true;
        xLocateInfo info;
        info.isReply = report.isReply;
        info.guid = report.guid;
        info.mac = report.mac;
        info.name = report.name;
        info.timeout = report.timeout;
        info.ip = report.address.is_unspecified() ? std::string() : report.address.to_string();
        info.port = report.port;
        push(std::make_shared<LocateResponseMessage>(info, true));
        return true;
    });
}

bool DiscoveryRequests::SetIp(const std::string& mac, bool dhcp, const std::string& ip, const std::string& subnetMask,
                              const std::string& gateway, const std::string& guid)
{
    Quenta::NetworkSettings settings;
    settings.ip = ip;
    settings.subnetmask = subnetMask;
    settings.gateway = gateway;
    // Devices compare the address as they report it: lower case, ":" between the pairs.
    const Quenta::MacAddress asked{mac};
    settings.mac = asked ? asked.getMacAddress() : mac;
    settings.dhcp = dhcp;
    settings.success = false;
    return post([this, guid, settings](Quenta::IQuentaDriver&) mutable {
        IDiscoveryControl* control = discovery();
        if (!control)
            return;
        // The reply is bound to what was asked: a reply for another MAC is not this request's. The
        // address is compared by value, as a device may write it in its own case or separators.
        control->SetSetIpReplyCallback([this, guid, mac = settings.mac](Quenta::NetworkSettings& reply) {
            const Quenta::MacAddress answered{reply.mac};
            if (!running() || (reply.mac != mac && !(answered && answered == Quenta::MacAddress{mac}))) {
                VCLIENT_INFO("SetIP reply for mac=" + reply.mac + " dropped: the request was for " + mac);
                return;
            }
            setIpReply(guid, reply);
        });
        control->SendSetIp(settings);
    });
}

} // namespace Veyra
