#pragma once

#include "values/anyvalue.h"
#include "values/daparameterindex.h"
#include "values/modelstream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace Veyra {

class DAParameterBase;
class DeviceAbstractionDefinition;
class DeviceAbstractionInterface;
class ModelObject;

// One processing block of a device (a DSP block): its controls by id, each an X by Y array of
// values, the block's meta values and the object it reports value changes to. Made by the
// device-abstraction factory or read from a stream; owned by the object that created it and
// shared with others by pointer. The model's thread only.
class DeviceAbstraction {
public:
    using Controls = std::map<std::uint32_t, std::unique_ptr<DAParameterBase>>;
    using ControlMap = std::map<std::uint32_t, DAParameterBase*>;

    // Meta values from the interface's defaults, then the member's meta map over them; one
    // control per definition of the interface. Member may be null; the interface only lends
    // its definitions.
    DeviceAbstraction(std::uint32_t id, const std::string& name, const DeviceAbstractionInterface& kind,
                      DeviceAbstractionDefinition* member);
    DeviceAbstraction(const DeviceAbstraction&) = delete;
    DeviceAbstraction& operator=(const DeviceAbstraction&) = delete;
    virtual ~DeviceAbstraction();

    virtual void clearControls();
    // Hook run by the owner's refreshDeviceAbstractions; nothing here.
    virtual void refresh() {}
    virtual std::string getTypeName() const { return typeName; }
    // Full-scale conversions of bound numbers; the identity here.
    virtual double convertToFS(double value) { return value; }
    virtual double convertFromFS(double value) { return value; }
    virtual void markActivity() { onActivity(); }
    // Sizes every control whose meta keys name meta values (1 for a missing key).
    virtual void applyMetaDimensions();
    // A read control marks the element as requested; other controls ignore the request.
    virtual void requestControl(DAParameterBase* control, const DAParameterIndex& index);
    virtual void requestControl(std::uint32_t controlId, const DAParameterIndex& index);
    virtual DeviceAbstractionDefinition* getMember() const { return member; }
    // From now on value sets report to the owner; every write element is reported once now.
    virtual void sync();
    // Asked by pollRequests for each requested element; nothing here.
    virtual void readControlElement(std::uint32_t controlId, const DAParameterIndex& index);
    // Hands every requested element of the read controls to readControlElement, clearing it.
    virtual void pollRequests();
    // u32 control count, type name, name, per control (by id) u32 id, type byte and its record,
    // then the meta values.
    virtual void writeToStream(ModelStream& stream) const;
    // Replaces the controls and meta values; the controls read before a failure stay.
    virtual void readFromStream(ModelStream& stream);
    // Hook of markActivity; nothing here.
    virtual void onActivity() {}
    // Reports a set to the owner: read controls always (ParentPoNotSetException without
    // owner); write controls when the value changed or flag bit 2 asks for every set, never
    // with flag bit 3.
    virtual bool controlChanged(DAParameterBase* control, const DAParameterIndex& index, bool changed);

    // BadDAParameterException (id) when the block has no such control.
    DAParameterBase* getControl(std::uint32_t controlId) const;
    // The first control (by id) of the name; BadDAParameterException (0) when none.
    std::uint32_t findControlId(const std::string& controlName) const;
    // Takes the control; BadDAParameterException (its id) when the id is taken, and the
    // control is dropped.
    void addControl(std::unique_ptr<DAParameterBase> control);
    const Controls& getControls() const { return controls; }
    const ControlMap& getReadControls() const { return readControls; }
    const ControlMap& getWriteControls() const { return writeControls; }

    // The element's value; a read control first marks it as requested.
    AnyValue getControlAnyValue(std::uint32_t controlId, const DAParameterIndex& index);
    // Sets an element; once synced the owner hears of it (controlChanged).
    void setControlAnyValue(std::uint32_t controlId, const AnyValue& value, const DAParameterIndex& index);
    void setControlValue(std::uint32_t controlId, double number, const DAParameterIndex& index);
    void setControlText(std::uint32_t controlId, const std::string& text, const DAParameterIndex& index);

    const ValueMap& getMeta() const { return meta; }
    void setMetaMap(const ValueMap& values) { meta = values; }
    void setMeta(const std::string& key, const AnyValue& value) { meta[key] = value; }
    // Inserts or replaces every entry of the map.
    void applyMeta(const ValueMap& values);

    std::uint32_t getId() const { return id; }
    void setId(std::uint32_t newId) { id = newId; }
    const std::string& getName() const { return name; }
    // The owning object; ParentPoNotSetException when none.
    ModelObject* getParent() const;
    void setParent(ModelObject* object) { parent = object; }
    bool isOwnedBy(const ModelObject* object) const { return parent != nullptr && parent == object; }
    bool isSynced() const { return synced; }

private:
    void afterSet(DAParameterBase* control, const DAParameterIndex& index, bool changed);

    std::uint32_t id;
    std::string name;
    std::string typeName;
    Controls controls;
    ControlMap readControls;
    ControlMap writeControls;
    ModelObject* parent = nullptr;
    ValueMap meta;
    DeviceAbstractionDefinition* member;
    bool synced = false;
};

} // namespace Veyra
