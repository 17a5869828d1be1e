#pragma once

#include "messages/message.h"
#include "messages/network_settings.h"

#include <string>

namespace Quenta {

// "getdevicestate": asks for, or answers with, a node's state text. Owned by one thread at a time.
class GetDeviceState : public MessageOf<GetDeviceState> {
public:
    GetDeviceState();
    const char* CommandName() const override { return "getdevicestate"; }
};

// "setip": asks the node whose interface has the named MAC to change its network settings; the
// reply reports the outcome. Written as one JSON object with "dhcp" a JSON boolean; read by the
// base reader. Owned by one thread at a time.
class SetIP : public MessageOf<SetIP> {
public:
    SetIP();
    const char* CommandName() const override { return "setip"; }
    std::string ToNetworkFormat(bool request) const override;
};

// "list" with the command "presets": the preset list of a node. Never read from a line: the
// list-command router makes it from the line's ListCommand. Owned by one thread at a time.
class ListPresets : public MessageOf<ListPresets> {
public:
    ListPresets();
    const char* CommandName() const override { return "list"; }
};

// Fills the message from the record: "mac" in canonical form (left out when it does not parse),
// "ipv4" or "ipv6" after the address's form (never "ip"), "dhcp", "subnetmask" and "gateway"
// when set, and for a failed reply "error" (the record's text or "Unable to update network
// settings").
void WriteNetworkSettings(const NetworkSettings& settings, bool request, SetIP& message);

// Reads a received "setip" into a record: mac canonical (empty when it does not parse); ip from
// "ipv4", else "ipv6", else "ip"; dhcp only for the exact text "true"; success when "error" is
// empty or absent; the error text itself is not kept.
void ReadSetIpReply(const Message& message, NetworkSettings& settings);

} // namespace Quenta
