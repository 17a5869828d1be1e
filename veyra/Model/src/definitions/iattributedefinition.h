#pragma once

#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstdint>
#include <string>

namespace Veyra {

// What an attribute sees of the definition it was made from: its number and its meta values.
// Implemented by the typed attribute definitions, which outlive their attributes; no data.
class IAttributeDefinition {
public:
    virtual ~IAttributeDefinition() = default;

    virtual std::uint32_t getIndex() const = 0;
    // The definition's meta value for the key, else a copy of the default.
    virtual AnyValue getMeta(const std::string& key, const AnyValue& defaultValue) const = 0;
    // A copy of the definition's meta map.
    virtual ValueMap getMetaMap() const = 0;
};

} // namespace Veyra
