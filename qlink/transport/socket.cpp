#include "transport/socket.h"

namespace Quenta {

Socket::Socket(boost::asio::io_context& ioContext, unsigned short port)
    : _ioContext(ioContext),
      _port(port),
      _receiveBuffer(kReceiveBufferSize, '\0')
{}

std::string Socket::Interface() const
{
    std::lock_guard<std::mutex> lock(_nameLock);
    return _interfaceName;
}

void Socket::Interface(const std::string& name)
{
    std::lock_guard<std::mutex> lock(_nameLock);
    _interfaceName = name;
}

boost::asio::ip::address Socket::GetSubnet() const
{
    std::lock_guard<std::mutex> lock(_nameLock);
    return _subnet;
}

boost::asio::ip::address Socket::GetSubnetMask() const
{
    std::lock_guard<std::mutex> lock(_nameLock);
    return _subnetMask;
}

void Socket::SetSubnet(const boost::asio::ip::address& subnet, const boost::asio::ip::address& mask)
{
    std::lock_guard<std::mutex> lock(_nameLock);
    _subnet = subnet;
    _subnetMask = mask;
}

} // namespace Quenta
