#include "services/device_state_service.h"

#include "messages/device_state_messages.h"
#include "messages/exec_messages.h"
#include "services/idevice_state.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

namespace Quenta {

DeviceStateService::DeviceStateService(IServiceDriver* driver_, IDeviceState* deviceState_)
    : driver(driver_),
      deviceState(deviceState_)
{
    MapWord("getdevicestate", deviceStateSignal, [] { return std::make_unique<GetDeviceState>(); });
    MapWord("getpresetinfo", presetInfoSignal, [] { return std::make_unique<GetPreset>(); });
    MapWord("setip", setIpSignal, [] { return std::make_unique<SetIP>(); });
    deviceStateConnection.Connect(deviceStateSignal, this);
    presetInfoConnection.Connect(presetInfoSignal, this);
    setIpConnection.Connect(setIpSignal, this);
    SetLogModuleName("DEVS");
}

DeviceStateService::~DeviceStateService() = default;

void DeviceStateService::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveMapTo(receiver);
}

void DeviceStateService::Send(Socket* connection, Message& message, bool request)
{
    if (driver)
        driver->BuildAndSendMessage(connection, message, request);
}

// ------------------------------------------------------------------ sending

void DeviceStateService::RequestDeviceState(TcpSocket* connection)
{
    GetDeviceState request;
    Send(connection, request, true);
}

void DeviceStateService::SendDeviceState(Socket* connection)
{
    GetDeviceState reply;
    if (deviceState)
        reply.SetParameter(PARAM_DEVICESTATE, deviceState->GetDeviceState().c_str());
    Send(connection, reply, false);
}

void DeviceStateService::RequestPresetInfo(TcpSocket* connection)
{
    GetPreset request;
    Send(connection, request, true);
}

void DeviceStateService::SendPresetInfo(Socket* connection, bool isDirty)
{
    GetPreset reply;
    if (deviceState)
        reply.SetParameter(PARAM_PATH, deviceState->GetPresetPath().c_str());
    reply.SetParameter(PARAM_ISDIRTY, isDirty ? "true" : "false");
    Send(connection, reply, false);
}

void DeviceStateService::AnswerPresetInfo(Socket* connection)
{
    SendPresetInfo(connection, false);
}

void DeviceStateService::RequestPresetList(TcpSocket* connection)
{
    ListPresets request;
    request.SetParameter(PARAM_COMMAND, "presets");
    Send(connection, request, true);
}

void DeviceStateService::SendPresetList(Socket* connection)
{
    ListPresets reply;
    Send(connection, reply, false);
}

void DeviceStateService::BroadcastSetIp(const NetworkSettings& settings)
{
    SetIP request;
    WriteNetworkSettings(settings, true, request);
    Send(nullptr, request, true);
}

void DeviceStateService::SendSetIp(TcpSocket* connection, const NetworkSettings& settings)
{
    SetIP request;
    WriteNetworkSettings(settings, true, request);
    Send(connection, request, true);
}

void DeviceStateService::SendSetIpReply(Socket* connection, const NetworkSettings& settings)
{
    SetIP reply;
    WriteNetworkSettings(settings, false, reply);
    if (driver)
        driver->BuildAndSendToSender(connection, reply, false);
}

// ------------------------------------------------------------------ answering

void DeviceStateService::OnSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message || message->GetIsReply())
        return;
    const std::string word = AsciiLower(message->CommandName());
    Socket* source = static_cast<Socket*>(data.Source());
    if (word == "getdevicestate")
        SendDeviceState(source);
    else if (word == "getpresetinfo")
        AnswerPresetInfo(source);
    else if (word == "setip")
        HandleSetIp(data);
    // A "list" of presets handed on by the list router gets no answer: this node keeps none.
}

void DeviceStateService::HandleSetIp(MessageSignalData& data)
{
    LogAtLevel(LogLevel::Info, "QN5800I SetIP request received");
    if (!driver || !data.Command())
        return;
    NetworkSettings settings;
    ReadSetIpReply(*data.Command(), settings);
    LogTextAtLevel(LogLevel::Info, "QN5800I SetIP mac " + settings.mac + " ip " + settings.ip);
    // A repeat of the last settings acted on is ignored, also when they were refused or meant
    // for another node: the record is replaced before any other check.
    if (!IsNewNetworkSettings(settings))
        return;
    Socket* source = static_cast<Socket*>(data.Source());
    const bool reliable = data.IsReliableTransport();
    if (reliable) {
        const std::shared_ptr<TcpSocket> connection = data.ConnHandle();
        if (!connection || driver->IsOwnEndpoint(connection->GetRemoteIP(), connection->GetRemotePort()))
            return;
    }
    if (driver->IsLocalMacAddress(settings.mac)) {
        LogAtLevel(LogLevel::Info, "QN5803I SetIP invoking storage model");
        settings.success =
            deviceState && deviceState->SetNetworkSettings(settings.ip, settings.subnetmask, settings.gateway,
                                                           settings.mac, settings.dhcp);
        LogAtLevelWithText(LogLevel::Info,
                           "QN5804I SetIP return from storage model:", settings.success ? "success" : "fail");
        SendSetIpReply(source, settings);
        return;
    }
    // A broadcast for another node needs no answer; a direct request learns that it went astray.
    if (!reliable)
        return;
    settings.error = "Unknown MAC address";
    settings.success = false;
    SendSetIpReply(source, settings);
}

bool DeviceStateService::IsNewNetworkSettings(const NetworkSettings& settings)
{
    return StoreNetworkSettings(settings, lastSettings);
}

bool DeviceStateService::StoreNetworkSettings(const NetworkSettings& incoming, NetworkSettings& stored)
{
    if (incoming.mac == stored.mac && incoming.ip == stored.ip && incoming.subnetmask == stored.subnetmask &&
        incoming.gateway == stored.gateway && incoming.dhcp == stored.dhcp)
        return false;
    stored.mac = incoming.mac;
    stored.ip = incoming.ip;
    stored.subnetmask = incoming.subnetmask;
    stored.gateway = incoming.gateway;
    stored.dhcp = incoming.dhcp;
    stored.success = incoming.success;
    return true;
}

} // namespace Quenta
