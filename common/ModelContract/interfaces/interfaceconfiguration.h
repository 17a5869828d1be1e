#pragma once

#include <set>
#include <string>

// The gateway device description that the server keeps and hands to the model interface.
struct InterfaceConfiguration {
    std::string name;
    std::string guid;
    std::string className;
    std::string model;
    std::string container;
    std::string label;
    std::string version;
    std::string manufacturer;
    std::string family;
    bool configured = false;
    std::set<std::string> autoConnectClassNames;
};
