#pragma once

#include "definitions/daparameterdefinitionbase.h"
#include "values/valuetypes.h"

#include <cstdint>
#include <string>

namespace Veyra {

template <ModelValueType T>
class DAParameter;

// The description of a device-abstraction control of one value type: the base fields plus
// the limits and default of every control it makes. Owned by its interface; read-only after
// it is filled; the model's thread only.
template <ModelValueType T>
class DAParameterDefinition : public DAParameterDefinitionBase {
public:
    // The type factory's empty definition, filled by readFromStream.
    DAParameterDefinition() = default;
    DAParameterDefinition(std::uint32_t controlId, std::string name, std::uint32_t flags, const T& minimum,
                          const T& maximum, const T& defaultValue, std::uint32_t sizeX, std::uint32_t sizeY,
                          std::string sizeXMetaKey, std::string sizeYMetaKey);
    ~DAParameterDefinition() override = default;

    // Sizes of 0 become 1 in the control, whose elements all start at the default.
    DAParameterBase* createParameter() const override;
    std::uint8_t getType() const override { return static_cast<std::uint8_t>(valueTypeCode<T>); }
    // The base record, then minimum, maximum and default (nothing for the null type).
    void writeToStream(ModelStream& stream) const override;
    void readFromStream(ModelStream& stream) override;

    const T& getMinimum() const { return minimum; }
    const T& getMaximum() const { return maximum; }
    const T& getDefault() const { return defaultValue; }

protected:
    T minimum{};
    T maximum{};
    T defaultValue{};
};

#define VEYRA_DECLARE_DA_DEFINITION(T) extern template class DAParameterDefinition<T>;
VEYRA_FOR_EACH_VALUE_TYPE(VEYRA_DECLARE_DA_DEFINITION)
#undef VEYRA_DECLARE_DA_DEFINITION

template <class T>
class DAInPortDefinition;
template <class T>
class DAOutPortDefinition;

// The input port of a system interface: a text control of one element (until the block's meta
// sizes it), limits empty, default "-", aux value 1, flags plus 0x10.
template <>
class DAInPortDefinition<MString> : public DAParameterDefinition<MString> {
public:
    DAInPortDefinition(std::uint32_t controlId, std::string name, std::uint32_t flags, std::string sizeXMetaKey,
                       std::string sizeYMetaKey);
};

// The output port of a system interface: as the input port with flags plus 0x20.
template <>
class DAOutPortDefinition<MString> : public DAParameterDefinition<MString> {
public:
    DAOutPortDefinition(std::uint32_t controlId, std::string name, std::uint32_t flags, std::string sizeXMetaKey,
                        std::string sizeYMetaKey);
};

} // namespace Veyra
