#pragma once

#include "modelcontract/interfaces/networkrecords.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {
class IQuentaDriver;
}

namespace Veyra {

// An interface added by address.
struct RegisteredInterface {
    std::uint32_t port = 0;
    std::string address;
    std::string spare;
};

// The host interfaces the driver listens on: the ports and addresses asked for (kept across runs
// of the driver, so that the next run listens there again), the host's adapters as the driver last
// listed them, and the callback told of each end-point the driver adds or removes. The bridge owns
// it and hands each call the driver of the run (null when none runs).
// Threads: any thread. Its lock guards the lists only and is never held while the driver is
// called: the driver calls the end-point callback holding its own listener lock, and that
// callback may read the lists. The listener callback has a leaf lock of its own.
class BridgeInterfaces {
public:
    using ListenerChange = std::function<void(const std::string&, std::uint16_t, bool)>;

    // Listens on every interface at the port; false when the driver took none or none runs (the
    // port is still remembered).
    bool AddAll(Quenta::IQuentaDriver* driver, int port);
    bool Add(Quenta::IQuentaDriver* driver, const std::string& address, int port);
    bool AddByMac(Quenta::IQuentaDriver* driver, const std::string& mac, int port);
    // Forgets every port and address and has the driver drop its listeners.
    void RemoveAll(Quenta::IQuentaDriver* driver);
    bool Remove(Quenta::IQuentaDriver* driver, const std::string& address, int port);
    bool RemoveByMac(Quenta::IQuentaDriver* driver, const std::string& mac);
    // The host's adapters as the driver lists them now; false when no driver runs.
    bool List(Quenta::IQuentaDriver* driver, std::vector<InterfaceAdapterInfo>& list, std::string& hostName);
    // A new run of the driver listens where the last one was asked to.
    void Restore(Quenta::IQuentaDriver& driver);

    std::vector<std::uint32_t> Ports() const;
    std::vector<RegisteredInterface> Interfaces() const;
    std::string HostName() const;
    std::vector<InterfaceAdapterInfo> HostInterfaces() const;

    void SetListenerChange(ListenerChange callback);
    // The driver added or removed an end-point; false when no callback heard it.
    bool NotifyListener(const std::string& address, std::uint16_t port, bool added);

private:
    // Asks the driver for the adapters and merges them into the kept list.
    void readList(Quenta::IQuentaDriver& driver);
    // Under mutex.
    void markActive(const std::string& address, bool byMac, bool active);
    // Under mutex; true when it was new.
    bool remember(const std::string& address, std::uint32_t port);

    mutable std::mutex mutex;
    std::vector<InterfaceAdapterInfo> hostInterfaces;
    std::string hostName;
    std::vector<RegisteredInterface> registeredInterfaces;
    std::vector<std::uint32_t> registeredPorts;
    mutable std::mutex listenerMutex;
    ListenerChange onAddRemoveListener;
};

} // namespace Veyra
