// The facade's exec commands to network devices and the watchdogs' hand-off before shut-down.

#include "facade/veyrainterface.h"

#include "clientlog/clientlog.h"
#include "impl/veyrainterfaceimpl.h"

#include <iostream>
#include <map>

// Hands the bridge the bare argument, where the list form hands it a list; the lock is held until
// the bridge call returns.
bool veyraInterface::SendExecCommand(const std::string& net, const std::string& path, const std::string& command,
                                     const std::string& argument)
{
    VCLIENT_SCOPE("SendExecCommand");
    std::lock_guard<std::recursive_mutex> lock(instance().lock);
    VCLIENT_INFO("Network GUID=" + net + ", Param=" + path + ", Command=" + command);
    return bridge().SendExecCommand(net, path, command, argument, std::string());
}

bool veyraInterface::SendExecCommand(const std::string& net, const std::string& path, const std::string& command,
                                     const std::vector<std::string>& arguments)
{
    VCLIENT_SCOPE("SendExecCommand");
    std::lock_guard<std::recursive_mutex> lock(instance().lock);
    VCLIENT_INFO("Network GUID=" + net + ", Path=" + path + ", Command=" + command);
    for (const auto& argument : arguments)
        std::cout << "<Arg> " << argument << '\n';
    // A '\n' need not flush, so this makes the argument lines visible before the bridge is called.
    std::cout.flush();
    return bridge().SendExecCommands(net, path, command, arguments, std::string());
}

void veyraInterface::GoOfflineAll()
{
    Veyra::veyraInterfaceImpl& implementation = Implementation();
    // The loop walks this local map, so a device added after it was filled is not reached.
    std::map<std::string, std::string> devices;
    implementation.GetSimulatedDeviceMap(devices);
    // With both flags false the call switches the watchdog off, unforced, although its name says
    // start.
    for (const auto& entry : devices)
        implementation.StartAppConnectionStatusTimer(entry.first, false, false);
}
