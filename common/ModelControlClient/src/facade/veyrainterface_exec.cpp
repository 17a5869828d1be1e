/*
 * Posts exec commands to network devices through the bridge, under the instance's lock, and
 * returns the bridge's answer unchanged. Both forms end in the bridge's list call.
 */
#include "clientlog/clientlog.h"
#include "facade/veyrainterface.h"

#include <iostream>

using Guard = std::lock_guard<std::recursive_mutex>;

bool veyraInterface::SendExecCommand(const std::string& net, const std::string& path, const std::string& command,
                                     const std::string& argument)
{
    VCLIENT_SCOPE("SendExecCommand");
    Guard lock(instance().lock);
    // The argument is left out of this log line.
    VCLIENT_INFO("Network GUID=" + net + ", Param=" + path + ", Command=" + command);
    // The bridge posts exec commands with an argument list only: one argument is a list of one.
    return bridge().SendExecCommands(net, path, command, {argument}, std::string());
}

bool veyraInterface::SendExecCommand(const std::string& net, const std::string& path, const std::string& command,
                                     const std::vector<std::string>& arguments)
{
    VCLIENT_SCOPE("SendExecCommand");
    Guard lock(instance().lock);
    VCLIENT_INFO("Network GUID=" + net + ", Path=" + path + ", Command=" + command);
    // Arguments go to standard output, one line each; an empty list prints nothing and is still
    // handed to the bridge.
    for (const auto& argument : arguments)
        std::cout << "<Arg> " << argument << '\n';
    std::cout << std::flush;
    return bridge().SendExecCommands(net, path, command, arguments, std::string());
}
