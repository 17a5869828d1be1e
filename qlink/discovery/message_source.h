#pragma once
// Checks on what peers send that several parts of the discovery service share.

#include <boost/asio/ip/address.hpp>

#include <string>

namespace Quenta {

class IDiscoveryDriver;
class MessageSignalData;

// False for a datagram this host sent itself, or from outside all of the host's networks; true
// for anything that came over a connection. Any thread.
bool IsAcceptedSource(IDiscoveryDriver* driver, MessageSignalData& data);

// The text as an IPv6 address (when `v6`), else as IPv4 (when `v4`); false when neither reads.
bool ParseAddressText(const std::string& text, bool v4, bool v6, boost::asio::ip::address& out);

} // namespace Quenta
