/*
 * Holds the socket set of one device handle and answers questions about its primary and secondary
 * sockets. Calls that act on the whole set first take a shared pointer to it through Set() and
 * then work with the mutex released, so a set dropped meanwhile stays alive until they finish.
 * Prepare makes a dropped set and its missing sockets again, and Drop takes the set out, after
 * which the queries answer false or null.
 */
#include "device/device_links.h"

#include "driver/quentadriver.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"

namespace Quenta {

DeviceLinks::DeviceLinks(QuentaDriver* driver, bool redundant) : driver_(driver), set_(std::make_shared<TcpSocketSet>())
{
    if (driver_) {
        set_->SetSink(driver_);
        set_->SetRedundant(redundant);
    }
}

DeviceLinks::~DeviceLinks() = default;

bool DeviceLinks::HasSet() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return set_ != nullptr;
}

std::shared_ptr<TcpSocketSet> DeviceLinks::Set() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return set_;
}

bool DeviceLinks::IsConnected() const
{
    const auto set = Set();
    return set && set->IsConnected();
}

bool DeviceLinks::IsEncrypted() const
{
    const auto set = Set();
    return set && set->IsEncrypted();
}

DeviceLinks::Socket DeviceLinks::Primary() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return set_ ? set_->GetPrimary() : nullptr;
}

DeviceLinks::Socket DeviceLinks::Secondary() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return set_ ? set_->GetSecondary() : nullptr;
}

DeviceLinks::Socket DeviceLinks::Connected() const
{
    for (const auto& socket : {Primary(), Secondary()}) {
        if (socket && socket->SocketIsConnected())
            return socket;
    }
    return nullptr;
}

DeviceLinks::Socket DeviceLinks::Sendable() const
{
    // Both pointers are taken before the loop starts, each under its own short lock, so the
    // sockets are asked with lock_ released and stay alive while they are asked.
    for (const auto& socket : {Primary(), Secondary()}) {
        if (socket && socket->SocketIsConnected() && !socket->Transferring())
            return socket;
    }
    return nullptr;
}

DeviceLinks::Socket DeviceLinks::Encrypted() const
{
    for (const auto& socket : {Primary(), Secondary()}) {
        if (socket && socket->SocketIsConnected() && socket->GetState() == TcpSocket::Tls)
            return socket;
    }
    return nullptr;
}

bool DeviceLinks::Holds(const TcpSocket* socket) const
{
    std::lock_guard<std::mutex> lock(lock_);
    return set_ && set_->Holds(socket);
}

void DeviceLinks::Adopt(Socket socket)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (set_)
        set_->SetPrimary(std::move(socket));
}

// The lock is held from the first check to the last creation, so two callers cannot each make a
// set or a socket. The redundant flag counts only when a new set is made; a set already held keeps
// its setting. The secondary is tried only once there is a primary.
std::pair<DeviceLinks::Socket, DeviceLinks::Socket> DeviceLinks::Prepare(bool redundant)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!set_) {
        set_ = std::make_shared<TcpSocketSet>();
        set_->SetSink(driver_);
        set_->SetRedundant(redundant);
    }
    Socket primary = set_->GetPrimary();
    if (!primary)
        primary = set_->CreatePrimary(driver_->GetIoContext(), driver_->GetTlsContext());
    Socket secondary = set_->GetSecondary();
    if (primary && !secondary)
        secondary = set_->CreateSecondary(driver_->GetIoContext(), driver_->GetTlsContext());
    return {primary, secondary};
}

void DeviceLinks::SendData(const std::string& line)
{
    if (const auto set = Set())
        set->SendData(line, true);
}

void DeviceLinks::SendGoodbye()
{
    if (const auto set = Set())
        set->SendGoodbye();
}

void DeviceLinks::Close()
{
    if (const auto set = Set())
        set->Close();
}

void DeviceLinks::CloseOne(bool primary)
{
    if (const auto set = Set())
        primary ? set->ClosePrimary() : set->CloseSecondary();
}

void DeviceLinks::Drop()
{
    std::shared_ptr<TcpSocketSet> set;
    {
        // The member is emptied under the lock, so of two concurrent calls only one gets the set
        // and closes it.
        std::lock_guard<std::mutex> lock(lock_);
        set = std::move(set_);
        set_.reset();
    }
    if (set)
        set->Close();
}

} // namespace Quenta
