#pragma once
// The pair of connections of one device handle (its socket set) and what is asked of them.
// Owned by the handle (DeviceImpl). Threads: any thread may call. One mutex guards which set is
// held (the set guards its own members); the set is closed and its sockets asked with it
// released, since closing reports to the driver, whose handlers may come back here.

#include "qlink_export.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Quenta {

class QuentaDriver;
class TcpSocket;
class TcpSocketSet;

class QLINK_API DeviceLinks {
public:
    using Socket = std::shared_ptr<TcpSocket>;

    // The set reports to the driver; without one it reports nowhere and makes no sockets.
    DeviceLinks(QuentaDriver* driver, bool redundant);
    ~DeviceLinks();
    DeviceLinks(const DeviceLinks&) = delete;
    DeviceLinks& operator=(const DeviceLinks&) = delete;

    bool HasSet() const;
    std::shared_ptr<TcpSocketSet> Set() const;
    bool IsConnected() const;
    bool IsEncrypted() const;
    Socket Primary() const;
    Socket Secondary() const;
    // The primary where it is connected, else the secondary where it is.
    Socket Connected() const;
    // The first of the pair that is connected and not busy with a file transfer.
    Socket Sendable() const;
    // The first of the pair that is connected over TLS.
    Socket Encrypted() const;
    // Whether the socket is one of the pair (a null one never is).
    bool Holds(const TcpSocket* socket) const;

    void Adopt(Socket socket);
    // A set again where it was dropped, and each socket of the pair made where it is missing;
    // null for one that could not be made. Needs a driver.
    std::pair<Socket, Socket> Prepare(bool redundant);
    void SendData(const std::string& line);
    void SendGoodbye();
    void Close();
    void CloseOne(bool primary);
    // Takes the set away for good and closes it.
    void Drop();

private:
    QuentaDriver* const driver_;
    mutable std::mutex lock_; // guards set_
    std::shared_ptr<TcpSocketSet> set_;
};

} // namespace Quenta
