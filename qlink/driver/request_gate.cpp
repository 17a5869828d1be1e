#include "driver/request_gate.h"

#include "driver/driver_services.h"
#include "transport/networkinfo.h"
#include "transport/tcpsocket.h"

#include <array>

namespace Quenta {

namespace {

bool IsLoopback(const boost::asio::ip::address& address)
{
    if (address.is_v4())
        return (address.to_v4().to_uint() >> 24) == 127;
    const auto v6 = address.to_v6();
    if (v6.is_loopback())
        return true;
    return v6.is_v4_mapped() &&
           (boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_uint() >> 24) == 127;
}

template <std::size_t N>
bool OneOf(const std::array<const char*, N>& words, const std::string& command)
{
    for (const char* word : words)
        if (command == word)
            return true;
    return false;
}

} // namespace

RequestGate::RequestGate()
{
    SetLogModuleName("QDRV");
}

bool RequestGate::AllowedForNonTavrinClient(const std::string& command)
{
    static const std::array<const char*, 23> allowed = {"authenticate",
                                                        "cd",
                                                        "event",
                                                        "exec",
                                                        "freespace",
                                                        "get",
                                                        "getdevicestate",
                                                        "getpresetinfo",
                                                        "goodbye",
                                                        "listfiles",
                                                        "ls",
                                                        "poll",
                                                        "publish",
                                                        "rls",
                                                        "set",
                                                        "setverificationcode",
                                                        "starttls",
                                                        "subscribe",
                                                        "subscribeevent",
                                                        "subscribepoll",
                                                        "unsubscribe",
                                                        "unsubscribeevent",
                                                        "unsubscribepoll"};
    return OneOf(allowed, command);
}

bool RequestGate::AllowedOverUdp(const std::string& command)
{
    static const std::array<const char*, 6> allowed = {"disco", "senddisco", "locate", "identify", "setip", "reboot"};
    return OneOf(allowed, command);
}

RequestGate::Admission RequestGate::Admit(const TcpSocket& connection, const std::string& cmd,
                                          DriverDiscovery* service) const
{
    if (IsLoopback(connection.GetRemoteIP())) {
        LogAtLevel(LogLevel::Debug, "QN78D6I Loopback sources require no authentication");
        return Admission::Allowed;
    }
    if (!service || !service->HasVerificationCode()) {
        LogAtLevel(LogLevel::Debug, "QN78D7I All commands allowed when no authentication code is set");
        return Admission::Allowed;
    }
    if (!connection.IsEncrypted()) {
        // A plain link opened by a peer on another host gets only what leads to TLS and
        // authentication; a link this side opened keeps the plain rule.
        if (connection.IsClient() || cmd == "starttls" || cmd == "goodbye" || cmd == "disco") {
            LogAtLevel(LogLevel::Debug, "QN78D7I All commands allowed when no authentication code is set");
            return Admission::Allowed;
        }
        LogAtLevelWithText(LogLevel::Detail, "QN78E5I Command refused on an unencrypted link", cmd);
        return Admission::NotAuthenticated;
    }
    if (connection.IsTavrinAuthenticated()) {
        LogAtLevel(LogLevel::Debug, "QN78D8I All commands allowed to Tavrin authenticated clients");
        return Admission::Allowed;
    }
    if (connection.IsAuthenticated()) {
        if (AllowedForNonTavrinClient(cmd)) {
            LogAtLevelWithText(LogLevel::Debug, "QN78D9I Command allowed for non-Tavrin client", cmd);
            return Admission::Allowed;
        }
        LogAtLevelWithText(LogLevel::Detail, "QN78E0I Command not allowed for non-Tavrin client", cmd);
        return Admission::NotPermitted;
    }
    return cmd == "authenticate" ? Admission::Allowed : Admission::NotAuthenticated;
}

bool RequestGate::AdmitDatagram(const std::string& cmd, bool isReply, const Json::Value& body,
                                const std::function<bool(const std::string&)>& isLocalMac) const
{
    if (!AllowedOverUdp(cmd)) {
        LogAtLevelWithText(LogLevel::Detail, "QN78E6I Datagram dropped", cmd);
        return false;
    }
    if (isReply || (cmd != "setip" && cmd != "reboot"))
        return true;
    // A datagram may change or restart this host only when it names one of its interfaces.
    if (body.isObject() && body["mac"].isString()) {
        const MacAddress parsed(body["mac"].asString());
        if (parsed && isLocalMac && isLocalMac(parsed.getMacAddress()))
            return true;
    }
    LogAtLevelWithText(LogLevel::Detail, "QN78E6I Datagram dropped", cmd);
    return false;
}

} // namespace Quenta
