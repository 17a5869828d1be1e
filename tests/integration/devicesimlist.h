#pragma once
// The device list a devicesim process writes on its standard output: one "name address port guid"
// line per device, then "ready". The library's own log lines may share the output: only lines of
// that form count.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace DeviceSimList {

struct Entry {
    std::string name, address, guid;
    uint16_t port = 0;
};

// The devices the file lists; `ready` once the list is complete.
inline std::vector<Entry> Read(const std::string& file, bool& ready)
{
    std::ifstream in(file);
    std::vector<Entry> listed;
    ready = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "ready") {
            ready = true;
            break;
        }
        std::istringstream words(line);
        Entry entry;
        unsigned port = 0;
        if (words >> entry.name >> entry.address >> port >> entry.guid && entry.address.rfind("127.", 0) == 0 &&
            port > 0 && port < 65536) {
            entry.port = static_cast<uint16_t>(port);
            listed.push_back(entry);
        }
    }
    return listed;
}

} // namespace DeviceSimList
