#pragma once

#include "daparameterindex.h"

#include <cstdint>
#include <string>

namespace Veyra {

// A device abstraction as the definition tree sees it: the two control setters through which
// a device-abstraction parameter value lands. Owned by its model object; the model's thread.
class DeviceAbstraction {
public:
    virtual ~DeviceAbstraction() = default;

    virtual void setControlValue(std::uint32_t controlId, double number, DAParameterIndex index) = 0;
    virtual void setControlText(std::uint32_t controlId, const std::string& text, DAParameterIndex index) = 0;
};

} // namespace Veyra
