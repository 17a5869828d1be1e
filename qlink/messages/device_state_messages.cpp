#include "messages/device_state_messages.h"

#include "messages/message_factory.h"
#include "transport/networkinfo.h"

#include <boost/asio/ip/address.hpp>

namespace Quenta {

// ---------------------------------------------------------------- getdevicestate

GetDeviceState::GetDeviceState()
{
    DeclareParameters({PARAM_DEVICESTATE, PARAM_ERROR}, false);
}

QLINK_REGISTER_MESSAGE("getdevicestate", GetDeviceState);

// ---------------------------------------------------------------- setip

SetIP::SetIP()
{
    DeclareParameters(
        {PARAM_MAC, PARAM_DHCP, PARAM_IP, PARAM_IPV4, PARAM_IPV6, PARAM_SUBNETMASK, PARAM_GATEWAY, PARAM_ERROR}, false);
}

std::string SetIP::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    for (Param name : acceptedParams_) {
        const char* text = GetParameter(name);
        if (!text)
            continue;
        if (name == PARAM_DHCP)
            putBool(body, name, text);
        else
            putString(body, name, text);
    }
    return LineWithBody(request, body);
}

QLINK_REGISTER_MESSAGE("setip", SetIP);

void WriteNetworkSettings(const NetworkSettings& settings, bool request, SetIP& message)
{
    const MacAddress mac(settings.mac);
    if (mac)
        message.SetParameter(PARAM_MAC, mac.getMacAddress().c_str());
    if (!settings.ip.empty()) {
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(settings.ip, error);
        if (!error)
            message.SetParameter(address.is_v6() ? PARAM_IPV6 : PARAM_IPV4, settings.ip.c_str());
    }
    message.SetParameter(PARAM_DHCP, settings.dhcp ? "true" : "false");
    if (!settings.subnetmask.empty())
        message.SetParameter(PARAM_SUBNETMASK, settings.subnetmask.c_str());
    if (!settings.gateway.empty())
        message.SetParameter(PARAM_GATEWAY, settings.gateway.c_str());
    if (!request && !settings.success)
        message.SetParameter(PARAM_ERROR,
                             settings.error.empty() ? "Unable to update network settings" : settings.error.c_str());
}

void ReadSetIpReply(const Message& message, NetworkSettings& settings)
{
    settings = NetworkSettings();
    const std::string macText = message.GetParamValue(PARAM_MAC);
    if (!macText.empty()) {
        const MacAddress mac(macText);
        if (mac)
            settings.mac = mac.getMacAddress();
    }
    settings.gateway = message.GetParamValue(PARAM_GATEWAY);
    settings.subnetmask = message.GetParamValue(PARAM_SUBNETMASK);
    for (Param name : {PARAM_IPV4, PARAM_IPV6, PARAM_IP}) {
        if (message.GetParameter(name)) {
            settings.ip = message.GetParamValue(name);
            break;
        }
    }
    settings.dhcp = message.GetParamValue(PARAM_DHCP) == "true";
    settings.success = message.GetParamValue(PARAM_ERROR).empty();
}

// ---------------------------------------------------------------- list presets

ListPresets::ListPresets()
{
    DeclareParameters({PARAM_COMMAND, PARAM_PATH, PARAM_ISDIRTY, PARAM_ERROR}, false);
}

} // namespace Quenta
