#pragma once

#include "values/daparameterindex.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Veyra {

class DefinitionBase;
class ModelStream;
class StructureMember;

// One element of a device-abstraction layout: the name its member definition gives, that
// definition (owned by the class structure) and an index pair. By value in a DALayout.
class DALayoutElement {
public:
    // What getKind answers for an element without definition.
    static constexpr std::uint32_t NoDefinitionKind = 22;

    DALayoutElement() = default;
    DALayoutElement(const std::string& name, DefinitionBase* definition, DAParameterIndex index = {})
        : name(name),
          definition(definition),
          index(index)
    {}
    DALayoutElement(const DALayoutElement&) = default;
    DALayoutElement& operator=(const DALayoutElement&) = default;
    virtual ~DALayoutElement() = default;

    // The definition's member kind (11 to 15), or 22 without definition.
    virtual std::uint32_t getKind() const;
    // Name, then X and Y; the definition key is the layout's business.
    virtual void write(ModelStream& stream) const;
    virtual void read(ModelStream& stream);

    std::string name;
    DefinitionBase* definition = nullptr;
    DAParameterIndex index;
};

// The layout of an object's device abstractions: a layout type code and its elements in
// declaration order. Held by value in its object's layout list; the model's thread only.
class DALayout {
public:
    explicit DALayout(std::int32_t layoutType = 0) : layoutType(layoutType) {}
    DALayout(const DALayout&) = default;
    DALayout& operator=(const DALayout&) = default;
    virtual ~DALayout() = default;

    // Type, count, then per element its definition key and its own form. An element without
    // definition writes key 0, which no definition has, so it reads back without one.
    virtual void write(ModelStream& stream) const;
    // Keys the structure does not know leave their elements without definition.
    virtual void read(ModelStream& stream, StructureMember* structure);

    void addElement(const std::string& name, DefinitionBase* definition, DAParameterIndex index = {});

    std::int32_t layoutType = 0;
    std::vector<DALayoutElement> elements;
};

} // namespace Veyra
