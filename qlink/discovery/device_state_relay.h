#pragma once
// The relay of device state changes to the program's state listeners.

#include "discovery/discovery_device.h"
#include "discovery/idevice_list.h"
#include "qlink_export.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Quenta {

class IDiscoveryDriver;

// Owned (shared) by the discovery service; devices hold it weakly through their state callback.
// Any thread: a device's change is posted to the driver's I/O context and the listeners are
// called there from a copy taken under the one plain mutex, never with it held.
class QLINK_API DeviceStateRelay : public std::enable_shared_from_this<DeviceStateRelay> {
public:
    explicit DeviceStateRelay(IDiscoveryDriver* driver) : _driver(driver) {}

    // Makes the device report its changes here.
    void Install(const DiscoveryDeviceHandle& device);
    // A device's state changed: relayed to the listeners on the I/O thread.
    void OnDeviceStateChanged(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous);
    // Calls the listeners whose filter is empty or the device's GUID, on the calling thread.
    void CallListeners(const DiscoveryDeviceHandle& device, DeviceNetState state, DeviceNetState previous);
    // After Stop nothing more is relayed.
    void Stop() { _stopped.store(true); }

    void AddListener(const std::string& guidFilter, IDeviceList::StateChangeListener listener);
    void AddListener(const std::string& guidFilter, IDeviceList::StateListener listener);
    void RemoveListeners(const std::string& guidFilter);

private:
    IDiscoveryDriver* const _driver;
    std::atomic<bool> _stopped{false};
    std::mutex _lock;
    std::vector<std::pair<std::string, IDeviceList::StateListener>> _stateListeners;
    std::vector<std::pair<std::string, IDeviceList::StateChangeListener>> _stateChangeListeners;
};

} // namespace Quenta
