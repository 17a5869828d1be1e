#pragma once

#include <functional>
#include <map>
#include <string>

class ControlApiServer;

// The route by which file operations raise events of the control API's event catalogue: the
// code and its placeholder values ("[NAME]" and the like); the catalogue holds the texts.
// Any thread may raise.
using CatalogEventRaiser = std::function<void(int code, const std::map<std::string, std::string>& values)>;

namespace CatalogEvents {

// "Attempted to Access Non-Existent Directory [NAME] - FILE 3005"
constexpr int NonExistentDirectory = 3005;

// The program's route: the server's RaiseCatalogEvent. The server outlives the raiser.
CatalogEventRaiser ServerRaiser(ControlApiServer& server);

} // namespace CatalogEvents
