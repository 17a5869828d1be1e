#include "objects/modelroot.h"

#include "definitions/freeid.h"
#include "values/veyraexception.h"

namespace Veyra {

ModelRoot::ModelRoot(const std::string& className, const std::string& instanceName, const std::string& alias,
                     ModelObjectStructureBase* structure)
    : ModelObject(0, className, instanceName, alias, structure)
{}

std::uint32_t ModelRoot::getRights(const GlobalAddress&)
{
    return 0xFFFFFFFF;
}

bool ModelRoot::hasRights(const GlobalAddress&, std::uint32_t)
{
    return true;
}

void ModelRoot::objectAdded(ModelObject* object)
{
    if (!objectTable.emplace(object->getObjectId(), object).second)
        throw DuplicateObjectIdException();
}

void ModelRoot::objectRemoved(ModelObject* object)
{
    const auto found = objectTable.find(object->getObjectId());
    if (found != objectTable.end() && found->second == object)
        objectTable.erase(found);
}

void ModelRoot::objectIdChanged(std::uint32_t oldId, std::uint32_t newId)
{
    ModelObject* object = getObject(oldId, internalCaller);
    if (objectTable.count(newId) != 0)
        throw BadObjectException(static_cast<std::int32_t>(newId));
    objectTable.erase(oldId);
    objectTable[newId] = object;
}

ModelObject* ModelRoot::getObject(std::uint32_t id, const GlobalAddress& caller)
{
    if (id == 0)
        return this;
    const auto found = objectTable.find(id);
    if (found == objectTable.end() || !found->second->hasRights(caller, ReadRight))
        throw BadObjectException(static_cast<std::int32_t>(id));
    return found->second;
}

bool ModelRoot::hasObject(std::uint32_t id, const GlobalAddress& caller)
{
    if (id == 0)
        return true;
    const auto found = objectTable.find(id);
    return found != objectTable.end() && found->second->hasRights(caller, ReadRight);
}

std::uint32_t ModelRoot::nextFreeObjectId(std::uint32_t start)
{
    return findFreeId(
        start, 0xFFFFFFFF, [&](std::uint32_t id) { return hasObject(id, internalCaller); }, "object");
}

} // namespace Veyra
