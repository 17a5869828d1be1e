#pragma once

#include <cstdint>
#include <optional>

namespace Veyra {

class ConfigObjectInstance;
class Device;
class ModelObject;
struct DesignDevice;

// Applies a parsed design to a device: its root instance becomes the main object "Node" (of
// the "QuentaRoot" structure when its class is unknown), built with the root's settings; every
// child instance updates the object the class structures made under its name or id, or, when
// the design allows it, creates its own. The number (the design's own unless one is given)
// becomes the build skip mask of every instance; the design itself is not changed.
// A VeyraException names where it happened: each failing instance level appends its source
// location and " Failed on child: " with its instance name, the root its source location.
// What was applied before a failure stays. The model's thread.
void applyDesignRoot(const DesignDevice& design, Device& device, std::optional<std::uint32_t> number = std::nullopt);

// One child instance under an object, and its children in turn.
void applyChild(const DesignDevice& design, ModelObject& parent, const ConfigObjectInstance& instance, Device& device,
                std::uint32_t number);

} // namespace Veyra
