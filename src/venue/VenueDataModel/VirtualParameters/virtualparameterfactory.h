#pragma once

#include "VenueDataModel/VirtualParameters/mapvirtualparameter.h"
#include "VenueDataModel/VirtualParameters/virtualparameter.h"

#include <QJsonObject>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

// The node kind of each schema class text: "object" 0, "map" 1, "string" 2, "number" 3,
// "boolean" 4, "enum" 5, "link" 6. Built once, read-only afterwards (any thread).
const std::unordered_map<std::string, int>& VirtualParameterKinds();

// Turns schema nodes of the venue schema into subtrees of virtual parameters of one tree. A rejected node
// (no valid class, a map without "blueprint", an enum without names) is logged and left out of
// its parent; nothing is thrown. Stateless; runs on the caller's thread (under a map's mutex
// when a map builds an entry).
class VirtualParameterFactory {
public:
    // The node of `schema` at `path`, with its subtree; nothing when the node is rejected. Maps
    // start empty and keep this function as the generator of their entries.
    static std::unique_ptr<VirtualParameter> GenerateVirtualParameter(const VenueTree& tree, const std::string& name,
                                                                      const std::string& path,
                                                                      const QJsonObject& schema,
                                                                      const std::string& parentName,
                                                                      const std::string& parentClassName);
    // The children of an object node from its "entries", in ascending key order; none when the
    // schema has no "entries".
    static VirtualParameterChildren GenerateChildren(const VenueTree& tree, const std::string& path,
                                                     const QJsonObject& schema, const std::string& name,
                                                     const std::string& parentClassName);
    // The nodes GenerateVirtualParameter builds from `schema`, without building them: what an
    // empty venue or one map entry costs the venue's parameter cap. Maps count as one node.
    static std::size_t CountNodes(const QJsonObject& schema);
};
