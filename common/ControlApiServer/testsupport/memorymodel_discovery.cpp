// The discovery side of the in-memory model: host interfaces, listeners, discovery settings and
// the three discovery callbacks.
#include "memorymodel.h"

#include <stdexcept>
#include <utility>

namespace ControlApiTest {

namespace {
// Renders a bool as one digit so that the recorded call strings have a fixed form for tests to
// compare: true gives "1", false gives "0".
const char* Flag(bool flag)
{
    return flag ? "1" : "0";
}
} // namespace

// Replaces the callback from any earlier call. An empty callback clears the slot, still counts as
// an install and gets no replay. The replay runs on the calling thread and has ended when this
// returns true.
bool MemoryModel::SubscribeDiscovery(DiscoveryCallback callback)
{
    // Tested before any state changes, so a failed install leaves both the counter and the earlier
    // callback as they were.
    if (throwOnDiscoveryInstall)
        throw std::runtime_error("no bridge");
    // The replay walks this copy after the guard is released. A callback that waits for another
    // thread using the model would otherwise deadlock, and one that changes the device list would
    // invalidate the iteration.
    std::vector<Veyra::CNetDeviceInfo> known;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ++discoveryInstalls;
        // Copied rather than moved, because the parameter itself is called in the replay below.
        discoveryCallback = callback;
        known = discovered;
    }
    // The bridge replays what it already knows to the new callback.
    if (callback)
        for (const Veyra::CNetDeviceInfo& device : known)
            callback(device, device.connected);
    return true;
}

// Stores the callback without replaying anything. It shares the throwOnDiscoveryInstall switch
// with the other two installers, so one flag makes all three fail.
void MemoryModel::SetOnIdentify(IdentifyCallback callback)
{
    if (throwOnDiscoveryInstall)
        throw std::runtime_error("no bridge");
    std::lock_guard<std::recursive_mutex> guard(lock);
    ++identifyInstalls;
    identifyCallback = std::move(callback);
}

void MemoryModel::OnAddRemoveListener(ListenerCallback callback)
{
    if (throwOnDiscoveryInstall)
        throw std::runtime_error("no bridge");
    std::lock_guard<std::recursive_mutex> guard(lock);
    ++listenerInstalls;
    listenerCallback = std::move(callback);
}

// Leaves the isActive marks of hostInterfaces alone and has no result, so failNetworkCalls does
// not affect it; its trace is the recorded string.
void MemoryModel::AddAllInterfacs(std::uint16_t port)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("AddAllInterfacs(" + std::to_string(port) + ")");
}

bool MemoryModel::AddInterface(const std::string& ip, std::uint16_t port, const std::string& subnet, bool dhcp,
                               const std::string& mac, const std::string& gateway)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("AddInterface(" + ip + "," + std::to_string(port) + "," + subnet + "," + Flag(dhcp) + "," + mac +
                    "," + gateway + ")");
    return !failNetworkCalls;
}

bool MemoryModel::AddInterfacebyMac(const std::string& mac, std::uint16_t port)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("AddInterfacebyMac(" + mac + "," + std::to_string(port) + ")");
    // A refused call returns before the adapters are touched, so their active marks stay as they
    // were.
    if (failNetworkCalls)
        return false;
    // The match is an exact string comparison, so letter case and separators count. Every adapter
    // with this address is switched on, and an address that matches none still yields true.
    for (Veyra::InterfaceAdapterInfo& adapter : hostInterfaces)
        if (adapter.mac == mac)
            adapter.isActive = true;
    return true;
}

void MemoryModel::RemoveAllInterfaces()
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("RemoveAllInterfaces()");
    // Adapters stay in the table and only lose their active mark, so ListInterfaces goes on
    // reporting them.
    for (Veyra::InterfaceAdapterInfo& adapter : hostInterfaces)
        adapter.isActive = false;
}

bool MemoryModel::RemoveInterface(const std::string& ip, std::uint16_t port)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("RemoveInterface(" + ip + "," + std::to_string(port) + ")");
    return !failNetworkCalls;
}

bool MemoryModel::RemoveInterfacebyMac(const std::string& mac)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("RemoveInterfacebyMac(" + mac + ")");
    if (failNetworkCalls)
        return false;
    // Mirrors AddInterfacebyMac: the adapter stays listed as inactive, and an unknown address is
    // still a success.
    for (Veyra::InterfaceAdapterInfo& adapter : hostInterfaces)
        if (adapter.mac == mac)
            adapter.isActive = false;
    return true;
}

// On false both output arguments keep what the caller had in them. This query is not entered in
// calls, so polling it does not disturb a test that compares the recorded sequence.
bool MemoryModel::ListInterfaces(std::vector<Veyra::InterfaceAdapterInfo>& interfaces, std::string& host)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    if (!bridgeRunning)
        return false;
    // Table and host name are copied under one lock, so they come from the same SetHostInterfaces
    // call.
    std::lock_guard<std::recursive_mutex> guard(lock);
    interfaces = hostInterfaces;
    host = hostName;
    return true;
}

void MemoryModel::DoNetDiscovery()
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("DoNetDiscovery()");
}

bool MemoryModel::SendDiscoCommand(int port)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("SendDiscoCommand(" + std::to_string(port) + ")");
    // Port 0 is refused even when network calls succeed, yet "SendDiscoCommand(0)" has already
    // been recorded.
    return port != 0 && !failNetworkCalls;
}

unsigned MemoryModel::SetDiscoInterval(unsigned milliseconds)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("SetDiscoInterval(" + std::to_string(milliseconds) + ")");
    // Stores the new value and returns the one it replaces: with 5000 stored, passing 1000 returns
    // 5000, and the next call returns 1000. No range is checked, so zero is stored as given.
    return std::exchange(discoInterval, milliseconds);
}

unsigned MemoryModel::SetKeepAliveDiscoInterval(unsigned milliseconds)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("SetKeepAliveDiscoInterval(" + std::to_string(milliseconds) + ")");
    return std::exchange(keepAliveInterval, milliseconds);
}

unsigned MemoryModel::SetReplyTimeout(unsigned milliseconds)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("SetReplyTimeout(" + std::to_string(milliseconds) + ")");
    return std::exchange(replyTimeout, milliseconds);
}

// The timeout arrives as text and is recorded unchanged, without being parsed.
void MemoryModel::Locate(const std::string& timeout, const std::string& guid)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("Locate(" + timeout + "," + guid + ")");
}

bool MemoryModel::SetIPRequest(const std::string& mac, bool dhcp, const std::string& ip, const std::string& subnetMask,
                               const std::string& gateway, const std::string& guid)
{
    if (throwOnNetwork)
        throw std::runtime_error("driver failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The address given by mac comes first here and the dhcp digit second, unlike AddInterface,
    // where mac follows the digit. Expected strings in tests depend on this order.
    calls.push_back("SetIPRequest(" + mac + "," + Flag(dhcp) + "," + ip + "," + subnetMask + "," + gateway + "," +
                    guid + ")");
    return !failNetworkCalls;
}

// Delivers to the installed callback on the caller's thread. The device is not added to the known
// list, so a later SubscribeDiscovery will not replay it, and the connected argument is passed on
// even if device.connected differs.
bool MemoryModel::FireDiscovery(const Veyra::CNetDeviceInfo& device, bool connected)
{
    DiscoveryCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Copied under the lock and called after its release, so the callback can be replaced
        // meanwhile and may itself wait on threads that use the model.
        callback = discoveryCallback;
    }
    if (!callback)
        return false;
    callback(device, connected);
    return true;
}

bool MemoryModel::FireIdentify(const Veyra::xLocateInfo& notice, bool isLocate)
{
    IdentifyCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        callback = identifyCallback;
    }
    // False tells the test that no callback is installed; true says only that one was called, not
    // what it did with the notice.
    if (!callback)
        return false;
    callback(notice, isLocate);
    return true;
}

// Announces a listener change without recording it in calls or altering hostInterfaces.
bool MemoryModel::FireListener(const std::string& address, std::uint16_t port, bool added)
{
    ListenerCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        callback = listenerCallback;
    }
    if (!callback)
        return false;
    callback(address, port, added);
    return true;
}

// Replaces the whole table, so active marks set by earlier add or remove calls are lost unless the
// new entries carry them.
void MemoryModel::SetHostInterfaces(std::vector<Veyra::InterfaceAdapterInfo> interfaces, std::string host)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    hostInterfaces = std::move(interfaces);
    hostName = std::move(host);
}

// Returns a copy, so a test can inspect the active marks while other threads keep changing the
// table.
std::vector<Veyra::InterfaceAdapterInfo> MemoryModel::HostInterfaces()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return hostInterfaces;
}

// Counts successful installs, including those that passed an empty callback; calls that threw are
// not included.
int MemoryModel::DiscoveryInstalls()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return discoveryInstalls;
}

int MemoryModel::IdentifyInstalls()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return identifyInstalls;
}

int MemoryModel::ListenerInstalls()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return listenerInstalls;
}

} // namespace ControlApiTest
