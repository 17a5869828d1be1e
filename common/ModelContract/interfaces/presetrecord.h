#pragma once

#include <cstdint>
#include <string>

// One preset of a device as the model interface lists it. Type codes, also bits of a set of kinds:
// Local 1, Speaker 2, Scene 4, System 8. A plain value.
struct PresetRecord {
    int32_t type = 0;
    std::string name;
    std::string group;
    std::string checksum;
    std::string modifiedTime;
};
