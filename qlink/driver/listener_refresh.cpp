#include "driver/listener_refresh.h"

#include "driver/listener_sockets.h"
#include "transport/networkinfo.h"

#include <algorithm>

namespace Quenta {

namespace {

bool Covers(const ListenerRefresh::PairList& exclusions, const std::string& address, uint16_t port)
{
    return std::any_of(exclusions.begin(), exclusions.end(), [&](const auto& entry) {
        return entry.first == address && (entry.second == port || entry.second == 0);
    });
}

bool Contains(const ListenerRefresh::PairList& list, const std::string& text, uint16_t port)
{
    return std::find(list.begin(), list.end(), ListenerLists::Pair(text, port)) != list.end();
}

} // namespace

ListenerRefresh::ListenerRefresh(ListenerLists& listenerLists, ListenerSockets& listenerSockets,
                                 const std::atomic<bool>& finalizedFlag, Hooks refreshHooks)
    : lists(listenerLists),
      sockets(listenerSockets),
      finalized(finalizedFlag),
      hooks(std::move(refreshHooks))
{
    SetLogModuleName("QDRV");
}

void ListenerRefresh::Report(bool added, const PairList& endpoints)
{
    if (hooks.report)
        for (const auto& [address, port] : endpoints)
            hooks.report(added, address, port);
}

void ListenerRefresh::Refresh()
{
    if (finalized.load())
        return;
    PairList gone, opened;
    {
        // The program's thread and the I/O thread may both refresh; one at a time keeps one
        // listener and one record per network.
        std::lock_guard<std::mutex> refresh(refreshLock);
        const ListenerLists::Wishes wishes = lists.Snapshot();
        const auto& rows = wishes.rows;
        const bool v6 = ipv6Enabled.load();

        PairList removed;
        for (const auto& network : wishes.networks) {
            const std::string ip = network.GetIPAddressStr();
            const uint16_t port = network.PortNo();
            const bool present = std::any_of(rows.begin(), rows.end(), [&](const InterfaceAddress& row) {
                return row.up && row.mac == network.MACAddress() && row.name == network.Name() &&
                       (row.ipv4 == ip || (v6 && row.ipv6 == ip));
            });
            const bool wanted = present && !Covers(wishes.exclusions, ip, port) &&
                                (Contains(wishes.interfaces, network.MACAddress(), port) ||
                                 Contains(wishes.names, network.Name(), port) || Contains(wishes.addresses, ip, port));
            if (!wanted) {
                Unlisten(ip, port);
                removed.emplace_back(ip, port);
            }
        }
        if (!removed.empty())
            gone = lists.RemoveListened(removed);

        const std::size_t before = Publish();

        auto listen = [&](const InterfaceAddress& row, const std::string& mac, const std::string& name,
                          const std::string& address, uint16_t port) {
            if (!address.empty() && ListenOne(mac, name, address, port, row.subnetMask, row.gateway, row.dhcp))
                opened.emplace_back(address, port);
        };
        for (const auto& [mac, port] : wishes.interfaces) {
            for (const auto& row : rows)
                if (row.up && row.mac == mac)
                    listen(row, mac, row.name, row.ipv4, port);
            if (v6)
                for (const auto& row : rows)
                    if (row.up && row.mac == mac)
                        listen(row, mac, row.name, row.ipv6, port);
        }
        for (const auto& [name, port] : wishes.names) {
            for (const auto& row : rows)
                if (row.up && row.name == name)
                    listen(row, row.mac, name, row.ipv4, port);
            if (v6)
                for (const auto& row : rows)
                    if (row.up && row.name == name)
                        listen(row, row.mac, name, row.ipv6, port);
        }
        for (const auto& [address, port] : wishes.addresses)
            for (const auto& row : rows)
                if (row.up && (row.ipv4 == address || (v6 && row.ipv6 == address)))
                    listen(row, row.mac, row.name, address, port);

        sockets.RetryAnyAddressSockets();
        // Networks listened on just now are published at once, not only at the next refresh: a
        // datagram of this host's own must be known as such from the start.
        if (lists.ListenedCount() != before)
            Publish();
    }
    Report(false, gone);
    Report(true, opened);
}

std::size_t ListenerRefresh::Publish()
{
    const std::vector<NetworkInfo> networks = lists.PublishEndpoints();
    if (hooks.publish)
        hooks.publish(networks);
    return networks.size();
}

void ListenerRefresh::Listen(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                             const std::string& mask, const std::string& gateway, bool dhcp)
{
    if (ListenOne(mac, name, address, port, mask, gateway, dhcp))
        Report(true, PairList{{address, port}});
}

bool ListenerRefresh::ListenOne(const std::string& mac, const std::string& name, const std::string& address,
                                uint16_t port, const std::string& mask, const std::string& gateway, bool dhcp)
{
    LogAtLevel(LogLevel::Trace, "QN7886I QuentaDriver::Listen begin");
    if (port == 0) {
        LogAtLevel(LogLevel::Error, "QN7887E Listen passed port zero");
        return false;
    }
    if (finalized.load())
        return false;
    if (lists.UpdateListened(address, port, mask, gateway, dhcp))
        return false;
    LogAtLevel(LogLevel::Detail, "QN7892I Attempting to add listener for mac:" + mac + " net:" + name +
                                     " ip:" + address + " port:" + std::to_string(port));
    if (lists.IsExcluded(address, port)) {
        LogAtLevel(LogLevel::Detail,
                   "QN7893I Address and port excluded (" + address + ":" + std::to_string(port) + ")");
        return false;
    }
    NetworkInfo network;
    if (!network.SetMACAddress(mac)) {
        LogAtLevelWithText(LogLevel::Error, "QN7894E Listen bad mac", mac);
        return false;
    }
    if (!network.SetIPAddress(address)) {
        LogAtLevelWithText(LogLevel::Error, "QN7895E Listen bad ip", address);
        return false;
    }
    if (network.GetIPAddress().is_v4()) {
        if (mask.empty() || !network.SetSubnetMask(mask)) {
            LogAtLevelWithText(LogLevel::Error, "QN7896E Listen bad subnet", mask);
            return false;
        }
        if (!gateway.empty() && !network.SetGateway(gateway)) {
            LogAtLevelWithText(LogLevel::Error, "QN7897E Listen bad gw", gateway);
            return false;
        }
    }
    network.SetName(name);
    network.SetPortNo(port);
    network.SetDHCPEnabled(dhcp);
    if (!sockets.Open(network, address, hooks.beforeBind))
        return false;
    lists.AddListened(network);
    LogAtLevel(LogLevel::Trace, "QN78B2I QuentaDriver::Listen end");
    return true;
}

void ListenerRefresh::Unlisten(const std::string& address, uint16_t port)
{
    LogAtLevel(LogLevel::Detail, "QN78C8I Unlisten " + address + ":" + std::to_string(port));
    if (port == 0)
        return;
    sockets.Close(address, port);
}

} // namespace Quenta
