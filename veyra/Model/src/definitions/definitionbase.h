#pragma once

#include "definitions/structuremember.h"

#include <cstdint>

namespace Veyra {

class AttributeDefinitionBase;
class ModelObject;
class ParameterDefinitionBase;

// A member with a running index in its class definition, so objects and streams can refer
// to it by number. Owned by its parent member; numbered by the walk before each build.
class DefinitionBase : public StructureMember {
public:
    explicit DefinitionBase(LibContext* context) : StructureMember(context) {}

    // Records the owner and takes the counter as index (the wire and placement kinds only
    // from version 12 on), then numbers the children.
    void visitMembers(ModelObject* owner, std::int32_t& counter, std::uint32_t version) override;
    void forgetOwner(const ModelObject* departing) override;
    DefinitionBase* findDefinition(std::uint32_t index) override;
    virtual std::int32_t getIndex() const { return index; }
    // What a record's definition key found, for a reader that needs one kind: the cast without
    // walking the type hierarchy (a device's model stream looks up one per parameter).
    virtual ParameterDefinitionBase* asParameterDefinition() { return nullptr; }
    virtual AttributeDefinitionBase* asAttributeDefinition() { return nullptr; }

    ModelObject* getOwner() const { return owner; }

protected:
    ModelObject* owner = nullptr;
    std::int32_t index = 0;
};

} // namespace Veyra
