#pragma once

#include "values/modelstream.h"

#include <cstdint>
#include <string>

namespace Veyra {

class DAParameterBase;

// The untyped description of a device-abstraction control: id, name, fixed sizes or the meta
// keys that size it, flags and an aux value handed to every control made. Owned by its
// device-abstraction interface; built once, then only read, on the model's thread.
class DAParameterDefinitionBase {
public:
    DAParameterDefinitionBase() = default;
    DAParameterDefinitionBase(std::uint32_t controlId, std::string name, std::uint32_t sizeX, std::uint32_t sizeY,
                              std::uint32_t flags, std::string sizeXMetaKey, std::string sizeYMetaKey,
                              std::uint32_t auxValue = 0);
    DAParameterDefinitionBase(const DAParameterDefinitionBase&) = delete;
    DAParameterDefinitionBase& operator=(const DAParameterDefinitionBase&) = delete;
    virtual ~DAParameterDefinitionBase() = default;

    // A new control of the definition's type and fields, owned by the caller.
    virtual DAParameterBase* createParameter() const = 0;
    virtual std::uint8_t getType() const = 0;
    // u32 control id, name, u32 X size, u32 Y size, u32 flags, X meta key, Y meta key, u32 aux
    // value; the typed class appends its limits and default.
    virtual void writeToStream(ModelStream& stream) const;
    virtual void readFromStream(ModelStream& stream);

    const std::string& getName() const { return name; }
    std::uint32_t getControlId() const { return controlId; }
    std::uint32_t getSizeX() const { return sizeX; }
    std::uint32_t getSizeY() const { return sizeY; }
    std::uint32_t getFlags() const { return flags; }
    const std::string& getSizeXMetaKey() const { return sizeXMetaKey; }
    const std::string& getSizeYMetaKey() const { return sizeYMetaKey; }
    std::uint32_t getAuxValue() const { return auxValue; }

protected:
    std::string name;
    std::uint32_t controlId = 0;
    std::uint32_t sizeX = 0;
    std::uint32_t sizeY = 0;
    std::uint32_t flags = 0;
    std::string sizeXMetaKey;
    std::string sizeYMetaKey;
    std::uint32_t auxValue = 0;
};

} // namespace Veyra
