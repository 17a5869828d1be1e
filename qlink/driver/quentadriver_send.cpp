// The driver's part of sending (sends put off to the I/O thread, raw reply handlers) and the
// socket events: connection changes reach the services, lines reach the router, and the lines
// for this node reach the service that owns their word.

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

#include <sstream>

namespace Quenta {

namespace {

int64_t SecondsNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

void QuentaDriver::BuildAndSendMessageDelayed(Socket* socket, Message& message, bool request)
{
    Log(LogLevel::Trace, "QN78C9I QuentaDriver::BuildAndSendMessageDelayed begin");
    std::string line = message.Build(request);
    if (sender.IsReliableTransport(socket)) {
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
        self->sockets.SendToAll(line, kDiscoveryPort);
    });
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
