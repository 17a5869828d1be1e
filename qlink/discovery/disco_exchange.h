#pragma once
// The disco exchange: building and sending disco requests (broadcast, directed, paced and over
// a connection), answering them, "senddisco", and reading disco replies into the registry.

#include "discovery/directed_disco_queue.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <boost/asio/ip/address.hpp>
#include <boost/uuid/uuid.hpp>

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quenta {

class ConnectionSecurity;
class DeviceRegistry;
class DiscoReplyValues;
class DiscoverySettings;
class DiscoveryWords;
class IDiscoveryDriver;
class MessageForwardInfo;
class MessageSignalData;
class NetworkRuleExclusionHandler;
class TcpSocket;
struct Endpoint;
struct Packet;

// Owned by the discovery service. Requests are sent from any thread, packets handled on the I/O
// thread. Its only state is the directed queue (with its own lock); the registry, the words,
// the security checks and the driver are called with no lock held.
class QLINK_API DiscoExchange : public QuentaLoggable {
public:
    using Address = boost::asio::ip::address;

    DiscoExchange(IDiscoveryDriver* driver, const DiscoverySettings& settings, DeviceRegistry& registry,
                  DiscoveryWords& words, ConnectionSecurity& security, const NetworkRuleExclusionHandler& exclusions,
                  const DiscoReplyValues& ownValues, const boost::uuids::uuid& ownGuid);

    std::string BuildDiscoRequest(MessageForwardInfo& header) const;
    std::string BuildDiscoRequest() const;
    void SendDiscoRequest(uint16_t port);
    void SendDiscoRequestOn(const std::shared_ptr<TcpSocket>& connection, MessageForwardInfo& header);
    void SendDiscoRequestTo(const Address& address, uint16_t port, const std::string& interfaceName);
    void SendDiscoRequestsTo(const std::vector<std::pair<Address, uint16_t>>& targets, const std::string& interfaceName,
                             std::weak_ptr<void> owner);
    std::size_t DirectedPending() const { return _directed.Pending(); }
    void SendSendDisco();
    void SendSendDiscoTo(const Address& address, uint16_t port);
    void HandleDiscoRequest(Packet& packet);
    void HandleSendDiscoRequest(MessageSignalData& data);
    void HandleDiscoReply(Packet& packet);
    bool ParseReplyEndpoint(Packet& packet, Endpoint& endpoint, std::string& error);
    void SendListDiscovered(const std::shared_ptr<TcpSocket>& connection);
    // Reads a port member: a whole number from 1 to 65535, as a JSON number or a text that
    // begins with one; false with the error text otherwise.
    static bool ParsePortValue(const Json::Value& value, uint16_t& port, std::string& error);

private:
    IDiscoveryDriver* const _driver;
    const DiscoverySettings& _settings;
    DeviceRegistry& _registry;
    DiscoveryWords& _words;
    ConnectionSecurity& _security;
    const NetworkRuleExclusionHandler& _exclusions;
    const DiscoReplyValues& _ownValues;
    const boost::uuids::uuid& _ownGuid; // written once by Initialize, before any packet arrives
    DirectedDiscoQueue _directed;
};

} // namespace Quenta
