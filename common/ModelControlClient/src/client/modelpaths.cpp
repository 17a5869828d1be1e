#include "client/modelpaths.h"

#include "client/modeltree.h"

#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modeladdress.h"

#include <vector>

namespace Veyra {

namespace {

// A member's path on its parent's, the way ModelObject::appendPath and ParameterBase::getPath
// build it: the parent's path, a separator unless the parent is the root "/", the member's name.
struct MemberPath {
    const std::string& parent;
    const std::string& name;

    bool equals(const std::string& path) const
    {
        const bool root = parent == "/";
        const std::size_t size = parent.size() + (root ? 0 : 1) + name.size();
        return path.size() == size && path.compare(0, parent.size(), parent) == 0 &&
               (root || path[parent.size()] == '/') && path.compare(size - name.size(), name.size(), name) == 0;
    }
};

// The walk of the tree in table order, each parameter's path handed over in its parts; false as
// soon as a visit is. An object's parameters are listed into `scratch`, done with before the walk
// goes down: a new list for each of a device's some 180 objects grew a few heap blocks.
template <class Visitor>
bool walk(ModelObject& object, const std::string& objectPath, Visitor& visitor, std::vector<ParameterBase*>& scratch)
{
    if (!visitor.object(object, objectPath))
        return false;
    std::vector<ParameterBase*>& own = scratch;
    own.clear();
    object.appendReadableParameters(own, internalCaller);
    for (ParameterBase* parameter : own)
        if (!visitor.parameter(object, *parameter, MemberPath{objectPath, parameter->getName()}))
            return false;
    std::string path;
    for (ModelObject* child : childObjectsOf(&object)) {
        if (child->getObjectId() == 1) {
            path = "/";
        } else {
            path = objectPath;
            if (path != "/")
                path += '/';
            path += child->getInstanceName();
        }
        if (!walk(*child, path, visitor, scratch))
            return false;
    }
    return true;
}

template <class Visitor>
bool walk(ModelObject& object, const std::string& objectPath, Visitor& visitor)
{
    std::vector<ParameterBase*> scratch;
    return walk(object, objectPath, visitor, scratch);
}

} // namespace

std::shared_ptr<const ModelPathTable> ModelPathTable::of(ModelObject& main)
{
    std::shared_ptr<ModelPathTable> table(new ModelPathTable);
    // The first table of a type takes every text from the model itself.
    struct Collect {
        ModelPathTable& table;
        bool object(ModelObject& object, const std::string&)
        {
            table.objectPaths.push_back(object.getPath());
            return true;
        }
        bool parameter(ModelObject&, ParameterBase& parameter, const MemberPath&)
        {
            table.parameterPaths.push_back(parameter.getPath());
            return true;
        }
    } collect{*table};
    walk(main, main.getPath(), collect);
    table->objectPositions.reserve(table->objectPaths.size());
    for (std::size_t i = 0; i < table->objectPaths.size(); ++i)
        table->objectPositions.emplace(table->objectPaths[i], i);
    table->parameterPositions.reserve(table->parameterPaths.size());
    for (std::size_t i = 0; i < table->parameterPaths.size(); ++i)
        table->parameterPositions.emplace(table->parameterPaths[i], i);
    return table;
}

bool ModelPathTable::matches(ModelObject& main, std::vector<ModelObject*>& objects,
                             std::vector<ParameterBase*>& parameters) const
{
    objects.clear();
    parameters.clear();
    objects.reserve(objectPaths.size());
    parameters.reserve(parameterPaths.size());
    struct Compare {
        const ModelPathTable& table;
        std::vector<ModelObject*>& objects;
        std::vector<ParameterBase*>& parameters;
        bool object(ModelObject& object, const std::string& path)
        {
            if (objects.size() >= table.objectPaths.size() || table.objectPaths[objects.size()] != path)
                return false;
            objects.push_back(&object);
            return true;
        }
        bool parameter(ModelObject& object, ParameterBase& parameter, const MemberPath& path)
        {
            // A parameter answering for another object would have another path.
            if (parameter.getOwner() != &object || parameters.size() >= table.parameterPaths.size() ||
                !path.equals(table.parameterPaths[parameters.size()]))
                return false;
            parameters.push_back(&parameter);
            return true;
        }
    } compare{*this, objects, parameters};
    return walk(main, main.getPath(), compare) && objects.size() == objectPaths.size() &&
           parameters.size() == parameterPaths.size();
}

std::size_t ModelPathTable::findObject(std::string_view path) const
{
    const auto found = objectPositions.find(path);
    return found == objectPositions.end() ? None : found->second;
}

std::size_t ModelPathTable::findParameter(std::string_view path) const
{
    const auto found = parameterPositions.find(path);
    return found == parameterPositions.end() ? None : found->second;
}

void ModelPaths::index(ModelObject& main, const std::shared_ptr<const ModelPathTable>& candidate)
{
    if (candidate && candidate->matches(main, objects, parameters)) {
        paths = candidate;
        return;
    }
    paths = ModelPathTable::of(main);
    const bool own = paths->matches(main, objects, parameters);
    if (!own) {
        // Texts the walk does not build alike (a member answering for another object): the
        // model's own paths, member by member, in the same order.
        objects.clear();
        parameters.clear();
        struct Collect {
            std::vector<ModelObject*>& objects;
            std::vector<ParameterBase*>& parameters;
            bool object(ModelObject& object, const std::string&)
            {
                objects.push_back(&object);
                return true;
            }
            bool parameter(ModelObject&, ParameterBase& parameter, const MemberPath&)
            {
                parameters.push_back(&parameter);
                return true;
            }
        } collect{objects, parameters};
        walk(main, main.getPath(), collect);
    }
}

void ModelPaths::clear()
{
    paths.reset();
    objects.clear();
    parameters.clear();
}

ModelObject* ModelPaths::findObject(std::string_view path) const
{
    const std::size_t position = paths ? paths->findObject(path) : ModelPathTable::None;
    return position == ModelPathTable::None ? nullptr : objects[position];
}

ParameterBase* ModelPaths::findParameter(std::string_view path) const
{
    const std::size_t position = paths ? paths->findParameter(path) : ModelPathTable::None;
    return position == ModelPathTable::None ? nullptr : parameters[position];
}

} // namespace Veyra
