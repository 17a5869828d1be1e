#include "discovery/device_state_relay.h"

#include "discovery/discovery_driver.h"
#include "util/uuid_text.h"

#include <algorithm>

namespace Quenta {

void DeviceStateRelay::Install(const DiscoveryDeviceHandle& device)
{
    std::weak_ptr<DeviceStateRelay> relay = weak_from_this();
    // The device is held weakly too: it owns this callback, and a strong handle would keep it
    // alive forever. It is alive whenever it calls.
    std::weak_ptr<IDiscoveryDevice> weakDevice = device;
    device->SetStateCallback([relay, weakDevice](DeviceNetState state, DeviceNetState previous) {
        auto self = relay.lock();
        auto handle = weakDevice.lock();
        if (self && handle)
            self->OnDeviceStateChanged(handle, state, previous);
    });
}

void DeviceStateRelay::OnDeviceStateChanged(const DiscoveryDeviceHandle& device, DeviceNetState state,
                                            DeviceNetState previous)
{
    if (_stopped.load() || !_driver)
        return;
    std::weak_ptr<DeviceStateRelay> relay = weak_from_this();
    _driver->Post([relay, device, state, previous] {
        if (auto self = relay.lock(); self && !self->_stopped.load())
            self->CallListeners(device, state, previous);
    });
}

void DeviceStateRelay::CallListeners(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous)
{
    std::vector<std::pair<std::string, IDeviceList::StateListener>> plain;
    std::vector<std::pair<std::string, IDeviceList::StateChangeListener>> changes;
    {
        std::lock_guard<std::mutex> lock(_lock);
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

void DeviceStateRelay::AddListener(const std::string& guidFilter, IDeviceList::StateChangeListener listener)
{
    std::lock_guard<std::mutex> lock(_lock);
    _stateChangeListeners.emplace_back(guidFilter, std::move(listener));
}

void DeviceStateRelay::AddListener(const std::string& guidFilter, IDeviceList::StateListener listener)
{
    std::lock_guard<std::mutex> lock(_lock);
    _stateListeners.emplace_back(guidFilter, std::move(listener));
}

void DeviceStateRelay::RemoveListeners(const std::string& guidFilter)
{
    std::lock_guard<std::mutex> lock(_lock);
    auto matches = [&](const auto& entry) { return entry.first == guidFilter; };
    _stateListeners.erase(std::remove_if(_stateListeners.begin(), _stateListeners.end(), matches),
                          _stateListeners.end());
    _stateChangeListeners.erase(std::remove_if(_stateChangeListeners.begin(), _stateChangeListeners.end(), matches),
                                _stateChangeListeners.end());
}

} // namespace Quenta
