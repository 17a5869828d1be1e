#pragma once

#include "values/anyvalue.h"
#include "values/modelstream.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Veyra {

class DefinitionBase;
class StructureMember;

// One input or output port of a model object: name, label, "Type" number, the parameters and
// property values its definition declares. Held by value in its object's port lists; the
// definition belongs to the object's class structure. The model's thread only.
class ModelObjectPort {
public:
    using ParameterEntry = std::pair<std::uint16_t, std::string>;

    // The label starts equal to the name.
    ModelObjectPort(const std::string& name = std::string(), std::int32_t type = 0,
                    DefinitionBase* definition = nullptr);
    ModelObjectPort(const ModelObjectPort&) = default;
    ModelObjectPort& operator=(const ModelObjectPort&) = default;
    virtual ~ModelObjectPort() = default;

    virtual void write(ModelStream& stream) const;
    // The definition key is resolved in the structure; an unknown key fails with
    // "Serialization error : Port definition not found." after the fields before it.
    // Parameters read are appended to those the port already lists.
    virtual void read(ModelStream& stream, StructureMember* structure);
    virtual DefinitionBase* getDefinition() const { return definition; }

    // DuplicateParameterException (id) when the port already lists a parameter of that name.
    void addParameter(std::uint16_t id, const std::string& name);

    std::string name;
    std::string label;
    std::int32_t type = 0;
    DefinitionBase* definition = nullptr;
    std::vector<ParameterEntry> parameters;
    ValueMap properties;
};

} // namespace Veyra
