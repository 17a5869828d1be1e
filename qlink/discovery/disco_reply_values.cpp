#include "discovery/disco_reply_values.h"

#include "discovery/disco_messages.h"
#include "storage/istorage.h"

#include <cctype>
#include <exception>

namespace Quenta {

namespace {
constexpr const char* kDeviceRoot = "/configuration/device";

// The text after the last "/", and the text before it.
void SplitPath(const std::string& path, std::string& parent, std::string& last)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        parent.clear();
        last = path;
        return;
    }
    parent = path.substr(0, slash);
    last = path.substr(slash + 1);
}

Param KnownParam(const std::string& wireName)
{
    const auto& names = WireNameToParam();
    const auto found = names.find(wireName);
    return found == names.end() ? PARAM_NONE : found->second;
}

std::string AsText(const Json::Value& value)
{
    if (value.isString())
        return value.asString();
    if (value.isBool())
        return value.asBool() ? "true" : "false";
    if (value.isIntegral())
        return value.isUInt64() ? std::to_string(value.asUInt64()) : std::to_string(value.asInt64());
    if (value.isDouble())
        return std::to_string(value.asDouble());
    return {};
}
} // namespace

DiscoReplyValues::DiscoReplyValues()
{
    SetLogModuleName("DISI");
}

void DiscoReplyValues::SetStorage(std::shared_ptr<IStorage> storage)
{
    {
        std::lock_guard<std::mutex> lock(_lock);
        _storage = std::move(storage);
    }
    ReadDiscoReplyValues();
}

void DiscoReplyValues::ReadDiscoReplyValues()
{
    std::shared_ptr<IStorage> storage;
    {
        std::lock_guard<std::mutex> lock(_lock);
        storage = _storage;
    }
    if (!storage)
        return;
    for (Param parameter : Disco::RequestParameterNames()) {
        const char* wire = ParamWireName(parameter);
        if (!wire || !*wire)
            continue;
        std::string path = "/version";
        if (parameter != PARAM_DESCRIPTORVERSION) {
            path = kDeviceRoot;
            path += '/';
            path += wire;
        }
        try {
            Json::Value value;
            if (storage->GetValueForPath(path.c_str(), "variant", value) != IStorage::PathOk)
                continue;
            if (!value.isNumeric() && !value.isString() && !value.isBool())
                continue;
            std::lock_guard<std::mutex> lock(_lock);
            _deviceValues[parameter] = value;
        } catch (const std::exception& error) {
            LogAtLevelWithText(LogLevel::Error, "QN6200E ReadDiscoReplyValues exception in storage", error.what());
        } catch (...) {
            LogAtLevel(LogLevel::Error, "QN6201E ReadDiscoReplyValues exception in storage");
        }
    }
}

bool DiscoReplyValues::GetValue(const std::string& interfaceKey, Param parameter, Json::Value& value) const
{
    std::lock_guard<std::mutex> lock(_lock);
    switch (parameter) {
    case PARAM_DHCP:
    case PARAM_GATEWAY:
    case PARAM_IP:
    case PARAM_MAC:
    case PARAM_SUBNETMASK: {
        const auto found = _interfaceValues.find({interfaceKey, parameter});
        if (found == _interfaceValues.end())
            return false;
        value = found->second;
        return true;
    }
    case PARAM_PORT: {
        const auto found = _interfaceValues.find({interfaceKey, parameter});
        if (found == _interfaceValues.end())
            return false;
        const std::string text = AsText(found->second);
        uint32_t port = 0;
        for (std::size_t i = 0; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && port <= 65535;
             ++i)
            port = port * 10 + static_cast<uint32_t>(text[i] - '0');
        value = Json::Value(static_cast<Json::UInt>(port));
        return true;
    }
    case PARAM_LOCATING: {
        const auto found = _deviceValues.find(parameter);
        if (found == _deviceValues.end())
            return false;
        value = Json::Value(found->second.isString() && found->second.asString() == "true");
        return true;
    }
    case PARAM_PROTOCOLVERSION:
        value = Json::Value(kProtocolVersion);
        return true;
    default: {
        const auto found = _deviceValues.find(parameter);
        if (found == _deviceValues.end())
            return false;
        value = found->second;
        return true;
    }
    }
}

std::string DiscoReplyValues::DeviceText(Param parameter) const
{
    std::lock_guard<std::mutex> lock(_lock);
    const auto found = _deviceValues.find(parameter);
    return found == _deviceValues.end() ? std::string() : AsText(found->second);
}

std::string DiscoReplyValues::GetGuid() const
{
    return DeviceText(PARAM_GUID);
}

std::string DiscoReplyValues::GetName() const
{
    return DeviceText(PARAM_NAME);
}

void DiscoReplyValues::OnStorageChanged(const std::string& path, const std::string& text)
{
    std::string parent, last;
    SplitPath(path, parent, last);
    const Param parameter = KnownParam(last);
    if (parent != kDeviceRoot || parameter == PARAM_NONE)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    _deviceValues[parameter] = Json::Value(text);
}

void DiscoReplyValues::OnNetworkValueChanged(const std::string& interfaceKey, const std::string& path,
                                             const std::string& text)
{
    std::string parent, last;
    SplitPath(path, parent, last);
    const Param parameter = KnownParam(last);
    if (parameter == PARAM_NONE)
        return;
    std::lock_guard<std::mutex> lock(_lock);
    _interfaceValues[{interfaceKey, parameter}] = Json::Value(text);
}

void DiscoReplyValues::GetNetworkValues(const std::string& interfaceKey, Json::Value& holder) const
{
    std::lock_guard<std::mutex> lock(_lock);
    for (auto it = _interfaceValues.lower_bound({interfaceKey, static_cast<Param>(0)});
         it != _interfaceValues.end() && it->first.first == interfaceKey; ++it) {
        if (!holder.isObject())
            holder = Json::Value(Json::objectValue);
        holder[ParamWireName(it->first.second)] = it->second;
    }
}

} // namespace Quenta
