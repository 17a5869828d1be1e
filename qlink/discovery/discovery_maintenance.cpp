// The maintenance pass: request timeouts, interface refresh, wanted connections, static routes,
// wanted descriptors, keep-alives, proxy routes, the disco broadcast and the removal of devices
// silent on UDP; and the timer that runs it 1.5 seconds after the end of each pass.
//
// Every step walks its tables under the tables lock but asks and drives the devices with no
// registry lock held: a device's Connect and Disconnect call back into the registry, and a device
// may hold its own lock while it does.

#include "discovery/discovery_service.h"
#include "storage/storagemodel.h"
#include "util/uuid_text.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdlib>

namespace Quenta {

namespace {
constexpr auto kPassSpacing = std::chrono::nanoseconds(1500000000);
constexpr int64_t kUdpSilence = 60;
constexpr int64_t kInterfacePeriod = 7;
constexpr int64_t kTablePeriod = 10;

// The leading decimal integer of the text; 0 without one.
long long LeadingInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 1000000000LL)
            break;
    }
    return negative ? -value : value;
}

std::string Counts(const char* text, std::size_t before, std::size_t after)
{
    return std::string(text) + std::to_string(before) + " is " + std::to_string(after);
}
} // namespace

void DiscoveryService::StopMaintenance()
{
    std::lock_guard<std::mutex> lock(_maintenanceLock);
    _maintenanceStopped.store(true);
    if (_maintenanceTimer)
        _maintenanceTimer->cancel();
}

void DiscoveryService::StartMaintenance()
{
    StopMaintenance();
    boost::asio::io_context* io = _driver ? _driver->GetIoContext() : nullptr;
    if (!io)
        return;
    {
        std::lock_guard<std::mutex> lock(_maintenanceLock);
        _maintenanceStopped.store(false);
        _maintenanceTimer = std::make_unique<boost::asio::steady_timer>(*io);
    }
    ScheduleMaintenance();
}

void DiscoveryService::ScheduleMaintenance()
{
    {
        std::lock_guard<std::mutex> lock(_maintenanceLock);
        if (!_maintenanceTimer || _maintenanceStopped.load())
            return;
    }
    RunDiscoveryMaintenance();

    std::lock_guard<std::mutex> lock(_maintenanceLock);
    if (!_maintenanceTimer || _maintenanceStopped.load())
        return;
    _maintenanceTimer->expires_after(kPassSpacing);
    std::weak_ptr<DiscoveryService> weak = weak_from_this();
    _maintenanceTimer->async_wait([weak](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted)
            return;
        const auto self = weak.lock();
        if (!self || self->_stopped.load() || self->_maintenanceStopped.load())
            return;
        self->ScheduleMaintenance();
    });
}

void DiscoveryService::RunDiscoveryMaintenance()
{
    std::lock_guard<std::mutex> pass(_passLock);
    const int64_t now = Now();
    const int64_t replyTimeout = _replyTimeoutS.load();
    const int64_t lockStepTimeout = _lockStepS.load();
    const int64_t replyLimit = now - replyTimeout;
    const int64_t lockStepLimit = now - lockStepTimeout;

    // A walked pair with what the tables held for its GUID when the walk met it.
    struct Walked {
        std::pair<int64_t, std::string> pair;
        DiscoveryDeviceHandle device;
        bool hasLatest = false;
        int64_t latest = 0;
    };
    auto collect = [&](GuidTimes& times, int64_t limit, std::size_t& before) {
        std::vector<Walked> walked;
        std::lock_guard<std::mutex> lock(_tablesLock);
        before = times.Index().size();
        for (const auto& pair : times.Index()) {
            if (pair.first > limit)
                break;
            Walked entry{pair, nullptr, false, 0};
            const auto found = devicesByGuid.find(pair.second);
            if (found != devicesByGuid.end())
                entry.device = found->second;
            entry.hasLatest = times.Latest(pair.second, entry.latest);
            walked.push_back(std::move(entry));
        }
        return walked;
    };
    // Forgets the GUID's latest time unless a newer one was recorded meanwhile.
    auto forgetIfUnchanged = [](GuidTimes& times, const Walked& entry) {
        int64_t latest = 0;
        if (times.Latest(entry.pair.second, latest) && (!entry.hasLatest || latest == entry.latest))
            times.Forget(entry.pair.second);
    };

    // Step 1: unanswered requests.
    {
        std::size_t before = 0;
        const auto walked = collect(_requestTimes, replyLimit, before);
        std::vector<const Walked*> erasePair, eraseBoth;
        std::vector<std::pair<DiscoveryDeviceHandle, std::string>> lockStep;
        std::vector<DiscoveryDeviceHandle> unresponsive;
        for (const auto& entry : walked) {
            if (!entry.device) {
                eraseBoth.push_back(&entry);
            } else if (entry.device->GetIsRunningScript()) {
                continue;
            } else if (!entry.device->IsConnected()) {
                eraseBoth.push_back(&entry);
            } else if (!entry.hasLatest) {
                erasePair.push_back(&entry);
            } else if (lockStepTimeout != 0 && entry.latest <= lockStepLimit) {
                lockStep.emplace_back(entry.device, entry.pair.second);
            } else if (replyTimeout != 0 && entry.latest <= replyLimit) {
                unresponsive.push_back(entry.device);
            }
        }
        std::size_t after = 0;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            for (const Walked* entry : erasePair)
                _requestTimes.Index().erase(entry->pair);
            for (const Walked* entry : eraseBoth) {
                _requestTimes.Index().erase(entry->pair);
                forgetIfUnchanged(_requestTimes, *entry);
            }
            after = _requestTimes.Index().size();
        }
        for (const auto& [device, guid] : lockStep) {
            LogTextAtLevel(LogLevel::Info, "QN2043I Device lock-step timeout " + guid + " (" +
                                               device->GetDeviceInfo().values.name + ")");
            device->Disconnect(device->GetWantsConnections());
        }
        for (const auto& device : unresponsive)
            device->SetNetState(NetStateUnresponsive);
        if (ShouldLog(LogLevel::Detail))
            LogTextAtLevel(LogLevel::Detail, Counts("QN2044I TCP request time map size was ", before, after));
    }

    // Step 2: interfaces and listeners.
    if (now > nextInterfaceRefresh) {
        if (_driver)
            _driver->RefreshInterfaces();
        nextInterfaceRefresh = now + kInterfacePeriod;
    }

    // Step 3: devices that want a connection.
    if (now > nextWantsConnectionCheck) {
        std::vector<DiscoveryDeviceHandle> wanted;
        std::size_t before = 0, after = 0;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            before = wantsConnection.size();
            for (auto it = wantsConnection.begin(); it != wantsConnection.end();) {
                const auto found = devicesByGuid.find(*it);
                if (found == devicesByGuid.end()) {
                    it = wantsConnection.erase(it);
                    continue;
                }
                if (found->second)
                    wanted.push_back(found->second);
                ++it;
            }
            after = wantsConnection.size();
        }
        for (const auto& device : wanted) {
            device->SetWantsConnections(true);
            device->Connect(false);
        }
        nextWantsConnectionCheck = now + kTablePeriod;
        LogTextAtLevel(LogLevel::Detail, Counts("QN2045I WantsConnection set size was ", before, after));
    }

    // Step 4: static routes from storage.
    if (now > nextStaticRoutes) {
        if (_driver && _storage) {
            const std::string base = "/configuration/network/routes";
            std::string text;
            _storage->GetValueForPath((base + "/.size").c_str(), "variant", text);
            const long long count = LeadingInteger(text);
            for (long long i = 1; i <= count && i <= 1024; ++i) {
                const std::string route = base + "/" + std::to_string(i);
                std::string portText, addressText;
                if (_storage->GetValueForPath((route + "/port").c_str(), "variant", portText) != IStorage::PathOk)
                    continue;
                const long long port = LeadingInteger(portText);
                if (port < 1 || port > 65535)
                    continue;
                if (_storage->GetValueForPath((route + "/ipaddress").c_str(), "variant", addressText) !=
                        IStorage::PathOk &&
                    _storage->GetValueForPath((route + "/ip").c_str(), "variant", addressText) != IStorage::PathOk)
                    continue;
                boost::system::error_code error;
                const Address address = boost::asio::ip::make_address(addressText, error);
                if (error)
                    continue;
                if (const auto device = GetDeviceByEndpoint(address, static_cast<uint16_t>(port))) {
                    if (!device->IsPrimaryConnected())
                        device->Connect(false);
                } else {
                    ConnectToEndpoint(address, static_cast<uint16_t>(port));
                }
            }
        }
        nextStaticRoutes = now + kTablePeriod;
        LogAtLevel(LogLevel::Detail, "QN2046I Static routes serviced");
    }

    // Step 5: connected devices whose descriptor is wanted.
    if (now > nextWantsDescriptorCheck) {
        std::vector<DiscoveryDeviceHandle> wanted;
        std::size_t before = 0, after = 0;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            before = wantsDescriptor.size();
            for (auto it = wantsDescriptor.begin(); it != wantsDescriptor.end();) {
                const auto found = devicesByGuid.find(*it);
                if (found == devicesByGuid.end()) {
                    it = wantsDescriptor.erase(it);
                    continue;
                }
                if (found->second)
                    wanted.push_back(found->second);
                ++it;
            }
            after = wantsDescriptor.size();
        }
        for (const auto& device : wanted)
            if (device->IsConnected() && !device->HostHoldsDescriptor())
                device->SetNetState(NetStateDescriptorWanted);
        nextWantsDescriptorCheck = now + kTablePeriod;
        LogTextAtLevel(LogLevel::Detail, Counts("QN2047I WantsDescriptor set size was ", before, after));
    }

    // Step 6: keep-alive disco over TCP. A device is asked once per recorded reply.
    {
        const int64_t keepLimit = now - _keepAliveS.load();
        std::size_t before = 0;
        const auto walked = collect(_tcpDiscoReplyTimeGUIDSet, keepLimit, before);
        std::vector<std::pair<const Walked*, bool>> handled; // entry, send a keep-alive
        for (const auto& entry : walked) {
            bool send = false;
            if (entry.device && !(entry.hasLatest && entry.latest > keepLimit))
                send = !entry.hasLatest || entry.device->IsConnected();
            handled.emplace_back(&entry, send);
        }
        std::vector<DiscoveryDeviceHandle> keepAlive;
        std::size_t after = 0;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            for (const auto& [entry, send] : handled) {
                _tcpDiscoReplyTimeGUIDSet.Index().erase(entry->pair);
                if (!entry->device) {
                    forgetIfUnchanged(_tcpDiscoReplyTimeGUIDSet, *entry);
                } else if (send) {
                    int64_t latest = 0;
                    const bool has = _tcpDiscoReplyTimeGUIDSet.Latest(entry->pair.second, latest);
                    // A reply recorded meanwhile makes the device due on its own pair.
                    if (has && entry->hasLatest && latest != entry->latest)
                        continue;
                    _tcpDiscoReplyTimeGUIDSet.SetLatest(entry->pair.second, now);
                    keepAlive.push_back(entry->device);
                }
            }
            after = _tcpDiscoReplyTimeGUIDSet.Index().size();
        }
        LogTextAtLevel(LogLevel::Detail, Counts("QN2048I TCP disco reply map size was ", before, after));
        for (const auto& device : keepAlive)
            device->SendKeepAliveOrAuthenticate(device->GetAccessCode(), nullptr);
    }

    // Step 7: proxy routes of routers that are gone or no longer routers.
    if (now > nextProxyCheck) {
        std::vector<std::pair<std::string, DiscoveryDeviceHandle>> routes; // router GUID, router
        std::size_t before = 0;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            before = proxiedDevices.size();
            for (const auto& [router, device] : proxiedDevices) {
                if (!routes.empty() && routes.back().first == router)
                    continue;
                const auto found = devicesByGuid.find(router);
                routes.emplace_back(router, found != devicesByGuid.end() ? found->second : nullptr);
            }
        }
        std::vector<std::string> gone;
        for (const auto& [guid, router] : routes)
            if (!router || router->GetDeviceInfo().values.mode != "router")
                gone.push_back(guid);
        std::vector<DiscoveryDeviceHandle> cleared;
        std::size_t after = 0;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            for (const auto& guid : gone) {
                const auto range = proxiedDevices.equal_range(guid);
                for (auto it = range.first; it != range.second; ++it) {
                    const auto found = devicesByGuid.find(it->second);
                    if (found != devicesByGuid.end() && found->second)
                        cleared.push_back(found->second);
                }
                proxiedDevices.erase(guid);
            }
            after = proxiedDevices.size();
        }
        for (const auto& device : cleared)
            device->SetRouter(nullptr);
        nextProxyCheck = now + kTablePeriod;
        LogTextAtLevel(LogLevel::Detail, Counts("QN2049I Proxied device count was ", before, after));
    }

    // Step 8: the UDP disco broadcast.
    if (now > nextDiscoBroadcast) {
        if (_controller.load() || (_answerUdpDisco.load() && _port.load() != kDiscoveryPort)) {
            SendDiscoRequest(kDiscoveryPort);
            LogAtLevel(LogLevel::Detail, "QN2050I UDP disco broadcast(s) sent");
        }
        nextDiscoBroadcast = now + _discoIntervalS.load();
    }

    // Step 9: devices silent on UDP for a minute and not connected are lost.
    {
        const int64_t udpLimit = now - kUdpSilence;
        std::size_t before = 0;
        const auto walked = collect(_udpDiscoReplyTimes, udpLimit, before);
        std::vector<std::pair<const Walked*, bool>> handled; // entry, lost
        for (const auto& entry : walked) {
            bool lost = false;
            if (entry.device && !(entry.hasLatest && entry.latest > udpLimit))
                lost = !entry.hasLatest || !entry.device->IsConnected();
            handled.emplace_back(&entry, lost);
        }
        std::vector<std::pair<std::string, DiscoveryDeviceHandle>> lost;
        std::size_t after = 0;
        {
            std::lock_guard<std::mutex> lock(_tablesLock);
            for (const auto& [entry, isLost] : handled) {
                _udpDiscoReplyTimes.Index().erase(entry->pair);
                if (!entry->device) {
                    forgetIfUnchanged(_udpDiscoReplyTimes, *entry);
                    continue;
                }
                int64_t latest = 0;
                const bool heard = _udpDiscoReplyTimes.Latest(entry->pair.second, latest) &&
                                   (!entry->hasLatest || latest != entry->latest);
                // A reply heard meanwhile keeps the device.
                if (isLost && !heard)
                    lost.emplace_back(entry->pair.second, entry->device);
            }
            after = _udpDiscoReplyTimes.Index().size();
        }
        for (const auto& [guid, device] : lost)
            LogTextAtLevel(LogLevel::Info,
                           "QN2051I Device lost " + guid + " (" + device->GetDeviceInfo().values.name + ")");
        LogTextAtLevel(LogLevel::Detail, Counts("QN2052I UDP disco reply map size was ", before, after));
        for (const auto& [guid, device] : lost)
            RemoveDeviceByGuid(guid);
    }
}

} // namespace Quenta
