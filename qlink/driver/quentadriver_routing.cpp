// The receive half of the driver: every line a socket delivers is checked (redundant copies,
// misroutes, permissions), forwarded when it is meant for another device, or turned into its
// message and handed to the service that owns its word.

#include "driver/folder_messages.h"
#include "driver/quentadriver.h"

#include "messages/message_factory.h"
#include "transport/tcpsocket.h"
#include "transport/udpsocket.h"

#include <array>
#include <sstream>

namespace Quenta {

namespace {

bool IsLoopback(const boost::asio::ip::address& address)
{
    if (address.is_v4())
        return (address.to_v4().to_uint() >> 24) == 127;
    const auto v6 = address.to_v6();
    if (v6.is_loopback())
        return true;
    return v6.is_v4_mapped() &&
           (boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_uint() >> 24) == 127;
}

bool IsFolderWord(const std::string& word)
{
    return word == "cd" || word == "ls" || word == "rls";
}

} // namespace

bool QuentaDriver::AllowedForNonTavrinClient(const std::string& command)
{
    static const std::array<const char*, 23> allowed = {"authenticate",
                                                        "cd",
                                                        "event",
                                                        "exec",
                                                        "freespace",
                                                        "get",
                                                        "getdevicestate",
                                                        "getpresetinfo",
                                                        "goodbye",
                                                        "listfiles",
                                                        "ls",
                                                        "poll",
                                                        "publish",
                                                        "rls",
                                                        "set",
                                                        "setverificationcode",
                                                        "starttls",
                                                        "subscribe",
                                                        "subscribeevent",
                                                        "subscribepoll",
                                                        "unsubscribe",
                                                        "unsubscribeevent",
                                                        "unsubscribepoll"};
    for (const char* word : allowed)
        if (command == word)
            return true;
    return false;
}

bool QuentaDriver::AllowedOverUdp(const std::string& command)
{
    static const std::array<const char*, 6> allowed = {"disco", "senddisco", "locate", "identify", "setip", "reboot"};
    for (const char* word : allowed)
        if (command == word)
            return true;
    return false;
}

std::unique_ptr<Message> QuentaDriver::CreateMessage(const std::string& word) const
{
    if (auto message = MessageFactory::Instance().Create(word))
        return message;
    // The folder words are answered here even before their own message classes are registered.
    if (IsFolderWord(word))
        return std::make_unique<FolderMessage>(word);
    return nullptr;
}

std::size_t QuentaDriver::ReplyRecordCount() const
{
    std::lock_guard<std::mutex> lock(replyLock);
    return replyRecords.size();
}

void QuentaDriver::HandlePacket(Packet& packet)
{
    if (finalized.load())
        return;
    MessageForwardInfo& header = packet.line;
    const std::string cmd = header.GetCommand();
    const std::string tag = ConnectionTag(packet.source);

    // Copies of one line over both links of a redundant pair: the first is handled, the second
    // is dropped or answered from the reply record.
    if (packet.overTcp && cmd != "disco" && header.IsRedundant()) {
        const std::string key = header.GetIdHash();
        // Sends happen after the record's lock is released: a send may take other locks.
        std::string replay;
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(replyLock);
            const auto now = std::chrono::steady_clock::now();
            while (!replyOrder.empty() && (replyOrder.size() >= kReplyRecordMaxEntries ||
                                           now - replyOrder.front().first > kReplyRecordMaxAge)) {
                const auto stale = replyRecords.find(replyOrder.front().second);
                if (stale != replyRecords.end() && stale->second.created == replyOrder.front().first)
                    replyRecords.erase(stale);
                replyOrder.pop_front();
            }
            const auto it = replyRecords.find(key);
            if (it != replyRecords.end()) {
                done = true;
                if (!packet.isReply) {
                    if (!it->second.reply.empty()) {
                        replay = it->second.reply;
                        replyRecords.erase(it);
                    } else if (packet.connection) {
                        it->second.waiting.emplace(packet.connection.get(), packet.connection);
                        Log(LogLevel::Detail, "QN7878I Reply pending for (" + key + ") to (" + tag + ")");
                    }
                } else {
                    replyRecords.erase(it);
                    Log(LogLevel::Detail, "QN7878I Discarding reply (" + key + ") on (" + tag + ")");
                }
            } else {
                ReplyRecord record;
                record.created = now;
                replyRecords.emplace(key, std::move(record));
                replyOrder.emplace_back(now, key);
                Log(LogLevel::Detail, "QN7878I Handling (" + key + ") on (" + tag + ")");
            }
        }
        if (!replay.empty()) {
            SendToDevice(packet.source, replay, false);
            Log(LogLevel::Detail, "QN7878I Replaying (" + key + ") to (" + tag + ")");
        }
        if (done)
            return;
    }

    const auto service = GetDiscovery();
    if (!service) {
        Log(LogLevel::Error, "QN7879E No discovery service");
        if (packet.overTcp) {
            header.ReversePaths();
            SendErrorReply(packet, cmd, "No discovery service", header);
        }
        return;
    }
    const std::string ownName = service->OwnName();
    const std::string destination = header.ImmediateDestination();
    if (!destination.empty() && destination != ownName) {
        LogWith(LogLevel::Detail, "QN7880I Misrouted message intended for", destination);
        if (packet.overTcp) {
            header.ReversePaths();
            SendErrorReply(packet, cmd, "Message is misrouted", header);
        }
        return;
    }
    if (packet.overTcp && !packet.connection) {
        Log(LogLevel::Warning, "QN7870W No message source TcpSocket");
        return;
    }
    if (!packet.overTcp && !PermitDatagram(packet, cmd))
        return;

    const std::string text = (header.IsReply() ? "@" : "") + cmd + " " + header.GetParams();
    header.SetDeviceName(ownName);
    // "disco" goes to the discovery service as a packet, with or without a message class.
    const bool known = MessageFactory::Instance().Knows(cmd) || IsFolderWord(cmd) || cmd == "disco";

    std::string next;
    if (header.TransitionTargetToSource(next)) {
        // A forwarded request passes the same gate as one handled here.
        if (packet.overTcp && !packet.isReply && !PermitRequest(packet, cmd))
            return;
        ForwardPacket(packet, cmd, text, next);
        return;
    }

    if (known) {
        if (packet.overTcp && packet.isReply) {
            if (packet.requestTime != 0 && packet.receiveTime != 0 && packet.receiveTime >= packet.requestTime)
                service->AddRoundTripSample(packet.connection.get(), packet.requestTime, packet.receiveTime);
        } else if (packet.overTcp && !PermitRequest(packet, cmd)) {
            return;
        }
        if (cmd == "disco") {
            service->HandleDisco(packet);
            return;
        }
        std::unique_ptr<Message> message = CreateMessage(cmd);
        if (!message) {
            Log(LogLevel::Error, "QN7876E Message factory failed");
            header.ReversePaths();
            SendErrorReply(packet, cmd, "Message factory failed", header);
            return;
        }
        std::string error;
        if (!message->FromNetworkFormat(!packet.isReply, text, error)) {
            LogWith(LogLevel::Detail, "QN7877I Bad message", error);
            header.ReversePaths();
            SendErrorReply(packet, cmd, error.empty() ? "Invalid message body" : error, header);
            return;
        }
        message->SetMessageForwardInfo(header);
        message->SetIsReply(packet.isReply);
        message->SetRawMessage(text);
        MessageSignalData data(packet.source, packet.connection, packet.overTcp, std::string(), std::move(message));
        DispatchLocally(data, cmd, packet);
        return;
    }

    if (packet.isReply) {
        if (const auto callback = CopyCallback(unknownReplyCallback))
            callback(text);
        if (packet.overTcp && packet.connection && cmd == "unrecognized")
            packet.connection->SetState(TcpSocket::Tcp);
        return;
    }
    if (!packet.overTcp)
        return;
    if (!PermitRequest(packet, cmd))
        return;
    if (const auto callback = CopyCallback(unknownRequestCallback))
        callback(text);
    // An unknown request is echoed back as a reply of the same word.
    header.ReversePaths();
    std::ostringstream out;
    header.PutHeader(out, false, cmd.c_str());
    const std::string params = header.GetParams();
    out << params;
    if (params.empty() || params.back() != '\n')
        out << '\n';
    SendToDevice(packet.source, out.str(), false);
}

bool QuentaDriver::PermitRequest(Packet& packet, const std::string& cmd)
{
    const std::shared_ptr<TcpSocket>& connection = packet.connection;
    if (!connection)
        return false;
    if (IsLoopback(connection->GetRemoteIP())) {
        Log(LogLevel::Debug, "QN78D6I Loopback sources require no authentication");
        return true;
    }
    const auto service = GetDiscovery();
    if (!service || !service->HasVerificationCode()) {
        Log(LogLevel::Debug, "QN78D7I All commands allowed when no authentication code is set");
        return true;
    }
    if (!connection->IsEncrypted()) {
        // A plain link opened by a peer on another host gets only what leads to TLS and
        // authentication; a link this side opened keeps the plain rule.
        if (connection->IsClient() || cmd == "starttls" || cmd == "goodbye" || cmd == "disco") {
            Log(LogLevel::Debug, "QN78D7I All commands allowed when no authentication code is set");
            return true;
        }
        LogWith(LogLevel::Detail, "QN78E5I Command refused on an unencrypted link", cmd);
        packet.line.ReversePaths();
        SendErrorReply(packet, cmd, "Not authenticated", packet.line);
        return false;
    }
    if (connection->IsTavrinAuthenticated()) {
        Log(LogLevel::Debug, "QN78D8I All commands allowed to Tavrin authenticated clients");
        return true;
    }
    if (connection->IsAuthenticated()) {
        if (AllowedForNonTavrinClient(cmd)) {
            LogWith(LogLevel::Debug, "QN78D9I Command allowed for non-Tavrin client", cmd);
            return true;
        }
        LogWith(LogLevel::Detail, "QN78E0I Command not allowed for non-Tavrin client", cmd);
        packet.line.ReversePaths();
        SendErrorReply(packet, cmd, "Command not permitted", packet.line);
        return false;
    }
    if (cmd == "authenticate")
        return true;
    packet.line.ReversePaths();
    SendErrorReply(packet, cmd, "Not authenticated", packet.line);
    return false;
}

bool QuentaDriver::PermitDatagram(Packet& packet, const std::string& cmd)
{
    if (!AllowedOverUdp(cmd)) {
        LogWith(LogLevel::Detail, "QN78E6I Datagram dropped", cmd);
        return false;
    }
    if (packet.isReply || (cmd != "setip" && cmd != "reboot"))
        return true;
    // A datagram may change or restart this host only when it names one of its interfaces.
    const Json::Value& body = packet.line.GetRoot();
    if (body.isObject() && body["mac"].isString()) {
        const MacAddress parsed(body["mac"].asString());
        if (parsed && IsLocalMacAddress(parsed.getMacAddress()))
            return true;
    }
    LogWith(LogLevel::Detail, "QN78E6I Datagram dropped", cmd);
    return false;
}

void QuentaDriver::ForwardPacket(Packet& packet, const std::string& cmd, const std::string& text,
                                 const std::string& next)
{
    MessageForwardInfo& header = packet.line;
    if (!packet.overTcp) {
        Log(LogLevel::Warning, "QN7870W UDP message forwarding not supported");
        return;
    }
    std::shared_ptr<TcpSocket> outgoing;
    if (packet.isReply) {
        outgoing = packet.connection->ReturnRoute();
        if (!outgoing) {
            Log(LogLevel::Warning, "QN7871W No return route for reply");
            return;
        }
    } else {
        const auto service = GetDiscovery();
        if (!service || !service->FindDevice(next, outgoing)) {
            LogWith(LogLevel::Warning, "QN7872W No device found for target name", next);
            header.ReversePaths();
            std::string ignored;
            header.TransitionTargetToSource(ignored);
            SendErrorReply(packet, cmd, "Device not found", header);
            return;
        }
        if (!outgoing) {
            LogWith(LogLevel::Warning, "QN7873W target device is not connected", next);
            header.ReversePaths();
            std::string ignored;
            header.TransitionTargetToSource(ignored);
            SendErrorReply(packet, cmd, "Device not connected", header);
            return;
        }
    }
    if (!MessageFactory::Instance().Knows(cmd) && !IsFolderWord(cmd)) {
        Log(LogLevel::Error, "QN7874E Message factory failed");
        if (!packet.isReply) {
            header.ReversePaths();
            SendErrorReply(packet, cmd, "Message factory failed", header);
        }
        return;
    }
    std::unique_ptr<Message> message = CreateMessage(cmd);
    if (!message) {
        Log(LogLevel::Error, "QN7875E Message creation failed");
        if (!packet.isReply) {
            header.ReversePaths();
            SendErrorReply(packet, cmd, "Message creation failed", header);
        }
        return;
    }
    if (!packet.isReply)
        outgoing->ReturnRoute(packet.connection);
    std::string error;
    message->FromNetworkFormat(!packet.isReply, text, error);
    message->SetIsReply(packet.isReply);
    message->SetMessageForwardInfo(header);
    BuildAndSendMessage(outgoing.get(), *message, !packet.isReply);
}

void QuentaDriver::DispatchLocally(MessageSignalData& data, const std::string& cmd, Packet& packet)
{
    DriverFileTransfer* transfer = nullptr;
    {
        std::lock_guard<std::mutex> lock(serviceLock);
        transfer = fileTransfer.get();
    }
    if (transfer && transfer->Claims(cmd)) {
        transfer->HandleMessage(data);
        return;
    }
    if (const auto service = GetDiscovery(); service && service->Claims(cmd)) {
        service->HandleMessage(data);
        return;
    }
    if (cmd == "ls") {
        HandleList(data);
        return;
    }
    if (cmd == "rls") {
        HandleRecursiveList(data);
        return;
    }
    if (cmd == "cd") {
        HandleChangeFolder(data);
        return;
    }
    if (!EmitToService(messageMap, data)) {
        packet.line.ReversePaths();
        SendErrorReply(packet, cmd, "No message signal data", packet.line);
    }
}

void QuentaDriver::SendErrorReply(Packet& packet, const std::string& command, const std::string& text,
                                  MessageForwardInfo& header)
{
    if (packet.isReply)
        return;
    std::ostringstream out;
    header.PutHeader(out, false, command.c_str());
    Json::Value body(Json::objectValue);
    body["error"] = text;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    out << Json::writeString(writer, body) << '\n';
    SendToDevice(packet.source, out.str(), false);
}

void QuentaDriver::RecordReply(Socket*, const std::string& idHash, const std::string& line)
{
    if (idHash.empty())
        return;
    std::map<const TcpSocket*, std::weak_ptr<TcpSocket>> waiting;
    {
        std::lock_guard<std::mutex> lock(replyLock);
        const auto it = replyRecords.find(idHash);
        if (it == replyRecords.end())
            return;
        if (!it->second.reply.empty()) {
            Log(LogLevel::Detail, "QN7865I Reply already recorded for (" + idHash + ")");
            return;
        }
        it->second.reply = line;
        Log(LogLevel::Detail, "QN7865I Reply recorded for (" + idHash + ")");
        waiting.swap(it->second.waiting);
    }
    for (auto& [key, weak] : waiting) {
        if (const auto connection = weak.lock()) {
            SendIfConnected(connection, line, false);
            Log(LogLevel::Detail, "QN7865I Recorded reply for (" + idHash + ") sent to (" + ConnectionTag(key) + ")");
        }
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
