#include "devicesbyguid.h"

#include <atomic>

namespace {
std::atomic<bool> devicesByGuid{true};
}

bool DevicesByGuid()
{
    return devicesByGuid.load();
}

void SetDevicesByGuid(bool byGuid)
{
    devicesByGuid.store(byGuid);
}
