#pragma once

#include <boost/asio/ip/address_v6.hpp>

namespace Quenta {

// The IPv6 multicast group of discovery, ff12::1; made once when the library loads.
const boost::asio::ip::address_v6& IPv6DiscoveryGroup();

} // namespace Quenta
