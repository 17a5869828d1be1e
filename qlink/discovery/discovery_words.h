#pragma once
// The discovery words other than disco: identify, locate, reboot and goodbye (sending and
// answering), and the device list of a router ("discovered").

#include "discovery/discovery_device.h"
#include "discovery/idevice_list.h"
#include "log/quenta_log.h"
#include "messages/deviceidentity.h"
#include "qlink_export.h"

#include <boost/asio/ip/address.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Quenta {

class DeviceRegistry;
class DiscoReplyValues;
class DiscoveryCallbacks;
class DiscoverySettings;
class IDiscoveryDriver;
class Message;
class MessageForwardInfo;
class MessageSignalData;
class NetworkRuleExclusionHandler;
class TcpSocket;

// Owned by the discovery service; no state of its own beyond its collaborators. Received words
// come on the I/O thread, the senders from any thread; callbacks, the registry and devices are
// called with no lock held.
class QLINK_API DiscoveryWords : public QuentaLoggable {
public:
    using Address = boost::asio::ip::address;

    DiscoveryWords(IDiscoveryDriver* driver, const DiscoverySettings& settings, const DiscoveryCallbacks& callbacks,
                   DeviceRegistry& registry, const NetworkRuleExclusionHandler& exclusions,
                   const DiscoReplyValues& ownValues, const boost::uuids::uuid& ownGuid);

    // ---- senders
    void SendGoodbye(const std::shared_ptr<TcpSocket>& connection, int reason, MessageForwardInfo& header);
    // Where a word goes: over a connection under the header it forwards, to one address and port
    // over UDP, or to every interface's broadcast address. Lives for the one call it is made for.
    class Road {
    public:
        static Road Over(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header)
        {
            return Road(&connection, &header, nullptr, 0);
        }
        static Road To(const Address& address, uint16_t port) { return Road(nullptr, nullptr, &address, port); }
        static Road ToAll() { return Road(nullptr, nullptr, nullptr, 0); }

    private:
        friend class DiscoveryWords;
        Road(const std::shared_ptr<TcpSocket>* connection, MessageForwardInfo* header, const Address* address,
             uint16_t port)
            : connection(connection),
              header(header),
              address(address),
              port(port)
        {}
        const std::shared_ptr<TcpSocket>* connection;
        MessageForwardInfo* header;
        const Address* address;
        uint16_t port;
    };
    // A "locate" or "identify" request down one road.
    void SendLocate(const Road& road, LocateInfo& info);
    void SendIdentify(const Road& road, DeviceIdentity& identity);
    void BroadcastReboot(const std::string& mac);
    void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac);
    void SendReboot(const std::shared_ptr<TcpSocket>& connection, const std::string& mac, MessageForwardInfo& header);
    void ReplyOverUdp(MessageSignalData& data, Message& message, bool request);
    void SendMessageTo(const Address& address, Message& message, bool request, uint16_t port,
                       const std::string& interfaceName);

    // ---- received words (I/O thread)
    void HandleIdentifyRequest(MessageSignalData& data, DeviceIdentity& identity);
    void HandleLocateRequest(MessageSignalData& data, LocateInfo& info);
    void OnIdentifyRequest(MessageSignalData& data);
    void HandleIdentifyReply(MessageSignalData& data);
    void OnLocateRequest(MessageSignalData& data);
    void HandleLocateReply(MessageSignalData& data);
    void HandleRebootRequest(MessageSignalData& data);
    void HandleRebootReply(MessageSignalData& data);
    // "locate", "identify" and "reboot", which both transports carry; false for any other word.
    bool HandleDeviceWord(const std::string& word, bool reply, MessageSignalData& data);
    void HandleGoodbyeRequest(MessageSignalData& data);
    void HandleDiscoveredRequest(MessageSignalData& data);
    void HandleDiscoveredReply(MessageSignalData& data);
    void AnswerNotSupportedOverTcp(MessageSignalData& data, const std::string& word);
    // The GUID of the device a message on a connection is about: the connection's device, or
    // the proxied device of its final destination.
    bool ResolveMessageDeviceGuid(MessageSignalData& data, std::string& guid);

    bool IsOwnGuid(const std::string& text) const;
    bool IsLocalMac(const std::string& mac) const;

private:
    // A request down its road.
    void Send(const Road& road, Message& word);
    // The answer to an identify or locate request: marked a reply with this node's guid and name;
    // sent with the network the request came in on, back the way it came (the driver is set).
    void StartReply(Message& reply) const;
    void SendReply(MessageSignalData& data, const Message& request, Message& reply);
    // "reboot" over a connection, under the header when one is given.
    void SendRebootOver(const std::shared_ptr<TcpSocket>& connection, const std::string& mac,
                        MessageForwardInfo* header);
    void Broadcast(Message& word);
    // A datagram is answered only when its first non-empty of guid, mac and name names this node.
    bool DesignatesThisNode(const Message& message);

    IDiscoveryDriver* const _driver;
    const DiscoverySettings& _settings;
    const DiscoveryCallbacks& _callbacks;
    DeviceRegistry& _registry;
    const NetworkRuleExclusionHandler& _exclusions;
    const DiscoReplyValues& _ownValues;
    const boost::uuids::uuid& _ownGuid; // written once by Initialize, before any word arrives
};

} // namespace Quenta
