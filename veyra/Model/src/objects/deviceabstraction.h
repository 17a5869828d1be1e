#pragma once

#include "values/anyvalue.h"
#include "values/daparameterindex.h"

#include <cstdint>
#include <string>

namespace Veyra {

class ModelObject;

// A device abstraction (DSP block) as model objects and the definition tree see it: id, own
// name, owning object, the walk hooks and the control look-ups by name and id. The block's
// controls and stream form build on this. Owned by the object that created it; the model's
// thread only.
class DeviceAbstraction {
public:
    DeviceAbstraction() : DeviceAbstraction(0, std::string()) {}
    DeviceAbstraction(std::uint32_t id, const std::string& name, const std::string& typeName = std::string())
        : id(id),
          name(name),
          typeName(typeName)
    {}
    DeviceAbstraction(const DeviceAbstraction&) = delete;
    DeviceAbstraction& operator=(const DeviceAbstraction&) = delete;
    virtual ~DeviceAbstraction() = default;

    // Hook run by the owner's refreshDeviceAbstractions; nothing by default.
    virtual void refresh() {}
    virtual std::string getTypeName() const { return typeName; }
    // Pushes every write element to the owner once and keeps reporting from then on.
    virtual void sync() { synced = true; }

    virtual void setControlValue(std::uint32_t controlId, double number, DAParameterIndex index) = 0;
    virtual void setControlText(std::uint32_t controlId, const std::string& text, DAParameterIndex index) = 0;
    // The id of the first control bearing the name; BadDAParameterException (0) when none.
    // A block without controls has none to find.
    virtual std::uint32_t findControlId(const std::string& controlName);
    // The element's value; BadDAParameterException (id) for an unknown control.
    virtual AnyValue getControlAnyValue(std::uint32_t controlId, const DAParameterIndex& index);

    std::uint32_t getId() const { return id; }
    void setId(std::uint32_t newId) { id = newId; }
    const std::string& getName() const { return name; }
    // The owning object; ParentPoNotSetException when none.
    ModelObject* getParent() const;
    void setParent(ModelObject* object) { parent = object; }
    bool isOwnedBy(const ModelObject* object) const { return parent != nullptr && parent == object; }
    bool isSynced() const { return synced; }

protected:
    std::uint32_t id;
    std::string name;
    std::string typeName;
    ModelObject* parent = nullptr;
    bool synced = false;
};

} // namespace Veyra
