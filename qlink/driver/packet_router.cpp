#include "driver/packet_router.h"

#include "discovery/discovery_driver.h"
#include "driver/driver_services.h"
#include "driver/folder_messages.h"
#include "driver/reply_record.h"
#include "messages/message_factory.h"
#include "services/service_base.h"
#include "transport/tcpsocket.h"

#include <json/writer.h>

#include <sstream>
#include <utility>

namespace Quenta {

PacketRouter::PacketRouter(ReplyRecord& record, const std::atomic<bool>& finalizedFlag, Hooks routerHooks)
    : replies(record),
      finalized(finalizedFlag),
      hooks(std::move(routerHooks))
{
    SetLogModuleName("QDRV");
}

bool PacketRouter::IsFolderWord(const std::string& word)
{
    return word == "cd" || word == "ls" || word == "rls";
}

std::unique_ptr<Message> PacketRouter::CreateMessage(const std::string& word)
{
    if (auto message = MessageFactory::Instance().Create(word))
        return message;
    // The folder words are answered here even before their own message classes are registered.
    if (IsFolderWord(word))
        return std::make_unique<FolderMessage>(word);
    return nullptr;
}

void PacketRouter::HandlePacket(Packet& packet)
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
        std::string replay;
        const bool done = replies.SeenBefore(key, packet.isReply, packet.connection, tag, replay);
        if (!replay.empty()) {
            hooks.sendToDevice(packet.source, replay, false);
            LogAtLevel(LogLevel::Detail, "QN7878I Replaying (" + key + ") to (" + tag + ")");
        }
        if (done)
            return;
    }

    const auto service = hooks.discovery ? hooks.discovery() : nullptr;
    if (!service) {
        LogAtLevel(LogLevel::Error, "QN7879E No discovery service");
        if (packet.overTcp) {
            header.ReversePaths();
            SendErrorReply(packet, cmd, "No discovery service", header);
        }
        return;
    }
    const std::string ownName = service->OwnName();
    const std::string destination = header.ImmediateDestination();
    if (!destination.empty() && destination != ownName) {
        LogAtLevelWithText(LogLevel::Detail, "QN7880I Misrouted message intended for", destination);
        if (packet.overTcp) {
            header.ReversePaths();
            SendErrorReply(packet, cmd, "Message is misrouted", header);
        }
        return;
    }
    if (packet.overTcp && !packet.connection) {
        LogAtLevel(LogLevel::Warning, "QN7870W No message source TcpSocket");
        return;
    }
    if (!packet.overTcp && !gate.AdmitDatagram(cmd, packet.isReply, header.GetRoot(), hooks.isLocalMac))
        return;

    // Built once: the message keeps it as its raw text.
    const std::string& params = header.GetParamsText();
    std::string text;
    text.reserve(1 + cmd.size() + 1 + params.size());
    if (header.IsReply())
        text += '@';
    text += cmd;
    text += ' ';
    text += params;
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
            LogAtLevel(LogLevel::Error, "QN7876E Message factory failed");
            header.ReversePaths();
            SendErrorReply(packet, cmd, "Message factory failed", header);
            return;
        }
        std::string error;
        if (!message->FromReceivedLine(!packet.isReply, header, text, error)) {
            LogAtLevelWithText(LogLevel::Detail, "QN7877I Bad message", error);
            header.ReversePaths();
            SendErrorReply(packet, cmd, error.empty() ? "Invalid message body" : error, header);
            return;
        }
        message->SetMessageForwardInfo(header);
        message->SetIsReply(packet.isReply);
        message->SetRawMessage(std::move(text));
        MessageSignalData data(packet.source, packet.connection, packet.overTcp, std::string(), std::move(message));
        if (!hooks.dispatch(data, cmd)) {
            packet.line.ReversePaths();
            SendErrorReply(packet, cmd, "No message signal data", packet.line);
        }
        return;
    }

    if (packet.isReply) {
        hooks.unknown(true, text);
        if (packet.overTcp && packet.connection && cmd == "unrecognized")
            packet.connection->SetState(TcpSocket::Tcp);
        return;
    }
    if (!packet.overTcp)
        return;
    if (!PermitRequest(packet, cmd))
        return;
    hooks.unknown(false, text);
    // An unknown request is echoed back as a reply of the same word.
    header.ReversePaths();
    std::ostringstream out;
    header.PutHeader(out, false, cmd.c_str());
    out << params;
    if (params.empty() || params.back() != '\n')
        out << '\n';
    hooks.sendToDevice(packet.source, out.str(), false);
}

bool PacketRouter::PermitRequest(Packet& packet, const std::string& cmd)
{
    if (!packet.connection)
        return false;
    const auto admission = gate.Admit(*packet.connection, cmd, hooks.discovery ? hooks.discovery().get() : nullptr);
    if (admission == RequestGate::Admission::Allowed)
        return true;
    packet.line.ReversePaths();
    const bool authenticated = admission == RequestGate::Admission::NotPermitted;
    SendErrorReply(packet, cmd, authenticated ? "Command not permitted" : "Not authenticated", packet.line);
    return false;
}

void PacketRouter::ForwardPacket(Packet& packet, const std::string& cmd, const std::string& text,
                                 const std::string& next)
{
    MessageForwardInfo& header = packet.line;
    if (!packet.overTcp) {
        LogAtLevel(LogLevel::Warning, "QN7870W UDP message forwarding not supported");
        return;
    }
    std::shared_ptr<TcpSocket> outgoing;
    if (packet.isReply) {
        outgoing = packet.connection->ReturnRoute();
        if (!outgoing) {
            LogAtLevel(LogLevel::Warning, "QN7871W No return route for reply");
            return;
        }
    } else {
        const auto service = hooks.discovery ? hooks.discovery() : nullptr;
        if (!service || !service->FindDevice(next, outgoing)) {
            LogAtLevelWithText(LogLevel::Warning, "QN7872W No device found for target name", next);
            header.ReversePaths();
            std::string ignored;
            header.TransitionTargetToSource(ignored);
            SendErrorReply(packet, cmd, "Device not found", header);
            return;
        }
        if (!outgoing) {
            LogAtLevelWithText(LogLevel::Warning, "QN7873W target device is not connected", next);
            header.ReversePaths();
            std::string ignored;
            header.TransitionTargetToSource(ignored);
            SendErrorReply(packet, cmd, "Device not connected", header);
            return;
        }
    }
    if (!MessageFactory::Instance().Knows(cmd) && !IsFolderWord(cmd)) {
        LogAtLevel(LogLevel::Error, "QN7874E Message factory failed");
        if (!packet.isReply) {
            header.ReversePaths();
            SendErrorReply(packet, cmd, "Message factory failed", header);
        }
        return;
    }
    std::unique_ptr<Message> message = CreateMessage(cmd);
    if (!message) {
        LogAtLevel(LogLevel::Error, "QN7875E Message creation failed");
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
    hooks.sendMessage(outgoing.get(), *message, !packet.isReply);
}

void PacketRouter::SendErrorReply(Packet& packet, const std::string& command, const std::string& text,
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
    hooks.sendToDevice(packet.source, out.str(), false);
}

} // namespace Quenta
