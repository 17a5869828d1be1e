#include "discovery/message_source.h"

#include "discovery/discovery_driver.h"
#include "messages/message_map.h"
#include "transport/networkinfo.h"
#include "transport/socket.h"

namespace Quenta {

bool IsAcceptedSource(IDiscoveryDriver* driver, MessageSignalData& data)
{
    if (data.IsReliableTransport())
        return true;
    auto* source = static_cast<Socket*>(data.Source());
    if (!source)
        return false;
    const auto sender = source->GetRemoteIP();
    NetworkInfo network;
    if (driver && !driver->FindNetworkForAddress(sender, network))
        return false;
    return !(sender == network.GetIPAddress() && source->GetRemotePort() == network.PortNo());
}

bool ParseAddressText(const std::string& text, bool v4, bool v6, boost::asio::ip::address& out)
{
    boost::system::error_code error;
    if (v6) {
        const auto address = boost::asio::ip::make_address_v6(text, error);
        if (!error) {
            out = address;
            return true;
        }
    }
    if (v4) {
        error.clear();
        const auto address = boost::asio::ip::make_address_v4(text, error);
        if (!error) {
            out = address;
            return true;
        }
    }
    return false;
}

} // namespace Quenta
