#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Veyra {

class ModelObject;
class ParameterBase;

// The paths of a device model's objects and parameters in the order the model client walks the
// tree (children in object-id order, parameters in parameter-id order), with the position of each
// path, the first one where a path comes twice. Every model of one device type has the same
// paths: one table serves them all.
// Threads: immutable once made; shared by the model clients of a type, read from any thread.
class ModelPathTable {
public:
    static constexpr std::size_t None = static_cast<std::size_t>(-1);

    // The table of the tree below (and with) the main object.
    static std::shared_ptr<const ModelPathTable> of(ModelObject& main);

    // Whether the tree below the main object has exactly these paths in this order; the members
    // met on the way are appended to the lists (cleared first), which then index like the table.
    bool matches(ModelObject& main, std::vector<ModelObject*>& objects, std::vector<ParameterBase*>& parameters) const;

    // The position of the path among the objects or the parameters; None when there is none.
    std::size_t findObject(std::string_view path) const;
    std::size_t findParameter(std::string_view path) const;
    std::size_t objectCount() const { return objectPaths.size(); }
    std::size_t parameterCount() const { return parameterPaths.size(); }
    const std::string& objectPath(std::size_t position) const { return objectPaths[position]; }
    const std::string& parameterPath(std::size_t position) const { return parameterPaths[position]; }

    ModelPathTable(const ModelPathTable&) = delete;
    ModelPathTable& operator=(const ModelPathTable&) = delete;

private:
    ModelPathTable() = default;

    std::vector<std::string> objectPaths;
    std::vector<std::string> parameterPaths;
    // Of each parameter path: the position of its object's path when it is that path, a separator
    // unless that is the root, and a name starting at `nameStart` (object None otherwise), so that a
    // tree matched up to the object compares the name only.
    struct ParameterPlace {
        std::size_t object = None;
        std::size_t nameStart = 0;
    };
    std::vector<ParameterPlace> parameterPlaces;
    // Views of the texts above, which never move once the table is made.
    std::unordered_map<std::string_view, std::size_t> objectPositions;
    std::unordered_map<std::string_view, std::size_t> parameterPositions;
};

// One model's objects and parameters by path: the table of its type and its own members in the
// table's order. Owned by its model client; used under the client's model lock.
class ModelPaths {
public:
    // Indexes the tree below the main object on the candidate's table when its paths are the
    // tree's (a model of the candidate's type), else on a table of its own.
    void index(ModelObject& main, const std::shared_ptr<const ModelPathTable>& candidate);
    void clear();

    ModelObject* findObject(std::string_view path) const;
    ParameterBase* findParameter(std::string_view path) const;
    // The members in the table's order (what the walk met at that position).
    ModelObject* objectAt(std::size_t position) const { return objects[position]; }
    ParameterBase* parameterAt(std::size_t position) const { return parameters[position]; }
    // The table the model is indexed on; null before index.
    const std::shared_ptr<const ModelPathTable>& table() const { return paths; }

private:
    std::shared_ptr<const ModelPathTable> paths;
    std::vector<ModelObject*> objects;
    std::vector<ParameterBase*> parameters;
};

} // namespace Veyra
