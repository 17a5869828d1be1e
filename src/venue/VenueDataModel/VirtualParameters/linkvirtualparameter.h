#pragma once

#include "VenueDataModel/VirtualParameters/virtualparameter.h"

// A venue text that names a device of the object model by id. It starts as the name of the node
// that holds it: in the venue schema a map entry, so its default is the entry's id. Owned by its
// parent; threads as VirtualParameter.
class LinkVirtualParameter : public VirtualParameter {
public:
    LinkVirtualParameter(const VenueTree& tree, std::string name, std::string path, std::string parentName,
                         std::string parentClassName, bool save, bool skipdirty);
    ~LinkVirtualParameter() override;
};
