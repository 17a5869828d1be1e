/*
 * Implements the tree node that holds a fixed list of children. The children arrive already built
 * and are kept for the node's lifetime, and their names are written once into the node's own value
 * as a comma-separated text. Printing and resetting walk down the tree, each object holding its
 * mutex while its children run, so locks are taken from parent to child.
 */
#include "VenueDataModel/VirtualParameters/objectvirtualparameter.h"

#include "VenueDataModel/ParameterContainers/stringcontainer.h"

#include "modelcontract/formats/valueformats.h"

ObjectVirtualParameter::ObjectVirtualParameter(const VenueTree& tree, std::string name, std::string path,
                                               VirtualParameterChildren children, std::string parentName,
                                               std::string parentClassName, bool save, bool skipdirty)
    : VirtualParameter(tree, std::move(name),
                       std::make_unique<StringContainer>(std::move(path), std::string(), std::move(parentName),
                                                         std::move(parentClassName), "object"),
                       save, skipdirty),
      children(std::move(children))
{
    // Names are read through this->children, as the parameter of the same name has been moved
    // from. Children "a" and "b" give "a,b"; no children give an empty text.
    std::string list;
    for (std::size_t i = 0; i < this->children.size(); ++i) {
        if (i > 0)
            list += ',';
        list += this->children[i]->GetName();
    }
    // Written straight to the container, so building a node does not mark the venue dirty.
    GetContainer().SetValue(list, ValueFormat::String);
}

ObjectVirtualParameter::~ObjectVirtualParameter()
{
    // Runs before the base destructor, so the children deregister while this node is still
    // registered.
    std::lock_guard lock(mutex);
    children.clear();
}

void ObjectVirtualParameter::PrintTree() const
{
    PrintLine();
    std::lock_guard lock(mutex);
    for (const auto& child : children)
        child->PrintTree();
}

std::vector<std::string> ObjectVirtualParameter::GetChildPaths() const
{
    std::lock_guard lock(mutex);
    std::vector<std::string> paths;
    paths.reserve(children.size());
    for (const auto& child : children)
        paths.push_back(child->GetPath());
    return paths;
}

std::vector<std::string> ObjectVirtualParameter::GetChildNames() const
{
    std::lock_guard lock(mutex);
    std::vector<std::string> names;
    names.reserve(children.size());
    for (const auto& child : children)
        names.push_back(child->GetName());
    return names;
}

uint32_t ObjectVirtualParameter::GetChildCount() const
{
    std::lock_guard lock(mutex);
    return static_cast<uint32_t>(children.size());
}

void ObjectVirtualParameter::ResetToDefaults()
{
    std::lock_guard lock(mutex);
    for (const auto& child : children)
        child->ResetToDefaults();
}
