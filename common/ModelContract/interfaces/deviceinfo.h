#pragma once

#include <string>

namespace Veyra {

// A device of either kind as the model client describes it; each field is named by the key under
// which the device handlers publish it. A plain value, copied member-wise.
struct CDeviceInfo {
    CDeviceInfo() = default;
    explicit CDeviceInfo(std::string guid) : guid(std::move(guid)) {}

    std::string guid;
    std::string className;
    std::string name;
    std::string label;
    std::string location;
    std::string container;
    std::string matchedGuid; // the paired device on the other side; empty when unpaired
    bool matched = false;    // matchedGuid is not empty
    std::string manufacturer;
    std::string family;
    std::string model;
    std::string fingerprint;
    std::string locating; // "true" or "false"
};

// A network device as the device-protocol bridge knows it.
struct CNetDeviceInfo : CDeviceInfo {
    using CDeviceInfo::CDeviceInfo;

    int netState = 0;
    std::string deviceState;
    std::string version;
    std::string ip;
    std::string subnet;
    std::string gateway;
    std::string mac;
    bool dhcp = false;
    std::string serialNumber;
    std::string descriptorVersion;
    bool connected = false;
};

// A simulated device's descriptive info and pairing state: the device record followed by the two
// flags the bridge sets.
struct CSimDeviceInfo : CDeviceInfo {
    using CDeviceInfo::CDeviceInfo;

    bool online = false;    // the matched network device went online for it
    bool connected = false; // going online succeeded; cleared when the network device is lost
};

} // namespace Veyra
