#pragma once

#include <cstdint>

namespace Veyra {

class ModelStream;

// The (X, Y) element index of a device-abstraction control. A plain value, copied freely.
// Its linear position is x + y * (X size), computed by the control that owns the elements.
class DAParameterIndex {
public:
    constexpr DAParameterIndex() = default;
    constexpr DAParameterIndex(std::uint32_t x, std::uint32_t y) : x(x), y(y) {}
    constexpr DAParameterIndex(const DAParameterIndex&) = default;
    constexpr DAParameterIndex& operator=(const DAParameterIndex&) = default;
    virtual ~DAParameterIndex() = default;

    virtual void writeToStream(ModelStream& stream) const;
    virtual void readFromStream(ModelStream& stream);

    constexpr bool operator==(const DAParameterIndex& other) const { return x == other.x && y == other.y; }

    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

} // namespace Veyra
