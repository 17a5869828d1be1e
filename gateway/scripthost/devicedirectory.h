#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Quenta {
class IDevice;
class IDeviceList;
} // namespace Quenta

// The devices the protocol driver knows, as the script hosts look them up: the driver's device
// list, a snapshot of every known device, one device by GUID. No state.
// Threads: any thread (the list takes its own lock; a snapshot is read outside it).
class DeviceDirectory {
public:
    // The class a script meant for the gateway itself acts on.
    static constexpr const char* HubClass = "tavrin.nimbrel.hub";

    struct Seen {
        std::string guid;
        std::string className;
        std::string version;
        bool online = false;
        std::shared_ptr<Quenta::IDevice> device;
    };

    // The driver's device list; null before the driver exists.
    static Quenta::IDeviceList* List();
    static std::vector<Seen> Known();
    // The device of the GUID; null when none.
    static std::shared_ptr<Quenta::IDevice> Find(const std::string& guid);
};
