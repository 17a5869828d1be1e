#pragma once
// The send half of the driver: messages and lines onto a device's TCP link, a redundant pair or
// UDP, raw command texts turned into requests, folder requests for a device, and the reply
// record fed with what goes out. Owned by value by QuentaDriver. Any thread: it keeps no state
// and takes no lock of its own; the services, lists, sockets and reply record take theirs, and
// sockets are called with none of them held.

#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Quenta {

class DriverServiceSet;
class ListenerLists;
class ListenerSockets;
class Message;
class MessageForwardInfo;
class ReplyRecord;
class Socket;
class TcpSocket;
class TcpSocketSet;

class QLINK_API MessageSender : public QuentaLoggable {
public:
    static constexpr uint16_t kDiscoveryPort = 4197;

    MessageSender(DriverServiceSet& services, ListenerLists& lists, ListenerSockets& sockets, ReplyRecord& replies);

    bool IsReliableTransport(Socket* socket) const;
    // TCP: the line on the socket, recorded for the redundant link; else a UDP broadcast.
    void BuildAndSendMessage(Socket* socket, Message& message, bool request);
    // Back to where a line came from: its TCP link, or UDP to its sender.
    void BuildAndSendToSender(Socket* socket, Message& message, bool request);
    // TCP only on a connection the discovery service accepts (any before there is one); UDP as
    // a broadcast to the socket's remote port.
    void SendToDevice(Socket* socket, const std::string& line, bool request);
    void SendUdpTo(const std::string& line, const boost::asio::ip::address& address, uint16_t port,
                   const std::string& interfaceName);
    static void SendIfConnected(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request);
    static void SendData(TcpSocket* connection, const std::string& line, bool request);
    // The primary when connected (and the secondary too when redundant), else the secondary.
    static void SendToSocketSet(const std::shared_ptr<TcpSocketSet>& set, const std::string& line, bool request);
    // The reply was sent: the copies that wait for it get it too.
    void RecordReply(const std::string& idHash, const std::string& line);

    // "@word {json}" into its word and JSON; false when it does not start with '@'.
    static bool ParseRawCommand(const std::string& text, std::string& command, std::string& json);
    // A raw command text sent as a request; an "exec" registers the callback for its reply.
    void DispatchRawCommand(Socket* socket, const std::string& text, const MessageForwardInfo& header,
                            std::function<void(const std::string& line)> callback);
    // A "cd", "ls" or "rls" request to one connection, or to a pair with the header.
    void SendNavigatorRequest(const char* word, TcpSocket* connection, const std::shared_ptr<TcpSocketSet>& set,
                              MessageForwardInfo* header, const char* path);

private:
    DriverServiceSet& services;
    ListenerLists& lists;
    ListenerSockets& sockets;
    ReplyRecord& replies;
};

} // namespace Quenta
