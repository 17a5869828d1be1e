#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// Where the program reaches loudspeakers besides the network discovery of its adapters: a listener
// of its own and directed discovery requests to listed addresses. Both are settings, given in the
// environment, so that a setup with no network (the loopback simulator, the tests) can be pointed
// at its devices; with neither set nothing changes.
namespace DeviceReach {

constexpr const char* ListenerSetting = "MALVENT_DEVICE_LISTENER";  // "address:port" (port 0: any free one)
constexpr const char* TargetsSetting = "MALVENT_DISCOVERY_TARGETS"; // "address:port,address:port,..."
constexpr int MaxTargets = 1024;
constexpr int MaxSettingLength = 64 * 1024;

struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
    bool operator==(const Endpoint& other) const { return address == other.address && port == other.port; }
};

// One "address:port" (IPv4 or bracketed IPv6); port 0 only where allowed.
bool ParseEndpoint(const QString& text, bool allowAnyPort, Endpoint& out, QString& error);
// A comma-separated list of endpoints, at most MaxTargets, none with port 0. Empty text: none.
bool ParseTargets(const QString& text, std::vector<Endpoint>& out, QString& error);

} // namespace DeviceReach
