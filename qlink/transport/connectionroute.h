#pragma once
// Where one connection's lines come from and go: its local and remote endpoints, the forward
// header its outgoing lines carry, and the connection that replies return on. Owned by its
// TcpSocket; the connection's work records them, any thread reads them (one plain lock each).

#include "qlink_export.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <mutex>

namespace Quenta {

class MessageForwardInfo;
class TcpSocket;

class QLINK_API ConnectionEndpoints {
public:
    using Endpoint = boost::asio::ip::tcp::endpoint;
    // An unknown local endpoint (no port, no address) or remote one leaves the last known.
    void Record(const Endpoint& local, const Endpoint* remote);
    Endpoint Local() const;
    Endpoint Remote() const;

private:
    mutable std::mutex _lock;
    Endpoint _local;
    Endpoint _remote;
};

class QLINK_API ForwardRoute {
public:
    ForwardRoute();
    void Set(const MessageForwardInfo& header);
    MessageForwardInfo Get() const;
    // A "block" line's header is kept beside the connection as it is.
    void Share(std::shared_ptr<MessageForwardInfo> header);
    // Any other line's header becomes the connection's, overwritten in place when nobody else
    // holds it (it is only ever shared under the lock).
    void Take(MessageForwardInfo&& header);

    void ReturnRoute(std::shared_ptr<TcpSocket> socket);
    std::shared_ptr<TcpSocket> ReturnRoute() const;

private:
    mutable std::mutex _lock;
    std::shared_ptr<MessageForwardInfo> _header; // shared with a queued "block" line
    std::shared_ptr<TcpSocket> _returnRoute;
};

} // namespace Quenta
