#include "discovery/device_registry.h"

#include "discovery/device_state_relay.h"
#include "discovery/discovery_driver.h"
#include "discovery/discovery_settings.h"
#include "transport/networkruleexclusionhandler.h"
#include "transport/tcpsocket.h"
#include "util/printable_text.h"
#include "util/uuid_text.h"

#include <cstring>

namespace Quenta {

namespace {
// Takes the GUID out from under the key, and the key with it once nothing is left there.
template <class Index>
void DropFromIndex(Index& index, const std::string& key, const std::string& guid)
{
    const auto found = index.find(key);
    if (found == index.end())
        return;
    found->second.erase(guid);
    if (found->second.empty())
        index.erase(found);
}

// Forgets the GUID's latest time unless a newer one was recorded meanwhile.
void ForgetIfUnchanged(GuidTimes& times, const DeviceRegistry::Due& entry)
{
    int64_t latest = 0;
    if (times.Latest(entry.pair.second, latest) && (!entry.hasLatest || latest == entry.latest))
        times.Forget(entry.pair.second);
}
} // namespace

DeviceRegistry::DeviceRegistry(IDiscoveryDriver* driver, const DiscoverySettings& settings, DeviceStateRelay& relay)
    : _driver(driver),
      _settings(settings),
      _relay(relay)
{
    SetLogModuleName("DISC");
}

// ---------------------------------------------------------------- registrations

std::size_t DeviceRegistry::Count() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _devices.size();
}

DiscoveryDeviceHandle DeviceRegistry::Create(const DeviceInfo& info)
{
    if (!_driver)
        return nullptr;
    if (Count() >= _maxDevices.load() && !MakeRoomFor(info.ip)) {
        LogAtLevelWithText(LogLevel::Warning, "QN20F0W Device registry is full, not adding", info.values.name);
        return nullptr;
    }
    return _driver->CreateDevice(info);
}

void DeviceRegistry::FileNamed(const std::string& guid, const DeviceInfo& info, const DiscoveryDeviceHandle& device)
{
    std::lock_guard<std::mutex> lock(_lock);
    _byGuid[guid] = device;
    _guidsByName[info.values.name].insert(guid);
    _guidsByClassName[info.values.classname].insert(guid);
}

void DeviceRegistry::Insert(const DiscoveryDeviceHandle& device, int64_t now)
{
    _deviceListTime.store(now);
    device->SetLastSeen(now);
    std::lock_guard<std::mutex> lock(_lock);
    _devices.insert(device);
}

bool DeviceRegistry::MakeRoomFor(const Address& address)
{
    // A flood of made-up devices must not keep out one this side asked for.
    const int64_t now = _settings.Now();
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>> candidates;
    {
        std::lock_guard<std::mutex> lock(_lock);
        const auto asked = _askedAddresses.find(address);
        if (asked == _askedAddresses.end() || now - asked->second > kAskedWindowSeconds)
            return false;
        for (const auto& [time, guid] : _udpReplyTimes.Index()) {
            int64_t latest = 0;
            if (!_udpReplyTimes.Latest(guid, latest) || latest != time)
                continue;
            const auto found = _byGuid.find(guid);
            if (found != _byGuid.end() && found->second)
                candidates.emplace_back(guid, found->second);
        }
    }
    // Oldest reply first; the devices are asked without the lock.
    for (const auto& [guid, device] : candidates) {
        if (device->IsConnected() || device->GetNetState() != NetStateNew)
            continue;
        LogTextAtLevel(LogLevel::Info,
                       "QN2063I Device registry is full: " + guid + " makes room for a device that answered a request");
        Remove(device);
        return true;
    }
    return false;
}

DiscoveryDeviceHandle DeviceRegistry::AddDiscovered(const DeviceInfo& info, const Endpoint* endpoint)
{
    DiscoveryDeviceHandle device = Create(info);
    if (!device) {
        LogAtLevelWithText(LogLevel::Error, "QN2047E Unable to create instance for discovered device",
                           info.values.name);
        return nullptr;
    }
    // Known before anyone can see it: a listener told of the new device may connect at once.
    if (endpoint)
        device->AddEndpoint(*endpoint);
    FileNamed(UuidText(info.guid), info, device);
    _relay.Install(device);
    device->SetNetState(NetStateNew);
    Insert(device, _settings.Now());
    LogAtLevelWithText(LogLevel::Detail, "QN2082I Discovered device added", info.values.name);
    return device;
}

DiscoveryDeviceHandle DeviceRegistry::AddConnected(const DeviceInfo& info, const std::shared_ptr<TcpSocket>& connection,
                                                   const Endpoint* endpoint)
{
    if (!connection)
        return nullptr;
    const Address remote = connection->GetRemoteIP();
    const uint16_t remotePort = connection->GetRemotePort();
    DiscoveryDeviceHandle device = ByEndpoint(remote, remotePort);
    if (!device)
        device = Create(info);
    if (!device) {
        LogAtLevelWithText(LogLevel::Error, "QN2053E Unable to create instance for connected device", info.values.name);
        return nullptr;
    }
    if (endpoint)
        device->AddEndpoint(*endpoint);
    const std::string guid = UuidText(info.guid);
    {
        std::lock_guard<std::mutex> lock(_lock);
        _byGuid[guid] = device;
        _byEndpoint[{remote, remotePort}] = device;
        _guidByConnection[ConnectionId(connection)] = guid;
        _wantsConnection.insert(guid);
    }
    device->AdoptSocket(connection);
    device->SetEncryptedAtRegistration(connection->IsEncrypted());
    device->SetAuthenticated(connection->IsAuthenticated());
    device->SetWantsConnections(true);
    _relay.Install(device);
    device->SetNetState(NetStateConnected);
    Insert(device, _settings.Now());
    LogAtLevelWithText(LogLevel::Detail, "QN2084I Connected device added", info.values.name);
    return device;
}

DiscoveryDeviceHandle DeviceRegistry::AddProxied(const DeviceInfo& info, const DiscoveryDeviceHandle& router)
{
    DiscoveryDeviceHandle device = Create(info);
    if (!device) {
        LogAtLevelWithText(LogLevel::Error, "QN2051E Unable to create instance for proxied device", info.values.name);
        return nullptr;
    }
    FileNamed(UuidText(info.guid), info, device);
    device->SetRouter(router);
    _relay.Install(device);
    device->SetNetState(NetStateNew);
    if (info.values.mode == "router" || info.values.mode == "controller")
        device->SetDeviceListTimeSeen(-1);
    Insert(device, _settings.Now());
    LogAtLevelWithText(LogLevel::Detail, "QN2083I Proxied device added", info.values.name);
    return device;
}

void DeviceRegistry::ConnectToEndpoint(const Address& address, uint16_t port)
{
    if (!_driver)
        return;
    DiscoveryDeviceHandle device = Create(DeviceInfo(address, port));
    if (!device)
        return;
    _relay.Install(device);
    Insert(device, _settings.Now());
    {
        std::lock_guard<std::mutex> lock(_lock);
        _byEndpoint[{address, port}] = device;
    }
    device->AddEndpoint(Endpoint{_driver->FindNetworkNameForAddress(address), address, port});
    device->Connect(false);
}

void DeviceRegistry::Remove(const DiscoveryDeviceHandle& device)
{
    if (!device)
        return;
    const DeviceInfo info = device->GetDeviceInfo();
    const std::string guid = UuidText(info.guid);
    const auto primary = device->GetPrimarySocket();
    const auto secondary = device->GetSecondarySocket();
    device->SetNetState(NetStateLost);
    device->Finalize();

    std::lock_guard<std::mutex> lock(_lock);
    _byEndpoint.erase({info.ip, info.values.port});
    // A device filed under the endpoint it was reached at, which its replies since changed,
    // must not stay findable there once it is gone.
    for (auto it = _byEndpoint.begin(); it != _byEndpoint.end();)
        it = it->second == device ? _byEndpoint.erase(it) : std::next(it);
    _requestTimes.Forget(guid);
    _authenticationRefused.erase(guid);
    _tcpReplyTimes.Forget(guid);
    _udpReplyTimes.Forget(guid);
    DropFromIndex(_guidsByClassName, info.values.classname, guid);
    DropFromIndex(_guidsByName, info.values.name, guid);
    _proxiedDevices.erase(guid);
    for (auto it = _proxiedDevices.begin(); it != _proxiedDevices.end();)
        it = it->second == guid ? _proxiedDevices.erase(it) : std::next(it);
    if (primary)
        _guidByConnection.erase(ConnectionId(primary));
    if (secondary)
        _guidByConnection.erase(ConnectionId(secondary));
    _byGuid.erase(guid);
    _wantsDescriptor.erase(guid);
    _wantsConnection.erase(guid);
    _devices.erase(device);
}

void DeviceRegistry::RemoveByGuid(const std::string& guid)
{
    if (auto device = ByGuid(guid))
        Remove(device);
}

void DeviceRegistry::FileReply(const std::string& guid, const DiscoveryDeviceHandle& device, const DeviceInfo& known,
                               bool sameGuid, const std::string& name, const std::string& className,
                               const std::shared_ptr<TcpSocket>& connection)
{
    std::lock_guard<std::mutex> lock(_lock);
    _byGuid[guid] = device;
    // A renamed device is found under its new name only.
    if (sameGuid && known.values.name != name)
        DropFromIndex(_guidsByName, known.values.name, guid);
    if (sameGuid && known.values.classname != className)
        DropFromIndex(_guidsByClassName, known.values.classname, guid);
    _guidsByName[name].insert(guid);
    _guidsByClassName[className].insert(guid);
    if (connection)
        _guidByConnection[ConnectionId(connection)] = guid;
}

std::size_t DeviceRegistry::RecordReplyTime(const std::string& guid, int64_t now, bool overTcp)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (!overTcp) {
        _udpReplyTimes.Record(guid, now);
        return 0;
    }
    _tcpReplyTimes.Record(guid, now);
    return _tcpReplyTimes.Index().size();
}

void DeviceRegistry::NoteAskedAddress(const Address& address, int64_t now)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (_askedAddresses.size() >= kMaxAskedAddresses && _askedAddresses.count(address) == 0) {
        auto oldest = _askedAddresses.begin();
        for (auto it = _askedAddresses.begin(); it != _askedAddresses.end(); ++it)
            if (it->second < oldest->second)
                oldest = it;
        _askedAddresses.erase(oldest);
    }
    _askedAddresses[address] = now;
}

// ---------------------------------------------------------------- lookups

DiscoveryDeviceHandle DeviceRegistry::FindByName(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto named = _guidsByName.find(name);
    if (named == _guidsByName.end() || named->second.empty())
        return nullptr;
    const auto found = _byGuid.find(*named->second.begin());
    return found == _byGuid.end() ? nullptr : found->second;
}

DiscoveryDeviceHandle DeviceRegistry::ByGuid(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto found = _byGuid.find(guid);
    return found == _byGuid.end() ? nullptr : found->second;
}

DiscoveryDeviceHandle DeviceRegistry::ByEndpoint(const Address& address, uint16_t port) const
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto found = _byEndpoint.find({address, port});
    return found == _byEndpoint.end() ? nullptr : found->second;
}

DiscoveryDeviceHandle DeviceRegistry::ForConnection(const std::shared_ptr<TcpSocket>& connection) const
{
    if (!connection)
        return nullptr;
    std::lock_guard<std::mutex> lock(_lock);
    const auto owner = _guidByConnection.find(ConnectionId(connection));
    if (owner == _guidByConnection.end())
        return nullptr;
    const auto found = _byGuid.find(owner->second);
    return found == _byGuid.end() ? nullptr : found->second;
}

bool DeviceRegistry::KnowsConnection(const ConnectionId& id) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _guidByConnection.count(id) > 0;
}

std::vector<std::pair<std::string, DiscoveryDeviceHandle>> DeviceRegistry::NamedDevices(const std::string& name) const
{
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>> out;
    std::lock_guard<std::mutex> lock(_lock);
    const auto named = _guidsByName.find(name);
    if (named == _guidsByName.end())
        return out;
    for (const auto& guid : named->second) {
        const auto found = _byGuid.find(guid);
        if (found != _byGuid.end() && found->second)
            out.emplace_back(guid, found->second);
    }
    return out;
}

std::vector<DiscoveryDeviceHandle> DeviceRegistry::Matching(int32_t kind, const std::vector<std::string>& values) const
{
    std::vector<DiscoveryDeviceHandle> out;
    std::lock_guard<std::mutex> lock(_lock);
    auto addGuid = [&](const std::string& guid) {
        const auto found = _byGuid.find(guid);
        if (found != _byGuid.end() && found->second)
            out.push_back(found->second);
    };
    for (const auto& value : values) {
        if (kind == NetworkRuleExclusionHandler::ClassName || kind == NetworkRuleExclusionHandler::Name) {
            const auto& index = kind == NetworkRuleExclusionHandler::ClassName ? _guidsByClassName : _guidsByName;
            const auto found = index.find(value);
            if (found != index.end())
                for (const auto& guid : found->second)
                    addGuid(guid);
        } else if (kind == NetworkRuleExclusionHandler::Guid) {
            addGuid(value);
        }
    }
    return out;
}

std::vector<DiscoveryDeviceHandle> DeviceRegistry::Snapshot() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return {_devices.begin(), _devices.end()};
}

// ---------------------------------------------------------------- per-device marks

void DeviceRegistry::SetWants(Want want, const std::string& guid, bool on)
{
    std::lock_guard<std::mutex> lock(_lock);
    if (!_byGuid.count(guid))
        return;
    if (on)
        WantSet(want).insert(guid);
    else
        WantSet(want).erase(guid);
}

void DeviceRegistry::NoteRequestTime(const std::shared_ptr<TcpSocket>& connection, int64_t time)
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto found = _guidByConnection.find(ConnectionId(connection));
    if (found != _guidByConnection.end())
        _requestTimes.Record(found->second, time);
}

bool DeviceRegistry::BindConnection(const std::string& guid, const std::shared_ptr<TcpSocket>& connection)
{
    if (!connection || guid.empty())
        return false;
    std::lock_guard<std::mutex> lock(_lock);
    if (_byGuid.count(guid) == 0)
        return false;
    _guidByConnection[ConnectionId(connection)] = guid;
    return true;
}

DiscoveryDeviceHandle DeviceRegistry::ReleasePending(const std::shared_ptr<TcpSocket>& connection)
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto found = _guidByConnection.find(ConnectionId(connection));
    if (found == _guidByConnection.end())
        return nullptr;
    // A device that refused authentication stays unresponsive whatever else it answers (a
    // keep-alive disco, say): the requests held for the authentication still wait.
    if (_authenticationRefused.count(found->second) > 0)
        return nullptr;
    _requestTimes.Forget(found->second);
    const auto filed = _byGuid.find(found->second);
    return filed == _byGuid.end() ? nullptr : filed->second;
}

bool DeviceRegistry::IsAuthenticationRefused(const std::string& guid) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _authenticationRefused.count(guid) > 0;
}

bool DeviceRegistry::MarkAuthenticationRefused(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_lock);
    return _authenticationRefused.insert(guid).second;
}

void DeviceRegistry::ClearAuthenticationRefused(const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_lock);
    _authenticationRefused.erase(guid);
}

void DeviceRegistry::ForgetProxies(const std::string& routerGuid)
{
    std::lock_guard<std::mutex> lock(_lock);
    _proxiedDevices.erase(routerGuid);
}

void DeviceRegistry::AddProxy(const std::string& routerGuid, const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_lock);
    _proxiedDevices.emplace(routerGuid, guid);
}

// ---------------------------------------------------------------- bulk

std::vector<DiscoveryDeviceHandle> DeviceRegistry::KeepOnly(const TcpSocket* keep)
{
    // The devices are asked with the lock released; one filed meanwhile goes with the dropped.
    struct Kept {
        DiscoveryDeviceHandle device;
        DeviceInfo info;
        std::shared_ptr<TcpSocket> primary, secondary;
    };
    std::vector<Kept> kept;
    std::set<DiscoveryDeviceHandle> keptSet;
    if (keep) {
        for (const auto& device : Snapshot()) {
            if (!device->HasHandle(keep))
                continue;
            kept.push_back({device, device->GetDeviceInfo(), device->GetPrimarySocket(), device->GetSecondarySocket()});
            keptSet.insert(device);
        }
    }
    std::vector<DiscoveryDeviceHandle> dropped;
    std::lock_guard<std::mutex> lock(_lock);
    for (const auto& device : _devices)
        if (!keptSet.count(device))
            dropped.push_back(device);
    _devices.clear();
    _byGuid.clear();
    _byEndpoint.clear();
    _guidByConnection.clear();
    _guidsByName.clear();
    _guidsByClassName.clear();
    _proxiedDevices.clear();
    _requestTimes = GuidTimes();
    _udpReplyTimes = GuidTimes();
    for (const auto& entry : kept) {
        const std::string guid = UuidText(entry.info.guid);
        _devices.insert(entry.device);
        _byGuid[guid] = entry.device;
        _byEndpoint[{entry.info.ip, entry.info.values.port}] = entry.device;
        _guidsByName[entry.info.values.name].insert(guid);
        _guidsByClassName[entry.info.values.classname].insert(guid);
        if (entry.primary)
            _guidByConnection[ConnectionId(entry.primary)] = guid;
        if (entry.secondary)
            _guidByConnection[ConnectionId(entry.secondary)] = guid;
    }
    return dropped;
}

std::vector<DiscoveryDeviceHandle> DeviceRegistry::TakeAll()
{
    std::lock_guard<std::mutex> lock(_lock);
    std::vector<DiscoveryDeviceHandle> all(_devices.begin(), _devices.end());
    _devices.clear();
    _guidByConnection.clear();
    _byGuid.clear();
    _requestTimes = GuidTimes();
    return all;
}

// ---------------------------------------------------------------- the maintenance sweeps

GuidTimes& DeviceRegistry::TimesOf(Times times)
{
    return times == Times::Requests ? _requestTimes : (times == Times::TcpReplies ? _tcpReplyTimes : _udpReplyTimes);
}

const GuidTimes& DeviceRegistry::TimesOf(Times times) const
{
    return const_cast<DeviceRegistry*>(this)->TimesOf(times);
}

std::vector<DeviceRegistry::Due> DeviceRegistry::CollectDue(Times which, int64_t limit, std::size_t& before) const
{
    std::vector<Due> walked;
    std::lock_guard<std::mutex> lock(_lock);
    const GuidTimes& times = TimesOf(which);
    before = times.Index().size();
    for (const auto& pair : times.Index()) {
        if (pair.first > limit)
            break;
        Due entry{pair, nullptr, false, 0};
        const auto found = _byGuid.find(pair.second);
        if (found != _byGuid.end())
            entry.device = found->second;
        entry.hasLatest = times.Latest(pair.second, entry.latest);
        walked.push_back(std::move(entry));
    }
    return walked;
}

std::size_t DeviceRegistry::DropRequests(const std::vector<const Due*>& pairs, const std::vector<const Due*>& forget)
{
    std::lock_guard<std::mutex> lock(_lock);
    for (const Due* entry : pairs)
        _requestTimes.Index().erase(entry->pair);
    for (const Due* entry : forget) {
        _requestTimes.Index().erase(entry->pair);
        ForgetIfUnchanged(_requestTimes, *entry);
    }
    return _requestTimes.Index().size();
}

std::vector<DiscoveryDeviceHandle> DeviceRegistry::Wanted(Want want, std::size_t& before, std::size_t& after)
{
    std::vector<DiscoveryDeviceHandle> wanted;
    std::lock_guard<std::mutex> lock(_lock);
    std::set<std::string>& set = WantSet(want);
    before = set.size();
    for (auto it = set.begin(); it != set.end();) {
        const auto found = _byGuid.find(*it);
        if (found == _byGuid.end()) {
            it = set.erase(it);
            continue;
        }
        if (found->second)
            wanted.push_back(found->second);
        ++it;
    }
    after = set.size();
    return wanted;
}

std::vector<DiscoveryDeviceHandle>
DeviceRegistry::TakeKeepAlives(const std::vector<std::pair<const Due*, bool>>& handled, int64_t now, std::size_t& after)
{
    std::vector<DiscoveryDeviceHandle> keepAlive;
    std::lock_guard<std::mutex> lock(_lock);
    for (const auto& [entry, send] : handled) {
        _tcpReplyTimes.Index().erase(entry->pair);
        if (!entry->device) {
            ForgetIfUnchanged(_tcpReplyTimes, *entry);
        } else if (send) {
            int64_t latest = 0;
            const bool has = _tcpReplyTimes.Latest(entry->pair.second, latest);
            // A reply recorded meanwhile makes the device due on its own pair.
            if (has && entry->hasLatest && latest != entry->latest)
                continue;
            _tcpReplyTimes.SetLatest(entry->pair.second, now);
            keepAlive.push_back(entry->device);
        }
    }
    after = _tcpReplyTimes.Index().size();
    return keepAlive;
}

std::vector<std::pair<std::string, DiscoveryDeviceHandle>>
DeviceRegistry::TakeLost(const std::vector<std::pair<const Due*, bool>>& handled, std::size_t& after)
{
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>> lost;
    std::lock_guard<std::mutex> lock(_lock);
    for (const auto& [entry, isLost] : handled) {
        _udpReplyTimes.Index().erase(entry->pair);
        if (!entry->device) {
            ForgetIfUnchanged(_udpReplyTimes, *entry);
            continue;
        }
        int64_t latest = 0;
        const bool heard =
            _udpReplyTimes.Latest(entry->pair.second, latest) && (!entry->hasLatest || latest != entry->latest);
        // A reply heard meanwhile keeps the device.
        if (isLost && !heard)
            lost.emplace_back(entry->pair.second, entry->device);
    }
    after = _udpReplyTimes.Index().size();
    return lost;
}

std::vector<std::pair<std::string, DiscoveryDeviceHandle>> DeviceRegistry::ProxyRouters(std::size_t& before) const
{
    std::vector<std::pair<std::string, DiscoveryDeviceHandle>> routes;
    std::lock_guard<std::mutex> lock(_lock);
    before = _proxiedDevices.size();
    for (const auto& [router, device] : _proxiedDevices) {
        if (!routes.empty() && routes.back().first == router)
            continue;
        const auto found = _byGuid.find(router);
        routes.emplace_back(router, found != _byGuid.end() ? found->second : nullptr);
    }
    return routes;
}

std::vector<DiscoveryDeviceHandle> DeviceRegistry::DropProxyRoutes(const std::vector<std::string>& routers,
                                                                   std::size_t& after)
{
    std::vector<DiscoveryDeviceHandle> cleared;
    std::lock_guard<std::mutex> lock(_lock);
    for (const auto& guid : routers) {
        const auto range = _proxiedDevices.equal_range(guid);
        for (auto it = range.first; it != range.second; ++it) {
            const auto found = _byGuid.find(it->second);
            if (found != _byGuid.end() && found->second)
                cleared.push_back(found->second);
        }
        _proxiedDevices.erase(guid);
    }
    after = _proxiedDevices.size();
    return cleared;
}

void DeviceRegistry::RecordTime(Times times, const std::string& guid, int64_t time)
{
    std::lock_guard<std::mutex> lock(_lock);
    TimesOf(times).Record(guid, time);
}

void DeviceRegistry::ForgetTime(Times times, const std::string& guid)
{
    std::lock_guard<std::mutex> lock(_lock);
    TimesOf(times).Forget(guid);
}

std::size_t DeviceRegistry::TimePairs(Times times) const
{
    std::lock_guard<std::mutex> lock(_lock);
    return TimesOf(times).Index().size();
}

std::size_t DeviceRegistry::ProxyCount() const
{
    std::lock_guard<std::mutex> lock(_lock);
    return _proxiedDevices.size();
}

// ---------------------------------------------------------------- text checks

bool DeviceRegistry::IsValidDeviceName(const std::string& name)
{
    static constexpr const char* kForbidden = "$@#^&\"()[]\\/:;'<>{}|+=*%!`,?";
    // Control characters (NUL, tab, line ends, bidi controls) would forge or hide text where the
    // name is shown or logged; a name past the bound costs every index and log line it enters.
    return name.size() <= kMaxDeviceNameLength && name.find_first_of(kForbidden) == std::string::npos &&
           !HasControlCharacters(name);
}

bool DeviceRegistry::ParseGuid(const char* text, boost::uuids::uuid& out)
{
    if (!text || !*text)
        return false;
    return ParseUuidText(std::string_view(text, std::strlen(text)), out);
}

} // namespace Quenta
