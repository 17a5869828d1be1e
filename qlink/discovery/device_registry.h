#pragma once
// The registry of known devices: the devices under their GUID, endpoint, connection, name and
// class name, the want sets, the proxy routes, the reply and request times, and their bounds.

#include "discovery/discovery_device.h"
#include "discovery/guid_times.h"
#include "log/quenta_log.h"
#include "qlink_export.h"
#include "services/service_base.h"

#include <boost/asio/ip/address.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Quenta {

class DeviceStateRelay;
class DiscoverySettings;
class IDiscoveryDriver;
class TcpSocket;

// Owned by the discovery service. Any thread: every table sits behind one plain mutex, held
// only while a table is read or changed. Devices are created, asked and driven with the mutex
// released (a device's Connect, Disconnect and Close call back into the registry, and a device
// may hold its own lock while it does), and so are the state relay and the driver.
class QLINK_API DeviceRegistry : public QuentaLoggable {
public:
    using Address = boost::asio::ip::address;
    static constexpr std::size_t kDefaultMaxDevices = 4096;
    // How long a directed request lets its answer take the place of a device never connected.
    static constexpr std::size_t kMaxAskedAddresses = 4096;
    static constexpr int64_t kAskedWindowSeconds = 60;

    DeviceRegistry(IDiscoveryDriver* driver, const DiscoverySettings& settings, DeviceStateRelay& relay);

    // ---- registrations (each files the device, installs its state callback and sets its state)
    DiscoveryDeviceHandle AddDiscovered(const DeviceInfo& info, const Endpoint* endpoint);
    DiscoveryDeviceHandle AddConnected(const DeviceInfo& info, const std::shared_ptr<TcpSocket>& connection,
                                       const Endpoint* endpoint);
    DiscoveryDeviceHandle AddProxied(const DeviceInfo& info, const DiscoveryDeviceHandle& router);
    // A device known by its endpoint only, connected at once.
    void ConnectToEndpoint(const Address& address, uint16_t port);
    // With the registry full: drops the device never connected whose last UDP reply is oldest,
    // when the address answered a directed request of this side lately.
    bool MakeRoomFor(const Address& address);
    void Remove(const DiscoveryDeviceHandle& device);
    void RemoveByGuid(const std::string& guid);
    // Files a known device under the GUID, name, class name and connection (when given) of a
    // disco reply; with `sameGuid` the keys of its old name and class name go.
    void FileReply(const std::string& guid, const DiscoveryDeviceHandle& device, const DeviceInfo& known, bool sameGuid,
                   const std::string& name, const std::string& className, const std::shared_ptr<TcpSocket>& connection);
    // Records a disco reply's time; the count of TCP pairs after a TCP reply.
    std::size_t RecordReplyTime(const std::string& guid, int64_t now, bool overTcp);
    // Where this side sent a directed disco request.
    void NoteAskedAddress(const Address& address, int64_t now);

    std::size_t Count() const;
    void SetMaxDevices(std::size_t count) { _maxDevices.store(count); }
    int64_t ListTime() const { return _deviceListTime.load(); }
    void TouchListTime(int64_t now) { _deviceListTime.store(now); }

    // ---- lookups
    DiscoveryDeviceHandle FindByName(const std::string& name) const;
    DiscoveryDeviceHandle ByGuid(const std::string& guid) const;
    DiscoveryDeviceHandle ByEndpoint(const Address& address, uint16_t port) const;
    DiscoveryDeviceHandle ForConnection(const std::shared_ptr<TcpSocket>& connection) const;
    bool KnowsConnection(const ConnectionId& id) const;
    // Every device filed under the name, with its GUID.
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>> NamedDevices(const std::string& name) const;
    // Every device filed under a value of the exclusion kind (class name, name or GUID).
    std::vector<DiscoveryDeviceHandle> Matching(int32_t kind, const std::vector<std::string>& values) const;
    std::vector<DiscoveryDeviceHandle> Snapshot() const;

    // ---- per-device marks
    enum class Want { Connection, Descriptor };
    void SetWants(Want want, const std::string& guid, bool on);
    void NoteRequestTime(const std::shared_ptr<TcpSocket>& connection, int64_t time);
    // False when no device is filed under the GUID.
    bool BindConnection(const std::string& guid, const std::shared_ptr<TcpSocket>& connection);
    // The device whose held requests a reply released; empty when none or while it refuses
    // authentication.
    DiscoveryDeviceHandle ReleasePending(const std::shared_ptr<TcpSocket>& connection);
    bool IsAuthenticationRefused(const std::string& guid) const;
    // True when the GUID was not marked before.
    bool MarkAuthenticationRefused(const std::string& guid);
    void ClearAuthenticationRefused(const std::string& guid);
    void ForgetProxies(const std::string& routerGuid);
    void AddProxy(const std::string& routerGuid, const std::string& guid);

    // ---- bulk
    // Empties the tables but for the devices holding `keep`, which are filed again; returns the
    // dropped ones.
    std::vector<DiscoveryDeviceHandle> KeepOnly(const TcpSocket* keep);
    // Forgets every device with its connections and request times; returns them.
    std::vector<DiscoveryDeviceHandle> TakeAll();

    // ---- the maintenance sweeps
    enum class Times { Requests, TcpReplies, UdpReplies };
    // A pair of a time index with what the tables held for its GUID when the walk met it.
    struct Due {
        std::pair<int64_t, std::string> pair;
        DiscoveryDeviceHandle device;
        bool hasLatest = false;
        int64_t latest = 0;
    };
    // The pairs at or before the limit, oldest first; `before` is the index size.
    std::vector<Due> CollectDue(Times times, int64_t limit, std::size_t& before) const;
    // Drops the handled request pairs (and the GUID's time, for `forget`); the index size after.
    std::size_t DropRequests(const std::vector<const Due*>& pairs, const std::vector<const Due*>& forget);
    // The devices of the want set, pruned of GUIDs no longer known.
    std::vector<DiscoveryDeviceHandle> Wanted(Want want, std::size_t& before, std::size_t& after);
    // Drops the walked TCP reply pairs; those to send (second) get a fresh time unless a reply
    // came meanwhile, and are returned for a keep-alive.
    std::vector<DiscoveryDeviceHandle> TakeKeepAlives(const std::vector<std::pair<const Due*, bool>>& handled,
                                                      int64_t now, std::size_t& after);
    // Drops the walked UDP reply pairs; those lost (second) and not heard meanwhile are returned.
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>>
    TakeLost(const std::vector<std::pair<const Due*, bool>>& handled, std::size_t& after);
    // Each router with proxied devices (once), with its device when known.
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>> ProxyRouters(std::size_t& before) const;
    // Forgets the routes of the routers; returns their proxied devices.
    std::vector<DiscoveryDeviceHandle> DropProxyRoutes(const std::vector<std::string>& routers, std::size_t& after);

    // Direct entries and counts of the time and proxy tables, for the tests.
    void RecordTime(Times times, const std::string& guid, int64_t time);
    void ForgetTime(Times times, const std::string& guid);
    std::size_t TimePairs(Times times) const;
    std::size_t ProxyCount() const;

    // The GUID forms a device may write: 32 hexadecimal digits, with all four hyphens or none,
    // optionally in braces. False for a null or empty text and for anything else.
    static bool ParseGuid(const char* text, boost::uuids::uuid& out);
    // No character a device name may not hold, no control character, and not past the bound.
    static bool IsValidDeviceName(const std::string& name);
    // The longest device name accepted (bytes); a real one is a few dozen.
    static constexpr std::size_t kMaxDeviceNameLength = 128;

private:
    using GuidIndex = std::unordered_map<std::string, std::unordered_set<std::string>>;
    DiscoveryDeviceHandle Create(const DeviceInfo& info);
    // Files a new device under its GUID, name and class name.
    void FileNamed(const std::string& guid, const DeviceInfo& info, const DiscoveryDeviceHandle& device);
    void Insert(const DiscoveryDeviceHandle& device, int64_t now);
    GuidTimes& TimesOf(Times times);
    const GuidTimes& TimesOf(Times times) const;
    std::set<std::string>& WantSet(Want want) { return want == Want::Connection ? _wantsConnection : _wantsDescriptor; }

    IDiscoveryDriver* const _driver;
    const DiscoverySettings& _settings;
    DeviceStateRelay& _relay;

    mutable std::mutex _lock;
    std::set<DiscoveryDeviceHandle> _devices;
    std::unordered_map<std::string, DiscoveryDeviceHandle> _byGuid;
    std::map<std::pair<Address, uint16_t>, DiscoveryDeviceHandle> _byEndpoint;
    std::map<ConnectionId, std::string> _guidByConnection;
    GuidIndex _guidsByName;
    GuidIndex _guidsByClassName;
    std::set<std::string> _wantsConnection;
    std::set<std::string> _wantsDescriptor;
    std::unordered_multimap<std::string, std::string> _proxiedDevices; // router GUID to device GUID
    GuidTimes _udpReplyTimes;
    GuidTimes _tcpReplyTimes;
    GuidTimes _requestTimes;
    std::unordered_set<std::string> _authenticationRefused; // GUIDs; at most one per known device
    // Where this side sent a directed disco request, and when; a device answering from there may
    // take the place of one never connected when the registry is full.
    std::map<Address, int64_t> _askedAddresses;

    std::atomic<int64_t> _deviceListTime{0};
    std::atomic<std::size_t> _maxDevices{kDefaultMaxDevices};
};

} // namespace Quenta
