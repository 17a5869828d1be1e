#pragma once

#include <string>
#include <vector>

// The description of one parameter of a simulated device, as the model interface fills it (the
// text forms are the model client's: flags and access marks each followed by ", ", the scale as a
// bracketed list of number and quoted label items each followed by ", ").
struct ParameterProperties {
    std::string name;
    std::string className;
    std::string minValue;
    std::string maxValue;
    std::string defaultValue;
    std::string stepSize;
    std::string flags;
    std::string access;
    std::string parentName;
    std::string parentClassName;
    std::string scale;
    std::vector<std::string> enums; // only for the class "tavrin.common.enum"
};
