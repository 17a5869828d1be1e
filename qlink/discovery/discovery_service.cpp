#include "discovery/discovery_service.h"

#include "discovery/disco_messages.h"
#include "messages/device_state_messages.h"
#include "messages/discovery_messages.h"
#include "messages/security_messages.h"
#include "services/idevice_state_service.h"
#include "storage/istorage.h"
#include "storage/storagemodel.h"
#include "transport/networkinfo.h"
#include "transport/tcpsocket.h"
#include "util/uuid_text.h"

#include <boost/uuid/nil_generator.hpp>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace Quenta {

// ---------------------------------------------------------------- GuidTimes

void GuidTimes::Record(const std::string& guid, int64_t time)
{
    _latest[guid] = time;
    _index.emplace(time, guid);
}

void GuidTimes::Forget(const std::string& guid)
{
    _latest.erase(guid);
}

bool GuidTimes::Latest(const std::string& guid, int64_t& time) const
{
    const auto found = _latest.find(guid);
    if (found == _latest.end())
        return false;
    time = found->second;
    return true;
}

// ---------------------------------------------------------------- construction

DiscoveryService::DiscoveryService(IDiscoveryDriver* driver, IStorage* storage)
    : _driver(driver),
      _storage(storage ? std::make_shared<::StorageModel>(storage) : nullptr)
{
    SetLogModuleName("DISC");
    _exclusions = std::make_unique<NetworkRuleExclusionHandler>(_storage, this);
}

DiscoveryService::DiscoveryService(IDiscoveryDriver* driver, std::shared_ptr<IStorage> storage)
    : _driver(driver),
      _storage(storage ? std::make_shared<::StorageModel>(std::move(storage)) : nullptr)
{
    SetLogModuleName("DISC");
    _exclusions = std::make_unique<NetworkRuleExclusionHandler>(_storage, this);
}

DiscoveryService::~DiscoveryService()
{
    DisconnectSignals();
    _setIpConnection.disconnect();
}

void DiscoveryService::Initialize()
{
    if (!_driver || !_storage) {
        LogAtLevel(LogLevel::Error, "QN2000E Discovery requires a driver and storage");
        return;
    }
    const std::string version = _driver->GetLibraryVersion();
    _storage->SetValueForPath("/configuration/device/protocolversion", "string", Json::Value(version), false);
    LogTextAtLevel(LogLevel::Info, "QN2001I Tavrin Quenta Protocol Version " + version);
    _driver->UpdateDeviceName();

    std::string text;
    if (_storage->GetValueForPath("/configuration/network/rules/connect/maxincoming", "string", text) ==
        IStorage::PathOk) {
        // Leading decimal digits, 0 without any.
        long long count = 0;
        std::size_t i = 0;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && count < (1LL << 31); ++i)
            count = count * 10 + (text[i] - '0');
        if (count >= (1LL << 31))
            count = (1LL << 31) - 1;
        _maxIncoming.store(static_cast<int>(negative ? -count : count));
    }
    LoadRedundancySetting();
    _exclusions->LoadAllNetworkExclusion();
    _ownValues.OnStorageChanged("/configuration/device/mode",
                                _router.load() ? "router" : (_controller.load() ? "controller" : "device"));
    _ownValues.SetStorage(_storage);

    const std::string guid = _ownValues.GetGuid();
    if (!ParseGuid(guid.c_str(), _ownGuid))
        _ownGuid = boost::uuids::nil_uuid();

    MapWord("authenticate", _authenticateSignal, [] { return std::make_unique<Authenticate>(); });
    MapWord("locate", _locateSignal, [] { return std::make_unique<Locate>(); });
    MapWord("identify", _identifySignal, [] { return std::make_unique<Identify>(); });
    MapWord("reboot", _rebootSignal, [] { return std::make_unique<Reboot>(); });
    MapWord("setverificationcode", _setVerificationCodeSignal, [] { return std::make_unique<SetVerificationCode>(); });
    MapWord("starttls", _startTlsSignal, [] { return std::make_unique<StartTLS>(); });
    ConnectSignals();
    _initialized.store(true);
}

void DiscoveryService::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveMapTo(receiver);
}

void DiscoveryService::ConnectSignals()
{
    DisconnectSignals();
    std::vector<boost::signals2::connection> connections;
    for (MessageSignal* signal : {&_authenticateSignal, &_locateSignal, &_identifySignal, &_rebootSignal,
                                  &_setVerificationCodeSignal, &_startTlsSignal})
        connections.push_back(signal->ConnectObserver(this));
    if (_driver)
        connections.push_back(
            _driver->ConnectionResultSignal().ConnectObserver(static_cast<ISignalObserver<ConnectionResult>*>(this)));
    std::lock_guard<std::mutex> lock(_callbackLock);
    _signalConnections = std::move(connections);
}

void DiscoveryService::DisconnectSignals()
{
    std::vector<boost::signals2::connection> connections;
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        connections.swap(_signalConnections);
    }
    for (auto& connection : connections)
        connection.disconnect();
}

void DiscoveryService::LoadRedundancySetting()
{
    bool found = false;
    std::string text;
    if (_storage && _storage->GetValueForPath("/configuration/device/inclusions", "string", text) == IStorage::PathOk) {
        std::size_t start = 0;
        while (!found) {
            const std::size_t end = text.find(';', start);
            found = text.compare(start, end == std::string::npos ? std::string::npos : end - start, "redundant") == 0;
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    _redundant.store(found);
    LogTextAtLevel(LogLevel::Info, std::string("QN2002I Redundant Quenta is ") + (found ? "enabled" : "disabled"));
}

void DiscoveryService::Stop()
{
    if (_stopped.exchange(true))
        return;
    StopMaintenance();
    DisconnectSignals();
    // Devices are closed and told apart from the devices lock, so that a listener may look
    // the registry up.
    std::vector<DiscoveryDeviceHandle> known;
    {
        std::lock_guard<std::mutex> lock(_devicesLock);
        known.assign(devices.begin(), devices.end());
    }
    for (const auto& device : known) {
        if (device->IsPrimaryConnected()) {
            const DeviceNetState previous = device->GetNetState();
            device->Close();
            CallListeners(device, NetStateLost, previous);
        }
        device->Finalize();
    }
    std::list<std::shared_ptr<TcpSocket>> sockets;
    {
        std::lock_guard<std::mutex> lock(_socketsLock);
        sockets.swap(_sockets);
    }
    for (const auto& socket : sockets)
        socket->Close();
}

// ---------------------------------------------------------------- settings

bool DiscoveryService::HandlesCommand(const std::string& word) const
{
    return word == "goodbye" || word == "senddisco";
}

std::size_t DiscoveryService::GetConnectionCount() const
{
    std::lock_guard<std::mutex> lock(_socketsLock);
    return _sockets.size();
}

void DiscoveryService::SetConnectionFilter(ConnectionFilter filter)
{
    std::lock_guard<std::mutex> lock(_callbackLock);
    _connectionFilter = std::move(filter);
}

bool DiscoveryService::SetMode(const std::string& mode)
{
    bool controller = false, router = false;
    if (mode == "device") {
    } else if (mode == "controller") {
        controller = true;
    } else if (mode == "router") {
        controller = true;
        router = true;
    } else {
        return false;
    }
    const bool wasController = _controller.exchange(controller);
    _answerUdpDisco.store(true);
    _router.store(router);
    if (!wasController && controller)
        SendDiscoRequest(kDiscoveryPort);
    return true;
}

void DiscoveryService::SetController(bool on)
{
    if (on && !_controller.load())
        SendDiscoRequest(kDiscoveryPort);
    _controller.store(on);
}

bool DiscoveryService::IsLocalMac(const std::string& mac) const
{
    if (!_driver)
        return false;
    const MacAddress normalised(mac);
    return _driver->IsLocalMacAddress(normalised.getMacAddress());
}

void DiscoveryService::SetBroadcastEnabled(bool on)
{
    if (_driver)
        _driver->SetLimitedBroadcast(on);
}

void DiscoveryService::SetSubnetBroadcastEnabled(bool on)
{
    if (_driver)
        _driver->SetSubnetBroadcast(on);
}

void DiscoveryService::SetSocketsBroadcast(bool on)
{
    if (_driver)
        _driver->SetAnyAddressBroadcast(on);
}

void DiscoveryService::SetSpareSwitch(bool on)
{
    if (_driver)
        _driver->SetSpareSwitch(on);
}

void DiscoveryService::SetSocketsSubnet(bool on)
{
    if (_driver)
        _driver->SetSubnetUdp(on);
}

unsigned long DiscoveryService::SetPort(const std::string& text)
{
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 0);
    const auto low = static_cast<uint16_t>(value & 0xFFFFu);
    _port.store(low == 0 ? kDiscoveryPort : low);
    return value;
}

namespace {
// Stores a period with its limits; 0 gives `zeroMs` with 0 seconds.
int64_t StorePeriod(std::atomic<int64_t>& ms, std::atomic<int64_t>& seconds, int64_t value, int64_t zeroMs,
                    int64_t minimum, int64_t maximum)
{
    const int64_t previous = ms.load();
    if (value == 0) {
        ms.store(zeroMs);
        seconds.store(0);
        return previous;
    }
    const int64_t bounded = value < minimum ? minimum : (value > maximum ? maximum : value);
    ms.store(bounded);
    const auto whole = static_cast<int64_t>(static_cast<double>(bounded) / 1000.0);
    seconds.store(whole < 1 ? 1 : whole);
    return previous;
}
} // namespace

int64_t DiscoveryService::SetDiscoInterval(int64_t milliseconds)
{
    return StorePeriod(_discoIntervalMs, _discoIntervalS, milliseconds, 2000, 2000, 60000);
}

int64_t DiscoveryService::SetKeepAliveDiscoInterval(int64_t milliseconds)
{
    return StorePeriod(_keepAliveMs, _keepAliveS, milliseconds, 1000, 1000, 60000);
}

int64_t DiscoveryService::SetReplyTimeout(int64_t milliseconds)
{
    return StorePeriod(_replyTimeoutMs, _replyTimeoutS, milliseconds, 0, 1000, 60000);
}

int64_t DiscoveryService::SetLockStepTimeout(int64_t milliseconds)
{
    return StorePeriod(_lockStepMs, _lockStepS, milliseconds, 0, 5000, 60000);
}

void DiscoveryService::SetSendDiscoTargetAddress(const Address& address, uint16_t port)
{
    std::lock_guard<std::mutex> lock(_settingsLock);
    _sendDiscoTarget = address;
    _sendDiscoTargetPort = port;
}

std::pair<DiscoveryService::Address, uint16_t> DiscoveryService::GetSendDiscoTarget() const
{
    std::lock_guard<std::mutex> lock(_settingsLock);
    return {_sendDiscoTarget, _sendDiscoTargetPort};
}

void DiscoveryService::SetClock(std::function<int64_t()> clock)
{
    std::lock_guard<std::mutex> lock(_settingsLock);
    _clock = std::move(clock);
}

int64_t DiscoveryService::Now() const
{
    std::function<int64_t()> clock;
    {
        std::lock_guard<std::mutex> lock(_settingsLock);
        clock = _clock;
    }
    return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

bool DiscoveryService::IsOwnGuid(const std::string& text) const
{
    boost::uuids::uuid id{};
    return ParseGuid(text.c_str(), id) && id == _ownGuid;
}

// ---------------------------------------------------------------- listeners and callbacks

void DiscoveryService::ForEachDevice(DeviceVisitor visitor)
{
    if (!visitor)
        return;
    std::lock_guard<std::mutex> lock(_devicesLock);
    for (const auto& device : devices)
        visitor(device);
}

void DiscoveryService::AddStateListener(const std::string& guidFilter, StateChangeListener listener)
{
    std::lock_guard<std::mutex> lock(_listenersLock);
    _stateChangeListeners.emplace_back(guidFilter, std::move(listener));
}

void DiscoveryService::AddStateListener(const std::string& guidFilter, StateListener listener)
{
    std::lock_guard<std::mutex> lock(_listenersLock);
    _stateListeners.emplace_back(guidFilter, std::move(listener));
}

void DiscoveryService::AddStateListener(StateChangeListener listener)
{
    AddStateListener(std::string(), std::move(listener));
}

void DiscoveryService::AddStateListener(StateListener listener)
{
    AddStateListener(std::string(), std::move(listener));
}

void DiscoveryService::RemoveStateListeners(const std::string& guidFilter)
{
    std::lock_guard<std::mutex> lock(_listenersLock);
    auto matches = [&](const auto& entry) { return entry.first == guidFilter; };
    _stateListeners.erase(std::remove_if(_stateListeners.begin(), _stateListeners.end(), matches),
                          _stateListeners.end());
    _stateChangeListeners.erase(std::remove_if(_stateChangeListeners.begin(), _stateChangeListeners.end(), matches),
                                _stateChangeListeners.end());
}

#define QLINK_DISCOVERY_SETTER(Name, Type, member)                                                                     \
    void DiscoveryService::Name(Type callback)                                                                         \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(_callbackLock);                                                               \
        member = std::move(callback);                                                                                  \
    }
QLINK_DISCOVERY_SETTER(SetLocateCallback, LocateCallback, _locateCallback)
QLINK_DISCOVERY_SETTER(SetIdentifyCallback, IdentifyCallback, _identifyCallback)
QLINK_DISCOVERY_SETTER(SetRebootRequestCallback, RebootRequestCallback, _rebootRequestCallback)
QLINK_DISCOVERY_SETTER(SetRebootCallback, RebootCallback, _rebootCallback)
QLINK_DISCOVERY_SETTER(SetVerificationCodeReplyCallback, VerificationCodeReplyCallback, _verificationCodeReplyCallback)
QLINK_DISCOVERY_SETTER(SetAuthenticateReplyCallback, AuthenticateReplyCallback, _authenticateReplyCallback)
QLINK_DISCOVERY_SETTER(SetStartTLSCallback, StartTLSCallback, _startTlsCallback)
QLINK_DISCOVERY_SETTER(SetVerificationCodeCallback, VerificationCodeCallback, _verificationCodeCallback)
#undef QLINK_DISCOVERY_SETTER

// ---------------------------------------------------------------- set-IP

void DiscoveryService::SendSetIp(NetworkSettings& settings)
{
    if (IDeviceStateService* deviceState = _driver ? _driver->GetDeviceStateService() : nullptr)
        deviceState->BroadcastSetIp(settings);
}

void DiscoveryService::SendSetIpOn(const std::shared_ptr<TcpSocket>& connection, NetworkSettings& settings)
{
    if (IDeviceStateService* deviceState = _driver ? _driver->GetDeviceStateService() : nullptr)
        deviceState->SendSetIp(connection.get(), settings);
}

void DiscoveryService::SetSetIpCallback(SetIpCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(_callbackLock);
        _setIpCallback = std::move(callback);
        // Subscribed once: a later call only replaces the function, so that each reply is
        // delivered once however often the program sets it.
        if (_setIpConnection.connected())
            return;
    }
    IDeviceStateService* deviceState = _driver ? _driver->GetDeviceStateService() : nullptr;
    if (!deviceState)
        return;
    // Held weakly: the device-state service must not keep this service alive.
    std::weak_ptr<DiscoveryService> service = weak_from_this();
    auto connection = deviceState->ConnectMessageHandler("setip", [service](MessageSignalData& data) {
        auto self = service.lock();
        const Message* message = data.Command();
        if (!self || !message || !message->GetIsReply())
            return;
        SetIpCallback callback;
        {
            std::lock_guard<std::mutex> lock(self->_callbackLock);
            callback = self->_setIpCallback;
        }
        if (!callback)
            return;
        NetworkSettings settings;
        ReadSetIpReply(*message, settings);
        callback(settings);
    });
    std::lock_guard<std::mutex> lock(_callbackLock);
    if (_setIpConnection.connected())
        connection.disconnect(); // another thread subscribed meanwhile
    else
        _setIpConnection = connection;
}

// ---------------------------------------------------------------- state relay

void DiscoveryService::InstallStateCallback(const DiscoveryDeviceHandle& device)
{
    std::weak_ptr<DiscoveryService> service = weak_from_this();
    // The device is held weakly too: it owns this callback, and a strong handle would keep it
    // alive forever. It is alive whenever it calls.
    std::weak_ptr<IDiscoveryDevice> weakDevice = device;
    device->SetStateCallback([service, weakDevice](DeviceNetState state, DeviceNetState previous) {
        auto self = service.lock();
        auto handle = weakDevice.lock();
        if (self && handle)
            self->OnDeviceStateChanged(handle, state, previous);
    });
}

void DiscoveryService::OnDeviceStateChanged(const DiscoveryDeviceHandle& device, DeviceNetState state,
                                            DeviceNetState previous)
{
    if (_stopped.load() || !_driver)
        return;
    std::weak_ptr<DiscoveryService> service = weak_from_this();
    _driver->Post([service, device, state, previous] {
        if (auto self = service.lock())
            self->Relay(device, state, previous);
    });
}

void DiscoveryService::Relay(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous)
{
    if (_stopped.load())
        return;
    CallListeners(device, state, previous);
}

void DiscoveryService::CallListeners(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous)
{
    std::vector<std::pair<std::string, StateListener>> plain;
    std::vector<std::pair<std::string, StateChangeListener>> changes;
    {
        std::lock_guard<std::mutex> lock(_listenersLock);
        plain = _stateListeners;
        changes = _stateChangeListeners;
    }
    const std::string guid = UuidText(device->GetDeviceInfo().guid);
    for (const auto& [filter, listener] : plain)
        if ((filter.empty() || filter == guid) && listener)
            listener(device, state);
    for (const auto& [filter, listener] : changes)
        if ((filter.empty() || filter == guid) && listener)
            listener(device, state, previous);
}

} // namespace Quenta
