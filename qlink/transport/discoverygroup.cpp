#include "transport/discoverygroup.h"

namespace Quenta {

const boost::asio::ip::address_v6& IPv6DiscoveryGroup()
{
    static const boost::asio::ip::address_v6 group = boost::asio::ip::make_address_v6("ff12::1");
    return group;
}

namespace {
// Made at load, so that the first socket does not pay for it.
[[maybe_unused]] const boost::asio::ip::address_v6& loadedGroup = IPv6DiscoveryGroup();
} // namespace

} // namespace Quenta
