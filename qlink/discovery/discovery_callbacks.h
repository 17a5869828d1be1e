#pragma once
// The program's callbacks of the discovery service: one slot each, read by the word handlers.

#include "discovery/idevice_list.h"
#include "discovery/idiscovery_service.h"
#include "qlink_export.h"

#include <mutex>
#include <utility>

namespace Quenta {

// Owned by the discovery service. Any thread: one plain mutex, held only to store or copy a
// slot; whoever calls a callback calls its copy, with no lock held.
class QLINK_API DiscoveryCallbacks {
public:
    struct Slots {
        IDeviceList::LocateCallback locate;
        IDeviceList::IdentifyCallback identify;
        IDeviceList::RebootCallback reboot;
        IDeviceList::RebootRequestCallback rebootRequest;
        IDeviceList::VerificationCodeReplyCallback verificationCodeReply;
        IDeviceList::AuthenticateReplyCallback authenticateReply;
        IDeviceList::StartTLSCallback startTls;
        IDeviceList::SetIpCallback setIp;
        IDiscoveryService::VerificationCodeCallback verificationCode;
        IDiscoveryService::ConnectionFilter connectionFilter;
    };

    template <class Callback>
    void Put(Callback Slots::*slot, Callback callback)
    {
        std::lock_guard<std::mutex> lock(_lock);
        _slots.*slot = std::move(callback);
    }
    template <class Callback>
    Callback Get(Callback Slots::*slot) const
    {
        std::lock_guard<std::mutex> lock(_lock);
        return _slots.*slot;
    }

private:
    mutable std::mutex _lock;
    Slots _slots;
};

} // namespace Quenta
