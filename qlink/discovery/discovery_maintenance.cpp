#include "discovery/discovery_maintenance.h"

#include "discovery/device_registry.h"
#include "discovery/disco_exchange.h"
#include "discovery/discovery_driver.h"
#include "discovery/discovery_settings.h"
#include "storage/istorage.h"
#include "storage/storagemodel.h"
#include "util/leading_number.h"
#include "util/uuid_text.h"

#include <boost/asio/ip/address.hpp>

#include <chrono>

namespace Quenta {

namespace {
constexpr auto kPassSpacing = std::chrono::nanoseconds(1500000000);
constexpr int64_t kUdpSilence = 60;
constexpr int64_t kInterfacePeriod = 7;
constexpr int64_t kTablePeriod = 10;

// The most static routes read from storage.
constexpr long long kMaxStaticRoutes = 1024;

std::string Counts(const char* text, std::size_t before, std::size_t after)
{
    return std::string(text) + std::to_string(before) + " is " + std::to_string(after);
}
} // namespace

DiscoveryMaintenance::DiscoveryMaintenance(IDiscoveryDriver* driver, std::shared_ptr<::StorageModel> storage,
                                           const DiscoverySettings& settings, DeviceRegistry& registry,
                                           DiscoExchange& exchange)
    : _driver(driver),
      _storage(std::move(storage)),
      _settings(settings),
      _registry(registry),
      _exchange(exchange)
{
    SetLogModuleName("DISC");
}

void DiscoveryMaintenance::Stop()
{
    std::lock_guard<std::mutex> lock(_timerLock);
    _stopped.store(true);
    if (_timer)
        _timer->cancel();
}

void DiscoveryMaintenance::Start(std::weak_ptr<void> owner)
{
    Stop();
    boost::asio::io_context* io = _driver ? _driver->GetIoContext() : nullptr;
    if (!io)
        return;
    {
        std::lock_guard<std::mutex> lock(_timerLock);
        _stopped.store(false);
        _timer = std::make_unique<boost::asio::steady_timer>(*io);
        _owner = std::move(owner);
    }
    Schedule();
}

void DiscoveryMaintenance::Schedule()
{
    {
        std::lock_guard<std::mutex> lock(_timerLock);
        if (!_timer || _stopped.load())
            return;
    }
    RunPass();

    std::lock_guard<std::mutex> lock(_timerLock);
    if (!_timer || _stopped.load())
        return;
    _timer->expires_after(kPassSpacing);
    // The owner keeps this object alive while the handler runs; once it is gone, so is this.
    _timer->async_wait([this, owner = _owner](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted)
            return;
        const auto keep = owner.lock();
        if (!keep || _settings.stopped.load() || _stopped.load())
            return;
        Schedule();
    });
}

void DiscoveryMaintenance::RunPass()
{
    std::lock_guard<std::mutex> pass(_passLock);
    const int64_t now = _settings.Now();
    const int64_t replyTimeout = _settings.replyTimeoutS.load();
    const int64_t lockStepTimeout = _settings.lockStepS.load();
    const int64_t replyLimit = now - replyTimeout;
    const int64_t lockStepLimit = now - lockStepTimeout;

    using Due = DeviceRegistry::Due;
    using Times = DeviceRegistry::Times;

    // Step 1: unanswered requests.
    {
        std::size_t before = 0;
        const auto walked = _registry.CollectDue(Times::Requests, replyLimit, before);
        std::vector<const Due*> erasePair, eraseBoth;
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
        const std::size_t after = _registry.DropRequests(erasePair, eraseBoth);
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
        std::size_t before = 0, after = 0;
        const auto wanted = _registry.Wanted(DeviceRegistry::Want::Connection, before, after);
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
            const long long count = ReadLeadingNumber<long long>(text, 0, kMaxStaticRoutes).value;
            for (long long i = 1; i <= count; ++i) {
                const std::string route = base + "/" + std::to_string(i);
                std::string portText, addressText;
                if (_storage->GetValueForPath((route + "/port").c_str(), "variant", portText) != IStorage::PathOk)
                    continue;
                const LeadingNumber<int> port = ReadLeadingNumber<int>(portText, 1, 65535);
                if (port.read != LeadingRead::Number)
                    continue;
                if (_storage->GetValueForPath((route + "/ipaddress").c_str(), "variant", addressText) !=
                        IStorage::PathOk &&
                    _storage->GetValueForPath((route + "/ip").c_str(), "variant", addressText) != IStorage::PathOk)
                    continue;
                boost::system::error_code error;
                const auto address = boost::asio::ip::make_address(addressText, error);
                if (error)
                    continue;
                if (const auto device = _registry.ByEndpoint(address, static_cast<uint16_t>(port.value))) {
                    if (!device->IsPrimaryConnected())
                        device->Connect(false);
                } else {
                    _registry.ConnectToEndpoint(address, static_cast<uint16_t>(port.value));
                }
            }
        }
        nextStaticRoutes = now + kTablePeriod;
        LogAtLevel(LogLevel::Detail, "QN2046I Static routes serviced");
    }

    // Step 5: connected devices whose descriptor is wanted.
    if (now > nextWantsDescriptorCheck) {
        std::size_t before = 0, after = 0;
        const auto wanted = _registry.Wanted(DeviceRegistry::Want::Descriptor, before, after);
        for (const auto& device : wanted)
            if (device->IsConnected() && !device->HostHoldsDescriptor())
                device->SetNetState(NetStateDescriptorWanted);
        nextWantsDescriptorCheck = now + kTablePeriod;
        LogTextAtLevel(LogLevel::Detail, Counts("QN2047I WantsDescriptor set size was ", before, after));
    }

    // Step 6: keep-alive disco over TCP. A device is asked once per recorded reply.
    {
        const int64_t keepLimit = now - _settings.keepAliveS.load();
        std::size_t before = 0;
        const auto walked = _registry.CollectDue(Times::TcpReplies, keepLimit, before);
        std::vector<std::pair<const Due*, bool>> handled; // entry, send a keep-alive
        for (const auto& entry : walked) {
            bool send = false;
            if (entry.device && !(entry.hasLatest && entry.latest > keepLimit))
                send = !entry.hasLatest || entry.device->IsConnected();
            handled.emplace_back(&entry, send);
        }
        std::size_t after = 0;
        const auto keepAlive = _registry.TakeKeepAlives(handled, now, after);
        LogTextAtLevel(LogLevel::Detail, Counts("QN2048I TCP disco reply map size was ", before, after));
        for (const auto& device : keepAlive)
            device->SendKeepAliveOrAuthenticate(device->GetAccessCode(), nullptr);
    }

    // Step 7: proxy routes of routers that are gone or no longer routers.
    if (now > nextProxyCheck) {
        std::size_t before = 0;
        const auto routes = _registry.ProxyRouters(before); // router GUID, router
        std::vector<std::string> gone;
        for (const auto& [guid, router] : routes)
            if (!router || router->GetDeviceInfo().values.mode != "router")
                gone.push_back(guid);
        std::size_t after = 0;
        const auto cleared = _registry.DropProxyRoutes(gone, after);
        for (const auto& device : cleared)
            device->SetRouter(nullptr);
        nextProxyCheck = now + kTablePeriod;
        LogTextAtLevel(LogLevel::Detail, Counts("QN2049I Proxied device count was ", before, after));
    }

    // Step 8: the UDP disco broadcast.
    if (now > nextDiscoBroadcast) {
        if (_settings.ServesDisco()) {
            _exchange.SendDiscoRequest(DiscoverySettings::kDiscoveryPort);
            LogAtLevel(LogLevel::Detail, "QN2050I UDP disco broadcast(s) sent");
        }
        nextDiscoBroadcast = now + _settings.discoIntervalS.load();
    }

    // Step 9: devices silent on UDP for a minute and not connected are lost.
    {
        const int64_t udpLimit = now - kUdpSilence;
        std::size_t before = 0;
        const auto walked = _registry.CollectDue(Times::UdpReplies, udpLimit, before);
        std::vector<std::pair<const Due*, bool>> handled; // entry, lost
        for (const auto& entry : walked) {
            bool lost = false;
            if (entry.device && !(entry.hasLatest && entry.latest > udpLimit))
                lost = !entry.hasLatest || !entry.device->IsConnected();
            handled.emplace_back(&entry, lost);
        }
        std::size_t after = 0;
        const auto lost = _registry.TakeLost(handled, after);
        for (const auto& [guid, device] : lost)
            LogTextAtLevel(LogLevel::Info,
                           "QN2051I Device lost " + guid + " (" + device->GetDeviceInfo().values.name + ")");
        LogTextAtLevel(LogLevel::Detail, Counts("QN2052I UDP disco reply map size was ", before, after));
        for (const auto& [guid, device] : lost)
            _registry.RemoveByGuid(guid);
    }
}

} // namespace Quenta
