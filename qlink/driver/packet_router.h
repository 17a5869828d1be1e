#pragma once
// The receive half of the driver: every line a socket delivers is checked (redundant copies,
// misroutes, admission), forwarded when it is meant for another device, or turned into its
// message for the owner to dispatch; unknown requests are echoed and refusals answered. Owned
// by value by QuentaDriver. Called on the I/O thread (SendErrorReply from any thread); it keeps
// no state of its own and takes no lock: the reply record and the hooks take their own.

#include "driver/request_gate.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace Quenta {

class DriverDiscovery;
class Message;
class MessageForwardInfo;
class MessageSignalData;
class ReplyRecord;
class Socket;
struct Packet;

class QLINK_API PacketRouter : public QuentaLoggable {
public:
    struct Hooks {
        std::function<std::shared_ptr<DriverDiscovery>()> discovery;
        std::function<void(Socket* socket, const std::string& line, bool request)> sendToDevice;
        std::function<void(Socket* socket, Message& message, bool request)> sendMessage;
        // A known line for this node; false when nothing took it.
        std::function<bool(MessageSignalData& data, const std::string& word)> dispatch;
        std::function<bool(const std::string& mac)> isLocalMac;
        // A line of an unknown word, reply or request, as text.
        std::function<void(bool reply, const std::string& text)> unknown;
    };

    // `finalized` is the owner's shut-down flag: nothing is routed once it is set.
    PacketRouter(ReplyRecord& replies, const std::atomic<bool>& finalized, Hooks hooks);

    void HandlePacket(Packet& packet);
    // An error reply {"error": text} of the word to the packet's source; none to a reply.
    void SendErrorReply(Packet& packet, const std::string& command, const std::string& text,
                        MessageForwardInfo& header);
    // The message of a word, the folder words included.
    static std::unique_ptr<Message> CreateMessage(const std::string& word);
    static bool IsFolderWord(const std::string& word);

private:
    bool PermitRequest(Packet& packet, const std::string& cmd);
    void ForwardPacket(Packet& packet, const std::string& cmd, const std::string& text, const std::string& next);

    ReplyRecord& replies;
    const std::atomic<bool>& finalized;
    const Hooks hooks;
    const RequestGate gate;
};

} // namespace Quenta
