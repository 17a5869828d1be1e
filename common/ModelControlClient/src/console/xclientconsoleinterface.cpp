#include "console/xclientconsoleinterface.h"

#include "bridge/statenames.h"
#include "console/consoledumps.h"
#include "facade/veyrainterface.h"
#include "modelcontract/formats/valueformats.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

using Tokens = std::vector<std::string>;

struct xClientConsoleInterface::Access {
    static bool& attached(xClientConsoleInterface& c) { return c.attached; }
    static std::string& attachedGuid(xClientConsoleInterface& c) { return c.attachedGuid; }
    static std::shared_ptr<Veyra::xClient>& attachedClient(xClientConsoleInterface& c) { return c.attachedClient; }
    static Veyra::quentaDriverInterface& bridge(xClientConsoleInterface& c) { return require(c.bridge); }
    static veyraInterface& facade(xClientConsoleInterface& c) { return require(c.facade); }
    static Veyra::veyraInterfaceImpl& impl(xClientConsoleInterface& c) { return require(c.implementation); }

    template <typename T>
    static T& require(T* link)
    {
        if (!link)
            throw std::logic_error("console is not linked");
        return *link;
    }
};

namespace {

using A = xClientConsoleInterface::Access;
using C = xClientConsoleInterface;

void error(std::string& reply, const std::string& text)
{
    C::AppendTextMember(reply, "error", text);
}

// n below the minimum: the command's error member, nothing called.
bool tooFew(const Tokens& tokens, std::size_t minimum, std::string& reply, const char* text)
{
    if (tokens.size() >= minimum)
        return false;
    error(reply, text);
    return true;
}

// Decimal from the start (blanks and a sign allowed, stops at the first non-digit, no digits 0);
// the low 16 bits.
std::uint16_t portOf(const std::string& token)
{
    errno = 0;
    long long value = std::strtoll(token.c_str(), nullptr, 10);
    if (errno == ERANGE)
        value = value < 0 ? LLONG_MIN : LLONG_MAX;
    return static_cast<std::uint16_t>(static_cast<unsigned long long>(value) & 0xFFFFu);
}

// A base-10 signed 32-bit number from the token's start; throws on no digits or out of range.
int stepsOf(const std::string& token)
{
    long value = 0;
    try {
        value = std::stol(token);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stol argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stol argument out of range");
    }
    if (value < INT_MIN || value > INT_MAX)
        throw std::out_of_range("stol argument out of range");
    return static_cast<int>(value);
}

// *guid/path/value*
void guidPathValue(std::string& reply, const Tokens& tokens, const std::string& value)
{
    C::AppendTextMember(reply, "guid", tokens[1]);
    reply += ',';
    C::AppendTextMember(reply, "path", tokens[2]);
    reply += ',';
    C::AppendTextMember(reply, "value", value);
}

bool execHelp(C& console, std::string& reply, const Tokens&)
{
    C::OpenArray(reply, "Console Commands");
    for (const auto& [key, command] : console.Commands()) {
        C::OpenObject(reply);
        C::AppendTextMember(reply, "name", key);
        reply += ',';
        C::AppendTextMember(reply, "usage", command.usage);
        reply += ',';
        C::AppendTextMember(reply, "description", command.description);
        reply += ',';
        C::CloseObject(reply);
    }
    C::CloseArray(reply);
    return true;
}

bool execExit(C&, std::string& reply, const Tokens&)
{
    reply += "Shutting down...";
    return false;
}

bool execList(C& console, std::string& reply, const Tokens&)
{
    std::vector<Veyra::CSimDeviceInfo> devices;
    A::facade(console).GetSimulatedDevices(devices);
    C::OpenArray(reply, "Simulated Devices");
    long long number = 0;
    for (const auto& device : devices) {
        C::OpenObject(reply);
        C::AppendIntMember(reply, "no", number++);
        reply += ',';
        C::AppendTextMember(reply, "name", device.name);
        reply += ',';
        C::AppendTextMember(reply, "guid", device.guid);
        reply += ',';
        C::AppendTextMember(reply, "class", device.className);
        reply += ',';
        C::CloseObject(reply);
    }
    C::CloseArray(reply);
    return true;
}

bool execDelete(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    const bool deleted = A::facade(console).DeleteSimulatedDevice({tokens[1]}, false);
    C::AppendTextMember(reply, "guid", tokens[1]);
    if (!deleted) {
        reply += ',';
        error(reply, "Failed to delete");
    }
    return true;
}

bool execAttach(C& console, std::string& reply, const Tokens& tokens)
{
    if (A::attached(console) || tokens.size() < 2) {
        reply += "\n Already Connected to [" + A::attachedGuid(console) + "]... ";
        return true;
    }
    auto client = A::impl(console).GetClientLocked(tokens[1]);
    A::attachedClient(console) = client;
    if (client) {
        A::attached(console) = true;
        A::attachedGuid(console) = tokens[1];
        reply += "\n Connected to [" + tokens[1] + "]. ";
    } else {
        reply += "\n Client not found... ";
    }
    return true;
}

bool execDetach(C& console, std::string& reply, const Tokens&)
{
    if (A::attached(console))
        reply += "\n DisConnected from[" + A::attachedGuid(console) + "]. ";
    else
        reply += "\n Already disconnected. ";
    A::attached(console) = false;
    A::attachedGuid(console).clear();
    A::attachedClient(console).reset();
    return true;
}

bool execDisco(C& console, std::string& reply, const Tokens&)
{
    std::vector<Veyra::CNetDeviceInfo> devices;
    A::facade(console).GetDiscoveredDevices(devices);
    C::OpenArray(reply, "Discoverd Devices");
    for (const auto& device : devices) {
        Veyra::DumpDiscoveredDevice(device, reply);
        reply += ',';
    }
    C::CloseArray(reply);
    return true;
}

bool execLocate(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    // No locate time: nothing to send.
    if (tooFew(tokens, 3, reply, "Insufficient Arguments"))
        return true;
    A::facade(console).Locate(tokens[2], tokens[1]);
    C::AppendTextMember(reply, "guid", tokens[1]);
    reply += ',';
    C::AppendIntMember(reply, "value", 1);
    return true;
}

bool execMatch(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 3, reply, "Insufficient Arguments"))
        return true;
    const bool send = tokens.size() >= 4 && tokens[3] != "0" && tokens[3] != "false";
    A::facade(console).MatchDevice(tokens[1], tokens[2], send);
    return true;
}

bool execUnmatch(C& console, std::string& reply, const Tokens& tokens)
{
    if (!tooFew(tokens, 2, reply, "Missing guid"))
        A::facade(console).UnmatchDevice(tokens[1]);
    return true;
}

bool execGoOnline(C& console, std::string& reply, const Tokens& tokens)
{
    if (!tooFew(tokens, 2, reply, "Missing guid"))
        A::facade(console).GoOnline(tokens[1], true, 50, 2000, false, 1);
    return true;
}

bool execGoOffline(C& console, std::string& reply, const Tokens& tokens)
{
    if (!tooFew(tokens, 2, reply, "Missing guid"))
        A::facade(console).GoOffline(tokens[1]);
    return true;
}

bool execSetParam(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 4, reply, "Insufficient Arguments"))
        return true;
    const std::string format = tokens.size() >= 5 ? tokens[4] : "string";
    auto& facade = A::facade(console);
    if (!facade.SetParameter(tokens[1], tokens[2], tokens[3], format)) {
        error(reply, "Invalid parameters");
        return true;
    }
    std::string value;
    facade.GetParameter(tokens[1], tokens[2], value, format);
    guidPathValue(reply, tokens, value);
    return true;
}

bool execBump(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 4, reply, "Insufficient Arguments"))
        return true;
    try {
        const int steps = stepsOf(tokens[3]);
        auto& facade = A::facade(console);
        if (!facade.BumpParamBySteps(tokens[1], tokens[2], steps)) {
            error(reply, "Invalid parameters");
            return true;
        }
        std::string value;
        facade.GetParameter(tokens[1], tokens[2], value, "string");
        guidPathValue(reply, tokens, value);
    } catch (const std::exception& e) {
        std::cout << "Exeption -> " << e.what() << '\n';
    }
    return true;
}

bool execGetParam(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 3, reply, "Missing guid or parameter"))
        return true;
    const std::string format = tokens.size() >= 4 ? tokens[3] : "string";
    try {
        std::string value;
        if (A::facade(console).GetParameter(tokens[1], tokens[2], value, format))
            guidPathValue(reply, tokens, value);
        else
            error(reply, "Invalid parameters");
    } catch (const std::exception& e) {
        error(reply, e.what());
        reply += ',';
    }
    return true;
}

bool execParamProp(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 3, reply, "Missing guid or parameter"))
        return true;
    try {
        ParameterProperties properties;
        A::facade(console).GetParameterInfo(tokens[1], tokens[2], properties);
        Veyra::DumpParameterProperties(properties, reply);
    } catch (const std::exception& e) {
        std::cout << "Exeption -> " << e.what() << '\n';
    }
    return true;
}

bool execNetChecksum(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    auto& bridge = A::bridge(console);
    C::AppendTextMember(reply, "guid", tokens[1]);
    reply += ',';
    C::AppendTextMember(reply, "checksum", bridge.GetNetworkChecksum(tokens[1]));
    // Refreshes the value for a later call; the reply does not wait for it.
    bridge.RequestNetworkChecksum(tokens[1], "fnv1a");
    return true;
}

bool execSimChecksum(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    const std::string checksum = A::impl(console).GetChecksum(tokens[1]);
    C::AppendTextMember(reply, "guid", tokens[1]);
    reply += ',';
    if (checksum.empty())
        error(reply, "Not found");
    else
        C::AppendTextMember(reply, "checksum", checksum);
    reply += ',';
    return true;
}

bool execNeedsSync(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    const bool result = A::facade(console).NeedsSync(tokens[1]);
    C::AppendTextMember(reply, "guid", tokens[1]);
    reply += ',';
    C::AppendBoolMember(reply, "value", result);
    return true;
}

bool execSend(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    const bool result = A::facade(console).Send(tokens[1], 1);
    C::AppendTextMember(reply, "guid", tokens[1]);
    reply += ',';
    C::AppendBoolMember(reply, "value", result);
    return true;
}

void printFileStatus(bool success, const std::string& text)
{
    std::cout << "status " << (success ? 1 : 0) << ", Result=" << text << std::flush;
}

bool execSendFile(C& console, std::string& reply, const Tokens& tokens)
{
    std::cout << "xClientConsoleInterface ::In SendFIle\n";
    if (!tooFew(tokens, 4, reply, "Insufficient or Invalid arguments.."))
        A::bridge(console).SendFile(tokens[1], tokens[2], tokens[3], printFileStatus);
    return true;
}

bool execRecvFile(C& console, std::string& reply, const Tokens& tokens)
{
    std::cout << "xClientConsoleInterface ::In RecvFile\n";
    if (!tooFew(tokens, 4, reply, "Insufficient arguments"))
        A::bridge(console).GetFile(tokens[1], tokens[2], tokens[3], printFileStatus);
    return true;
}

bool execSub(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 4, reply, "Insufficient arguments"))
        return true;
    const std::uint32_t format = tokens.size() >= 5 ? Veyra::ParseValueFormat(tokens[4]) : 4u;
    A::facade(console).SubscribeParameterFormat(
        tokens[1], tokens[2],
        [](std::string path, std::string value) {
            std::cout << "\n Subscribe:: Path: " << path << ", Value: " << value << std::flush;
        },
        tokens[3], format);
    return true;
}

bool execNetSub(C& console, std::string& reply, const Tokens& tokens)
{
    if (!tooFew(tokens, 4, reply, "Insufficient arguments"))
        A::facade(console).SubscribeNetworkParameter(tokens[1], tokens[2], tokens[3]);
    return true;
}

bool execUnsub(C& console, std::string& reply, const Tokens& tokens)
{
    if (!tooFew(tokens, 3, reply, "Insufficient arguments"))
        A::facade(console).UnsubscribeParameter(tokens[1], tokens[2]);
    return true;
}

bool execListSubs(C& console, std::string&, const Tokens& tokens)
{
    if (tokens.size() < 2)
        A::impl(console).DumpSubscriptions();
    else
        A::impl(console).DumpSubscriptionsOf(tokens[1]);
    return true;
}

bool execSimInfo(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    Veyra::CSimDeviceInfo info(tokens[1]);
    if (!A::facade(console).GetSimulatedDeviceInfo(tokens[1], info)) {
        error(reply, "Invalid guid");
        return true;
    }
    C::OpenArray(reply, "Device Info");
    Veyra::DumpSimulatedDevice(info, reply);
    C::CloseArray(reply);
    return true;
}

bool execNetInfo(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    // The driver thread refreshes the bridge's shared record: take the copy made under its lock.
    std::vector<Veyra::CNetDeviceInfo> all;
    Veyra::CNetDeviceInfo copy(tokens[1]);
    bool copied = false;
    if (A::bridge(console).GetDiscoveredDeviceList(all)) {
        for (auto& entry : all) {
            if (entry.guid == tokens[1]) {
                copy = std::move(entry);
                copied = true;
                break;
            }
        }
    }
    if (!copied) {
        error(reply, "Invalid guid");
        return true;
    }
    C::OpenArray(reply, "Device Info");
    Veyra::DumpDiscoveredDevice(copy, reply);
    C::CloseArray(reply);
    return true;
}

bool execTree(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    if (!A::impl(console).DumpTree(tokens[1], reply))
        error(reply, "Invalid guid");
    return true;
}

bool execTreeObjects(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Missing guid"))
        return true;
    if (tokens.size() == 2)
        return execTree(console, reply, tokens);
    if (!A::impl(console).DumpObjects(tokens[1], tokens[2], reply))
        error(reply, "Invalid guid or path");
    return true;
}

bool execTreeParameters(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 3, reply, "Invalid guid or path"))
        return true;
    if (!A::impl(console).DumpParameters(tokens[1], tokens[2], reply))
        error(reply, "Invalid guid or path");
    return true;
}

// The device's presets of that type as the facade lists them (nothing when it has no list).
void appendPresetsOfType(C& console, std::string& reply, const std::string& guid, std::int32_t type)
{
    const auto presets = A::facade(console).PresetList(guid, type);
    if (!presets)
        return;
    for (const auto& record : *presets) {
        Veyra::PresetInfo preset;
        preset.type = record.type;
        preset.name = record.name;
        preset.group = record.group;
        preset.checksum = record.checksum;
        preset.modifiedTime = record.modifiedTime;
        Veyra::DumpPresetInfo(preset, reply);
        reply += ',';
    }
}

bool execPreset(C& console, std::string& reply, const Tokens& tokens)
{
    const std::size_t n = tokens.size();
    std::cout << "xClientConsoleInterface ::execPreset Token Size " << n << '\n';
    if (n < 3) {
        error(reply, "Insufficient arguments Ex : Preset <list/new/delete/rename/recall/update> <NetGUID> "
                     "<PresetType=Local> <PresetName> <PresetGroup> <PresetNewName> ");
        return true;
    }
    std::int32_t type = Veyra::PresetType::Local;
    if (n >= 4) {
        type = Veyra::PresetTypeFromName(tokens[3]);
        if (type == 0) {
            error(reply, "Unknown preset type");
            return true;
        }
    }
    const std::string name = n >= 5 ? tokens[4] : std::string();
    const std::string group = n >= 6 ? tokens[5] : std::string();
    const std::string newName = n >= 7 ? tokens[6] : std::string();
    const std::string& command = tokens[1];
    const std::string& guid = tokens[2];
    const bool needsName = command == "new" || command == "delete" || command == "update" || command == "recall";
    if ((needsName && n < 5) || (command == "rename" && n < 7)) {
        error(reply, "Insufficient Arguments...");
        return true;
    }
    std::cout << "GUID= " << guid << ", Command= " << command << ", Name= " << name
              << ", Type= " << Veyra::PresetInfo::PresetTypeName(type) << ", Group= " << group << std::flush;
    if (command == "new") {
        A::facade(console).PresetNew(guid, name, type, group);
    } else if (command == "update") {
        A::facade(console).PresetUpdate(guid, name, type, group);
    } else if (command == "recall") {
        A::facade(console).PresetRecall(guid, name, type, group);
    } else if (command == "delete") {
        A::facade(console).PresetDelete(guid, name, type, group);
    } else if (command == "rename") {
        A::facade(console).PresetRename(guid, name, newName, type, group);
    } else if (command == "list") {
        C::OpenArray(reply, "Presets: ");
        if (n == 3) {
            for (const std::int32_t each :
                 {Veyra::PresetType::Local, Veyra::PresetType::Speaker, Veyra::PresetType::Scene})
                appendPresetsOfType(console, reply, guid, each);
        } else {
            appendPresetsOfType(console, reply, guid, type);
        }
        C::CloseArray(reply);
    } else {
        std::cout << "Invalid Command :: Supported commands are new,delete,rename,recall,update,list\n";
    }
    return true;
}

bool execPresetsReset(C& console, std::string& reply, const Tokens& tokens)
{
    std::cout << "xClientConsoleInterface ::In execPresetReset\n";
    if (!tooFew(tokens, 2, reply, "Missing guid"))
        A::facade(console).PresetFactoryreset(tokens[1]);
    return true;
}

bool execSetIp(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 7, reply, "Insufficient Arguments"))
        return true;
    const bool dhcp = tokens[2] == "1" || tokens[2] == "true";
    A::facade(console).SetIPRequest(tokens[1], dhcp, tokens[3], tokens[4], tokens[5], tokens[6]);
    return true;
}

bool execGetGuid(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 2, reply, "Insufficient Arguments"))
        return true;
    const std::string guid = A::facade(console).FindGuidByName(tokens[1], false);
    C::AppendTextMember(reply, "name", tokens[1]);
    reply += ',';
    C::AppendTextMember(reply, "guid", guid);
    return true;
}

bool execResetNetwork(C& console, std::string&, const Tokens&)
{
    auto& facade = A::facade(console);
    facade.Stop();
    facade.Start(0);
    return true;
}

bool execExec(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 5, reply, "Insufficient Arguments"))
        return true;
    A::facade(console).SendExecCommand(tokens[1], tokens[2], tokens[3], tokens[4]);
    return true;
}

bool execFwUpdate(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 3, reply, "Insufficient Arguments"))
        return true;
    A::facade(console).FwUpgrade({tokens[1]}, tokens[2],
                                 [](std::string progress) { std::cout << "FwUpdate" << progress << '\n'; });
    return true;
}

bool execAddListener(C& console, std::string& reply, const Tokens& tokens)
{
    if (tooFew(tokens, 3, reply, "Insufficient Arguments"))
        return true;
    if (tokens.size() == 3) {
        A::facade(console).AddInterface(tokens[1], portOf(tokens[2]));
        return true;
    }
    if (tooFew(tokens, 7, reply, "Insufficient Arguments"))
        return true;
    const bool dhcp = tokens[4] == "1" || tokens[4] == "true";
    A::facade(console).AddInterface(tokens[1], portOf(tokens[2]), tokens[3], dhcp, tokens[5], tokens[6]);
    return true;
}

bool execStopAll(C& console, std::string&, const Tokens&)
{
    A::facade(console).Stop();
    return true;
}

bool execStartAll(C& console, std::string&, const Tokens&)
{
    A::facade(console).Start(0);
    return true;
}

bool execRemoveListener(C& console, std::string& reply, const Tokens& tokens)
{
    if (!tooFew(tokens, 3, reply, "Insufficient Arguments"))
        A::facade(console).RemoveInterface(tokens[1], portOf(tokens[2]));
    return true;
}

bool execListInterfaces(C& console, std::string& reply, const Tokens&)
{
    std::vector<Veyra::InterfaceAdapterInfo> adapters;
    std::string hostName;
    A::facade(console).ListInterfaces(adapters, hostName);
    C::OpenArray(reply, "List Interfaces, HostName:");
    for (const auto& adapter : adapters) {
        Veyra::DumpInterfaceAdapter(adapter, reply);
        reply += ',';
    }
    C::CloseArray(reply);
    return true;
}

bool execAddAll(C& console, std::string& reply, const Tokens& tokens)
{
    if (!tooFew(tokens, 2, reply, "Insufficient Arguments"))
        A::facade(console).AddAllInterfacs(portOf(tokens[1]));
    return true;
}

bool execRemoveAll(C& console, std::string&, const Tokens&)
{
    A::facade(console).RemoveAllInterfaces();
    return true;
}

} // namespace

xClientConsoleInterface::xClientConsoleInterface()
{
    RegisterCommand("?", execHelp, "Shows help menu", "?");
    RegisterCommand("help", execHelp, "Shows help menu", "help");
    RegisterCommand("exit", execExit, "Exit this console", "exit");
    RegisterCommand("q", execExit, "Exit this console", "q");
    RegisterCommand("l", execList, "List Clients", "l");
    RegisterCommand("list", execList, "List Clients", "list");
    RegisterCommand("del", execDelete, "Delete client", "del <device guid>");
    RegisterCommand("delete", execDelete, "Delete client", "delete <device guid>");
    RegisterCommand("a", execAttach, "Connect to client's console", "a <device guid>");
    RegisterCommand("attach", execAttach, "Connect to client's console", "attach <device guid>");
    RegisterCommand("d", execDetach, "Disconnect from client's console", "d");
    RegisterCommand("detach", execDetach, "Disconnect from client's console", "detach");
    RegisterCommand("disco", execDisco, "List discovered devices", "disco");
    RegisterCommand("locate", execLocate, "Locate device", "locate <simulated GUID>");
    RegisterCommand("match", execMatch, "Match device", "match <simulated GUID> <physical GUID>");
    RegisterCommand("unmatch", execUnmatch, "Unmatch device", "unmatch <simulated GUID>");
    RegisterCommand("goonline", execGoOnline, "Go Online", "goonline <simulated GUID>");
    RegisterCommand("gooffline", execGoOffline, "Go Offline", "gooffline <simulated GUID>");
    RegisterCommand("setparam", execSetParam, "Set Parameter", "setparam <simulated GUID> <path> <value>");
    RegisterCommand("bump", execBump, "Bump Parameter", "bump <simulated GUID> <path> <steps>");
    RegisterCommand("getparam", execGetParam, "Get Parameter", "getparam <simulated GUID> <path>");
    RegisterCommand("paramProp", execParamProp, "Get Parameter Properties", "paramProp <simulated GUID> <path>");
    RegisterCommand("netchecksum", execNetChecksum, "Get Network device checksum", "netchecksum <Network GUID>");
    RegisterCommand("simchecksum", execSimChecksum, "Get Simulated device checksum", "simchecksum <Simulated GUID>");
    RegisterCommand("needssync", execNeedsSync, "Find if sync is required", "needssync <Simulated GUID>");
    RegisterCommand("send", execSend, "Send all parameter values from simulated device to network device",
                    "send <Simulated GUID>");
    RegisterCommand("sendFile", execSendFile, "Send File from simulated device to network device",
                    "send <Net GUID> <localPath> <remotePath>");
    RegisterCommand("RecvFile", execRecvFile, "Send File from simulated device to network device",
                    "send <Net GUID> <localPath> <remotePath>");
    RegisterCommand("sub", execSub, "Create subscription on simulated device",
                    "sub <Simulated GUID> <Handle> <localPath> <format>");
    RegisterCommand("netsub", execNetSub, "Create subscription For network device",
                    "sub <NetGUID> <localPath> <format>");
    RegisterCommand("usub", execUnsub, "Remove subscription on simulated device", "usub <Simulated GUID> <Handle>");
    RegisterCommand("lsub", execListSubs, "List all subscriptions on simulated device",
                    "lsub <Simulated GUID> <localPath>");
    RegisterCommand("siminfo", execSimInfo, "List simulated device info", "siminfo <Simulated GUID>");
    RegisterCommand("netinfo", execNetInfo, "List network device info", "netinfo <Network GUID>");
    RegisterCommand("tree", execTree, "Display Client Structure", "tree <Simulated GUID>");
    RegisterCommand("treeo", execTreeObjects, "Display objects at path", "treeo <Simulated GUID> <Path>");
    RegisterCommand("treep", execTreeParameters, "Display parameters at path", "treep <Simulated GUID> <Path>");
    RegisterCommand("preset", execPreset, "Send Preset Command ",
                    "Presets <NetGUID> <command> <PresetName> <PresetType=Local> <PresetGroup=>");
    RegisterCommand("PresetsReset", execPresetsReset, "Preset Factory Reset Command ", "PresetsReset <Simulated GUID>");
    RegisterCommand("setIP", execSetIp, "SetIP Command ",
                    "setIp <MAC>,<dhcp>, <ip> <subnetMask><std::string& gateway>");
    RegisterCommand("getGuid", execGetGuid, "Get GUID from Nanem", "getGuid <Name>");
    RegisterCommand("resetnetwork", execResetNetwork, "Restart Network", "resetnetwork");
    RegisterCommand("exec", execExec, "Send Exec command", "exec");
    RegisterCommand("fwUpdate", execFwUpdate, "Firmware Upgrade", "fwUpdate");
    RegisterCommand("addListener", execAddListener, "Add Listner",
                    "addlistener <ip> <port> <subnet> <true/false> <mac> <gateway>");
    RegisterCommand("stopAllListener", execStopAll, "Stop Listners", "StopAllListener");
    RegisterCommand("startAllListener", execStartAll, "Start Listners", "StartAllListener");
    RegisterCommand("removeListener", execRemoveListener, "Remove Listner", "removeListener <ip> <port>");
    RegisterCommand("listListeners", execListInterfaces, "List Listners", "listListeners");
    RegisterCommand("infl", execListInterfaces, "List interfaces", "infl");
    RegisterCommand("infaddall", execAddAll, "Add all interfaces", "infaddall <port>");
    RegisterCommand("infremall", execRemoveAll, "Remove all interfaces", "infremall");
}

void xClientConsoleInterface::Link(Veyra::quentaDriverInterface* bridgeLink, veyraInterface* facadeLink,
                                   Veyra::veyraInterfaceImpl* implementationLink)
{
    bridge = bridgeLink;
    facade = facadeLink;
    implementation = implementationLink;
}

void xClientConsoleInterface::Reset()
{
    attached = false;
    attachedGuid.clear();
    attachedClient.reset();
    commands.clear();
}

void xClientConsoleInterface::RegisterCommand(const std::string& name, ConsoleCommandHandler handler,
                                              const std::string& description, const std::string& usage)
{
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    commands[key] = ConsoleCommand{description, usage, handler};
}

bool xClientConsoleInterface::Execute(const std::vector<std::string>& tokens, std::string& reply)
{
    if (tokens.empty())
        return true;
    std::string key = tokens[0];
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const auto found = commands.find(key);
    if (found == commands.end() || !found->second.handler) {
        reply += "Unknown command: " + tokens[0];
        return true;
    }
    return found->second.handler(*this, reply, tokens);
}

bool xClientConsoleInterface::ExecuteLine(const std::string& line, std::string& reply)
{
    return Execute(SplitLine(line), reply);
}

std::vector<std::string> xClientConsoleInterface::SplitLine(const std::string& line)
{
    std::vector<std::string> tokens;
    std::string current;
    for (const char c : line) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!current.empty())
                tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        tokens.push_back(std::move(current));
    return tokens;
}

void xClientConsoleInterface::AppendTextMember(std::string& reply, const std::string& key, const std::string& value)
{
    reply += " \"" + key + "\" : \"" + value + '"';
}

void xClientConsoleInterface::AppendIntMember(std::string& reply, const std::string& key, long long number)
{
    reply += " \"" + key + "\" : " + std::to_string(number);
}

void xClientConsoleInterface::AppendBoolMember(std::string& reply, const std::string& key, bool flag)
{
    AppendIntMember(reply, key, flag ? 1 : 0);
}

void xClientConsoleInterface::OpenArray(std::string& reply, const std::string& key)
{
    reply += " \"" + key + "\" : [";
}

void xClientConsoleInterface::DropTrailingComma(std::string& reply)
{
    if (!reply.empty() && reply.back() == ',')
        reply.pop_back();
}

void xClientConsoleInterface::CloseArray(std::string& reply)
{
    DropTrailingComma(reply);
    reply += "\n ]";
}

void xClientConsoleInterface::OpenObject(std::string& reply)
{
    reply += "\n {";
}

void xClientConsoleInterface::CloseObject(std::string& reply)
{
    DropTrailingComma(reply);
    reply += " },";
}
