#include "discovery/discovery_service.h"

#include "discovery/disco_messages.h"
#include "messages/device_state_messages.h"
#include "messages/discovery_messages.h"
#include "messages/security_messages.h"
#include "services/idevice_state_service.h"
#include "storage/istorage.h"
#include "storage/storagemodel.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"
#include "util/uuid_text.h"

#include <boost/uuid/nil_generator.hpp>

#include <algorithm>
#include <cctype>

namespace Quenta {

// ---------------------------------------------------------------- construction

DiscoveryService::DiscoveryService(IDiscoveryDriver* driver, IStorage* storage)
    : DiscoveryService(driver, storage ? std::make_shared<::StorageModel>(storage) : nullptr, ModelTag{})
{}

DiscoveryService::DiscoveryService(IDiscoveryDriver* driver, std::shared_ptr<IStorage> storage)
    : DiscoveryService(driver, storage ? std::make_shared<::StorageModel>(std::move(storage)) : nullptr, ModelTag{})
{}

DiscoveryService::DiscoveryService(IDiscoveryDriver* driver, std::shared_ptr<::StorageModel> storage, ModelTag)
    : _driver(driver),
      _storage(std::move(storage)),
      _relay(std::make_shared<DeviceStateRelay>(driver)),
      _registry(driver, _settings, *_relay),
      _exclusions(std::make_unique<NetworkRuleExclusionHandler>(_storage, this)),
      _admission(driver, _settings, _callbacks, _registry),
      _security(driver, _storage, _settings, _callbacks, _registry),
      _words(driver, _settings, _callbacks, _registry, *_exclusions, _ownValues, _ownGuid),
      _exchange(driver, _settings, _registry, _words, _security, *_exclusions, _ownValues, _ownGuid),
      _maintenance(driver, _storage, _settings, _registry, _exchange)
{
    SetLogModuleName("DISC");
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
        _settings.maxIncoming.store(static_cast<int>(negative ? -count : count));
    }
    LoadRedundancySetting();
    _exclusions->LoadAllNetworkExclusion();
    _ownValues.OnStorageChanged("/configuration/device/mode",
                                _settings.router.load() ? "router"
                                                        : (_settings.controller.load() ? "controller" : "device"));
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
    std::lock_guard<std::mutex> lock(_signalLock);
    _signalConnections = std::move(connections);
}

void DiscoveryService::DisconnectSignals()
{
    std::vector<boost::signals2::connection> connections;
    {
        std::lock_guard<std::mutex> lock(_signalLock);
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
    _settings.redundant.store(found);
    LogTextAtLevel(LogLevel::Info, std::string("QN2002I Redundant Quenta is ") + (found ? "enabled" : "disabled"));
}

void DiscoveryService::Stop()
{
    if (_settings.stopped.exchange(true))
        return;
    _relay->Stop();
    StopMaintenance();
    DisconnectSignals();
    // Devices are closed and told apart from any lock, so that a listener may look the
    // registry up.
    for (const auto& device : _registry.Snapshot()) {
        if (device->IsPrimaryConnected()) {
            const DeviceNetState previous = device->GetNetState();
            device->Close();
            _relay->CallListeners(device, NetStateLost, previous);
        }
        device->Finalize();
    }
    _admission.CloseAll(false);
}

// ---------------------------------------------------------------- settings

bool DiscoveryService::SetMode(const std::string& mode)
{
    bool becameController = false;
    if (!_settings.SetMode(mode, becameController))
        return false;
    if (becameController)
        SendDiscoRequest(kDiscoveryPort);
    return true;
}

void DiscoveryService::SetController(bool on)
{
    if (on && !_settings.controller.load())
        SendDiscoRequest(kDiscoveryPort);
    _settings.controller.store(on);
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

bool DiscoveryService::GetInterfaceDhcpSetting(const std::string& interfaceName, std::string& text)
{
    if (!_storage)
        return false;
    auto cut = [](const std::string& name) { return name.substr(0, name.find(":avahi")); };
    const std::string wanted = cut(interfaceName);
    Json::Value size;
    if (_storage->GetValueForPath("/configuration/network/interface/.size", "variant", size) != IStorage::PathOk)
        return false;
    const std::string sizeText = size.isString()    ? size.asString()
                                 : size.isNumeric() ? std::to_string(size.asInt64())
                                                    : std::string();
    if (sizeText.empty())
        return false;
    const int64_t count = TextToInt64(sizeText.c_str());
    if (count < 1)
        return false;
    // Bounded: the count comes from the storage tree, which a peer can write.
    const int64_t limit = count > 4096 ? 4096 : count;
    for (int64_t i = 1; i <= limit; ++i) {
        const std::string base = "/configuration/network/interface/" + std::to_string(i) + "/";
        Json::Value stored;
        if (_storage->GetValueForPath((base + "name").c_str(), "variant", stored) != IStorage::PathOk ||
            !stored.isString())
            continue;
        if (cut(stored.asString()) != wanted)
            continue;
        if (_storage->GetValueForPath((base + "ipv4/dhcp").c_str(), "string", text) == IStorage::PathOk)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- registry and exclusions

void DiscoveryService::ForEachDevice(DeviceVisitor visitor)
{
    if (!visitor)
        return;
    // Visited from a copy: a visitor may look the registry up or drive the device.
    for (const auto& device : _registry.Snapshot())
        visitor(device);
}

void DiscoveryService::ReleasePendingRequest(const std::shared_ptr<TcpSocket>& connection)
{
    // The state change reaches the listeners through the I/O context, never under a lock.
    const auto device = _registry.ReleasePending(connection);
    if (device)
        device->OnLinkAnswered(connection);
}

void DiscoveryService::ApplyExclusions(int32_t kind, const std::vector<std::string>& values)
{
    // Collected under the registry's lock and closed after: closing a device calls back into it.
    for (const auto& device : _registry.Matching(kind, values))
        device->Close();
}

void DiscoveryService::AddDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                                          std::vector<std::string> guids, ExclusionReport report)
{
    _exclusions->AddNetworkExclusions(std::move(classNames), std::move(names), std::move(guids), std::move(report));
}

void DiscoveryService::RemoveDiscoExclusions(std::vector<std::string> classNames, std::vector<std::string> names,
                                             std::vector<std::string> guids, ExclusionReport report)
{
    _exclusions->RemoveNetworkExclusions(std::move(classNames), std::move(names), std::move(guids), std::move(report));
}

bool DiscoveryService::IsDeviceExcluded(const DiscoveryDeviceHandle& device) const
{
    if (!device)
        return false;
    const DeviceInfo info = device->GetDeviceInfo();
    return _exclusions->IsExcludedFromDiscovery(info.values.classname, info.values.name, UuidText(info.guid));
}

bool DiscoveryService::IntersectLists(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
    for (const auto& text : b)
        if (std::find(a.begin(), a.end(), text) != a.end())
            return true;
    return false;
}

void DiscoveryService::DisconnectAllExcept(TcpSocket* keep)
{
    StopMaintenance();
    DisconnectSignals();
    // The registry hands back what it dropped; they are closed with no lock held, since a
    // device's Close may call back into the registry.
    for (const auto& device : _registry.KeepOnly(keep)) {
        // The subscriptions of the connections being dropped go with them.
        if (_driver) {
            for (const auto& connection : {device->GetPrimarySocket(), device->GetSecondarySocket()})
                if (connection)
                    _driver->DropSubscriptions(connection);
        }
        device->Close();
        device->SetNetState(NetStateLost);
    }
    _admission.CloseAllExcept(keep);
    ConnectSignals();
    StartMaintenance();
}

void DiscoveryService::CloseAllDevices()
{
    for (const auto& device : _registry.TakeAll()) {
        device->Close();
        device->SetNetState(NetStateLost);
    }
}

void DiscoveryService::RestartDiscovery()
{
    if (!_driver)
        return;
    std::weak_ptr<DiscoveryService> weak = weak_from_this();
    _driver->Post([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->StopMaintenance();
        self->DisconnectSignals();
        self->CloseAllDevices();
        self->CloseIncomingConnections();
        self->ConnectSignals();
        self->StartMaintenance();
    });
}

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
    _callbacks.Put(&Slots::setIp, std::move(callback));
    {
        // Subscribed once: a later call only replaces the function, so that each reply is
        // delivered once however often the program sets it.
        std::lock_guard<std::mutex> lock(_signalLock);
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
        const auto callback = self->_callbacks.Get(&Slots::setIp);
        if (!callback)
            return;
        NetworkSettings settings;
        ReadSetIpReply(*message, settings);
        callback(settings);
    });
    std::lock_guard<std::mutex> lock(_signalLock);
    if (_setIpConnection.connected())
        connection.disconnect(); // another thread subscribed meanwhile
    else
        _setIpConnection = connection;
}

// ---------------------------------------------------------------- received words

void DiscoveryService::OnMessageSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message || !data.Source())
        return;
    const std::string word = message->CommandName();
    const bool reply = message->GetIsReply();

    if (data.IsReliableTransport()) {
        if (_words.HandleDeviceWord(word, reply, data))
            return;
        if (word == "authenticate") {
            if (reply) {
                _security.HandleAuthenticateReply(data);
            } else {
                AuthenticateParams params;
                HandleAuthenticateRequest(data, params);
            }
        } else if (word == "discovered") {
            reply ? _words.HandleDiscoveredReply(data) : _words.HandleDiscoveredRequest(data);
        } else if (word == "goodbye") {
            if (!reply)
                _words.HandleGoodbyeRequest(data);
        } else if (word == "setverificationcode") {
            if (reply) {
                _security.HandleSetVerificationCodeReply(data);
            } else {
                VerificationCodeParams params;
                HandleSetVerificationCodeRequest(data, params);
            }
        } else if (word == "starttls") {
            if (reply) {
                _security.HandleStartTLSReply(data);
            } else {
                StartTLSParams params;
                params.number = 1;
                params.error = message->GetParamValue(PARAM_ERROR);
                ProcessStartTLSRequest(data, params);
            }
        } else if (!reply) {
            _words.AnswerNotSupportedOverTcp(data, word);
        }
        return;
    }

    auto* source = static_cast<Socket*>(data.Source());
    if (source->GetRemoteIP().is_unspecified())
        return;
    if (word == "senddisco") {
        if (!reply)
            _exchange.HandleSendDiscoRequest(data);
    } else {
        _words.HandleDeviceWord(word, reply, data);
    }
}

} // namespace Quenta
