#pragma once

#include "console/console.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

// The console in the device-control protocol's path syntax: "/"-separated paths without
// category tokens or value elements, lower-case attribute names below a parameter ("stepsize",
// "min", "max", "flags") and output without quotes. Owned by whoever builds it (the model
// client, a path utility); the model's thread only.
class QuentaConsole : public Console {
public:
    QuentaConsole(ModelInterface* model, bool keepOutput);

    void listBuiltInAttributes(std::uint32_t deviceId, const LocalObjectAddress& parameter,
                               std::vector<std::string>& names, std::vector<std::string>& values) override;
    bool isBuiltInAttribute(const std::string& name) const override;
    // "stepsize", "min", "max": the attribute as a number through the parameter's law;
    // "flags": "[" the short names of the set flags, separated by "," "]". ConsoleException
    // "Attribute not found" for any other name.
    void attributeText(std::uint32_t deviceId, const LocalObjectAddress& parameter, const std::string& name,
                       std::string& text) override;
    std::string modelAttributeName(const std::string& name) const override;
};

} // namespace Veyra
