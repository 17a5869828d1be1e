#pragma once
// The values this node announces about itself in its disco replies: its own values (identity
// and state, read from "/configuration/device") and the values of each network interface.

#include "log/quenta_log.h"
#include "messages/param.h"

#include <json/value.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Quenta {

class IStorage;

// Owned by the discovery service. Written by the service and the driver, read by the I/O
// threads that answer disco requests: both maps sit behind one lock.
class DiscoReplyValues : public QuentaLoggable {
public:
    static constexpr const char* kProtocolVersion = "1.16.1.26";

    DiscoReplyValues();

    // Keeps the storage and reads every own value from it.
    void SetStorage(std::shared_ptr<IStorage> storage);
    void ReadDiscoReplyValues();

    // The value a reply carries for the parameter on the interface; false when there is none.
    bool GetValue(const std::string& interfaceKey, Param parameter, Json::Value& value) const;
    std::string GetGuid() const;
    std::string GetName() const;

    // A stored value changed: paths directly under "/configuration/device" are followed.
    void OnStorageChanged(const std::string& path, const std::string& text);
    // One value of an interface changed (the last path element names the parameter).
    void OnNetworkValueChanged(const std::string& interfaceKey, const std::string& path, const std::string& text);
    // Every value of the interface into the holder, as an object by wire name ("ip", "mac", ...);
    // other members of the holder stay. Nothing for an interface without values.
    void GetNetworkValues(const std::string& interfaceKey, Json::Value& holder) const;

private:
    std::string DeviceText(Param parameter) const;

    mutable std::mutex _lock; // guards both maps
    std::map<Param, Json::Value> _deviceValues;
    std::map<std::pair<std::string, Param>, Json::Value> _interfaceValues;
    std::shared_ptr<IStorage> _storage;
};

} // namespace Quenta
