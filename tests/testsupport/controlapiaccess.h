#pragma once
// What a running program leaves for its user's own programs in its runtime folder: the control
// API's port, the page server's port and the access secret ("malvent-control-api.json"). Tests
// that start the program read it the way a user's script would.

#include "testsupport/tempfolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

namespace TestSupport {

struct ControlApiAccess {
    std::uint16_t port = 0;
    std::uint16_t httpPort = 0;
    std::string secret;

    // The page's address as the program hands it to its window.
    std::string PageUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(httpPort) + "/index.html?casPort=" + std::to_string(port) +
               "&casSecret=" + secret;
    }
    // The control API's address with the secret.
    std::string SocketUrl() const { return "ws://127.0.0.1:" + std::to_string(port) + "/?secret=" + secret; }
};

inline std::filesystem::path ControlApiAccessFile(const std::filesystem::path& runtimeFolder)
{
    return runtimeFolder / "malvent-control-api.json";
}

// The file's content, or nothing while it is missing or incomplete.
inline std::optional<ControlApiAccess> ReadControlApiAccess(const std::filesystem::path& runtimeFolder)
{
    const std::string text = ReadFile(ControlApiAccessFile(runtimeFolder));
    std::smatch port, httpPort, secret;
    if (!std::regex_search(text, port, std::regex("\"port\":(\\d{1,5})")) ||
        !std::regex_search(text, httpPort, std::regex("\"httpPort\":(\\d{1,5})")) ||
        !std::regex_search(text, secret, std::regex("\"secret\":\"([0-9a-f]{64})\"")))
        return std::nullopt;
    ControlApiAccess access;
    access.port = static_cast<std::uint16_t>(std::stoul(port[1]));
    access.httpPort = static_cast<std::uint16_t>(std::stoul(httpPort[1]));
    access.secret = secret[1];
    return access;
}

} // namespace TestSupport
