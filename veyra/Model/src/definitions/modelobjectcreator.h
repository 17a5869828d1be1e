#pragma once

#include "objects/classname.h"

#include <cstdint>
#include <string>

namespace Veyra {

class LibContext;
class ModelObject;
class ModelObjectStructure;
class ObjectClassRegistry;

// Makes the objects of one class implemented in code. It enters itself in the context's
// class registry under its class name when constructed (and can be entered under more);
// an owned creator is deleted by the registry, any other withdraws itself when destroyed.
// The model's thread only, like the registry.
class ModelObjectCreatorBase {
public:
    // owned != 0: the registry deletes the creator when it is replaced or cleared.
    ModelObjectCreatorBase(LibContext* context, const std::string& className, int owned);
    ModelObjectCreatorBase(const ModelObjectCreatorBase&) = delete;
    ModelObjectCreatorBase& operator=(const ModelObjectCreatorBase&) = delete;
    virtual ~ModelObjectCreatorBase();

    // A new object of the class, empty, to be filled from a stream. The caller owns it.
    virtual ModelObject* create(const ClassName& className) = 0;
    // A new object of the class built on the structure (which it copies, not keeps).
    virtual ModelObject* create(std::uint32_t id, const ClassName& className, const std::string& instanceName,
                                const std::string& alias, ModelObjectStructure* structure) = 0;
    // The class's starting structure over the context. The caller owns it.
    virtual ModelObjectStructure* createStructure(LibContext* context) = 0;

    bool isOwnedByRegistry() const { return owned; }

private:
    friend class ObjectClassRegistry;

    bool owned;
    ObjectClassRegistry* registry = nullptr; // while entered in one
};

// The creator of class T (a ModelObject subclass) whose starting structures are of class S.
// Owned as its base says; the model's thread only.
template <class T, class S>
class ModelObjectCreator : public ModelObjectCreatorBase {
public:
    using ModelObjectCreatorBase::ModelObjectCreatorBase;

    ModelObject* create(const ClassName& className) override { return new T(className); }
    ModelObject* create(std::uint32_t id, const ClassName& className, const std::string& instanceName,
                        const std::string& alias, ModelObjectStructure* structure) override
    {
        return new T(id, className, instanceName, alias, structure);
    }
    ModelObjectStructure* createStructure(LibContext* context) override { return new S(context); }
};

} // namespace Veyra
