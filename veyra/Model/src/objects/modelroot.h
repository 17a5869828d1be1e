#pragma once

#include "objects/modelobject.h"

#include <cstdint>
#include <map>
#include <string>

namespace Veyra {

// The top of a device model (object 0): the table of every object of its tree by id, which
// answers the id look-ups of the whole tree, and the end of every relay. Grants every right.
// Owns its tree like any model object; the objects in the table belong to their parents.
// The model's thread only.
class ModelRoot : public ModelObject {
public:
    ModelRoot(const std::string& className, const std::string& instanceName, const std::string& alias,
              ModelObjectStructureBase* structure);

    // The root has no parent and answers none.
    ModelObject* getParent() override { return nullptr; }
    std::uint32_t getRights(const GlobalAddress& caller) override;
    bool hasRights(const GlobalAddress& caller, std::uint32_t wanted) override;
    // Enters the object in the table; DuplicateObjectIdException ("Duplicate Object ID.") when
    // its id is taken, and the table keeps the first.
    void objectAdded(ModelObject* object) override;
    void objectRemoved(ModelObject* object) override;
    // BadObjectException (new id) when an object has it already.
    void objectIdChanged(std::uint32_t oldId, std::uint32_t newId) override;
    void objectRenamed(const std::string&, const std::string&) override {}
    using ModelObject::getObject;
    using ModelObject::hasObject;
    // Id 0 is the root; any other id is looked up in the table (BadObjectException when it
    // is not there or the caller may not see it).
    ModelObject* getObject(std::uint32_t id, const GlobalAddress& caller) override;
    bool hasObject(std::uint32_t id, const GlobalAddress& caller) override;

    // The first id from start on that no object of the tree has.
    std::uint32_t nextFreeObjectId(std::uint32_t start);

private:
    std::map<std::uint32_t, ModelObject*> objectTable;
};

} // namespace Veyra
