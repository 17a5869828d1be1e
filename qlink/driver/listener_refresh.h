#pragma once
// Keeps the listening sockets in step with the listener wishes: closes what is no longer wanted
// or no longer present, opens what is wanted and missing, and publishes the listened networks.
// Owned by value by QuentaDriver. Any thread (the program's and the I/O thread both refresh):
// its one mutex keeps two refreshes from interleaving; under it the refresh calls the lists,
// the sockets and the publish hook (lock order: refresh, then theirs), but never the report
// hook, which runs after the lock is released.

#include "driver/listener_lists.h"
#include "log/quenta_log.h"
#include "qlink_export.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {

class ListenerSockets;
class NetworkInfo;

class QLINK_API ListenerRefresh : public QuentaLoggable {
public:
    using PairList = ListenerLists::PairList;

    struct Hooks {
        // Runs when a new server exists, before it binds.
        std::function<void()> beforeBind;
        // The listened networks, after every change.
        std::function<void(const std::vector<NetworkInfo>&)> publish;
        // A listener was opened (true) or closed (false); never under a lock of this side.
        std::function<void(bool added, const std::string& address, uint16_t port)> report;
    };

    ListenerRefresh(ListenerLists& lists, ListenerSockets& sockets, const std::atomic<bool>& finalized, Hooks hooks);

    void Refresh();
    // Listens on one network unless it is listened on already or excluded.
    void Listen(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                const std::string& mask, const std::string& gateway, bool dhcp);
    void Unlisten(const std::string& address, uint16_t port);
    void SetIPv6Enabled(bool on) { ipv6Enabled.store(on); }

private:
    bool ListenOne(const std::string& mac, const std::string& name, const std::string& address, uint16_t port,
                   const std::string& mask, const std::string& gateway, bool dhcp);
    std::size_t Publish();
    void Report(bool added, const PairList& endpoints);

    ListenerLists& lists;
    ListenerSockets& sockets;
    const std::atomic<bool>& finalized;
    const Hooks hooks;
    std::atomic<bool> ipv6Enabled{false};
    std::mutex refreshLock;
};

} // namespace Quenta
