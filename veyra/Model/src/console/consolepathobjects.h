#pragma once

#include "console/consolepathelement.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

// The devices a console knows: "this" and the other devices by name.
class DevicesPathElement : public ConsolePathElement {
public:
    void initDevices(Console* console);
    void copyInto(ConsolePath& path) const override;
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// A model object: its children and, without category tokens, its members by name.
class ObjectPathElement : public ConsolePathElement {
public:
    void initObject(const LocalObjectAddress& object, const std::string& objectName, ConsolePathElement* parent,
                    Console* console, std::uint32_t deviceId);
    void copyInto(ConsolePath& path) const override;
    void child(const std::string& token, ConsolePath& path) override;
    void list(std::vector<std::string>& names, std::vector<std::string>& values) override;
};

// The root object of a device reached from the devices element.
class RootPathElement : public ObjectPathElement {
public:
    void copyInto(ConsolePath& path) const override;
};

} // namespace Veyra
