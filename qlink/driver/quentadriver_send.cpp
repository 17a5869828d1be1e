// The send half of the driver and the socket events: messages become lines on TCP or UDP,
// raw command texts become requests, and connection events reach the services.

#include "driver/folder_messages.h"
#include "driver/quentadriver.h"

#include "messages/message_factory.h"
#include "services/icommand_interface_service.h"
#include "transport/tcpsocket.h"
#include "transport/tcpsocketset.h"
#include "transport/udpsocket.h"
#include "util/secret_mask.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/asio/post.hpp>

#include <iomanip>
#include <sstream>

namespace Quenta {

namespace {

int64_t SecondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

template <class Endpoint>
std::string EndpointText(const Endpoint& endpoint)
{
    const auto address = endpoint.address();
    if (address.is_v6())
        return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
    return address.to_string() + ":" + std::to_string(endpoint.port());
}

} // namespace

bool QuentaDriver::IsReliableTransport(Socket* socket)
{
    Log(LogLevel::Trace, "QN7811I QuentaDriver::IsReliableTransport begin");
    const bool reliable = socket && socket->IsReliableTransport();
    Log(LogLevel::Trace, "QN7812I QuentaDriver::IsReliableTransport end");
    return reliable;
}

void QuentaDriver::BuildAndSendMessage(Socket* socket, Message& message, bool request)
{
    Log(LogLevel::Trace, "QN7865I QuentaDriver::BuildAndSendMessage begin");
    const std::string line = message.Build(request);
    if (IsReliableTransport(socket)) {
        static_cast<TcpSocket*>(socket)->SendData(line, request);
        RecordReply(socket, message.GetMessageForwardInfo().GetIdHash(), line);
    } else {
        SendUdpToAll(line, kDiscoveryPort);
    }
    Log(LogLevel::Trace, "QN7866I QuentaDriver::BuildAndSendMessage end");
}

void QuentaDriver::BuildAndSendMessageDelayed(Socket* socket, Message& message, bool request)
{
    Log(LogLevel::Trace, "QN78C9I QuentaDriver::BuildAndSendMessageDelayed begin");
    std::string line = message.Build(request);
    if (IsReliableTransport(socket)) {
        // The task keeps the connection alive until it runs.
        std::shared_ptr<TcpSocket> connection = static_cast<TcpSocket*>(socket)->shared_from_this();
        boost::asio::post(ioContext, [weak = weak_from_this(), connection, request, line = std::move(line)] {
            const auto self = weak.lock();
            if (!self)
                return;
            if (self->finalized.load()) {
                self->Log(LogLevel::Warning, "QN78D0W Driver is finalized");
                return;
            }
            self->Log(LogLevel::Trace, "QN7813I QuentaDriver::BuildAndSendMessageDelayed TCP lambda begin");
            const auto service = self->GetDiscovery();
            if (!service) {
                self->Log(LogLevel::Warning, "QN7882W Discovery service not initialized");
                return;
            }
            if (service->IsValidConnection(connection.get()))
                connection->SendData(line, request);
            else
                self->Log(LogLevel::Warning,
                          "QN7868W device can not send message: " + LoggedLine(line) + " connection not valid.");
        });
        return;
    }
    boost::asio::post(ioContext, [weak = weak_from_this(), line = std::move(line)] {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->finalized.load()) {
            self->Log(LogLevel::Warning, "QN78D1W Driver is finalized");
            return;
        }
        self->SendUdpToAll(line, kDiscoveryPort);
    });
}

void QuentaDriver::BuildAndSendToSender(Socket* socket, Message& message, bool request)
{
    if (!socket)
        return;
    const std::string line = message.Build(request);
    if (socket->IsReliableTransport()) {
        static_cast<TcpSocket*>(socket)->SendData(line, request);
        return;
    }
    if (!GetDiscovery())
        Log(LogLevel::Warning, "QN7869W Discovery service not initialized");
    SendUdpTo(line, socket->GetRemoteIP(), socket->GetRemotePort(), 0, socket->Interface());
}

void QuentaDriver::SendToDevice(Socket* socket, const std::string& line, bool request)
{
    if (!socket)
        return;
    if (!socket->IsReliableTransport()) {
        SendUdpToAll(line, socket->GetRemotePort());
        return;
    }
    const auto service = GetDiscovery();
    if (!service) {
        // Refusals are answered before there is a discovery service too.
        Log(LogLevel::Warning, "QN7867W Discovery service not initialized");
        static_cast<TcpSocket*>(socket)->SendData(line, request);
        return;
    }
    if (service->IsValidConnection(socket))
        static_cast<TcpSocket*>(socket)->SendData(line, request);
    else
        Log(LogLevel::Warning, "QN7867W device can not send message: " + LoggedLine(line) + " connection not valid.");
}

void QuentaDriver::SendIfConnected(const std::shared_ptr<TcpSocket>& connection, const std::string& line, bool request)
{
    if (connection && connection->SocketIsConnected())
        connection->SendData(line, request);
}

void QuentaDriver::SendData(TcpSocket* connection, const std::string& line, bool request)
{
    if (connection)
        connection->SendData(line, request);
}

void QuentaDriver::SendToSocketSet(const std::shared_ptr<TcpSocketSet>& set, const std::string& line, bool request)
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

bool QuentaDriver::ParseRawCommand(const std::string& text, std::string& command, std::string& json)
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

void QuentaDriver::DispatchRawCommand(Socket* socket, const std::string& text, const MessageForwardInfo& header,
                                      std::function<void(const std::string& line)> callback)
{
    std::string command, json;
    ParseRawCommand(text, command, json);
    if (!MessageFactory::Instance().Knows(command))
        return;
    std::unique_ptr<Message> message = CreateMessage(command);
    if (!message) {
        Log(LogLevel::Error, "QN7878E Message factory failed");
        return;
    }
    message->SetIsReply(false);
    std::string error;
    if (!message->FromNetworkFormat(true, text, error)) {
        Log(LogLevel::Error, "QN7879E Unidentified raw command");
        return;
    }
    if (command == "exec") {
        // Registered before the request is queued, so the reply cannot come first.
        if (ICommandInterfaceService* exec = GetCommandInterfaceService())
            exec->AddRawExecReplyHandler(dynamic_cast<TcpSocket*>(socket), std::move(callback));
    }
    message->SetMessageForwardInfo(header);
    BuildAndSendMessage(socket, *message, true);
}

boost::signals2::connection QuentaDriver::ConnectRawReplyHandler(const std::string& text, MessageHandler handler)
{
    std::string command, json;
    ParseRawCommand(text, command, json);
    return ConnectMessageHandler(command, std::move(handler));
}

void QuentaDriver::HandleServiceMessage(MessageSignalData& data)
{
    Message* message = data.GetCommand();
    if (!message)
        return;
    if (message->GetIsReply()) {
        const std::string word = message->CommandName();
        if ((word == "error" || word == "unrecognized") && data.ConnHandle())
            data.ConnHandle()->SetState(TcpSocket::Tcp);
        return;
    }
    const std::string line = message->Build(false);
    auto* source = static_cast<Socket*>(data.Source());
    if (!source)
        return;
    if (data.IsReliableTransport())
        static_cast<TcpSocket*>(source)->SendData(line, false);
    else
        static_cast<UdpSocket*>(source)->SendDataTo(line, source->GetRemoteIP(), source->GetRemotePort());
}

void QuentaDriver::DisconnectAllExcept(TcpSocket* keep)
{
    Log(LogLevel::Trace, "QN78D3I QuentaDriver::DisconnectAllExcept begin");
    if (const auto service = GetDiscovery()) {
        service->DisconnectAllExcept(keep);
        Log(LogLevel::Trace, "QN78D4I QuentaDriver::DisconnectAllExcept end");
    } else {
        Log(LogLevel::Warning, "QN7829W Discovery service not initialized");
    }
}

// ---------------------------------------------------------------- folder requests for a device

void QuentaDriver::SendNavigatorRequest(const char* word, TcpSocket* connection,
                                        const std::shared_ptr<TcpSocketSet>& set, MessageForwardInfo* header,
                                        const char* path)
{
    if (!path || (!connection && !set))
        return;
    std::unique_ptr<Message> message = CreateMessage(word);
    if (!message)
        return;
    message->SetParameter(PARAM_PATH, path);
    if (connection) {
        SendIfConnected(connection->shared_from_this(), message->Build(true), true);
        return;
    }
    SendToSocketSet(set, message->Build(*header, true), true);
}

void QuentaDriver::RequestCd(TcpSocket* connection, const char* path)
{
    SendNavigatorRequest("cd", connection, nullptr, nullptr, path);
}

void QuentaDriver::RequestCd(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path)
{
    SendNavigatorRequest("cd", nullptr, set, &header, path);
}

void QuentaDriver::RequestLs(TcpSocket* connection, const char* path)
{
    SendNavigatorRequest("ls", connection, nullptr, nullptr, path);
}

void QuentaDriver::RequestLs(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path)
{
    SendNavigatorRequest("ls", nullptr, set, &header, path);
}

void QuentaDriver::RequestRls(TcpSocket* connection, const char* path)
{
    SendNavigatorRequest("rls", connection, nullptr, nullptr, path);
}

void QuentaDriver::RequestRls(std::shared_ptr<TcpSocketSet> set, MessageForwardInfo& header, const char* path)
{
    SendNavigatorRequest("rls", nullptr, set, &header, path);
}

// ---------------------------------------------------------------- socket events

void QuentaDriver::Attach(std::shared_ptr<Socket> socket)
{
    if (socket)
        socket->Subscribe(this);
}

void QuentaDriver::OnAccepted(std::shared_ptr<TcpSocket> socket)
{
    if (!socket)
        return;
    socket->Subscribe(finalized.load() ? nullptr : this);
    socket->IsProvisioned(tls.IsProvisioned());
}

void QuentaDriver::EmitConnectionResult(const std::shared_ptr<TcpSocket>& connection, bool connected, bool client)
{
    ConnectionResult result;
    result.connection = connection.get();
    result.handle = connection;
    if (connected && connection) {
        result.remote.SetIPAddress(connection->GetRemoteIP());
        result.remote.SetPortNo(connection->GetRemotePort());
    }
    result.connected = connected;
    result.client = client;
    result.time = SecondsNow();
    connectionSignal.Emit(result);
}

void QuentaDriver::OnConnected(std::shared_ptr<TcpSocket> connection, bool client)
{
    if (!connection || finalized.load())
        return;
    connection->Interface(FindNetworkNameForAddress(connection->GetLocalIP()));
    EmitConnectionResult(connection, true, client);
}

void QuentaDriver::OnSecured(std::shared_ptr<TcpSocket> connection)
{
    if (finalized.load())
        return;
    const auto service = GetDiscovery();
    if (service && service->IsEnabled())
        service->OnSecured(std::move(connection));
}

void QuentaDriver::OnConnectFailed(std::shared_ptr<TcpSocket> connection)
{
    if (finalized.load())
        return;
    EmitConnectionResult(connection, false, false);
}

void QuentaDriver::OnClosed(std::shared_ptr<TcpSocket> connection)
{
    if (finalized.load())
        return;
    boost::asio::post(ioContext, [weak = weak_from_this(), connection] {
        const auto self = weak.lock();
        if (!self || self->finalized.load())
            return;
        self->ForgetAcceptedSocket(connection);
        self->EmitConnectionResult(connection, false, false);
    });
}

void QuentaDriver::OnUdpMessage(std::shared_ptr<UdpSocket> socket, MessageForwardInfo& header)
{
    Packet packet;
    packet.source = socket.get();
    packet.sourceHandle = socket;
    packet.overTcp = false;
    packet.isReply = header.IsReply();
    packet.line = header;
    HandlePacket(packet);
}

void QuentaDriver::OnTcpMessage(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header,
                                SocketTime lastRequestTime, SocketTime lastReplyTime)
{
    Packet packet;
    packet.source = connection.get();
    packet.sourceHandle = connection;
    packet.connection = std::move(connection);
    packet.overTcp = true;
    packet.isReply = header.IsReply();
    packet.line = header;
    packet.requestTime = lastRequestTime.time_since_epoch().count();
    packet.receiveTime = lastReplyTime.time_since_epoch().count();
    HandlePacket(packet);
}

void QuentaDriver::OnBlockSent(std::shared_ptr<TcpSocket> connection, MessageForwardInfo& header)
{
    if (DriverFileTransfer* transfer = services.FileTransfer())
        transfer->OnBlockSent(std::move(connection), header);
}

void QuentaDriver::OnBlockReplySent(std::shared_ptr<TcpSocket> connection)
{
    if (DriverFileTransfer* transfer = services.FileTransfer())
        transfer->OnBlockReplySent(std::move(connection));
}

void QuentaDriver::Trace(const char* direction, const char* protocol, const std::string& peer, const std::string& line)
{
    std::ostringstream out;
    out << std::left << std::setw(8) << "QDUMP" << std::setw(4) << direction << std::setw(4) << protocol
        << std::setw(22) << peer << (NeedsMasking(line) ? MaskSecrets(line) : line);
    std::string text = out.str();
    boost::algorithm::trim(text);
    Log(LogLevel::Info, text);
}

void QuentaDriver::TraceUdp(bool incoming, const UdpEndpoint& peer, const std::string& line)
{
    if (traceTraffic.load())
        Trace(incoming ? "IN" : "OUT", "UDP", EndpointText(peer), line);
}

void QuentaDriver::TraceTcp(bool incoming, const TcpEndpoint& peer, const std::string& line, bool encrypted)
{
    if (traceTraffic.load())
        Trace(incoming ? "IN" : "OUT", encrypted ? "TLS" : "TCP", EndpointText(peer), line);
}

void QuentaDriver::CloseLater(std::shared_ptr<Socket> socket)
{
    if (!socket)
        return;
    boost::asio::post(ioContext, [socket] { socket->Close(); });
}

void QuentaDriver::OnRequestSent(std::shared_ptr<TcpSocket> connection, int64_t secondsSinceEpoch)
{
    if (const auto service = GetDiscovery())
        service->OnRequestSent(std::move(connection), secondsSinceEpoch);
}

void QuentaDriver::OnReplyReceived(std::shared_ptr<TcpSocket> connection)
{
    if (const auto service = GetDiscovery())
        service->OnReplyReceived(std::move(connection));
}

std::uintptr_t QuentaDriver::GetMaxQueueDepth()
{
    const auto service = GetDiscovery();
    return service ? service->GetMaxQueueDepth() : 0;
}

// ---------------------------------------------------------------- lines for this node

bool QuentaDriver::DispatchLocally(MessageSignalData& data, const std::string& cmd)
{
    DriverFileTransfer* transfer = services.FileTransfer();
    if (transfer && transfer->Claims(cmd)) {
        transfer->HandleMessage(data);
        return true;
    }
    if (const auto service = GetDiscovery(); service && service->Claims(cmd)) {
        service->HandleMessage(data);
        return true;
    }
    if (cmd == "ls") {
        HandleList(data);
        return true;
    }
    if (cmd == "rls") {
        HandleRecursiveList(data);
        return true;
    }
    if (cmd == "cd") {
        HandleChangeFolder(data);
        return true;
    }
    return EmitToService(messageMap, data);
}

void QuentaDriver::RecordReply(Socket*, const std::string& idHash, const std::string& line)
{
    for (const auto& [key, connection] : replies.Record(idHash, line)) {
        SendIfConnected(connection, line, false);
        Log(LogLevel::Detail, "QN7865I Recorded reply for (" + idHash + ") sent to (" + ConnectionTag(key) + ")");
    }
}

std::string QuentaDriver::CreateMessageFromText(const std::string& line)
{
    MessageForwardInfo header;
    const std::string rest = header.PullHeader(line);
    std::unique_ptr<Message> message = CreateMessage(header.GetCommand());
    if (!message)
        return std::string();
    std::string error;
    message->FromNetworkFormat(false, rest, error);
    return message->GetParamValue(PARAM_ERROR);
}

} // namespace Quenta
