#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>

namespace Quenta {

// The identify exchange's record: who is to be identified, or who answered.
// A plain value, copied between the caller and the discovery service.
struct DeviceIdentity {
    bool isReply = false;
    std::string guid;
    std::string mac;
    std::string name;
    boost::asio::ip::address address;
    uint16_t port = 0;
};

// The locate exchange's record: as the identity, with the locate time-out text.
// A plain value, copied between the caller and the discovery service.
struct LocateInfo {
    bool isReply = false;
    std::string guid;
    std::string mac;
    std::string name;
    std::string timeout;
    boost::asio::ip::address address;
    uint16_t port = 0;
};

} // namespace Quenta
