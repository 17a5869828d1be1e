#pragma once
// Where the driver wants to listen (by address, interface MAC and network name, with
// exclusions), the interface table those wishes are read against, the networks listened on,
// the endpoints published from them and the multicast record. Nothing here opens a socket.
// Owned by value by QuentaDriver. Any thread may call anything: all state is under one mutex,
// which is never held while calling out (the interface enumeration runs outside it).

#include "log/quenta_log.h"
#include "qlink_export.h"
#include "transport/interfaceaddress.h"
#include "transport/networkinfo.h"

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Quenta {

class QLINK_API ListenerLists : public QuentaLoggable {
public:
    using Pair = std::pair<std::string, uint16_t>;
    using PairList = std::vector<Pair>;

    // Everything a listener refresh reads, copied at one moment.
    struct Wishes {
        std::vector<NetworkInfo> networks;
        PairList interfaces;
        PairList names;
        PairList addresses;
        PairList exclusions;
        std::vector<InterfaceAddress> rows;
    };

    ListenerLists();

    // Reads the host's interfaces into the table; a failed enumeration keeps the last table.
    void EnumerateInterfaces();

    // The adding operations enumerate first. Each returns what the driver's operation returns;
    // `refresh` says whether the sockets must follow (the wish was recorded).
    int AddListener(const std::string& address, uint16_t port, bool& refresh);
    bool AddInterface(const std::string& mac, uint16_t port);
    int AddAllInterfaces(uint16_t port, std::vector<std::string>& added, bool& refresh);
    bool AddNetwork(const std::string& name, uint16_t port);
    void RemoveListener(const std::string& address);
    void RemoveListener(const std::string& address, uint16_t port);
    void RemoveInterface(const std::string& mac, uint16_t port);
    void RemoveInterface(const std::string& mac);
    void RemoveInterfacesOnPort(uint16_t port);
    void Clear();
    void RemoveNetwork(const std::string& name);
    void RemoveNetwork(const std::string& name, uint16_t port);

    bool AddMulticast(const std::string& text);
    bool RemoveMulticast(const std::string& text);
    void GetMulticastAddresses(std::vector<std::string>& out) const;

    std::vector<InterfaceAddress> Interfaces() const;
    void GetListeningEndpoints(std::vector<std::pair<std::string, uint16_t>>& out) const;
    void GetNetworkNames(std::vector<std::string>& out) const;
    void SetLoopbackMac(const std::string& address, const std::string& mac);
    bool IsLocalMacAddress(const std::string& mac) const;
    bool FindNetworkForAddress(const boost::asio::ip::address& address, NetworkInfo* record) const;
    std::string FindNetworkNameForAddress(const boost::asio::ip::address& address) const;
    // The IPv4 address of the named network and its listened port; both untouched when it is
    // not listened on.
    void GetNetworkAddress(const std::string& interfaceName, std::string& address, unsigned short& port) const;

    PairList AddressListeners() const;
    PairList InterfaceListeners() const;
    PairList NetworkListeners() const;
    PairList ExcludedEndpoints() const;

    // ---- For the listener refresh
    Wishes Snapshot() const;
    bool IsExcluded(const std::string& address, uint16_t port) const;
    // True when (address, port) is listened on already; its mask, gateway and DHCP switch then
    // follow the given ones.
    bool UpdateListened(const std::string& address, uint16_t port, const std::string& mask, const std::string& gateway,
                        bool dhcp);
    void AddListened(const NetworkInfo& network);
    // Drops the listened networks at these endpoints; returns those that were there.
    PairList RemoveListened(const PairList& endpoints);
    std::size_t ListenedCount() const;
    // Publishes the own endpoints and the endpoints per network name from the listened
    // networks, and returns those networks.
    std::vector<NetworkInfo> PublishEndpoints();
    bool IsOwnEndpoint(const boost::asio::ip::address& address, unsigned short port) const;
    void GetNetworkEndpoints(const std::string& interfaceName, std::set<Pair>& out) const;

private:
    mutable std::mutex lock;
    std::vector<InterfaceAddress> interfaceAddresses;
    std::map<std::string, std::string> loopbackMacs; // by listened address
    PairList interfaceListeners;
    PairList networkListeners;
    PairList addressListeners;
    PairList excludedEndpoints;
    std::vector<uint32_t> multicastGroups;
    std::vector<NetworkInfo> listenedNetworks;
    std::set<std::pair<boost::asio::ip::address, uint16_t>> ownEndpoints;
    std::map<std::string, std::set<Pair>> networkEndpoints;
};

} // namespace Quenta
