#pragma once

#include "VenueDataModel/VirtualParameters/virtualparameter.h"

#include <mutex>

// A venue node with a fixed set of named children (the schema's "entries"); its own value lists
// the children's names separated by ",". Owns its children; owned by its parent.
// Threads: its mutex guards the children list; callers serialise value operations.
class ObjectVirtualParameter : public VirtualParameter {
public:
    // The children were built (and registered) before their parent.
    ObjectVirtualParameter(const VenueTree& tree, std::string name, std::string path, VirtualParameterChildren children,
                           std::string parentName, std::string parentClassName, bool save, bool skipdirty);
    ~ObjectVirtualParameter() override;

    void PrintTree() const override;
    std::vector<std::string> GetChildPaths() const override;
    std::vector<std::string> GetChildNames() const override;
    uint32_t GetChildCount() const override;
    // Resets every child; the object's own list text and the dirty flag are left alone.
    void ResetToDefaults() override;

private:
    VirtualParameterChildren children;
    mutable std::mutex mutex;
};
