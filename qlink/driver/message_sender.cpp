#include "driver/message_sender.h"

#include "driver/driver_service_set.h"
#include "driver/listener_lists.h"
#include "driver/listener_sockets.h"
#include "driver/packet_router.h"
#include "driver/reply_record.h"
#include "messages/message_factory.h"
#include "services/icommand_interface_service.h"
#include "services/service_base.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"
#include "util/secret_mask.h"

#include <boost/algorithm/string/trim.hpp>

#include <set>

namespace Quenta {

MessageSender::MessageSender(DriverServiceSet& serviceSet, ListenerLists& listenerLists,
                             ListenerSockets& listenerSockets, ReplyRecord& record)
    : services(serviceSet),
      lists(listenerLists),
      sockets(listenerSockets),
      replies(record)
{
    SetLogModuleName("QDRV");
}

bool MessageSender::IsReliableTransport(Socket* socket) const
{
    LogAtLevel(LogLevel::Trace, "QN7811I QuentaDriver::IsReliableTransport begin");
    const bool reliable = socket && socket->IsReliableTransport();
    LogAtLevel(LogLevel::Trace, "QN7812I QuentaDriver::IsReliableTransport end");
    return reliable;
}

void MessageSender::BuildAndSendMessage(Socket* socket, Message& message, bool request)
{
    LogAtLevel(LogLevel::Trace, "QN7865I QuentaDriver::BuildAndSendMessage begin");
    std::string line = message.Build(request);
    if (IsReliableTransport(socket)) {
        const std::string& idHash = message.GetMessageForwardInfo().GetIdHashText();
        if (idHash.empty()) {
            // Nothing to record (no redundant copy asks for it): the line itself is handed over.
            static_cast<TcpSocket*>(socket)->SendData(std::move(line), request);
        } else {
            static_cast<TcpSocket*>(socket)->SendData(line, request);
            RecordReply(idHash, line);
        }
    } else {
        sockets.SendToAll(line, kDiscoveryPort);
    }
    LogAtLevel(LogLevel::Trace, "QN7866I QuentaDriver::BuildAndSendMessage end");
}

void MessageSender::BuildAndSendToSender(Socket* socket, Message& message, bool request)
{
    if (!socket)
        return;
    std::string line = message.Build(request);
    if (socket->IsReliableTransport()) {
        static_cast<TcpSocket*>(socket)->SendData(std::move(line), request);
        return;
    }
    if (!services.Discovery())
        LogAtLevel(LogLevel::Warning, "QN7869W Discovery service not initialized");
    SendUdpTo(line, socket->GetRemoteIP(), socket->GetRemotePort(), socket->Interface());
}

void MessageSender::SendToDevice(Socket* socket, const std::string& line, bool request)
{
    if (!socket)
        return;
    if (!socket->IsReliableTransport()) {
        sockets.SendToAll(line, socket->GetRemotePort());
        return;
    }
    const auto service = services.Discovery();
    if (!service) {
        // Refusals are answered before there is a discovery service too.
        LogAtLevel(LogLevel::Warning, "QN7867W Discovery service not initialized");
        static_cast<TcpSocket*>(socket)->SendData(line, request);
        return;
    }
    if (service->IsValidConnection(socket))
        static_cast<TcpSocket*>(socket)->SendData(line, request);
    else
        LogAtLevel(LogLevel::Warning,
                   "QN7867W device can not send message: " + LoggedLine(line) + " connection not valid.");
}

void MessageSender::SendIfConnected(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request)
{
    if (connection && connection->SocketIsConnected())
        connection->SendData(line, request);
}

void MessageSender::SendData(TcpSocket* connection, const std::string& line, bool request)
{
    if (connection)
        connection->SendData(line, request);
}

void MessageSender::SendToSocketSet(const std::shared_ptr<TcpSocketSet>& set, const std::string& line, bool request)
{
    if (!set)
        return;
    const auto primary = set->GetPrimary();
    const auto secondary = set->GetSecondary();
    if (primary && primary->SocketIsConnected()) {
        primary->SendData(line, request);
        if (set->IsRedundant() && secondary && secondary->SocketIsConnected())
            secondary->SendData(line, request);
    } else if (secondary && secondary->SocketIsConnected()) {
        secondary->SendData(line, request);
    }
}

bool MessageSender::ParseRawCommand(const std::string& text, std::string& command, std::string& json)
{
    command = text;
    json.clear();
    const std::size_t pos = text.find_first_of("{[");
    if (pos != std::string::npos) {
        json = text.substr(pos);
        command = text.substr(0, pos);
    }
    const std::size_t end = json.find_first_of("\r\n");
    if (end != std::string::npos)
        json.erase(end);
    boost::algorithm::trim(command);
    boost::algorithm::trim(json);
    if (command.empty() || command.front() != '@')
        return false;
    command.erase(0, 1);
    return true;
}

void MessageSender::DispatchRawCommand(Socket* socket, const std::string& text, const MessageForwardInfo& header,
                                       std::function<void(const std::string& line)> callback)
{
    std::string command, json;
    ParseRawCommand(text, command, json);
    if (!MessageFactory::Instance().Knows(command))
        return;
    std::unique_ptr<Message> message = PacketRouter::CreateMessage(command);
    if (!message) {
        LogAtLevel(LogLevel::Error, "QN7878E Message factory failed");
        return;
    }
    message->SetIsReply(false);
    std::string error;
    if (!message->FromNetworkFormat(true, text, error)) {
        LogAtLevel(LogLevel::Error, "QN7879E Unidentified raw command");
        return;
    }
    if (command == "exec") {
        // Registered before the request is queued, so the reply cannot come first.
        if (ICommandInterfaceService* exec = services.CommandInterface())
            exec->AddRawExecReplyHandler(dynamic_cast<TcpSocket*>(socket), std::move(callback));
    }
    message->SetMessageForwardInfo(header);
    BuildAndSendMessage(socket, *message, true);
}

void MessageSender::SendNavigatorRequest(const char* word, TcpSocket* connection,
                                         const std::shared_ptr<TcpSocketSet>& set, MessageForwardInfo* header,
                                         const char* path)
{
    if (!path || (!connection && !set))
        return;
    std::unique_ptr<Message> message = PacketRouter::CreateMessage(word);
    if (!message)
        return;
    message->SetParameter(PARAM_PATH, path);
    if (connection) {
        SendIfConnected(connection->shared_from_this(), message->Build(true), true);
        return;
    }
    SendToSocketSet(set, message->Build(*header, true), true);
}

void MessageSender::RecordReply(const std::string& idHash, const std::string& line)
{
    for (const auto& [key, connection] : replies.Record(idHash, line)) {
        SendIfConnected(connection, line, false);
        LogAtLevel(LogLevel::Detail,
                   "QN7865I Recorded reply for (" + idHash + ") sent to (" + ConnectionTag(key) + ")");
    }
}

void MessageSender::SendUdpTo(const std::string& line, const boost::asio::ip::address& address, uint16_t port,
                              const std::string& interfaceName)
{
    const std::string name = lists.FindNetworkNameForAddress(address);
    if (name.empty())
        return;
    std::set<ListenerLists::Pair> endpoints;
    lists.GetNetworkEndpoints(name, endpoints);
    if (!endpoints.empty())
        sockets.SendVia(line, address, port, interfaceName);
}

} // namespace Quenta
