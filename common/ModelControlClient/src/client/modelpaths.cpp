#include "client/modelpaths.h"

#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modeladdress.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace Veyra {

namespace {

// A member's path on its parent's, the way ModelObject::appendPath and ParameterBase::getPath
// build it: the parent's path, a separator unless the parent is the root "/", the member's name.
struct MemberPath {
    const std::string& parent;
    std::string_view name;

    bool equals(const std::string& path) const
    {
        const bool root = parent == "/";
        const std::size_t size = parent.size() + (root ? 0 : 1) + name.size();
        return path.size() == size && path.compare(0, parent.size(), parent) == 0 &&
               (root || path[parent.size()] == '/') && path.compare(size - name.size(), name.size(), name) == 0;
    }
};

// What the walk keeps from one object to the next: the parameters of the object visited (done with
// before the walk goes down) and, per depth, the children left to visit and the text of a child's
// path. A new list or text for each of a device's some 180 objects were some 500 heap blocks a walk.
struct WalkScratch {
    std::vector<ParameterBase*> parameters;
    // Deques: a level added below leaves the levels above where they are.
    std::deque<std::vector<ModelObject*>> children;
    std::deque<std::string> paths;
};

// A child's path on its parent's, as ModelObject::appendPath builds it: the main object (id 1) is
// "/", any other the parent's path, a separator unless the parent is the root, its instance name.
const std::string& childPathOf(const std::string& parent, ModelObject& child, std::string& out)
{
    if (child.getObjectId() == 1) {
        out = "/";
    } else {
        out = parent;
        if (out != "/")
            out += '/';
        out += child.getInstanceName();
    }
    return out;
}

// The walk of the tree in table order, each parameter's path handed over in its parts; false as
// soon as a visit is. The visitor names each child's path (null: the walk stops), building it in
// the text it is handed or naming one of its own.
template <class Visitor>
bool walk(ModelObject& object, const std::string& objectPath, Visitor& visitor, WalkScratch& scratch, std::size_t depth)
{
    if (!visitor.object(object, objectPath))
        return false;
    std::vector<ParameterBase*>& own = scratch.parameters;
    own.clear();
    object.appendReadableParameters(own, internalCaller);
    for (ParameterBase* parameter : own) {
        // The name the parameter keeps itself is read where it is kept, not copied.
        const bool kept = parameter->hasOwnName();
        const std::string looked = kept ? std::string() : parameter->getName();
        const std::string_view name = kept ? parameter->getOwnName() : std::string_view(looked);
        if (!visitor.parameter(object, *parameter, MemberPath{objectPath, name}))
            return false;
    }
    if (scratch.children.size() <= depth) {
        scratch.children.emplace_back();
        scratch.paths.emplace_back();
    }
    std::vector<ModelObject*>& children = scratch.children[depth];
    children.clear();
    object.appendReadableChildren(children, internalCaller);
    for (ModelObject* child : children) {
        const std::string* path = visitor.childPath(objectPath, *child, scratch.paths[depth]);
        if (!path || !walk(*child, *path, visitor, scratch, depth + 1))
            return false;
    }
    return true;
}

template <class Visitor>
bool walk(ModelObject& object, const std::string& objectPath, Visitor& visitor)
{
    WalkScratch scratch;
    return walk(object, objectPath, visitor, scratch, 0);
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
        bool parameter(ModelObject&, ParameterBase& parameter, const MemberPath& path)
        {
            table.parameterPaths.push_back(parameter.getPath());
            const std::string& text = table.parameterPaths.back();
            ParameterPlace place;
            if (MemberPath{table.objectPaths.back(), path.name}.equals(text)) {
                place.object = table.objectPaths.size() - 1;
                place.nameStart = text.size() - path.name.size();
            }
            table.parameterPlaces.push_back(place);
            return true;
        }
        const std::string* childPath(const std::string& parent, ModelObject& child, std::string& out)
        {
            return &childPathOf(parent, child, out);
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
            if (objects.size() >= table.objectPaths.size())
                return false;
            // A child's path is the table's own text once childPath found it there.
            const std::string& expected = table.objectPaths[objects.size()];
            if (&path != &expected && expected != path)
                return false;
            objects.push_back(&object);
            return true;
        }
        // The table's next object path when it is the child's: no text is built for it.
        const std::string* childPath(const std::string& parent, ModelObject& child, std::string&)
        {
            if (objects.size() >= table.objectPaths.size())
                return nullptr;
            const std::string& expected = table.objectPaths[objects.size()];
            const bool same = child.getObjectId() == 1 ? expected == "/"
                                                       : MemberPath{parent, child.getInstanceName()}.equals(expected);
            return same ? &expected : nullptr;
        }
        bool parameter(ModelObject& object, ParameterBase& parameter, const MemberPath& path)
        {
            // A parameter answering for another object would have another path.
            if (parameter.getOwner() != &object || parameters.size() >= table.parameterPaths.size())
                return false;
            const std::string& expected = table.parameterPaths[parameters.size()];
            const ParameterPlace& place = table.parameterPlaces[parameters.size()];
            // On the object just matched, whose path is the table's: the name is what is left.
            const bool same = !objects.empty() && place.object == objects.size() - 1
                                  ? std::string_view(expected).substr(place.nameStart) == path.name
                                  : path.equals(expected);
            if (!same)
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
            const std::string* childPath(const std::string& parent, ModelObject& child, std::string& out)
            {
                return &childPathOf(parent, child, out);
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
