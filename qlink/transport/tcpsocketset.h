#pragma once
// The connections of one device handle: a primary TcpSocket and, for a device reached
// redundantly, a secondary one, with the operations that fan out to both.

#include "log/quenta_log.h"

#include <memory>
#include <mutex>
#include <string>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
} // namespace boost::asio

namespace Quenta {

class SocketSink;
class TcpSocket;

// Owned by the device handle through a shared pointer. Any thread may call it; the members are
// read and changed under a lock that is never held while a socket is called, so a socket's
// events may come back into the device handle and the set without deadlock.
class TcpSocketSet : public QuentaLoggable, public std::enable_shared_from_this<TcpSocketSet> {
public:
    TcpSocketSet();
    // Releases both sockets without closing them.
    virtual ~TcpSocketSet();
    TcpSocketSet(const TcpSocketSet&) = delete;
    TcpSocketSet& operator=(const TcpSocketSet&) = delete;

    // The primary is open (connected); or the set is redundant and the secondary is.
    virtual bool IsOpen() const;
    virtual bool IsConnected() const;
    virtual bool IsRedundant() const;
    // Changes the fan-out at once; sockets already made keep the redundant flag they got.
    virtual void SetRedundant(bool on);

    // Makes the client socket when there is none (port 4197, the set's redundant flag, the
    // set's sink) and returns it; an existing socket is returned as it is.
    std::shared_ptr<TcpSocket> CreatePrimary(boost::asio::io_context& ioContext, boost::asio::ssl::context& tlsContext);
    std::shared_ptr<TcpSocket> CreateSecondary(boost::asio::io_context& ioContext,
                                               boost::asio::ssl::context& tlsContext);
    // Adopts a socket as the primary; the one it replaces is released, not closed.
    void SetPrimary(std::shared_ptr<TcpSocket> socket);
    std::shared_ptr<TcpSocket> GetPrimary() const;
    std::shared_ptr<TcpSocket> GetSecondary() const;
    // Whether the socket is the primary or the secondary (a null one never is), without a copy of
    // either: asked for every received line.
    bool Holds(const TcpSocket* socket) const;
    // Stores the sink (not owned) and gives it to the sockets already made.
    void SetSink(SocketSink* sink);

    // Close a member and release it; a closed socket never connects again, so reconnecting
    // means closing and creating anew.
    void ClosePrimary();
    void CloseSecondary();
    void Close();

    // To each connected member: the primary, and the secondary when the set is redundant. A
    // member that is not connected is skipped (nothing is queued for later).
    void SendData(const std::string& line, bool request);
    void SendGoodbye();
    // False when a member that takes part is not in state Tls; true for a set without sockets.
    bool IsEncrypted() const;

private:
    std::shared_ptr<TcpSocket> Create(std::shared_ptr<TcpSocket> TcpSocketSet::*member,
                                      boost::asio::io_context& ioContext, boost::asio::ssl::context& tlsContext);
    void CloseMember(std::shared_ptr<TcpSocket> TcpSocketSet::*member);
    // The members that take part in a fan-out, taken under the lock.
    void Members(std::shared_ptr<TcpSocket>& primary, std::shared_ptr<TcpSocket>& secondary) const;

    mutable std::mutex _lock;
    SocketSink* _sink = nullptr;
    std::shared_ptr<TcpSocket> _primary;
    std::shared_ptr<TcpSocket> _secondary;
    bool _redundant = false;
};

} // namespace Quenta
