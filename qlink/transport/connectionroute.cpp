#include "transport/connectionroute.h"

#include "messages/message_forward_info.h"

namespace Quenta {

void ConnectionEndpoints::Record(const Endpoint& local, const Endpoint* remote)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (local.port() != 0 || !local.address().is_unspecified())
        _local = local;
    if (remote)
        _remote = *remote;
}

ConnectionEndpoints::Endpoint ConnectionEndpoints::Local() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _local;
}

ConnectionEndpoints::Endpoint ConnectionEndpoints::Remote() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _remote;
}

ForwardRoute::ForwardRoute() : _header(std::make_shared<MessageForwardInfo>()) {}

void ForwardRoute::Set(const MessageForwardInfo& header)
{
    auto copy = std::make_shared<MessageForwardInfo>(header);
    std::lock_guard<std::mutex> lock(_lock);
    _header = std::move(copy);
}

MessageForwardInfo ForwardRoute::Get() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return *_header;
}

void ForwardRoute::Share(std::shared_ptr<MessageForwardInfo> header)
{
    std::lock_guard<std::mutex> lock(_lock);
    _header = std::move(header);
}

void ForwardRoute::Take(MessageForwardInfo&& header)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (_header.use_count() == 1)
        *_header = std::move(header);
    else
        _header = std::make_shared<MessageForwardInfo>(std::move(header));
}

void ForwardRoute::ReturnRoute(std::shared_ptr<TcpSocket> socket)
{
    std::lock_guard<std::mutex> lock(_lock);
    _returnRoute = std::move(socket);
}

std::shared_ptr<TcpSocket> ForwardRoute::ReturnRoute() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _returnRoute;
}

} // namespace Quenta
