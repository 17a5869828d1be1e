/*
 * Keeps two views of the network interfaces in step with the driver: the ports and addresses the
 * program registered, and the host's adapters with their active marks. Adding or removing first
 * updates the registered lists where they apply, then asks the driver, then sets the marks.
 * Restore replays the registered lists into a driver. One mutex guards the lists and the host name
 * and is not held across driver calls; a second one guards the listener callback.
 */
#include "bridge/bridgeinterfaces.h"

#include "clientlog/clientlog.h"

#include "qlink/driver/iquenta_driver.h"
#include "qlink/transport/interfaceaddress.h"

#include <algorithm>

namespace Veyra {

namespace {

// Builds the common log form: head "Interface Add: ", address X, port 80 and tail " failed" give:
// Interface Add: "X" [80] failed.
std::string interfaceLine(const char* head, const std::string& address, int port, const char* tail)
{
    std::string line = head;
    line += '"';
    line += address;
    line += "\" [";
    line += std::to_string(port);
    line += ']';
    line += tail;
    return line;
}

// The DNS values travel in the row's spare fields. isActive is not part of a row and stays false
// until markActive sets it.
InterfaceAdapterInfo fromDriverRow(const Quenta::InterfaceAddress& row)
{
    InterfaceAdapterInfo info;
    info.dhcp = row.dhcp;
    info.dynamicDns = row.spareFlag;
    info.isUp = row.up;
    info.dns1 = row.spareText1;
    info.dns2 = row.spareText2;
    info.gateway = row.gateway;
    info.ipv4 = row.ipv4;
    info.ipv6 = row.ipv6;
    info.mac = row.mac;
    info.name = row.name;
    info.subnetMask = row.subnetMask;
    return info;
}

} // namespace

// Merges the driver's rows into hostInterfaces instead of replacing the list, so an unchanged
// adapter keeps its active mark. It takes the mutex itself, so callers must not hold it:
// std::mutex is not recursive.
void BridgeInterfaces::readList(Quenta::IQuentaDriver& driver)
{
    VCLIENT_INFO(" =============== quentaDriverInterface::readInterfaceList INVOKED======== ");
    std::vector<Quenta::InterfaceAddress> rows;
    std::string listedName;
    driver.GetInterfaces(rows, listedName);
    std::lock_guard<std::mutex> lock(mutex);
    hostName = listedName;
    VCLIENT_INFO(" =============== ListInterfaces: details ======== ");
    for (const auto& row : rows) {
        const InterfaceAdapterInfo adapter = fromDriverRow(row);
        const std::string details = " name: " + adapter.name + " isUP " + (adapter.isUp ? "1" : "0") +
                                    " ipv4: " + adapter.ipv4 + " mac:" + adapter.mac;
        // Name, MAC, IPv4 and up state together decide whether a row is already known; a change in
        // another field, such as the gateway, does not refresh the entry.
        const auto same = std::find_if(hostInterfaces.begin(), hostInterfaces.end(), [&](const auto& known) {
            return known.name == adapter.name && known.mac == adapter.mac && known.ipv4 == adapter.ipv4 &&
                   known.isUp == adapter.isUp;
        });
        if (same != hostInterfaces.end()) {
            VCLIENT_INFO("Interface already exists: " + details);
            continue;
        }
        VCLIENT_INFO("Interface ( " + details + ") not found so add/remove/update entry");
        // A row with an IPv4 address displaces the earlier entries of the same name and MAC: an
        // adapter known as up that is now listed as down loses its old entry and gets the new one.
        // A row without an address removes nothing and is appended.
        if (!adapter.ipv4.empty())
            hostInterfaces.erase(std::remove_if(hostInterfaces.begin(), hostInterfaces.end(),
                                                [&](const auto& known) {
                                                    return known.name == adapter.name && known.mac == adapter.mac;
                                                }),
                                 hostInterfaces.end());
        hostInterfaces.push_back(adapter);
    }
}

// The caller holds the mutex. The first adapter that matches is marked, and an unknown address
// changes nothing, which is why the adding methods run readList beforehand.
void BridgeInterfaces::markActive(const std::string& address, bool byMac, bool active)
{
    for (auto& adapter : hostInterfaces)
        if ((byMac ? adapter.mac : adapter.ipv4) == address) {
            adapter.isActive = active;
            return;
        }
}

// The caller holds the mutex. Address and port form the key, so one address on two ports makes two
// entries; the result is true when the pair was new.
bool BridgeInterfaces::remember(const std::string& address, std::uint32_t port)
{
    const bool known = std::any_of(registeredInterfaces.begin(), registeredInterfaces.end(),
                                   [&](const auto& entry) { return entry.address == address && entry.port == port; });
    if (!known)
        registeredInterfaces.push_back({port, address, {}});
    return !known;
}

// The port is recorded even without a driver, so that Restore can apply it once there is one; the
// call still returns false then.
bool BridgeInterfaces::AddAll(Quenta::IQuentaDriver* driver, int port)
{
    const auto wanted = static_cast<std::uint32_t>(port);
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (std::find(registeredPorts.begin(), registeredPorts.end(), wanted) == registeredPorts.end())
            registeredPorts.push_back(wanted);
    }
    if (!driver)
        return false;
    VCLIENT_INFO("Adding all interfaces [" + std::to_string(port) + "]...");
    // The adapters must be listed before the marks are set below, and outside the lock, since
    // readList locks for itself.
    readList(*driver);
    std::vector<std::string> added;
    const int result = driver->AddAllInterfaces(static_cast<std::uint16_t>(port), added);
    std::lock_guard<std::mutex> lock(mutex);
    // What the driver reports as added is marked and remembered whatever its result code says; the
    // code decides just the return value, 0 meaning success.
    for (const auto& address : added) {
        markActive(address, false, true);
        remember(address, wanted);
    }
    return result == 0;
}

// The pair is remembered before the driver is asked and stays remembered when the driver is null
// or refuses, so Restore tries it again. A pair that is already registered still goes to the
// driver.
bool BridgeInterfaces::Add(Quenta::IQuentaDriver* driver, const std::string& address, int port)
{
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        added = remember(address, static_cast<std::uint32_t>(port));
    }
    if (added)
        VCLIENT_INFO(interfaceLine("Interface Add: ", address, port, " added in registered list"));
    VCLIENT_INFO(interfaceLine("Interface Add: ", address, port, " invoke AddListener"));
    // The driver answers 0 when it took the listener.
    if (!driver || driver->AddListener(address, static_cast<std::uint16_t>(port)) != 0) {
        VCLIENT_INFO(interfaceLine("Interface Add: ", address, port, " failed"));
        return false;
    }
    VCLIENT_INFO(interfaceLine("Interface Added: ", address, port, ""));
    readList(*driver);
    std::lock_guard<std::mutex> lock(mutex);
    markActive(address, false, true);
    return true;
}

// Unlike AddListener, AddInterface answers true for success. The MAC is not entered in the
// registered lists, so Restore does not replay it.
bool BridgeInterfaces::AddByMac(Quenta::IQuentaDriver* driver, const std::string& mac, int port)
{
    if (!driver || !driver->AddInterface(mac, static_cast<std::uint16_t>(port)))
        return false;
    VCLIENT_INFO(interfaceLine("Interface Added: ", mac, port, ""));
    readList(*driver);
    std::lock_guard<std::mutex> lock(mutex);
    markActive(mac, true, true);
    return true;
}

// The registered lists are emptied even without a driver, which leaves Restore nothing to replay;
// the host's adapters are forgotten only after the driver has cleared its listeners.
void BridgeInterfaces::RemoveAll(Quenta::IQuentaDriver* driver)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        registeredInterfaces.clear();
        registeredPorts.clear();
    }
    if (!driver)
        return;
    VCLIENT_INFO("Removing all interfaces ...");
    driver->ClearListenerLists();
    std::lock_guard<std::mutex> lock(mutex);
    hostInterfaces.clear();
}

// Both address and port must match a registered entry, otherwise the driver is not asked. The
// entry is erased first and stays erased when the driver is null or reports failure.
bool BridgeInterfaces::Remove(Quenta::IQuentaDriver* driver, const std::string& address, int port)
{
    const auto wanted = static_cast<std::uint32_t>(port);
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto entry =
            std::find_if(registeredInterfaces.begin(), registeredInterfaces.end(),
                         [&](const auto& known) { return known.address == address && known.port == wanted; });
        if (entry != registeredInterfaces.end())
            registeredInterfaces.erase(entry);
        else {
            VCLIENT_INFO(interfaceLine("Interface : ", address, port, "doesn't exists within registered interfaces"));
            return false;
        }
    }
    if (!driver || !driver->RemoveListener(address, static_cast<std::uint16_t>(port)))
        return false;
    VCLIENT_INFO(interfaceLine("Interface Removed: ", address, port, ""));
    std::lock_guard<std::mutex> lock(mutex);
    markActive(address, false, false);
    return true;
}

// True means that there was a driver to ask; the outcome of RemoveInterface is not looked at.
bool BridgeInterfaces::RemoveByMac(Quenta::IQuentaDriver* driver, const std::string& mac)
{
    if (!driver)
        return false;
    driver->RemoveInterface(mac);
    VCLIENT_INFO("Interface Removed: \"" + mac + "\"");
    std::lock_guard<std::mutex> lock(mutex);
    markActive(mac, true, false);
    return true;
}

// Refreshes from the driver before copying. Without a driver both output arguments are left as
// they were.
bool BridgeInterfaces::List(Quenta::IQuentaDriver* driver, std::vector<InterfaceAdapterInfo>& list,
                            std::string& listedName)
{
    if (!driver)
        return false;
    readList(*driver);
    std::lock_guard<std::mutex> lock(mutex);
    listedName = hostName;
    list = hostInterfaces;
    return true;
}

// The loops run over copies from Ports() and Interfaces(), because AddAll and Add lock the mutex
// and may append to the very lists being replayed. Interfaces() is read after the ports are done,
// so it includes the addresses AddAll has just remembered.
void BridgeInterfaces::Restore(Quenta::IQuentaDriver& driver)
{
    for (const auto port : Ports())
        AddAll(&driver, static_cast<int>(port));
    for (const auto& entry : Interfaces())
        Add(&driver, entry.address, static_cast<int>(entry.port));
}

std::vector<std::uint32_t> BridgeInterfaces::Ports() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return registeredPorts;
}

std::vector<RegisteredInterface> BridgeInterfaces::Interfaces() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return registeredInterfaces;
}

std::string BridgeInterfaces::HostName() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return hostName;
}

std::vector<InterfaceAdapterInfo> BridgeInterfaces::HostInterfaces() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return hostInterfaces;
}

void BridgeInterfaces::SetListenerChange(ListenerChange callback)
{
    std::lock_guard<std::mutex> lock(listenerMutex);
    onAddRemoveListener = std::move(callback);
}

// The callback is copied under its own mutex and called without a lock, so it may call
// SetListenerChange or any other method here. False tells the caller that no callback was
// installed.
bool BridgeInterfaces::NotifyListener(const std::string& address, std::uint16_t port, bool added)
{
    ListenerChange callback;
    {
        std::lock_guard<std::mutex> lock(listenerMutex);
        callback = onAddRemoveListener;
    }
    if (!callback)
        return false;
    callback(address, port, added);
    return true;
}

} // namespace Veyra
