#pragma once

#include "storage/istorage.h"

#include <functional>
#include <string>
#include <vector>

namespace Quenta {

class ObjectParamContainer;

// Reads and writes the parameters a container names, one by one through a storage, and
// expands names that stand for whole subtrees. Holds no state of its own beyond the storage and
// tree queries it is given; owned by its JsonModel and confined to the caller's serialisation of
// the document, like the model's other document calls.
class JsonContainerAccess {
public:
    // What the access asks of the tree it works on.
    struct Tree {
        // The parameters below a path (recursively), as full paths.
        std::function<std::vector<std::string>(const std::string& path)> parametersBelow;
        // True when the node at the path is an object descriptor.
        std::function<bool(const std::string& path)> isObject;
        // True when the node at the path is locked against reading out.
        std::function<bool(const std::string& path)> isLocked;
        // True when the node at the path is a list (an array), as ".flags" lists are.
        std::function<bool(const std::string& path)> isList;
    };

    JsonContainerAccess(IStorage& storage, Tree tree);

    // Replaces each name that has parameters below it by those parameters, asked for in the
    // same formats; a name with nothing below it stays, to be read as a parameter.
    void FillRecursively(ObjectParamContainer& container);
    // Reads every entry; each records its value and type, that it cannot be read, or its error.
    void GetObjectsParameters(ObjectParamContainer& container, bool fill);
    // Writes every entry and reads it back; each records the outcome as a read does.
    void SetObjectsParameters(ObjectParamContainer& container);

private:
    IStorage& _storage;
    Tree _tree;
};

} // namespace Quenta
