#pragma once
// Value trees as the services' tests build and search them.

#include "messages/object_param_container.h"

#include <initializer_list>
#include <string>

namespace ServiceTest {

// A tree asking for names under one object path, in one format (null: none given).
inline Quenta::ObjectParamContainer Ask(const std::string& objectPath, std::initializer_list<const char*> names,
                                        const char* format = "string")
{
    Quenta::ContainerFormatValue set;
    for (const char* name : names)
        set.AddContainer(name, format, 0, format == nullptr);
    Quenta::ObjectParamContainer tree;
    tree.AddContainers(objectPath, set);
    return tree;
}

// The first entry of a name anywhere under the object path, or null.
inline const Quenta::FormatValuePair* Find(Quenta::ObjectParamContainer& tree, const std::string& objectPath,
                                           const std::string& name)
{
    auto* sets = tree.GetContainers(objectPath);
    if (!sets)
        return nullptr;
    for (auto& set : *sets)
        if (auto* entries = set.GetContainer(name); entries && !entries->empty())
            return &entries->front();
    return nullptr;
}

} // namespace ServiceTest
