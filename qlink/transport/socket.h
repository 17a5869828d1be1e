#pragma once
// Base of the library's sockets (TCP connections and UDP sockets): the I/O context, the sink
// events go to, the receive buffer and line framing, and the flags every socket carries.
// The flags are atomic; the interface name is guarded; the buffers belong to the socket's strand.

#include "log/quenta_log.h"
#include "transport/lineframer.h"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <mutex>
#include <string>

namespace boost::asio {
class io_context;
}

namespace Quenta {

class SocketSink;

// Abstract socket; derived sockets are owned by shared pointers and destroyed as themselves.
class Socket : public QuentaLoggable {
public:
    static constexpr std::size_t kReceiveBufferSize = 65535;

    Socket(boost::asio::io_context& ioContext, unsigned short port);
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    virtual void Close() = 0;
    virtual bool SocketIsOpen() const = 0;
    virtual bool IsReliableTransport() const = 0;
    virtual boost::asio::ip::address GetLocalIP() const = 0;
    virtual unsigned short GetLocalPort() const = 0;
    virtual boost::asio::ip::address GetRemoteIP() const = 0;
    virtual unsigned short GetRemotePort() const = 0;
    virtual void DoReceive() = 0;

    // The sink every later event goes to; not owned, must outlive the socket's events.
    void Subscribe(SocketSink* sink) { _sink.store(sink); }

    std::string Interface() const;
    void Interface(const std::string& name);

    void CloseAfterSend(bool on) { _closeAfterSend.store(on); }
    bool CloseAfterSend() const { return _closeAfterSend.load(); }
    void Transferring(bool on) { _transferring.store(on); }
    bool Transferring() const { return _transferring.load(); }
    void Subscribed(bool on) { _subscribed.store(on); }
    bool Subscribed() const { return _subscribed.load(); }

    boost::asio::ip::address GetSubnet() const;
    boost::asio::ip::address GetSubnetMask() const;

    boost::asio::io_context& GetIoContext() { return _ioContext; }
    unsigned short Port() const { return _port; }

protected:
    ~Socket() = default;

    SocketSink* Sink() const { return _sink.load(); }
    void SetSubnet(const boost::asio::ip::address& subnet, const boost::asio::ip::address& mask);

    boost::asio::io_context& _ioContext;
    const unsigned short _port;
    mutable std::mutex _nameLock; // guards the interface name, subnet and mask
    std::string _interfaceName;
    std::atomic<SocketSink*> _sink{nullptr};
    std::string _receiveBuffer;
    LineFramer _pending;
    boost::asio::ip::address _subnet;
    boost::asio::ip::address _subnetMask;
    std::atomic<bool> _finalized{false};
    std::atomic<bool> _closeAfterSend{false};
    std::atomic<bool> _transferring{false};
    std::atomic<bool> _subscribed{false};
};

} // namespace Quenta
