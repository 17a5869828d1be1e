#include "transport/deviceinfo.h"

#include "messages/message_forward_info.h"
#include "messages/message_parameter.h"
#include "messages/param.h"
#include "util/json_text.h"
#include "util/json_writer.h"
#include "util/leading_number.h"
#include "util/uuid_text.h"

#include <limits>

namespace Quenta {

namespace asio = boost::asio;

namespace {

// A port of 1 to 65535 from the text's leading integer; false for anything else.
bool ReadPort(const std::string& text, uint16_t& port)
{
    const LeadingNumber<int> read = ReadLeadingNumber<int>(text, 1, 65535);
    if (read.read != LeadingRead::Number)
        return false;
    port = static_cast<uint16_t>(read.value);
    return true;
}

// IPv6 (an optional zone after '%') or, failing that, dotted IPv4.
bool ParseAddress(const std::string& text, asio::ip::address& out)
{
    boost::system::error_code ec;
    const auto v6 = asio::ip::make_address_v6(text, ec);
    if (!ec) {
        out = v6;
        return true;
    }
    const auto v4 = asio::ip::make_address_v4(text, ec);
    if (!ec) {
        out = v4;
        return true;
    }
    return false;
}

bool IsDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Four dot-separated decimal numbers, nothing else. Written out by hand: a regular expression
// engine recurses per character, and this text comes from the network.
bool ReadProtocolVersion(std::string_view text, std::string_view& major, std::string_view& minor)
{
    std::string_view parts[4];
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = i < 3 ? text.find('.') : std::string_view::npos;
        if (i < 3 && dot == std::string_view::npos)
            return false;
        parts[i] = text.substr(0, dot);
        if (!IsDigits(parts[i]))
            return false;
        text = i < 3 ? text.substr(dot + 1) : std::string_view();
    }
    major = parts[0];
    minor = parts[1];
    return true;
}

// The value of a decimal text, saturated far above anything compared here.
uint64_t SmallNumber(std::string_view digits)
{
    uint64_t value = 0;
    for (char c : digits) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > 1000000)
            return 1000000;
    }
    return value;
}

bool HasWord(const std::string& words, std::string_view word)
{
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = words.find('|', start);
        if (std::string_view(words).substr(start, bar == std::string::npos ? std::string::npos : bar - start) == word)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

// The members stored as received, by their parameter; null for every other parameter.
std::string* StoredText(DeviceValues& v, Param param)
{
    switch (param) {
    case PARAM_CLASSNAME:
        return &v.classname;
    case PARAM_CONTAINER:
        return &v.container;
    case PARAM_DESCRIPTORVERSION:
        return &v.descriptorversion;
    case PARAM_DEVICESTATE:
        return &v.devicestate;
    case PARAM_FAMILY:
        return &v.family;
    case PARAM_FINGERPRINT:
        return &v.fingerprint;
    case PARAM_LABEL:
        return &v.label;
    case PARAM_LOCATION:
        return &v.location;
    case PARAM_MAC:
        return &v.mac;
    case PARAM_MANUFACTURER:
        return &v.manufacturer;
    case PARAM_MODE:
        return &v.mode;
    case PARAM_MODEL:
        return &v.model;
    case PARAM_SERIALNUMBER:
        return &v.serialnumber;
    case PARAM_VERSION:
        return &v.version;
    default:
        return nullptr;
    }
}

} // namespace

DeviceInfo::DeviceInfo(const boost::uuids::uuid& id) : guid(id)
{
    SetLogModuleName("DNFO");
}

DeviceInfo::DeviceInfo(const Address& address, uint16_t port) : guid(boost::uuids::uuid{}), ip(address)
{
    SetLogModuleName("DNFO");
    values.ip = address.to_string();
    values.port = port;
}

bool DeviceInfo::ReadDiscoReply(const MessageForwardInfo& reply)
{
    return ReadDiscoReply(reply.GetRoot());
}

bool DeviceInfo::ReadDiscoReply(const Json::Value& parameters)
{
    const DeviceValues snapshot = values;
    if (!parameters.isObject())
        return false;
    const auto& wireNames = WireNameToParam();
    // Members come in ascending key order, as the JSON library keeps them.
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const std::string key = it.name();
        if (wireNames.find(key) == wireNames.end())
            continue;
        std::string text;
        if (!JsonToText(*it, text)) {
            // An array or an object has no text form: the member is left out, not the reply.
            LogAtLevelWithText(LogLevel::Warning, "QN5909W Disco parameter without a text value skipped", key);
            continue;
        }
        if (ReadMember(key, text) == Outcome::Rejected)
            return false;
    }
    BuildReplyText();
    UpdateChanged(snapshot);
    return true;
}

DeviceInfo::Outcome DeviceInfo::ReadMember(const std::string& key, const std::string& text)
{
    const Param param = WireNameToParam().at(key);
    if (std::string* stored = StoredText(values, param)) {
        *stored = text;
        return Outcome::Accepted;
    }
    switch (param) {
    case PARAM_EXCLUSIONS:
        values.exclusions = text;
        break;
    case PARAM_DEVICELISTTIME: {
        if (text.empty())
            break;
        const LeadingNumber<std::time_t> read = ReadLeadingNumber<std::time_t>(
            text, std::numeric_limits<std::time_t>::min(), std::numeric_limits<std::time_t>::max());
        if (read.read == LeadingRead::NoDigits) {
            LogAtLevelWithText(LogLevel::Detail, "QN5903W Invalid argument for device list time", text);
            return Outcome::Rejected;
        }
        if (read.read == LeadingRead::OutOfRange) {
            LogAtLevelWithText(LogLevel::Detail, "QN5904W Device list time out of range for time_t", text);
            return Outcome::Rejected;
        }
        values.devicelisttime = read.value;
        break;
    }
    case PARAM_DHCP: {
        const std::string lower = AsciiLower(text);
        if (lower == "dhcp" || lower == "0" || lower == "true")
            values.dhcp = true;
        else if (lower == "static" || lower == "1" || lower == "false")
            values.dhcp = false;
        break;
    }
    case PARAM_INCLUSIONS:
        values.inclusions = text;
        values.redundant = HasWord(text, "redundant");
        break;
    case PARAM_GATEWAY:
    case PARAM_SUBNETMASK:
    case PARAM_IP: {
        if (text.empty() && param != PARAM_IP)
            break;
        Address& target = param == PARAM_IP ? ip : param == PARAM_GATEWAY ? gateway : subnetmask;
        if (!ParseAddress(text, target)) {
            target = asio::ip::address_v4::any();
            LogAtLevelWithText(LogLevel::Detail,
                               param == PARAM_IP        ? "QN5900I Invalid IP in disco reply"
                               : param == PARAM_GATEWAY ? "QN5902I Invalid gateway in disco reply"
                                                        : "QN5901I Invalid subnetmask in disco reply",
                               text);
            return Outcome::Rejected;
        }
        break;
    }
    case PARAM_GUID:
        if (!ParseUuidText(text, guid)) {
            LogAtLevelWithText(LogLevel::Warning, "QN5905W Invalid GUID in disco reply", text);
            return Outcome::Rejected;
        }
        break;
    case PARAM_LOCATING:
        values.locating = AsciiLower(text) == "true";
        break;
    case PARAM_NAME:
        values.name = text;
        if (text.find('&') != std::string::npos) {
            LogAtLevelWithText(LogLevel::Warning, "QN5906W Invalid device name", text);
            return Outcome::Rejected;
        }
        break;
    case PARAM_PORT:
        if (!ReadPort(text, values.port))
            return Outcome::Rejected;
        break;
    case PARAM_REPLYPORT:
        if (!ReadPort(text, values.replyport))
            return Outcome::Rejected;
        break;
    case PARAM_PROTOCOLVERSION: {
        values.protocolversion = text;
        std::string_view major, minor;
        if (!ReadProtocolVersion(text, major, minor)) {
            LogAtLevelWithText(LogLevel::Warning, "QN5907W Invalid protocol version", text);
            return Outcome::Rejected;
        }
        const uint64_t majorNumber = SmallNumber(major);
        legacyProtocol = majorNumber == 0 || (majorNumber == 1 && SmallNumber(minor) < 8);
        break;
    }
    default:
        LogAtLevelWithText(LogLevel::Warning, "QN5908W Unknown disco parameter", key);
        break;
    }
    return Outcome::Accepted;
}

bool DeviceInfo::ReadParameters(const std::vector<MessageParameter>& parameters)
{
    for (const MessageParameter& parameter : parameters) {
        const Param param = parameter.ParameterName();
        if (param < 0 || param >= PARAM_COUNT || parameter.GetNumberOfValues() == 0)
            continue;
        const std::string text = parameter.ParameterValue(0);
        if (std::string* stored = StoredText(values, param)) {
            *stored = text;
            continue;
        }
        switch (param) {
        case PARAM_PROTOCOLVERSION:
            values.protocolversion = text;
            break;
        case PARAM_IP:
        case PARAM_SUBNETMASK:
        case PARAM_GATEWAY: {
            Address& target = param == PARAM_IP ? ip : param == PARAM_GATEWAY ? gateway : subnetmask;
            if (!ParseAddress(text, target))
                target = asio::ip::address_v4::any();
            break;
        }
        case PARAM_DEVICELISTTIME:
            values.devicelisttime = TextToInt32(text.c_str());
            break;
        case PARAM_PORT:
            values.port = static_cast<uint16_t>(TextToInt32(text.c_str()));
            break;
        case PARAM_REPLYPORT:
            values.replyport = static_cast<uint16_t>(TextToInt32(text.c_str()));
            break;
        case PARAM_DHCP: {
            const std::string lower = AsciiLower(text);
            values.dhcp = lower == "dhcp" || lower == "0" || lower == "true";
            break;
        }
        case PARAM_LOCATING:
            values.locating = text == "true";
            break;
        case PARAM_NAME:
            values.name = text;
            if (text.empty())
                return false;
            break;
        default:
            break;
        }
    }
    if (values.name.empty() || ip.is_unspecified())
        return false;
    BuildReplyText();
    return true;
}

void DeviceInfo::BuildReplyText()
{
    values.guid = UuidText(guid);
    values.ip = ip.to_string();
    values.subnetmask = subnetmask.to_string();
    values.gateway = gateway.to_string();

    std::string text;
    text.reserve(512);
    auto quoted = [&](const char* key, const std::string& value) {
        if (!text.empty())
            text += ',';
        text += '"';
        text += key;
        text += "\":";
        AppendJsonString(text, value, JsonNonAscii::Keep);
    };
    auto bare = [&](const char* key, const std::string& value) {
        text += ",\"";
        text += key;
        text += "\":";
        text += value;
    };
    const DeviceValues& v = values;
    quoted("classname", v.classname);
    quoted("container", v.container);
    quoted("descriptorversion", v.descriptorversion);
    quoted("devicestate", v.devicestate);
    quoted("dhcp", v.dhcp ? "DHCP" : "Static");
    quoted("exclusions", v.exclusions);
    quoted("family", v.family);
    quoted("fingerprint", v.fingerprint);
    quoted("gateway", v.gateway);
    quoted("guid", v.guid);
    quoted("inclusions", v.inclusions);
    quoted("ip", v.ip);
    quoted("label", v.label);
    bare("locating", v.locating ? "true" : "false");
    quoted("location", v.location);
    quoted("mac", v.mac);
    quoted("manufacturer", v.manufacturer);
    quoted("mode", v.mode);
    quoted("model", v.model);
    quoted("name", v.name);
    bare("port", std::to_string(v.port));
    quoted("protocolversion", v.protocolversion);
    quoted("serialnumber", v.serialnumber);
    quoted("subnetmask", v.subnetmask);
    quoted("version", v.version);
    replyText = std::move(text);
}

void DeviceInfo::UpdateChanged(const DeviceValues& s)
{
    const DeviceValues& v = values;
    changed = v.classname != s.classname || v.container != s.container || v.descriptorversion != s.descriptorversion ||
              v.devicestate != s.devicestate || v.exclusions != s.exclusions || v.family != s.family ||
              v.fingerprint != s.fingerprint || v.inclusions != s.inclusions || v.label != s.label ||
              v.locating != s.locating || v.location != s.location || v.manufacturer != s.manufacturer ||
              v.mode != s.mode || v.model != s.model || v.name != s.name || v.protocolversion != s.protocolversion ||
              v.replyport != s.replyport || v.serialnumber != s.serialnumber || v.version != s.version;
    // The network members count only while the MAC stays the same.
    if (v.mac == s.mac)
        changed = changed || v.dhcp != s.dhcp || v.gateway != s.gateway || v.ip != s.ip || v.port != s.port ||
                  v.subnetmask != s.subnetmask;
}

} // namespace Quenta
