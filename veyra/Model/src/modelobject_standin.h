#pragma once

#include "modelobject.h"
#include "modelobjectstructure.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Veyra {

// The plain model object the class registry makes for a class without a creator, until model
// objects land: its class, ids and names, and its own copy of the structure it was built on.
// Owned by the registry's caller; the model's thread.
class PlainModelObject : public ModelObject {
public:
    explicit PlainModelObject(const std::string& className) : className(className) {}
    PlainModelObject(std::uint32_t id, const std::string& className, const std::string& instanceName,
                     const std::string& alias, ModelObjectStructure* structure)
        : id(id),
          className(className),
          instanceName(instanceName),
          alias(alias),
          structure(structure ? structure->clone() : nullptr)
    {
    }

    AnyValue getVariable(const std::string&) override { return AnyValue(MString("Variable Not Found!")); }
    bool hasVariable(const std::string&) override { return false; }
    ModelObject* getParent() override { return nullptr; }
    bool hasParameter(std::uint16_t, const GlobalAddress&) override { return false; }
    bool hasAttribute(std::uint16_t) override { return false; }

    std::uint32_t getId() const { return id; }
    const std::string& getClassName() const { return className; }
    const std::string& getInstanceName() const { return instanceName; }
    const std::string& getAlias() const { return alias; }
    ModelObjectStructure* getStructure() const { return structure.get(); }

private:
    std::uint32_t id = 0;
    std::string className;
    std::string instanceName;
    std::string alias;
    std::unique_ptr<ModelObjectStructure> structure;
};

} // namespace Veyra
