#pragma once
// How the device handle's collaborators read an address a device gave as text.

#include <boost/asio/ip/address.hpp>

#include <string>

namespace Quenta {

// IPv6 first, then IPv4; false when the text is neither.
inline bool ParseDeviceAddress(const std::string& text, boost::asio::ip::address& out)
{
    boost::system::error_code error;
    const auto v6 = boost::asio::ip::make_address_v6(text, error);
    if (!error) {
        out = v6;
        return true;
    }
    const auto v4 = boost::asio::ip::make_address_v4(text, error);
    if (!error) {
        out = v4;
        return true;
    }
    return false;
}

} // namespace Quenta
